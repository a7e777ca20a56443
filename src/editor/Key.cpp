// SPDX-License-Identifier: GPL-3.0-or-later
// The key-command window.
#include "editor/Key.h"

#include "editor/Frame.h"
#include "platform/RichEdit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>

namespace peruka {

namespace {

// Lists the editor's key commands in a small tool window of its own. The constructor and each
// showing pass through FitToList, which fills the label and sizes the window to it, and FormShow
// then places it from that size. Toggle and F2 both end in FocusOwner, so typing goes on in the
// editor. ConnectKeyForm gives the main window two callbacks that do nothing once this window is
// gone.
constexpr int kClientWidth = 221;
constexpr int kClientHeight = 202;
constexpr int kLabelMargin = 6; // the label's distance from the client area's edges

QFont KeyFont(bool bold)
{
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

} // namespace

QString KeyListText()
{
    static const char* const lines[] = {
        "印刷プレビュー  Ctrl+P",
        "セルを行頭へ  Ctrl+S",
        "セルを行末へ  Ctrl+K",
        "セル位置から行頭まで削除  Ctrl+U",
        "セル位置から行末まで削除  Ctrl+W",
        "現在行を削除  Ctrl+Y",
        "アンドウ  Ctrl+Z",
        "検索  Ctrl+F",
        "下方向への検索  F3",
        "上方向への検索  Shift+F3",
        "コピー  Ctrl+C",
        "切り取り  Ctrl+X",
        "貼り付け  Ctrl+V",
        "全て選択  Ctrl+A",
        "バックアップディレクトリを開く  Ctrl+O",
        "このフォームの表示/非表示  F2",
    };
    QString text;
    for (const char* line : lines) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += QString::fromUtf8(line);
    }
    return text;
}

TKeyForm::TKeyForm(TFrameForm& owner)
    : QWidget(&owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      owner_(&owner)
{
    setObjectName(QStringLiteral("KeyForm"));
    setWindowTitle(QStringLiteral("主要キーコマンド"));
    // Without this, show() would take the activation away from the editor.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(KeyFont(false));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(KeyFont(true));
    Label1->setAutoFillBackground(true);
    Label1->setPalette(palette);
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(kLabelMargin, kLabelMargin);
    FitToList();
}

void TKeyForm::FitToList()
{
    // The label's own line breaks are LF.
    Label1->setText(KeyListText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Label1->adjustSize();
    // The designed size, or larger where the face this system resolves
    // the label's font to has taller (or wider) lines: every line shows.
    const QSize list = Label1->sizeHint();
    // A list 230 pixels wide gives 6 + 230 + 6 = 242, more than 221, so the window grows; one 150
    // wide leaves it at 221.
    setFixedSize(std::max(kClientWidth, kLabelMargin + list.width() + kLabelMargin),
                 std::max(kClientHeight, kLabelMargin + list.height() + kLabelMargin));
}

void TKeyForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TKeyForm::FormShow()
{
    // The size has to be settled first, as the position below is worked out from it.
    FitToList();
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    // Until the window system has reported a title bar, the frame may be no larger than the client
    // area.
    const QSize outer = frameGeometry().size().expandedTo(size());
    // On a 1920 x 1080 screen at 0,0 an outer size of 221 x 230 goes to 1679,810. Adding left and
    // top keeps this right on a second screen.
    move(area.left() + area.width() - outer.width() - 20, area.top() + area.height() - outer.height() - 40);
}

void TKeyForm::FormKeyDown(int key)
{
    if (key == Qt::Key_F2) {
        hide();
        FocusOwner();
    }
}

void TKeyForm::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key());
    event->accept();
}

void TKeyForm::Toggle()
{
    if (isVisible()) {
        hide();
    } else {
        show();
        raise();
    }
    FocusOwner();
}

void TKeyForm::FocusOwner()
{
    if (!owner_)
        return;
    // Focus set in an inactive window takes effect only when that window is activated, so both
    // calls are needed.
    owner_->activateWindow();
    if (owner_->RichEdit1 != nullptr)
        owner_->RichEdit1->plainTextEdit()->setFocus(Qt::OtherFocusReason);
}

void ConnectKeyForm(TFrameForm& form, TKeyForm& keys)
{
    // The callbacks hold a QPointer by value: it turns null when the window is deleted, where a
    // plain reference would dangle.
    QPointer<TKeyForm> window(&keys);
    form.KeyWindowVisible = [window] { return window && window->isVisible(); };
    form.ToggleKeyWindow = [window] {
        if (window)
            window->Toggle();
    };
}

} // namespace peruka
