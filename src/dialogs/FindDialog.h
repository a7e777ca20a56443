// SPDX-License-Identifier: GPL-3.0-or-later
// The find dialog: a modeless, always-on-top window built in code that holds
// the find string with its history, the case option, the two options that
// decide when a string joins the history, and the search direction. It does
// not search: it keeps its history and raises events, and the main window
// reads its properties and searches.
//
// TCustomFindDialogBox is what the find and the replace dialog share; each
// dialog adds its events, with itself as the sender, and its layout table.
#pragma once

#include "dialogs/DialogCommon.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace peruka {

class TCustomFindDialogBox : public QObject {
    Q_OBJECT
public:
    // Values a stored description of the owner leaves out; the live initial
    // state comes from the constructor (Size: the toolkit's font height).
    static constexpr bool DefaultDirection = true;
    static constexpr bool DefaultDivision = true;
    static constexpr bool DefaultEOption = false;
    static constexpr bool DefaultFOption = false;
    static constexpr int DefaultSize = 12;
    static constexpr int MinSize = 10;
    static constexpr int MaxSize = 20;

    ~TCustomFindDialogBox() override;

    // operations
    virtual void Close();
    virtual void Hide();
    virtual void Show();
    virtual void Execute();
    void SetPosition(const QPoint& point);
    // The find-string box's own entries, most recent first.
    [[nodiscard]] TComboItems& FindItems() noexcept;

    // properties; strings are Shift-JIS bytes
    [[nodiscard]] std::string Title() const;
    void SetTitle(std::string_view value);
    [[nodiscard]] std::string FindText() const;
    void SetFindText(std::string_view value);
    [[nodiscard]] int FindItemIndex() const;
    void SetFindItemIndex(int value);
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

    [[nodiscard]] QWidget* Window() const noexcept { return window_; }
    [[nodiscard]] bool Visible() const;
    // The message of the last edit that brought characters the code page
    // cannot hold into a box ("😀" は Shift-JIS で表せません); they were
    // taken out and the rest kept. Empty until then.
    [[nodiscard]] const QString& Refused() const noexcept { return refused_; }

protected:
    // Builds the hidden window at the screen's centre with the controls both
    // dialogs have, in their tab order. The dialog adds its own controls and
    // then lays the window out.
    TCustomFindDialogBox(QObject* owner, std::string_view title);

    // notification steps, each raising its event when assigned
    virtual void DoFind() = 0;
    virtual void DoChangeFindText() = 0;
    virtual void DoChangeDirection() = 0;
    virtual void DoChangeDivision() = 0;
    virtual void DoShow() = 0;
    virtual void DoClose(TCloseAction& Action) = 0;
    virtual void DoRefuse() = 0;

    // Shows the message at the box and raises the refusal.
    void Refuse(dialogs::TSjisComboBox& box, const QString& message);
    void AddFindItem();
    virtual void LayoutControls() = 0;
    // The box that the delete and clear buttons act on.
    [[nodiscard]] virtual dialogs::TSjisComboBox& EntryButtonsBox();

    QPointer<dialogs::TDialogWindow> window_;
    QLabel* findLabel_ = nullptr;
    dialogs::TSjisComboBox* findBox_ = nullptr;
    QCheckBox* caseCheck_ = nullptr;
    QCheckBox* enterAddsCheck_ = nullptr;
    QCheckBox* findNextAddsCheck_ = nullptr;
    QGroupBox* directionGroup_ = nullptr;
    QRadioButton* upItem_ = nullptr;
    QRadioButton* downItem_ = nullptr;
    QPushButton* findNextButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;

private:
    void FindNextClicked();
    void FindBoxEnter();
    void WindowShown();
    TCloseAction WindowCloseQuery();

    bool eOption_ = false;
    bool fOption_ = false;
    std::string titleBytes_;
    QString refused_;
    // set while a property write moves the radio items, so that the item's
    // own notification does not count as the user's click
    bool settingDirection_ = false;
};

class TFindDialogBox : public TCustomFindDialogBox {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TFindDialogBox& Sender)>;
    using TCloseEvent = std::function<void(TFindDialogBox& Sender, TCloseAction& Action)>;

    explicit TFindDialogBox(QObject* AOwner = nullptr);

    // events; the sender is this component
    TNotifyEvent OnFind;
    TNotifyEvent OnChangeFindText;
    TNotifyEvent OnChangeDirection;
    TNotifyEvent OnChangeDivision;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    // An edit of the box brought characters the code page cannot hold: they
    // were taken out; Refused() names the first.
    TNotifyEvent OnRefuse;

protected:
    void DoFind() override;
    void DoChangeFindText() override;
    void DoChangeDirection() override;
    void DoChangeDivision() override;
    void DoShow() override;
    void DoClose(TCloseAction& Action) override;
    void DoRefuse() override;

    void LayoutControls() override;
};

} // namespace peruka
