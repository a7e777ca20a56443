#include "dialogs/ReplaceDialog.h"

#include "model/CodePage.h"
#include "platform/Sjis.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace peruka {

TReplaceDialogBox::TReplaceDialogBox(QObject* AOwner) : QObject(AOwner)
{
    using dialogs::TSjisComboBox;
    window_ = new dialogs::TDialogWindow(AOwner);
    QWidget* w = window_;
    dialogs::UseDialogFont(*w);

    findLabel_ = new QLabel(QStringLiteral("検索文字列 : "), w);
    findLabel_->setObjectName(QStringLiteral("FindLabel"));
    findBox_ = new TSjisComboBox(w);
    findBox_->setObjectName(QStringLiteral("FindText"));
    replaceLabel_ = new QLabel(QStringLiteral("置換文字列 : "), w);
    replaceLabel_->setObjectName(QStringLiteral("ReplaceLabel"));
    replaceBox_ = new TSjisComboBox(w);
    replaceBox_->setObjectName(QStringLiteral("ReplaceText"));
    caseCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("Division"), QStringLiteral("大文字と小文字を区別"), true);
    enterAddsCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("EOption"),
                                            QStringLiteral("エンターキーで文字列をリストに追加"), false);
    findNextAddsCheck_ = dialogs::MakeCheckBox(*w, QStringLiteral("FOption"),
                                               QStringLiteral("次を検索時に文字列をリストに追加"), false);
    dialogs::MakeDirectionGroup(*w, directionGroup_, upItem_, downItem_);
    findNextButton_ = dialogs::MakeButton(*w, QStringLiteral("FindNext"), QStringLiteral("次を検索"));
    replaceFindButton_ = dialogs::MakeButton(*w, QStringLiteral("ReplaceFind"), QStringLiteral("置換して次に"));
    replaceAllButton_ = dialogs::MakeButton(*w, QStringLiteral("ReplaceAll"), QStringLiteral("すべて置換"));
    cancelButton_ = dialogs::MakeButton(*w, QStringLiteral("Cancel"), QStringLiteral("キャンセル"));
    deleteButton_ = dialogs::MakeButton(*w, QStringLiteral("Delete"), QStringLiteral("削除"));
    clearButton_ = dialogs::MakeButton(*w, QStringLiteral("Clear"), QStringLiteral("クリアー"));
    dialogs::KeepFocusOnClick(*deleteButton_);
    dialogs::KeepFocusOnClick(*clearButton_);

    SetTitle(codepage::Utf8ToSjis("置換"));
    dialogs::PlaceAtScreenCentre(*w);
    LayoutControls();

    findBox_->OnEnterKey = [this] { FindBoxEnter(); };
    findBox_->OnUserChange = [this] { DoChangeFindText(); };
    replaceBox_->OnEnterKey = [this] { ReplaceBoxEnter(); };
    replaceBox_->OnUserChange = [this] { DoChangeReplaceText(); };
    connect(caseCheck_, &QCheckBox::clicked, this, [this] { DoChangeDivision(); });
    connect(enterAddsCheck_, &QCheckBox::clicked, this, [this](bool on) { eOption_ = on; });
    connect(findNextAddsCheck_, &QCheckBox::clicked, this, [this](bool on) { fOption_ = on; });
    for (QRadioButton* item : {upItem_, downItem_})
        connect(item, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !settingDirection_)
                DoChangeDirection();
        });
    connect(findNextButton_, &QPushButton::clicked, this, [this] { FindNextClicked(); });
    connect(replaceFindButton_, &QPushButton::clicked, this, [this] { DoReplaceFind(); });
    connect(replaceAllButton_, &QPushButton::clicked, this, [this] { DoReplaceAll(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Close(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { dialogs::DeleteCurrentEntry(FocusedBox()); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { dialogs::ClearEntries(FocusedBox()); });
    window_->OnShown = [this] { WindowShown(); };
    window_->OnCloseQuery = [this] { return WindowCloseQuery(); };
}

TReplaceDialogBox::~TReplaceDialogBox()
{
    delete window_.data();
}

// ---- operations -------------------------------------------------------------

void TReplaceDialogBox::Close()
{
    window_->close();
}

void TReplaceDialogBox::Hide()
{
    window_->hide();
}

void TReplaceDialogBox::Show()
{
    dialogs::BringToFront(*window_);
}

void TReplaceDialogBox::Execute()
{
    dialogs::BringToFront(*window_);
}

void TReplaceDialogBox::SetPosition(const QPoint& point)
{
    window_->move(point);
}

TComboItems& TReplaceDialogBox::FindItems() noexcept
{
    return findBox_->Items();
}

TComboItems& TReplaceDialogBox::ReplaceItems() noexcept
{
    return replaceBox_->Items();
}

bool TReplaceDialogBox::Visible() const
{
    return window_->isVisible();
}

// ---- properties -------------------------------------------------------------

std::string TReplaceDialogBox::Title() const
{
    return dialogs::CaptionBytes(*window_, titleBytes_);
}

void TReplaceDialogBox::SetTitle(std::string_view value)
{
    titleBytes_ = std::string(value);
    window_->setWindowTitle(platform::SjisToQString(value));
}

std::string TReplaceDialogBox::FindText() const
{
    return findBox_->Text();
}

void TReplaceDialogBox::SetFindText(std::string_view value)
{
    findBox_->SetText(value);
}

int TReplaceDialogBox::FindItemIndex() const
{
    return findBox_->Selected();
}

void TReplaceDialogBox::SetFindItemIndex(int value)
{
    findBox_->Select(value);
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

bool TReplaceDialogBox::Direction() const
{
    return !upItem_->isChecked();
}

void TReplaceDialogBox::SetDirection(bool value)
{
    settingDirection_ = true;
    (value ? downItem_ : upItem_)->setChecked(true);
    settingDirection_ = false;
    DoChangeDirection();
}

bool TReplaceDialogBox::Division() const
{
    return caseCheck_->isChecked();
}

void TReplaceDialogBox::SetDivision(bool value)
{
    caseCheck_->setChecked(value);
    DoChangeDivision();
}

void TReplaceDialogBox::SetEOption(bool value)
{
    eOption_ = value;
    enterAddsCheck_->setChecked(value);
}

void TReplaceDialogBox::SetFOption(bool value)
{
    fOption_ = value;
    findNextAddsCheck_->setChecked(value);
}

int TReplaceDialogBox::Size() const
{
    return dialogs::FontHeightPixels(*window_);
}

void TReplaceDialogBox::SetSize(int value)
{
    if (value < MinSize || value > MaxSize)
        return;
    dialogs::SetFontHeightPixels(*window_, value);
    LayoutControls();
}

// ---- notification steps -----------------------------------------------------

void TReplaceDialogBox::DoFind()
{
    if (OnFind)
        OnFind(*this);
}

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
    if (OnClose)
        OnClose(*this, Action);
}

// ---- internal steps ---------------------------------------------------------

void TReplaceDialogBox::AddFindItem()
{
    dialogs::AddTextToTop(*findBox_);
}

void TReplaceDialogBox::AddReplaceItem()
{
    dialogs::AddTextToTop(*replaceBox_);
}

void TReplaceDialogBox::LayoutControls()
{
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

void TReplaceDialogBox::FindNextClicked()
{
    if (fOption_)
        AddFindItem();
    DoFind();
}

void TReplaceDialogBox::FindBoxEnter()
{
    if (findBox_->lineEdit()->text().isEmpty())
        return;
    if (eOption_)
        AddFindItem();
    DoFind();
}

void TReplaceDialogBox::ReplaceBoxEnter()
{
    if (eOption_ && !replaceBox_->lineEdit()->text().isEmpty())
        AddReplaceItem();
}

dialogs::TSjisComboBox& TReplaceDialogBox::FocusedBox() const
{
    return replaceBox_->HoldsFocus() ? *replaceBox_ : *findBox_;
}

void TReplaceDialogBox::WindowShown()
{
    DoShow();
    dialogs::FocusFindBox(*findBox_);
}

TCloseAction TReplaceDialogBox::WindowCloseQuery()
{
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    return action;
}

} // namespace peruka
