// SPDX-License-Identifier: GPL-3.0-or-later
// TFrameForm: the main window. It shows one document (Document1: the bytes,
// divided into blocks) one block at a time: the editor RichEdit1 shows the
// block in one of four notations (the mode) and commits edits back into the
// document when the user leaves the block, switches modes or saves. The
// window keeps what is about showing: the editor, the mode, the view, the
// status bar, the menu.
//
// The class is split by topic: FrameBlocks.cpp (rendering, commits, block
// and mode switching, positions), FrameStatus.cpp (the status bar),
// FrameEdit.cpp (the editing and key commands), FrameTabs.cpp (tab widths and
// conversions), FrameMenu.cpp (the menu tree, its opening rules, resizing),
// FrameFiles.cpp (loading, the file commands, drops and backups),
// FrameStart.cpp (start-up, the close request and the end of the window),
// FrameSearch.cpp (find, the find string shared between instances),
// FrameReplace.cpp (replace and the commands over the whole document),
// FrameSetting.cpp (the settings dialog's side), FramePrint.cpp (printing and
// the preview).
//
// Besides the mode and the shown block, the window's state is in groups of
// their own (FrameState.h): Search, Files, Editing, LineUndo and Print are
// public for the tests, the benchmarks and the settings dialog; the key
// crossing, the key tracking and the status bar's note are the window's own.
#pragma once

#include "editor/Document.h"
#include "editor/FrameState.h"
#include "editor/OtherBlockLines.h"
#include "editor/Param.h"
#include "model/DumpEdit.h"
#include "platform/Questions.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QStatusBar;

namespace peruka {

class TByteShade;
class TCommonMemory;
class TFindDialogBox;
class TReplaceDialogBox;
class TByteTransform;

namespace print {
class TPreviewForm;
} // namespace print

namespace platform {
class FileDropTarget;
class RichEdit;
} // namespace platform

// The widest tab the editor sets, in characters (0: the control's default
// stops every eight).
inline constexpr int kMaxTabSize = 32;

// A dump shows about 4.91 display lines where the text notation of the same
// bytes shows one: the view's top line is remembered in text lines, and a
// dump view's top line is scaled by kDumpViewLines / kTextViewLines.
inline constexpr int kDumpViewLines = 491;
inline constexpr int kTextViewLines = 100;

// The window's Tag: the exit command has settled the save question, so the
// close request that follows asks no more.
inline constexpr int kTagExitAnswered = -1;
// The window's Tag: a preview window waits for its pages, built by the idle
// handler once the preview has been painted.
inline constexpr int kTagPreviewWaiting = 1;

// The editor control's tag while Enter waits to copy the line's indent: the
// change notification that follows inserts it.
inline constexpr int kEditorTagIndent = 13;

// An edited dump that cannot go back into its block: the parser would drop
// pairs the user wrote. The message names the first malformed line; the
// editor keeps the text, with the caret on that line.
class EDumpEdit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An edited text-mode block whose ~HEX~ notation no longer reads (a tilde
// of a run deleted, an odd digit): taken literally it would turn the
// block's binary bytes into text. Refused like a malformed dump edit, so
// every command that stops for one stops for this too.
class ETextEdit : public EDumpEdit {
public:
    using EDumpEdit::EDumpEdit;
};

class TFrameForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrameForm(QWidget* parent = nullptr);
    ~TFrameForm() override;
    TFrameForm(const TFrameForm&) = delete;
    TFrameForm& operator=(const TFrameForm&) = delete;

public: // components
    platform::RichEdit* RichEdit1 = nullptr;
    TByteShade* ByteShade1 = nullptr; // the byte colouring and the changed bytes' marks
    QStatusBar* StatusBar1 = nullptr;
    // The open file's bytes: the blocks, the division, the changed flag.
    TDocument Document1;
    TParameter Parameter1;
    TFindDialogBox* FindDialogBox1 = nullptr;       // owned as a child object
    TReplaceDialogBox* ReplaceDialogBox1 = nullptr; // owned as a child object
    // The find string shared by every running instance of the user.
    std::unique_ptr<TCommonMemory> SharedFind;

public: // editing state
    TMode Mode = TMode::Text;
    int BlockIndex = 0;    // block shown in the editor
    std::vector<int> LineCounts{1}; // display lines of each block when last shown
    // LineCounts with every block counted (a large block's counts come
    // after its first screen is shown).
    const std::vector<int>& BlockLineCounts();

    TEditOptions Editing; // insert mode, tab size, indent, the jump's line
    TLineUndo LineUndo;   // the line-deletion keys' own undo

    TSearchState Search; // the find string, its options, the last search's end
    TFileState Files;    // the file dialogs, the tab width rule, the backup's name

    // kTagExitAnswered, kTagPreviewWaiting or 0.
    int Tag = 0;

public: // start-up and shutdown
    // The state of a fresh window: one empty block in text mode, nothing
    // changed. The start-up sequence runs it before reading the settings.
    void InitState();
    // The start-up sequence, run once after the window is first shown, with
    // the arguments after the program name. False when the window closed
    // again (a named file that does not exist).
    bool FormShow(const QStringList& arguments);
    // The close request: the save prompt, then the settings and the find
    // history are written (also when the close is refused).
    void FormCloseQuery(bool& CanClose);
    void FormDestroy();
    // The application became active: adopt the find string that another
    // instance may have searched for.
    void AppActivate();
    // The exit's and the close request's commit: a dump edit that cannot be
    // committed may be discarded (the user is asked); false when it stays,
    // and with it the window.
    bool CommitAtClose();
    // The save prompt's question; Yes, No or Cancel.
    [[nodiscard]] platform::Button SavePrompt();
    // False until InitState has run: resizes before that do nothing.
    [[nodiscard]] bool StateReady() const noexcept { return stateReady_; }

public: // blocks and modes
    [[nodiscard]] std::string RenderBlock(int index) const;
    // Puts block `index` in the editor. The display-line counts of the
    // blocks follow (BlockLineCounts waits for them all).
    void ShowBlock(int index);
    // Takes the editor's text into the shown block (text and dump mode) and
    // returns whether the document has changes. An edited dump whose pairs
    // would not all be taken raises EDumpEdit and changes nothing but the
    // caret, which goes to the malformed line: every command that commits
    // stops there, before it has changed anything.
    bool CommitBlock();
    // The editor's text back to the shown block's bytes, its edit dropped.
    void DiscardEdit();
    // Crystal and binary mode show the block but cannot give text back: the
    // editor is read-only there (caret, selection, copy and find work).
    [[nodiscard]] bool ViewOnly() const noexcept { return !IsEditableMode(Mode); }
    bool CheckBinaryData();
    void Redivide(int index);
    bool PreviousBlock();
    bool NextBlock();
    // Whether the document has a block before or after the shown one (in
    // the store or in the file beyond it).
    [[nodiscard]] bool HasBlockBefore() const;
    [[nodiscard]] bool HasBlockAfter() const;
    // The document's block `block` (counted over the whole file) into the
    // store, and BlockIndex to it; returns BlockIndex. Nothing is shown.
    int BringDocumentBlock(std::int64_t block);
    // The file's blocks beyond those known are counted while the event loop
    // is idle, a piece at a time; panel 7 has the total when they are in.
    void CountBlocksInTheBackground();
    // The display lines of the file's blocks outside the store, counted from
    // the first block on while the event loop is idle, as the editor would
    // show them; panel 0 counts its line over the whole file once the blocks
    // before the store are in.
    // `going`: the next slice of a count already under way, at once.
    void CountFileLinesInTheBackground(bool going = false);
    // Counts for a few milliseconds (`sliceMs`), or until the lines counted
    // reach `untilLine` (0: to the end); true when that is reached or every
    // block is counted.
    bool CountFileLines(std::int64_t untilLine, int sliceMs);
    // The lines of the file's blocks before the store, when all are counted.
    [[nodiscard]] std::optional<std::int64_t> FileLinesBeforeStore();
    // Until then, the least they can be: those counted, and one line for
    // each block not yet counted.
    [[nodiscard]] std::int64_t FileLinesBeforeStoreAtLeast();
    // The count stopped for good: a block before the store could no longer
    // be read as it was (the file changed under the document).
    [[nodiscard]] bool FileLinesStopped();
    // A jump past the lines counted waits for them with a progress window
    // shown after this many milliseconds; its cancel leaves the view as it was.
    int JumpProgressDelayMs = 300;
    void SwitchMode(TMode mode);
    [[nodiscard]] static QString ModeText(TMode mode);

public: // the bytes
    // Reads a file into the document, divided, and goes to its first block
    // (not shown yet). Raises EDocumentLoad, with the message for the user,
    // when the file cannot be read; nothing changes then.
    void LoadFileData(const QString& fileName);

public: // the document's file and the file commands
    // Loads a file into this window and shows it, back at the last block,
    // view and caret when it is the file last chosen in the open dialog.
    // False (and a notice) when nothing of that name can be opened; a file
    // that cannot be read raises EFOpenError and leaves the window as it was.
    bool OpenDocument(const QString& fileName);
    // The save command on a titled document: asks first when another program
    // changed the file since it was read or saved here. False when the user
    // would not overwrite it.
    bool SaveToOwnFile();
    void MakeBackupName();
    bool SaveToBackup();
    // Files dropped on the window, in the order dropped.
    void WMDropFiles(const QStringList& fileNames);
    void WindowTitle();
    // Starts another instance of the program with these arguments.
    bool StartInstance(const QStringList& arguments);
    [[nodiscard]] QString ModeSwitch() const;

    void N1Click(); // 新規: an untitled window in a new instance
    void Open1Click(); // 開く: open a file here, or in a new instance when this window has a document
    void Save1Click(); // 上書き保存: save to the document's own file (save as when untitled)
    void SaveAs1Click(); // 名前を付けて保存: save under a name chosen in the save dialog
    void N11Click(); // 最新のﾃﾞｰﾀに更新: commit and divide the document again, keeping the view
    void N20Click(); // ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘを開く: show the backup folder in the file manager

public: // positions (editor positions are byte offsets, lines display lines)
    [[nodiscard]] int VisibleLineCount() const;
    [[nodiscard]] int TopLine() const;
    [[nodiscard]] std::int64_t TopCharIndex() const;
    void ScrollToLine(int line);
    void ScrollToChar(std::int64_t position);
    [[nodiscard]] int EditorLineCount() const;
    [[nodiscard]] int CaretLine() const;
    [[nodiscard]] std::int64_t GlobalOffset(std::int64_t position) const;
    [[nodiscard]] std::int64_t TotalTextLength() const;
    [[nodiscard]] std::int64_t OffsetInBlock(std::int64_t global) const;
    [[nodiscard]] int BlockOfOffset(std::int64_t global) const;
    [[nodiscard]] std::int64_t FirstBlockTextLength() const;

public: // status bar
    void UpdateStatus();
    [[nodiscard]] QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // Panel 1's text for the bytes at the caret (at most two).
    [[nodiscard]] static std::string CharacterPanelText(std::string_view pair);
    // Panel 6's text for a data size.
    [[nodiscard]] static QString SizePanelText(std::int64_t size);

public: // editing commands
    [[nodiscard]] static int TabSizeForFile(const QString& fileName);
    void ApplyTabSize(int width);
    [[nodiscard]] static std::string ExpandTabs(std::string_view text, int width);
    [[nodiscard]] static std::string CompressSpaces(std::string_view text, int width);
    [[nodiscard]] std::string LineIndent(int line) const;
    // The current local date and time in the user's formats (Shift-JIS).
    [[nodiscard]] static std::string DateTimeText();

    void Undo1Click(); // 元に戻す: undo, the line-deletion keys' own undo first
    void Cut1Click(); // 切り取り
    void Copy1Click(); // ｺﾋﾟｰ
    void P1Click(); // 張り付け: paste
    void Delete1Click(); // 削除: delete the selection
    void SelectAll1Click(); // すべて選択
    void D1Click(); // 日付と時刻: insert the date and time at the caret
    void N17Click(); // ﾀﾌﾞをｽﾍﾟｰｽに変換: expand tabs to spaces in the whole document
    void N18Click(); // ｽﾍﾟｰｽをﾀﾌﾞに変換: compress spaces to tabs in the whole document
    void W1Click(); // 右端で折り返す: toggle word wrap
    void I1Click(); // ｲﾝﾃﾞﾝﾄ(字下げ)する: toggle the indent that Enter copies
    void F2Click(); // ﾌｫﾝﾄの設定: choose the editor font
    void T1Click(); // 文書の先頭: go to the first block's start
    void D2Click(); // 文書の末尾: go to the last block's end
    void J1Click(); // ｼﾞｬﾝﾌﾟ: jump to a display line counted over all blocks
    void N9Click(); // ﾃｷｽﾄﾓｰﾄﾞ: switch to text mode
    void C1Click(); // ｸﾘｽﾀﾙﾓｰﾄﾞ: switch to crystal mode
    void D3Click(); // ﾀﾞﾝﾌﾟﾓｰﾄﾞ: switch to dump mode
    void N10Click(); // ﾊﾞｲﾅﾘﾓｰﾄﾞ: switch to binary mode
    void Q1Click(); // 初期状態に戻す: the window back to its first size
    void SearchforHelpOn1Click(); // ﾄﾋﾟｯｸの検索: open the help file
    void About1Click(); // ﾊﾞｰｼﾞｮﾝ情報: the About box
    void X1Click(); // ﾍﾟﾙｶの終了: the exit command (save prompt, then close)

    // Key handling of the editor: key-down runs before the key takes effect.
    void RichEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void RichEdit1KeyUp(int key, Qt::KeyboardModifiers modifiers);
    // Page Up or Up at the editor's first line, Page Down or Down at its
    // last, crosses into the block before or after on the press; true when
    // the press was taken for that (the editor does not get it). A held
    // key's repeats that come faster than blocks are shown are merged.
    bool CrossBlockOnKey(const QKeyEvent& key);
    void RichEdit1Change();
    void RichEdit1MouseDown();
    // The application's idle handler: forget the change count while the
    // editor is not modified; answer a preview's request (Tag 1) for its
    // deferred start.
    void AppIdle();
    // The open preview window's page building; set by the preview while it
    // is open.
    std::function<void()> LoadPreview;

public: // search and replace
    void Find2Click(); // 検索: the find dialog, with the find string taken from the text
    void Replace1Click(); // 置換: the replace dialog, likewise
    void N7Click(); // 上方向への再検索: FindString again, upwards
    void FindNext1Click(); // 下方向への再検索: FindString again, downwards

    // Searches the whole document for `text` from the caret, down to its
    // end or up to its start, through every block whether loaded or not,
    // as each block is shown in the current mode (text mode by the match
    // rule of model/SearchRule.h, a match running on into the next block
    // included). Runs on Search.FindThreads worker threads (0: one a
    // processor); once it has taken Search.FindProgressDelayMs a progress
    // window offers Cancel, which leaves the caret and the view where they were. A match
    // that starts on the second byte of a double-byte character does not
    // count.
    void SearchText(std::string text, bool down);
    // Ends the failed state of the last search, so that the next one starts
    // at the caret instead of going on in another block (the document's top
    // and end commands call it).
    void ResetSearchState();
    // With Search.FindOption on, Search.FindString becomes the word at the
    // caret or the start of the selection (at most 64 bytes, up to a
    // delimiter, never half a character).
    void TakeFindString();
    // The replacements change the document's bytes, never more of them than
    // the matches: a match that starts inside a double-byte character, or
    // that would cut into the ~HEX~ notation of a text-mode block, is left
    // alone. Views (crystal, binary mode) change nothing. A replacement in a
    // dump is committed as a typed dump edit would be.
    bool ReplaceAtCaret(const std::string& find, const std::string& replacement, bool caseSensitive);
    int ReplaceInSelection(const std::string& find, const std::string& replacement, bool caseSensitive);
    int ReplaceInAllBlocks(const std::string& find, const std::string& replacement, bool caseSensitive);
    // A command over the whole document (replace all, the tab
    // conversions): its bytes through `transform` on a worker thread, with
    // a progress window and Cancel once it has taken
    // TransformProgressDelayMs. The document takes the result whole and
    // BlockIndex names the block shown before; `adopt` (when given) may
    // still decline it after the run. False when cancelled or declined:
    // nothing changed. A failure (the file could not be read, no room for
    // the result) raises, with nothing changed.
    bool TransformDocument(TByteTransform& transform, const QString& title, const std::function<bool()>& adopt = {});
    int TransformProgressDelayMs = 300;
    // Ctrl+Z right after such a command (nothing edited since): the
    // document as it was before it, shown at its block. False when the
    // last change was another.
    bool UndoTransform();

    // The dialogs' events; each reads the dialog that raised it.
    void FindDialogBox1Find(TFindDialogBox& Sender);
    void FindDialogBox1ChangeFindText(TFindDialogBox& Sender);
    void FindDialogBox1ChangeDirection(TFindDialogBox& Sender);
    void FindDialogBox1ChangeDivision(TFindDialogBox& Sender);
    void FindDialogBox1Show(TFindDialogBox& Sender);
    void ReplaceDialogBox1Find(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1ReplaceFind(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1ReplaceAll(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1ChangeFindText(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1ChangeDirection(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1ChangeDivision(TReplaceDialogBox& Sender);
    void ReplaceDialogBox1Show(TReplaceDialogBox& Sender);

    // The name of the shared find-string block: "_vexilo3150_", or the
    // value of PERUKA_SHARED_FIND when it is set (a test run, or a group of
    // instances that should not share with the others).
    [[nodiscard]] static std::string SharedFindName();

private: // search and replace
    void ConnectSearchDialogs();
    // Shows the match that the whole-document search found in the
    // document's block `block`, at `at` for `length` (bytes in text mode,
    // the rendering's characters otherwise), selected and about half a
    // screen below the top. A match that runs on into the next block is
    // shown whole: the boundary between the two moves to take it in, by
    // the division rule, the document's bytes unchanged.
    void ShowDocumentMatch(std::int64_t block, std::int64_t at, std::int64_t length);
    // FindString to the shared block when it holds something else.
    void ShareFindString();
    // Commits the shown block and makes the editor show its rendering again
    // where it differs (notation typed in text mode is shown decoded); false
    // in a view, with a note that nothing was replaced.
    bool PrepareReplace();
    // The editor shows the shown block's rendering, changed only where the
    // new rendering differs from its text, so the view and the widget's undo
    // stay. Returns the change in length.
    std::int64_t ShowRenderingChange();
    // The editor shows what the block now holds: its line count is the
    // block's, and nothing is left to commit.
    void NoteReplacedInEditor();
    // The replacement at the caret; the length it takes in the editor, or
    // -1 when nothing was replaced.
    std::int64_t ReplaceCaretMatch(const std::string& find, const std::string& replacement, bool caseSensitive);

public: // printing and the preview (FramePrint.cpp)
    TPrintState Print; // the print dialog's options, the open preview, the progress delay

    void PrintSetup1Click(); // ﾍﾟｰｼﾞ設定: the printer and paper for print, preview and paper information
    void PrintPreview1Click(); // 印刷ﾌﾟﾚﾋﾞｭｰ: the preview of the editor's text
    void Print1Click(); // 印刷: the editor's text, a page range, the selection or the whole document
    void P3Click(); // 紙情報: the paper information report in the preview window
    // The divided-document question: 1 OK (the shown block), 2 Cancel, 8
    // All (the whole document). 1 without asking when the editor shows the
    // whole document or has a selection.
    int AskDividedPrint();
    // Every byte of the document, the never-loaded rest read from its file,
    // rendered in the current mode as one block (dump addresses from 0).
    // Commits the editor first: a dump edit that cannot be taken raises
    // EDumpEdit.
    [[nodiscard]] std::string WholeDocumentText();
    // The print dialog with Print.PrintDialog1's options on the current printer;
    // false when cancelled. A PDF printer gets a file name beside the
    // document (in the home folder when untitled) unless one was chosen.
    bool RunPrintDialog();
    // The PDF a print of this document goes to by default.
    [[nodiscard]] QString DefaultPdfName() const;
    // Builds the next preview window, hidden, once this window is on the
    // screen and settled (the idle handler calls it), so that Ctrl+P only
    // fills and shows it. The window is still used once and freed after;
    // it holds nothing of the text until it is filled. Dropped when the
    // printer may have changed.
    void PreparePreview();
    [[nodiscard]] bool PreviewPrepared() const noexcept { return readyPreview_ != nullptr; }

public: // menu
    // The menu item whose handler has this name ("Open1Click", ...); null
    // when there is none. Items whose commands are not built yet exist
    // hidden, so that their handlers can be connected later.
    [[nodiscard]] QAction* MenuItem(const char* handlerName) const;
    void Edit1Click(); // 編集 menu opening: enable its items for the selection, clipboard and mode
    void Find1Click(); // 検索 menu opening: the repeat searches need a find string
    void Option1Click(); // ｵﾌﾟｼｮﾝ menu opening: check the current mode
    void Help1Click(); // ﾍﾙﾌﾟ menu opening: check mark of the key-command window
    // Whether the key-command window is shown (for the help menu's check
    // mark); set by whoever owns that window.
    std::function<bool()> KeyWindowVisible;
    void FormResize();
    // The help file: ReadmeP.txt in the home folder, else beside the
    // executable; empty when neither exists.
    [[nodiscard]] static QString HelpFileName();

public: // the settings dialog and the key-command window
    void S1Click(); // 設定: the settings dialog, modal, fresh for each opening
    void N15Click(); // ｷｰｺﾏﾝﾄの表示/非表示: show or hide the key-command window
    // Shows or hides the key-command window, the focus staying here; set by
    // whoever owns that window.
    std::function<void()> ToggleKeyWindow;
    // The settings dialog's side of the window: the live state and settings
    // it loads, and its OK. ApplySettings commits the shown block first and
    // applies nothing when that edit cannot be committed (false, after the
    // warning); a settings file that cannot be written is reported and the
    // applied settings stay.
    [[nodiscard]] struct TSettingValues CurrentSettings() const;
    bool ApplySettings(const struct TSettingChoice& choice);
    // Empties the backup folder of the home folder: every entry in it, in
    // one request to the file-removal service (one question). Nothing is
    // removed when the folder is a link or not a real folder; links inside
    // go as links.
    void DisposeBackups(bool toRecycleBin);

private: // the settings dialog's side
    // Divides the document again with the division fields, reading as much
    // of a never-loaded rest as the division takes, and shows block `index`.
    void DivideForSettings(int index);
    // The settings' OK in steps (FrameSetting.cpp): the view before, the
    // editor's own choices, and the view shown again in the new division.
    struct TViewBefore;
    void ApplyEditorChoices(const struct TSettingChoice& choice);
    void ShowViewAgain(const TViewBefore& view, bool divisionChanged, int divisionSizeKB);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a command of the menu or a key; an exception is shown to the user
    // (a malformed dump edit as a warning) and the window goes on.
    void RunGuarded(const std::function<void()>& command);
    void BuildEditor();
    void BuildStatusBar();
    void BuildMenu();
    void RunTabConversion(bool expand);
    // The keys FontName, FontSize, FontStyle and FontColor for `font`.
    void WriteFontSettings(const platform::FontSpec& font);
    void DeleteRange(std::int64_t from, std::int64_t to);
    // Puts a text into the editor; the window remembers it while the editor
    // holds exactly that text (a copy, or for a dump its length and a hash
    // and the shown block's rendering), so that the preview need not read
    // it back.
    void ShowEditorText(std::string text);
    // The same with the caret on the last line, in view (the block paged up into).
    void ShowEditorTextAtEnd(std::string text);
    void KeepShownText(std::string text);
    // Whether a key that types `text` is kept out of the editor: any typing
    // in a view. Says so in the status bar. (A dump's editor refuses what
    // its bytes cannot take itself: DumpRefused.)
    bool RefuseTypedText(const QString& text);
    // The shown block's bytes for the editor's byte editing in dump mode.
    [[nodiscard]] TDumpEdit DumpEditOfBlock() const;
    // The status bar's note for an edit of a dump that changed nothing.
    void DumpRefused(TDumpRefusal why);
    // A note in panel 8 until the caret moves.
    void ShowStatusNotice(const QString& text);
    [[noreturn]] void RefuseTextEdit(std::size_t position);
    // The caret to a position of the editor's text, in view; the display
    // line it is on, counted over all blocks.
    std::int64_t ShowRefusedPlace(std::int64_t position);
    // The edited text of block `index` into its bytes, changing nothing the
    // edit did not change (CommitTextEdit); the tildes of a plain block stay
    // as they stand. Raises ETextEdit, the block unchanged, when the edit
    // leaves the notation unreadable.
    void PutTextKeepingPlainTildes(int index, std::string_view text);
    using LineCountKey = TBlockLineKey;
    [[nodiscard]] LineCountKey KeyOfBlock(int index) const;
    int CountBlockLines(int index);
    // The display lines of the blocks before `upTo` (all: the block count),
    // the shown one apart, when ShowBlock left them to be counted.
    void CountOtherBlockLines(int upTo);
    // The editor has counted the shown block's display lines.
    void EditorLinesCounted();
    TOtherBlockLines otherLines_;
    TBackgroundCounts counting_;
    void CountBlocksStep();
    // Set while a rendering goes into the editor: its dump column is right as it is.
    bool showingText_ = false;
    void FormCreate();
    // The answers Yes and No of the save prompt. SaveAtExit is false when
    // the document could not be written (the window then stays).
    bool SaveAtExit();
    void BackupAtExit();
    void ReadStartSettings();
    bool LoadStartSettings();
    // Sizes the window to a client area of about this size, kept with its
    // place on the screen it is on (that screen's available area).
    void FitOnScreen(int clientWidth, int clientHeight);
    void WriteCloseSettings();
    void LoadFindHistory();
    void WriteFindHistory();
    [[nodiscard]] bool IsLastOpenedFile(const QString& fileName) const;
    void RestoreLastPosition();
    void ShowNotice(const QString& text);
    // Opens a file or folder on the desktop; a warning names `what` and the
    // reason when the desktop cannot (no xdg-open, no application for it).
    void OpenOnDesktop(const QString& what, const QString& path);
    void AfterOpen();
    void BuildFileDialogs();
    // The folder part of a file name, as the dialogs take it; empty for a
    // bare name.
    [[nodiscard]] static QString FolderPart(const QString& fileName);

    // Set when the start-up sequence ends the window because its file is
    // missing: that close leaves the settings and the history alone.
    bool closeUntouched_ = false;
    bool shown_ = false;
    TKeyCrossing crossing_; // a held key's crossings between blocks
    TKeyTrack keys_;
    void RunPendingCrossing();
    bool CrossBlock(int direction);
    bool focusRepaint_ = false; // the editor's focus event is being handled with its repaint held back

    std::array<QLabel*, 9> panels_{};
    TStatusNote note_;
    std::vector<QMenu*> menus_;
    bool stateReady_ = false;
    int measuredWidth_ = -1; // editor width of the last resize handling
    struct FileLineCount;
    std::shared_ptr<FileLineCount> fileLines_; // shared_ptr: the type is complete only in FrameBlocks.cpp
    // fileLines_ made, emptied when what its counts depend on changed, and
    // the store's own counts put in for the store's blocks.
    FileLineCount& FileLinesInStep();
    // Whether LineCounts holds the store's block `index` counted (not a
    // stand-in until it is).
    [[nodiscard]] bool StoreCountTaken(int index) const;
    // The jump's wait for the count; false when cancelled.
    bool WaitForFileLines(std::int64_t untilLine);
    // The jump to display line `line` of a windowed document, counted over
    // the whole file.
    void JumpInFile(std::int64_t line);

    // Printing and the preview (FramePrint.cpp).
    struct TReadyPreview;
    std::shared_ptr<TReadyPreview> readyPreview_; // shared_ptr: the type is complete only in FramePrint.cpp
    void ShowPreview(const QString& caption);
    void SetDefaultPdfName();
    QString defaultPdfName_; // the name last given to the PDF printer by default
};

} // namespace peruka
