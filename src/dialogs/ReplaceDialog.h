// The replace dialog: the find dialog's window with a replace-string box and
// its own history, and two buttons that ask the owner to replace. Like the
// find dialog it replaces nothing itself: it keeps its histories and raises
// events.
#pragma once

#include "dialogs/DialogCommon.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace peruka {

class TReplaceDialogBox : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TReplaceDialogBox& Sender)>;
    using TCloseEvent = std::function<void(TReplaceDialogBox& Sender, TCloseAction& Action)>;

    // Values a stored description of the owner leaves out; the live initial
    // state comes from the constructor (Size: the toolkit's font height).
    static constexpr bool DefaultDirection = true;
    static constexpr bool DefaultDivision = true;
    static constexpr bool DefaultEOption = false;
    static constexpr bool DefaultFOption = false;
    static constexpr int DefaultSize = 12;
    static constexpr int MinSize = 10;
    static constexpr int MaxSize = 20;

    // Builds the window hidden, at the screen's centre.
    explicit TReplaceDialogBox(QObject* AOwner = nullptr);
    ~TReplaceDialogBox() override;

    // operations
    virtual void Close();
    virtual void Hide();
    virtual void Show();
    virtual void Execute();
    void SetPosition(const QPoint& point);
    // The boxes' own entries, most recent first.
    [[nodiscard]] TComboItems& FindItems() noexcept;
    [[nodiscard]] TComboItems& ReplaceItems() noexcept;

    // properties; strings are Shift-JIS bytes
    [[nodiscard]] std::string Title() const;
    void SetTitle(std::string_view value);
    [[nodiscard]] std::string FindText() const;
    void SetFindText(std::string_view value);
    [[nodiscard]] int FindItemIndex() const;
    void SetFindItemIndex(int value);
    [[nodiscard]] std::string ReplaceText() const;
    void SetReplaceText(std::string_view value);
    [[nodiscard]] int ReplaceItemIndex() const;
    void SetReplaceItemIndex(int value);
    // true: down
    [[nodiscard]] bool Direction() const;
    void SetDirection(bool value);
    // true: the search is case-sensitive
    [[nodiscard]] bool Division() const;
    void SetDivision(bool value);
    [[nodiscard]] bool EOption() const noexcept { return eOption_; }
    void SetEOption(bool value);
    [[nodiscard]] bool FOption() const noexcept { return fOption_; }
    void SetFOption(bool value);
    // The window font's height in pixels; a write outside MinSize..MaxSize
    // is ignored.
    [[nodiscard]] int Size() const;
    void SetSize(int value);

    // events; the sender is this component
    TNotifyEvent OnFind;
    TNotifyEvent OnReplaceFind;
    TNotifyEvent OnReplaceAll;
    TNotifyEvent OnChangeFindText;
    TNotifyEvent OnChangeReplaceText;
    TNotifyEvent OnChangeDirection;
    TNotifyEvent OnChangeDivision;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    [[nodiscard]] QWidget* Window() const noexcept { return window_; }
    [[nodiscard]] bool Visible() const;

protected:
    // notification steps, each raising its event when assigned
    virtual void DoFind();
    virtual void DoReplaceFind();
    virtual void DoReplaceAll();
    virtual void DoChangeFindText();
    virtual void DoChangeReplaceText();
    virtual void DoChangeDirection();
    virtual void DoChangeDivision();
    virtual void DoShow();
    virtual void DoClose(TCloseAction& Action);

    void AddFindItem();
    void AddReplaceItem();
    void LayoutControls();

private:
    void FindNextClicked();
    void FindBoxEnter();
    void ReplaceBoxEnter();
    // The box the delete and clear buttons act on.
    [[nodiscard]] dialogs::TSjisComboBox& FocusedBox() const;
    void WindowShown();
    TCloseAction WindowCloseQuery();

    QPointer<dialogs::TDialogWindow> window_;
    QLabel* findLabel_ = nullptr;
    dialogs::TSjisComboBox* findBox_ = nullptr;
    QLabel* replaceLabel_ = nullptr;
    dialogs::TSjisComboBox* replaceBox_ = nullptr;
    QCheckBox* caseCheck_ = nullptr;
    QCheckBox* enterAddsCheck_ = nullptr;
    QCheckBox* findNextAddsCheck_ = nullptr;
    QGroupBox* directionGroup_ = nullptr;
    QRadioButton* upItem_ = nullptr;
    QRadioButton* downItem_ = nullptr;
    QPushButton* findNextButton_ = nullptr;
    QPushButton* replaceFindButton_ = nullptr;
    QPushButton* replaceAllButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    bool eOption_ = false;
    bool fOption_ = false;
    std::string titleBytes_;
    // set while a property write moves the radio items, so that the item's
    // own notification does not count as the user's click
    bool settingDirection_ = false;
};

} // namespace peruka
