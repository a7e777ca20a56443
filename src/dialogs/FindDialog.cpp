// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FindDialog.h"

#include "model/CodePage.h"
#include "platform/Sjis.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>

#include <array>

namespace peruka {

// Builds the window and its controls first and connects them last, so the starting check states
// and the title set here reach no notification step. User actions then arrive as callbacks or
// signals and end in Do… steps that the derived class supplies. Bounds are not set here: the
// derived constructor calls LayoutControls, because a virtual call from this constructor would not
// reach the derived version.
TCustomFindDialogBox::TCustomFindDialogBox(QObject* owner, std::string_view title) : QObject(owner)
{
    using dialogs::TSjisComboBox;
    window_ = new dialogs::TDialogWindow(owner);
    QWidget* w = window_;
    dialogs::UseDialogFont(*w);

    findLabel_ = new QLabel(QStringLiteral("検索文字列 : "), w);
    findLabel_->setObjectName(QStringLiteral("FindLabel"));
    findBox_ = new TSjisComboBox(w);
    findBox_->setObjectName(QStringLiteral("FindText"));
    // The match rule of text mode (model/SearchRule.h), in the user's words.
    findBox_->setToolTip(QStringLiteral("テキストモードでは ~hh~（16進数2桁を ~ で囲んだもの）が1バイトを表します。"
                                        "~00~ はゼロのバイト、~~ は ~ 1文字です。\n"
                                        "ふつうの数字は ~hh~ の表記の中の数字とは一致しません。"));
    caseCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("Division"), QStringLiteral("大文字と小文字を区別"), true);
    enterAddsCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("EOption"),
                                            QStringLiteral("エンターキーで文字列をリストに追加"), false);
    findNextAddsCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("FOption"),
                                               QStringLiteral("次を検索時に文字列をリストに追加"), false);
    dialogs::MakeDirectionGroup(*w, directionGroup_, upItem_, downItem_);
    findNextButton_ = dialogs::MakeButton(*w, QStringLiteral("FindNext"), QStringLiteral("次を検索"));
    cancelButton_ = dialogs::MakeButton(*w, QStringLiteral("Cancel"), QStringLiteral("キャンセル"));
    deleteButton_ = dialogs::MakeButton(*w, QStringLiteral("Delete"), QStringLiteral("削除"));
    clearButton_ = dialogs::MakeButton(*w, QStringLiteral("Clear"), QStringLiteral("クリアー"));
    dialogs::KeepFocusOnClick(*deleteButton_);
    dialogs::KeepFocusOnClick(*clearButton_);

    SetTitle(title);
    dialogs::PlaceAtScreenCentre(*w);

    findBox_->OnEnterKey = [this] { FindBoxEnter(); };
    findBox_->OnUserChange = [this] { DoChangeFindText(); };
    findBox_->OnRefused = [this](const QString& message) { Refuse(*findBox_, message); };
    // clicked reports user clicks but not setChecked, so SetDivision has to call DoChangeDivision
    // itself, and SetEOption and SetFOption have to store their flags themselves.
    connect(caseCheck_, &QCheckBox::clicked, this, [this] { DoChangeDivision(); });
    connect(enterAddsCheck_, &QCheckBox::clicked, this, [this](bool on) { eOption_ = on; });
    connect(findNextAddsCheck_, &QCheckBox::clicked, this, [this](bool on) { fOption_ = on; });
    // One change of direction toggles both radio buttons, one off and one on. Reacting only to the
    // one that goes on gives a single notification, and settingDirection_ silences changes made by
    // SetDirection.
    for (QRadioButton* item : {upItem_, downItem_})
        connect(item, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !settingDirection_)
                DoChangeDirection();
        });
    connect(findNextButton_, &QPushButton::clicked, this, [this] { FindNextClicked(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Close(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { dialogs::DeleteCurrentEntry(EntryButtonsBox()); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { dialogs::ClearEntries(EntryButtonsBox()); });
    window_->OnShown = [this] { WindowShown(); };
    window_->OnCloseQuery = [this] { return WindowCloseQuery(); };
}

TCustomFindDialogBox::~TCustomFindDialogBox()
{
    // With the window already gone, its controls are gone too, so there is nothing to detach or
    // delete.
    if (!window_)
        return;
    // The dialog's own part is gone by now: nothing the controls report while
    // they are torn down may reach its notification steps.
    window_->OnShown = nullptr;
    window_->OnCloseQuery = nullptr;
    for (auto* box : window_->findChildren<dialogs::TSjisComboBox*>()) {
        box->OnEnterKey = nullptr;
        box->OnUserChange = nullptr;
        box->OnRefused = nullptr;
    }
    // The connections above use this object as their context, so disconnecting by receiver removes
    // them all, lambdas included. It must come before the delete, which also destroys the child
    // controls.
    for (QObject* control : window_->findChildren<QObject*>())
        QObject::disconnect(control, nullptr, this, nullptr);
    delete window_.data();
}

// ---- operations -------------------------------------------------------------

void TCustomFindDialogBox::Close()
{
    // Goes through the window's close query, so DoClose can still change the outcome; Hide skips
    // that question.
    window_->close();
}

void TCustomFindDialogBox::Hide()
{
    window_->hide();
}

void TCustomFindDialogBox::Show()
{
    dialogs::BringToFront(*window_);
}

void TCustomFindDialogBox::Execute()
{
    // The same call as Show; the outcome of a search is reported through DoFind, not returned from
    // here.
    dialogs::BringToFront(*window_);
}

void TCustomFindDialogBox::SetPosition(const QPoint& point)
{
    window_->move(point);
}

TComboItems& TCustomFindDialogBox::FindItems() noexcept
{
    return findBox_->Items();
}

bool TCustomFindDialogBox::Visible() const
{
    return window_->isVisible();
}

// ---- properties -------------------------------------------------------------

std::string TCustomFindDialogBox::Title() const
{
    return dialogs::CaptionBytes(*window_, titleBytes_);
}

void TCustomFindDialogBox::SetTitle(std::string_view value)
{
    // Keeps the original bytes beside the decoded caption, so Title can give them back unchanged
    // even where decoding to Unicode loses something.
    titleBytes_ = std::string(value);
    window_->setWindowTitle(platform::SjisToQString(value));
}

std::string TCustomFindDialogBox::FindText() const
{
    return findBox_->Text();
}

void TCustomFindDialogBox::SetFindText(std::string_view value)
{
    findBox_->SetText(value);
}

int TCustomFindDialogBox::FindItemIndex() const
{
    return findBox_->Selected();
}

void TCustomFindDialogBox::SetFindItemIndex(int value)
{
    findBox_->Select(value);
}

bool TCustomFindDialogBox::Direction() const
{
    // True means down, the starting direction; false means up.
    return !upItem_->isChecked();
}

void TCustomFindDialogBox::SetDirection(bool value)
{
    // The flag mutes the toggled handler, and the explicit call below notifies once whether or not
    // the value changed. SetDirection(true) with down already selected toggles nothing, yet still
    // reaches DoChangeDirection.
    settingDirection_ = true;
    (value ? downItem_ : upItem_)->setChecked(true);
    settingDirection_ = false;
    DoChangeDirection();
}

bool TCustomFindDialogBox::Division() const
{
    return caseCheck_->isChecked();
}

void TCustomFindDialogBox::SetDivision(bool value)
{
    caseCheck_->setChecked(value);
    // Notifies even when the box already had this value.
    DoChangeDivision();
}

void TCustomFindDialogBox::SetEOption(bool value)
{
    // The flag is what the Enter handler reads and the check box is what the user sees, so both
    // are set together. No notification follows.
    eOption_ = value;
    enterAddsCheck_->setChecked(value);
}

void TCustomFindDialogBox::SetFOption(bool value)
{
    fOption_ = value;
    findNextAddsCheck_->setChecked(value);
}

int TCustomFindDialogBox::Size() const
{
    return dialogs::FontHeightPixels(*window_);
}

void TCustomFindDialogBox::SetSize(int value)
{
    // A size outside MinSize to MaxSize, both ends allowed, is ignored and the current font and
    // layout stay.
    if (value < MinSize || value > MaxSize)
        return;
    dialogs::SetFontHeightPixels(*window_, value);
    // Has to follow the font change, since the layout is computed from the window's current font
    // height.
    LayoutControls();
}

// ---- internal steps ------------------------------------------------------------

void TCustomFindDialogBox::AddFindItem()
{
    dialogs::AddTextToTop(*findBox_);
}

dialogs::TSjisComboBox& TCustomFindDialogBox::EntryButtonsBox()
{
    return *findBox_;
}

void TCustomFindDialogBox::Refuse(dialogs::TSjisComboBox& box, const QString& message)
{
    // Stored before DoRefuse, so the message is already current when the owner's handler runs.
    refused_ = message;
    // Where the user is looking: under the box being typed in. The owner
    // may show it too (the main window puts it in its status bar).
    QToolTip::showText(box.mapToGlobal(QPoint(0, box.height())), message, &box);
    DoRefuse();
}

void TCustomFindDialogBox::FindNextClicked()
{
    // The text enters the history before the search is reported, so a handler reading the entries
    // finds it at the top. Unlike the Enter key, this path also goes on to DoFind when the box is
    // empty.
    if (fOption_)
        AddFindItem();
    DoFind();
}

void TCustomFindDialogBox::FindBoxEnter()
{
    // Enter in an empty box neither adds an entry nor starts a search.
    if (findBox_->lineEdit()->text().isEmpty())
        return;
    if (eOption_)
        AddFindItem();
    DoFind();
}

void TCustomFindDialogBox::WindowShown()
{
    DoShow();
    // Runs after DoShow, so a text that the OnShow handler puts in the box is the one that ends up
    // selected.
    dialogs::FocusFindBox(*findBox_);
}

TCloseAction TCustomFindDialogBox::WindowCloseQuery()
{
    // Hiding is the answer unless DoClose changes it through the reference; with no OnClose
    // handler it stands.
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    return action;
}

// ---- TFindDialogBox -----------------------------------------------------------

TFindDialogBox::TFindDialogBox(QObject* AOwner) : TCustomFindDialogBox(AOwner, codepage::Utf8ToSjis("検索"))
{
    // Called here because the base constructor has created the controls by now and this class's
    // version can be reached.
    LayoutControls();
}

void TFindDialogBox::DoFind()
{
    if (OnFind)
        OnFind(*this);
}

void TFindDialogBox::DoChangeFindText()
{
    if (OnChangeFindText)
        OnChangeFindText(*this);
}

void TFindDialogBox::DoChangeDirection()
{
    if (OnChangeDirection)
        OnChangeDirection(*this);
}

void TFindDialogBox::DoChangeDivision()
{
    if (OnChangeDivision)
        OnChangeDivision(*this);
}

void TFindDialogBox::DoShow()
{
    if (OnShow)
        OnShow(*this);
}

void TFindDialogBox::DoClose(TCloseAction& Action)
{
    // Action is passed on by reference, so what the handler writes becomes the window's close
    // action.
    if (OnClose)
        OnClose(*this, Action);
}

void TFindDialogBox::DoRefuse()
{
    if (OnRefuse)
        OnRefuse(*this);
}

void TFindDialogBox::LayoutControls()
{
    // Each row is left, top, width, height for a 12-pixel font. At a height of 18, the find
    // button's left edge becomes 309·18/12 = 463.5, rounded to 464, and its width 75 becomes
    // 112.5, rounded to 113.
    const std::array<dialogs::TPlace, 10> places{{
        {findLabel_, 8, 12, 70, 12},
        {findBox_, 80, 8, 305, 20},
        {caseCheck_, 8, 36, 145, 17},
        {enterAddsCheck_, 8, 58, 217, 17},
        {findNextAddsCheck_, 8, 80, 209, 17},
        {directionGroup_, 228, 40, 65, 49},
        {findNextButton_, 309, 40, 75, 21},
        {cancelButton_, 309, 72, 75, 21},
        {deleteButton_, 8, 108, 75, 21},
        {clearButton_, 96, 108, 75, 21},
    }};
    // The client area of 392 by 140 scales with the same factor; a row that reaches past it needs
    // these numbers raised too.
    dialogs::LayoutWindow(*window_, 392, 140, places, *directionGroup_, *upItem_, *downItem_);
}

} // namespace peruka
