// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/ReplaceDialog.h"

#include "model/CodePage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace peruka {

// Adds the replace box and its two buttons to the window the base constructor has already built,
// then wires them and lays everything out. User input reaches the lambdas set here, which go
// through the virtual Do... steps to the owner's handlers. LayoutControls comes last because its
// table needs every control to exist. It is called here, not in the base constructor, where it is
// still pure virtual; a class derived from this one would not get its own override called at this
// point.
TReplaceDialogBox::TReplaceDialogBox(QObject* AOwner)
    : TCustomFindDialogBox(AOwner, codepage::Utf8ToSjis("置換"))
{
    QWidget* w = window_;
    replaceLabel_ = new QLabel(QStringLiteral("置換文字列 : "), w);
    replaceLabel_->setObjectName(QStringLiteral("ReplaceLabel"));
    replaceBox_ = new dialogs::TSjisComboBox(w);
    replaceBox_->setObjectName(QStringLiteral("ReplaceText"));
    replaceBox_->setToolTip(QStringLiteral("テキストモードでは ~hh~（16進数2桁を ~ で囲んだもの）が1バイトを表し、"
                                           "そのバイトを書き込みます。~00~ はゼロのバイト、~~ は ~ 1文字です。"));
    replaceFindButton_ = dialogs::MakeButton(*w, QStringLiteral("ReplaceFind"), QStringLiteral("置換して次に"));
    replaceAllButton_ = dialogs::MakeButton(*w, QStringLiteral("ReplaceAll"), QStringLiteral("すべて置換"));
    // Created after the shared controls; the tab order is the table's.
    QWidget::setTabOrder(findBox_, replaceBox_);
    // The order of these two calls matters: each moves its second widget to just after its first.
    // Swapped, ReplaceAll would be put after ReplaceFind, and ReplaceFind would then move away
    // without it.
    QWidget::setTabOrder(findNextButton_, replaceFindButton_);
    QWidget::setTabOrder(replaceFindButton_, replaceAllButton_);

    replaceBox_->OnEnterKey = [this] { ReplaceBoxEnter(); };
    replaceBox_->OnUserChange = [this] { DoChangeReplaceText(); };
    replaceBox_->OnRefused = [this](const QString& message) { Refuse(*replaceBox_, message); };
    connect(replaceFindButton_, &QPushButton::clicked, this, [this] { DoReplaceFind(); });
    connect(replaceAllButton_, &QPushButton::clicked, this, [this] { DoReplaceAll(); });
    LayoutControls();
}

TComboItems& TReplaceDialogBox::ReplaceItems() noexcept
{
    return replaceBox_->Items();
}

std::string TReplaceDialogBox::ReplaceText() const
{
    return replaceBox_->Text();
}

void TReplaceDialogBox::SetReplaceText(std::string_view value)
{
    replaceBox_->SetText(value);
}

int TReplaceDialogBox::ReplaceItemIndex() const
{
    return replaceBox_->Selected();
}

void TReplaceDialogBox::SetReplaceItemIndex(int value)
{
    replaceBox_->Select(value);
}

// ---- notification steps -------------------------------------------------------

void TReplaceDialogBox::DoFind()
{
    if (OnFind)
        OnFind(*this);
}

// Raises the event and nothing more: pressing the button adds no entry to the replace history
// here.
void TReplaceDialogBox::DoReplaceFind()
{
    if (OnReplaceFind)
        OnReplaceFind(*this);
}

void TReplaceDialogBox::DoReplaceAll()
{
    if (OnReplaceAll)
        OnReplaceAll(*this);
}

void TReplaceDialogBox::DoChangeFindText()
{
    if (OnChangeFindText)
        OnChangeFindText(*this);
}

void TReplaceDialogBox::DoChangeReplaceText()
{
    if (OnChangeReplaceText)
        OnChangeReplaceText(*this);
}

void TReplaceDialogBox::DoChangeDirection()
{
    if (OnChangeDirection)
        OnChangeDirection(*this);
}

void TReplaceDialogBox::DoChangeDivision()
{
    if (OnChangeDivision)
        OnChangeDivision(*this);
}

void TReplaceDialogBox::DoShow()
{
    if (OnShow)
        OnShow(*this);
}

void TReplaceDialogBox::DoClose(TCloseAction& Action)
{
    // Action goes by reference, so the handler's choice reaches the caller; with no handler it
    // keeps the value the caller put in.
    if (OnClose)
        OnClose(*this, Action);
}

void TReplaceDialogBox::DoRefuse()
{
    if (OnRefuse)
        OnRefuse(*this);
}

// ---- internal steps ------------------------------------------------------------

void TReplaceDialogBox::AddReplaceItem()
{
    // Doesn't test for empty text itself; ReplaceBoxEnter does that before calling.
    dialogs::AddTextToTop(*replaceBox_);
}

void TReplaceDialogBox::LayoutControls()
{
    // Each row is a control with its left, top, width and height. The boxes and the right-hand
    // buttons share a right edge: 80 + 313 and 309 + 84 both give 393, within the width of 400.
    // The array size must follow the number of rows: too small doesn't compile, too large leaves
    // rows with a null control.
    const std::array<dialogs::TPlace, 14> places{{
        {findLabel_, 8, 12, 70, 12},
        {findBox_, 80, 8, 313, 20},
        {replaceLabel_, 8, 40, 70, 12},
        {replaceBox_, 80, 36, 313, 20},
        {caseCheck_, 8, 64, 145, 17},
        {enterAddsCheck_, 8, 86, 217, 17},
        {findNextAddsCheck_, 8, 108, 209, 17},
        {directionGroup_, 228, 72, 65, 49},
        {findNextButton_, 309, 64, 84, 21},
        {replaceFindButton_, 309, 92, 84, 21},
        {replaceAllButton_, 309, 120, 84, 21},
        {cancelButton_, 309, 148, 84, 21},
        {deleteButton_, 8, 148, 75, 21},
        {clearButton_, 96, 148, 75, 21},
    }};
    dialogs::LayoutWindow(*window_, 400, 180, places, *directionGroup_, *upItem_, *downItem_);
}

dialogs::TSjisComboBox& TReplaceDialogBox::EntryButtonsBox()
{
    return replaceBox_->HoldsFocus() ? *replaceBox_ : *findBox_;
}

void TReplaceDialogBox::ReplaceBoxEnter()
{
    // Enter only records history, and only with EOption set; an empty box adds nothing.
    if (EOption() && !replaceBox_->lineEdit()->text().isEmpty())
        AddReplaceItem();
}

} // namespace peruka
