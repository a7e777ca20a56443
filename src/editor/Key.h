// SPDX-License-Identifier: GPL-3.0-or-later
// TKeyForm: the small window "主要キーコマンド" that lists the main key
// commands. A tool window that stays above the main window, shown and
// hidden with F2 in either window; the keyboard focus stays in the editor.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace peruka {

class TFrameForm;

// The key list: sixteen lines joined by CR LF, no final line break.
[[nodiscard]] QString KeyListText();

class TKeyForm : public QWidget {
    Q_OBJECT
public:
    // Created hidden, above `owner`.
    explicit TKeyForm(TFrameForm& owner);

    QLabel* Label1 = nullptr;

    // Places the window near the bottom-right corner of the screen; runs
    // each time the window is shown.
    void FormShow();
    // F2 hides the window; other keys do nothing.
    void FormKeyDown(int key);
    // Hidden: shows it; shown: hides it. The main window keeps the focus.
    void Toggle();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The key list in the label, and the window just large enough for it
    // (never smaller than its designed client area).
    void FitToList();
    void FocusOwner();
    QPointer<TFrameForm> owner_;
};

// Connects the window's hooks (the help menu's check mark, F2) to `keys`.
void ConnectKeyForm(TFrameForm& form, TKeyForm& keys);

} // namespace peruka
