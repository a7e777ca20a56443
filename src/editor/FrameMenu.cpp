// SPDX-License-Identifier: GPL-3.0-or-later
// The menu tree, the rules that enable and check items when a menu opens,
// and the handling of a window resize.
#include "editor/Frame.h"

#include "platform/App.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace peruka {

namespace {

using Handler = void (TFrameForm::*)();

// BuildMenu turns each row into a QAction, and the opening rules find that action again by its
// name. A name changed here must therefore change in every MenuItem call that uses it.
struct MenuRow {
    const char* caption;  // UTF-8; nullptr for a separator
    const char* shortcut; // portable text of the key sequence, or ""
    const char* name;     // handler name, also the action's object name
    Handler handler;      // nullptr: the command is not built yet, the item stays hidden
};

struct MenuDef {
    const char* caption;
    const char* name;
    // nullptr when the menu has no rules to apply at opening, as with File1.
    Handler opening; // the menu-opening handler
    std::initializer_list<MenuRow> rows;
};

// Only the null caption marks a row as a separator; BuildMenu goes on to the next row before it
// looks at the other three fields.
constexpr MenuRow Separator{nullptr, "", "", nullptr};

const std::initializer_list<MenuDef>& MenuTree()
{
    // An initializer_list does not own its elements. Being static keeps the rows alive for the
    // whole run, so the returned reference and the row pointers stay valid.
    static const std::initializer_list<MenuDef> tree = {
        {"ﾌｧｲﾙ(&F)", "File1", nullptr,
         {
             {"新規(&N)", "", "N1Click", &TFrameForm::N1Click},
             {"開く(&O)...", "", "Open1Click", &TFrameForm::Open1Click},
             {"上書き保存(&S)", "", "Save1Click", &TFrameForm::Save1Click},
             {"名前を付けて保存(&A)...", "", "SaveAs1Click", &TFrameForm::SaveAs1Click},
             Separator,
             {"ﾍﾟｰｼﾞ設定(&T)...", "", "PrintSetup1Click", &TFrameForm::PrintSetup1Click},
             {"印刷ﾌﾟﾚﾋﾞｭｰ(&V)...", "Ctrl+P", "PrintPreview1Click", &TFrameForm::PrintPreview1Click},
             {"印刷(&P)...", "", "Print1Click", &TFrameForm::Print1Click},
             Separator,
             {"ﾍﾟﾙｶの終了(&X)", "", "X1Click", &TFrameForm::X1Click},
         }},
        {"編集(&E)", "Edit1", &TFrameForm::Edit1Click,
         {
             {"元に戻す(&U)", "Ctrl+Z", "Undo1Click", &TFrameForm::Undo1Click},
             Separator,
             {"切り取り(&T)", "Ctrl+X", "Cut1Click", &TFrameForm::Cut1Click},
             {"ｺﾋﾟｰ(&C)", "Ctrl+C", "Copy1Click", &TFrameForm::Copy1Click},
             {"張り付け(&P)", "Ctrl+V", "P1Click", &TFrameForm::P1Click},
             {"削除(&L)", "", "Delete1Click", &TFrameForm::Delete1Click},
             Separator,
             {"すべて選択(&A)", "Ctrl+A", "SelectAll1Click", &TFrameForm::SelectAll1Click},
             {"日付と時刻(&D)", "F4", "D1Click", &TFrameForm::D1Click},
             {"最新のﾃﾞｰﾀに更新(&N)", "Ctrl+R", "N11Click", &TFrameForm::N11Click},
             Separator,
             {"ﾀﾌﾞをｽﾍﾟｰｽに変換", "", "N17Click", &TFrameForm::N17Click},
             {"ｽﾍﾟｰｽをﾀﾌﾞに変換", "", "N18Click", &TFrameForm::N18Click},
             Separator,
             {"右端で折り返す(&W)", "", "W1Click", &TFrameForm::W1Click},
             {"ｲﾝﾃﾞﾝﾄ(字下げ)する(&I)", "", "I1Click", &TFrameForm::I1Click},
             {"ﾌｫﾝﾄの設定(&F)...", "", "F2Click", &TFrameForm::F2Click},
         }},
        {"検索(&S)", "Find1", &TFrameForm::Find1Click,
         {
             {"検索(&F)...", "Ctrl+F", "Find2Click", &TFrameForm::Find2Click},
             {"置換(&R)...", "Ctrl+H", "Replace1Click", &TFrameForm::Replace1Click},
             {"上方向への再検索(&P)", "Shift+F3", "N7Click", &TFrameForm::N7Click},
             {"下方向への再検索(&N)", "F3", "FindNext1Click", &TFrameForm::FindNext1Click},
             Separator,
             {"文書の先頭(&T)", "", "T1Click", &TFrameForm::T1Click},
             {"文書の末尾(&D)", "", "D2Click", &TFrameForm::D2Click},
             {"ｼﾞｬﾝﾌﾟ(&J)...", "F5", "J1Click", &TFrameForm::J1Click},
         }},
        {"ｵﾌﾟｼｮﾝ(&O)", "Option1", &TFrameForm::Option1Click,
         {
             {"ﾃｷｽﾄﾓｰﾄﾞ(&T)", "Ctrl+T", "N9Click", &TFrameForm::N9Click},
             {"ｸﾘｽﾀﾙﾓｰﾄﾞ(&I)", "Ctrl+I", "C1Click", &TFrameForm::C1Click},
             {"ﾀﾞﾝﾌﾟﾓｰﾄﾞ(&D)", "Ctrl+D", "D3Click", &TFrameForm::D3Click},
             {"ﾊﾞｲﾅﾘﾓｰﾄﾞ(&B)", "Ctrl+B", "N10Click", &TFrameForm::N10Click},
             Separator,
             {"初期状態に戻す(&Q)", "Ctrl+Q", "Q1Click", &TFrameForm::Q1Click},
             Separator,
             {"紙情報(&P)...", "", "P3Click", &TFrameForm::P3Click},
             Separator,
             {"ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘを開く", "Ctrl+O", "N20Click", &TFrameForm::N20Click},
             Separator,
             {"設定(&S)...", "", "S1Click", &TFrameForm::S1Click},
         }},
        {"ﾍﾙﾌﾟ(&H)", "Help1", &TFrameForm::Help1Click,
         {
             {"ﾄﾋﾟｯｸの検索(&H)", "F1", "SearchforHelpOn1Click", &TFrameForm::SearchforHelpOn1Click},
             {"ｷｰｺﾏﾝﾄの表示/非表示(&K)", "F2", "N15Click", &TFrameForm::N15Click},
             {"ﾊﾞｰｼﾞｮﾝ情報(&A)", "", "About1Click", &TFrameForm::About1Click},
         }},
    };
    return tree;
}

} // namespace

// Runs a command so that no std::exception leaves it for Qt's event loop, which does not support
// exceptions thrown through it. EDumpEdit is caught first and becomes a warning after the status
// is refreshed; other standard exceptions go to ShowException. The menu actions and the deferred
// loading of the preview both go through here.
void TFrameForm::RunGuarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const EDumpEdit& error) {
        UpdateStatus();
        platform::Questions::current().message(this, QStringLiteral("警告"), QString::fromUtf8(error.what()),
                                               platform::ButtonSet::Ok, platform::Icon::Warning);
    } catch (const std::exception& error) {
        platform::ShowException(error);
    }
}

// Has to run before any opening rule or MenuItem call, because it creates the actions they look
// up. A second call would append the whole tree again and leave two actions under each name.
void TFrameForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    for (const MenuDef& def : MenuTree()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(def.caption));
        menu->setObjectName(QString::fromLatin1(def.name));
        menus_.push_back(menu);
        for (const MenuRow& row : def.rows) {
            if (row.caption == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(row.caption));
            action->setObjectName(QString::fromLatin1(row.name));
            // The first character is read without a null test, so a row without a shortcut must
            // hold "" and not nullptr.
            if (*row.shortcut != '\0')
                action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
            if (row.handler != nullptr) {
                // The member pointer is copied so the lambda can hold it by value; the action
                // fires long after this loop has ended.
                const Handler handler = row.handler;
                connect(action, &QAction::triggered, this,
                        [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
            } else {
                action->setVisible(false);
            }
        }
        if (def.opening != nullptr) {
            const Handler opening = def.opening;
            // aboutToShow is emitted just before the menu appears, so the rules see the selection,
            // mode and clipboard of that moment.
            connect(menu, &QMenu::aboutToShow, this, [this, opening] { (this->*opening)(); });
        }
        // The rules hold while the menu is open; afterwards every shortcut
        // works again (each command tolerates the state it meets).
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            // Example: Edit opened with nothing selected disables Cut. Left that way, Ctrl+X would
            // stay dead after a later selection, because the rule runs again only at the next
            // opening. Check marks are not touched here.
            for (QAction* action : menu->actions())
                action->setEnabled(true);
        });
    }
    // Done after the loop, when all the actions exist. Without it the setChecked calls in the
    // opening rules would have no effect. Qt also flips the mark of a checkable action by itself
    // when it is triggered, so the rules set it anew from the real state at each opening.
    for (const char* mode : {"N9Click", "C1Click", "D3Click", "N10Click"})
        MenuItem(mode)->setCheckable(true);
    for (const char* checked : {"W1Click", "I1Click", "N15Click"})
        MenuItem(checked)->setCheckable(true);
}

// Searches the window's children at every depth, as the actions sit below their menus. An unknown
// name gives nullptr, and the callers here use the result without a test, so the names must match
// the menu tree exactly.
QAction* TFrameForm::MenuItem(const char* handlerName) const
{
    return findChild<QAction*>(QString::fromLatin1(handlerName));
}

void TFrameForm::Edit1Click()
{
    const bool selected = RichEdit1->selLength() >= 1;
    // Undo is offered when either source has something: the control's own undo or a pending
    // LineUndo.
    MenuItem("Undo1Click")->setEnabled(RichEdit1->canUndo() || LineUndo.Pending);
    MenuItem("Cut1Click")->setEnabled(selected);
    MenuItem("Copy1Click")->setEnabled(selected);
    MenuItem("Delete1Click")->setEnabled(selected);
    MenuItem("P1Click")->setEnabled(RichEdit1->clipboardHasText());
    MenuItem("SelectAll1Click")->setEnabled(RichEdit1->textLength() > 0);
    // The two tab and space conversions are offered in text mode only.
    MenuItem("N17Click")->setEnabled(Mode == TMode::Text);
    MenuItem("N18Click")->setEnabled(Mode == TMode::Text);
    MenuItem("W1Click")->setChecked(RichEdit1->wordWrap());
    MenuItem("I1Click")->setChecked(Editing.Indent);
}

void TFrameForm::Find1Click()
{
    // Searching again needs an earlier search text; with an empty one both directions are greyed.
    MenuItem("N7Click")->setEnabled(!Search.FindString.empty());
    MenuItem("FindNext1Click")->setEnabled(!Search.FindString.empty());
}

void TFrameForm::Option1Click()
{
    // The order must follow ModeNumber, since the index is compared with it. When it gives 2,
    // D3Click is checked and disabled, and the other three are unchecked and enabled.
    const char* items[4] = {"N9Click", "C1Click", "D3Click", "N10Click"};
    for (int m = 0; m < 4; ++m) {
        QAction* action = MenuItem(items[m]);
        action->setChecked(m == ModeNumber(Mode));
        action->setEnabled(m != ModeNumber(Mode));
    }
}

void TFrameForm::Help1Click()
{
    // KeyWindowVisible is tested before it is called; while it is not set, the item shows
    // unchecked.
    MenuItem("N15Click")->setChecked(KeyWindowVisible && KeyWindowVisible());
}

void TFrameForm::N9Click()
{
    // The item of the current mode is disabled only while the menu is open, so its shortcut can
    // ask for the mode already shown. The same goes for the three commands below.
    SwitchMode(TMode::Text);
}

void TFrameForm::C1Click()
{
    SwitchMode(TMode::Crystal);
}

void TFrameForm::D3Click()
{
    SwitchMode(TMode::Dump);
}

void TFrameForm::N10Click()
{
    SwitchMode(TMode::Binary);
}

// Shows the current block again when the editor's width has changed, then puts the view and
// selection back. It does nothing until the state is ready and the editor exists.
void TFrameForm::FormResize()
{
    if (!stateReady_ || RichEdit1 == nullptr)
        return;
    // Line counts depend on the editor's width only; a change of height
    // leaves every count, the caret and the view as they are.
    if (RichEdit1->width() == measuredWidth_)
        return;
    // Recorded before the work starts, so a further resize at the same width returns at once.
    measuredWidth_ = RichEdit1->width();
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t length = RichEdit1->selLength();
    // The top of the view is kept as a character position, because a line number could mean
    // another place once the text wraps at a new width.
    const std::int64_t top = TopCharIndex();
    // The edits are committed before ShowBlock, so that the block is shown again with what was
    // typed in it.
    CommitBlock();
    CheckBinaryData();
    ShowBlock(BlockIndex);
    ScrollToChar(top);
    RichEdit1->select(start, length);
    UpdateStatus();
}

} // namespace peruka
