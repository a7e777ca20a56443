// SPDX-License-Identifier: GPL-3.0-or-later
// The replace dialog: the find dialog's window with a replace-string box and
// its own history, and two buttons that ask the owner to replace. Like the
// find dialog it replaces nothing itself: it keeps its histories and raises
// events.
#pragma once

#include "dialogs/FindDialog.h"

namespace peruka {

class TReplaceDialogBox : public TCustomFindDialogBox {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TReplaceDialogBox& Sender)>;
    using TCloseEvent = std::function<void(TReplaceDialogBox& Sender, TCloseAction& Action)>;

    explicit TReplaceDialogBox(QObject* AOwner = nullptr);

    // The replace-string box's own entries, most recent first.
    [[nodiscard]] TComboItems& ReplaceItems() noexcept;

    // properties; strings are Shift-JIS bytes
    [[nodiscard]] std::string ReplaceText() const;
    void SetReplaceText(std::string_view value);
    [[nodiscard]] int ReplaceItemIndex() const;
    void SetReplaceItemIndex(int value);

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
    // An edit of either box brought characters the code page cannot hold:
    // they were taken out; Refused() names the first.
    TNotifyEvent OnRefuse;

protected:
    void DoFind() override;
    virtual void DoReplaceFind();
    virtual void DoReplaceAll();
    void DoChangeFindText() override;
    virtual void DoChangeReplaceText();
    void DoChangeDirection() override;
    void DoChangeDivision() override;
    void DoShow() override;
    void DoClose(TCloseAction& Action) override;
    void DoRefuse() override;

    void AddReplaceItem();
    void LayoutControls() override;
    // The replace-string box while it holds the keyboard focus, else the
    // find-string box.
    [[nodiscard]] dialogs::TSjisComboBox& EntryButtonsBox() override;

private:
    void ReplaceBoxEnter();

    QLabel* replaceLabel_ = nullptr;
    dialogs::TSjisComboBox* replaceBox_ = nullptr;
    QPushButton* replaceFindButton_ = nullptr;
    QPushButton* replaceAllButton_ = nullptr;
};

} // namespace peruka
