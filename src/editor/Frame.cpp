// SPDX-License-Identifier: GPL-3.0-or-later
// TFrameForm: construction, the editor control and the start-up state.
#include "editor/Frame.h"

#include "editor/CommonMemory.h"
#include "platform/App.h"
#include "platform/RichEdit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSvgRenderer>

// Resources of a static library must be registered by name from outside
// any namespace, or the linker drops them.
static void InitFrameResources()
{
    Q_INIT_RESOURCE(peruka);
}

namespace peruka {

namespace {

QIcon ProgramIcon()
{
    QSvgRenderer svg(QStringLiteral(":/peruka/peruka.svg"));
    QIcon icon;
    if (!svg.isValid())
        return icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TFrameForm::TFrameForm(QWidget* parent) : QMainWindow(parent)
{
    InitFrameResources();
    setObjectName(QStringLiteral("FrameForm"));
    setWindowTitle(QStringLiteral("ペルカ  Version 4.5 - 無題"));
    setWindowIcon(ProgramIcon());
    QFont windowFont(QStringLiteral("ＭＳ Ｐゴシック"));
    windowFont.setPixelSize(12);
    setFont(windowFont);
    resize(701, 500);

    BuildEditor();
    BuildStatusBar();
    BuildMenu();

    if (auto* app = platform::Application::instance())
        connect(app, &platform::Application::idle, this, &TFrameForm::AppIdle);
    FormCreate();
}

TFrameForm::~TFrameForm()
{
    FormDestroy();
}

void TFrameForm::BuildEditor()
{
    RichEdit1 = new platform::RichEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    setCentralWidget(RichEdit1);
    RichEdit1->setWordWrap(true);
    connect(RichEdit1, &platform::RichEdit::keyDown, this, &TFrameForm::RichEdit1KeyDown);
    connect(RichEdit1, &platform::RichEdit::keyUp, this, &TFrameForm::RichEdit1KeyUp);
    connect(RichEdit1, &platform::RichEdit::changed, this, &TFrameForm::RichEdit1Change);
    connect(RichEdit1, &platform::RichEdit::linesCounted, this, &TFrameForm::EditorLinesCounted,
            Qt::QueuedConnection);
    connect(RichEdit1, &platform::RichEdit::mouseDown, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers) { RichEdit1MouseDown(); });
    connect(RichEdit1, &platform::RichEdit::inputRefused, this, &TFrameForm::ShowStatusNotice);
    connect(RichEdit1, &platform::RichEdit::dumpRefused, this, &TFrameForm::DumpRefused);
    // The menu's shortcuts win over the text widget's own bindings of the
    // same keys (its undo would bypass the undo of the line-deletion keys).
    if (QPlainTextEdit* widget = RichEdit1->plainTextEdit())
        widget->installEventFilter(this);
}

void TFrameForm::InitState()
{
    RichEdit1->clear();
    Document1.Reset();
    BlockIndex = 0;
    LineCounts.assign(1, 1);
    Tag = 0;
    Search.Reset();
    Files.Reset();
    note_.StatusCaret = 0;
    Editing.Reset();
    Mode = TMode::Text;
    SetPanelText(2, QString());
    SetPanelText(3, QStringLiteral("挿入"));
    SetPanelText(4, ModeText(Mode));
    RichEdit1->setViewOnly(ViewOnly());
    RichEdit1->setModified(false);
    keys_.ChangeCount = 0;
    LineUndo.Reset();
    RichEdit1->setTag(0);
    stateReady_ = true;
}

void TFrameForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TFrameForm::eventFilter(QObject* watched, QEvent* event)
{
    // The editor's focus coming and going (the window left for a dialog or
    // another program, and back) repaints the whole editor: its view, which
    // also repaints its caret and its selection itself, and the scroll
    // bars, which take a millisecond or two to draw and look the same
    // either way. Only the editor's own frame is repainted here, the one
    // part a style may draw differently with the focus.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && !focusRepaint_
        && watched != nullptr && watched == RichEdit1->plainTextEdit()
        && !RichEdit1->plainTextEdit()->testAttribute(Qt::WA_UpdatesDisabled)) {
        QPlainTextEdit* edit = RichEdit1->plainTextEdit();
        focusRepaint_ = true;
        edit->setAttribute(Qt::WA_UpdatesDisabled, true);
        QCoreApplication::sendEvent(edit, event);
        edit->setAttribute(Qt::WA_UpdatesDisabled, false);
        focusRepaint_ = false;
        QRegion frame(edit->rect());
        for (QWidget* part : edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisible() && !part->isWindow())
                frame -= part->geometry();
        edit->update(frame);
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched != nullptr && watched == RichEdit1->plainTextEdit()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && RefuseTypedText(key->text()))
            return true;
        if (CrossBlockOnKey(*key))
            return true;
    }
    if (event->type() == QEvent::ShortcutOverride && watched != nullptr
        && watched == RichEdit1->plainTextEdit()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : findChildren<QAction*>()) {
            if (action->isVisible() && action->isEnabled() && action->shortcut() == pressed) {
                // Not accepted: the shortcut map then runs the menu command.
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace peruka
