// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown of the window: the hooks installed at creation, the
// start-up sequence with the settings and the command line, the save prompt
// of the exit command and of every close request, the settings and the find
// history written at close.
#include "editor/Frame.h"

#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/Backup.h"
#include "editor/ByteShade.h"
#include "editor/CommandLine.h"
#include "editor/CommonMemory.h"
#include "platform/App.h"
#include "platform/AtomicFile.h"
#include "platform/FileRemoval.h"
#include "platform/HomeFolder.h"
#include "platform/Path.h"
#include "platform/RichEdit.h"
#include "platform/Shell.h"
#include "platform/Sjis.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

#include <ctime>
#include <optional>
#include <string_view>

namespace peruka {

namespace {

constexpr std::size_t kSharedFindSize = 1024;

QString FindHistoryFile()
{
    return platform::HomeFolder() + QStringLiteral("/Find.txt");
}

// The find history keeps as many entries as anyone searches for, each no
// longer than the shared find string can carry; a file that holds more (a
// runaway or foreign file) costs no more than this to read.
constexpr std::size_t kMostHistoryEntries = 1000;
constexpr std::size_t kLongestHistoryEntry = 1020;
// An entry stored escaped (it holds a line break) takes up to two bytes of
// the file for each of its own, and the byte that marks it.
constexpr std::size_t kLongestHistoryLine = 2 * kLongestHistoryEntry + 1;

// A line of the history file as the entry it stands for: unescaped, and
// never ending in half a character (a search for it would split one on
// replace-all). Nothing when it is too long, or when nothing is left of it.
std::optional<std::string> HistoryEntry(std::string_view line)
{
    std::string entry = UnescapeLine(line);
    if (entry.size() > kLongestHistoryEntry)
        return std::nullopt;
    std::string cut = CutOnCharacter(entry);
    if (cut.empty() && !entry.empty())
        return std::nullopt;
    return cut;
}

// The first kMostHistoryEntries entries of a file, lines ended by CR LF, CR
// or LF (a last line without a break counts too); lines longer than an
// entry can be are passed over without being kept.
std::vector<std::string> ReadHistoryLines(platform::THomeFile& in, bool& failed)
{
    std::vector<std::string> lines;
    std::string line;
    bool tooLong = false;
    bool afterCr = false;
    bool pending = false; // a line has begun since the last break
    const auto take = [&] {
        if (!tooLong)
            if (std::optional<std::string> entry = HistoryEntry(line))
                lines.push_back(std::move(*entry));
        line.clear();
        tooLong = false;
        pending = false;
    };
    char buffer[1 << 16];
    failed = false;
    while (lines.size() < kMostHistoryEntries) {
        const long got = in.Read(buffer, sizeof buffer);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        for (long i = 0; i < got && lines.size() < kMostHistoryEntries; ++i) {
            const char c = buffer[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                take();
                continue;
            }
            pending = true;
            if (tooLong)
                continue;
            if (line.size() == kLongestHistoryLine) {
                tooLong = true;
                line.clear();
                continue;
            }
            line.push_back(c);
        }
    }
    if (pending && lines.size() < kMostHistoryEntries)
        take();
    return lines;
}

} // namespace

// ---- creation and destruction ---------------------------------------------

void TFrameForm::FormCreate()
{
    auto* drop = new platform::FileDropTarget(this, [this](const QStringList& files) {
        // A drop arrives outside the application's own error box.
        platform::DeliverShowingErrors([&] {
            WMDropFiles(files);
            return true;
        });
    });
    if (RichEdit1 != nullptr)
        drop->watch(RichEdit1);
    // Keys typed in the other windows of the program never reach this
    // window's menu: its shortcuts are window-scoped QActions, which is all
    // that the message hook of the original platform had to guarantee.
    if (auto* app = platform::Application::instance())
        connect(app, &platform::Application::activated, this, &TFrameForm::AppActivate);
    platform::InstallFileRemoval(this);
    SharedFind = std::make_unique<TCommonMemory>(SharedFindName(), kSharedFindSize);
    Search.FindString.clear();
    FindDialogBox1 = new TFindDialogBox(this);
    ReplaceDialogBox1 = new TReplaceDialogBox(this);
    ConnectSearchDialogs();
    BuildFileDialogs();
    // The colouring exists from the start, settings file or not; after
    // every command (a save, a mode switch, a move to another block) it
    // catches up with the window.
    ByteShade1 = new TByteShade(*this);
    for (QAction* action : findChildren<QAction*>())
        connect(action, &QAction::triggered, ByteShade1, &TByteShade::Follow);
}

void TFrameForm::FormDestroy()
{
    SharedFind.reset();
}

void TFrameForm::AppActivate()
{
    if (!SharedFind)
        return;
    // Another instance may have shared a string cut inside a character (the
    // slot holds at most 1020 bytes): only whole characters are taken.
    std::string shared = CutOnCharacter(SharedFind->ReadShared());
    if (!shared.empty())
        Search.FindString = std::move(shared);
}

// ---- the start-up sequence ---------------------------------------------------

// Reads the settings; false when the start is to stop here. The window has
// every key afterwards: read from the file, or the first-run values when
// there is no file, when it cannot be read, or when the user puts a
// damaged one aside.
bool TFrameForm::LoadStartSettings()
{
    const auto firstRun = [this] {
        // Every key in memory with the values of this fresh window; the
        // file itself is written at close.
        resize(693, 446 + menuBar()->sizeHint().height());
        Parameter1.ClearLines();
        Parameter1.WriteFirstRunSettings();
    };
    try {
        Parameter1.LoadSettings();
    } catch (const EFOpenError& error) {
        // Something that is no settings file, or one that cannot be
        // read: said, and the start goes on without it.
        platform::Questions::current().message(
            this, QStringLiteral("警告"),
            QString::fromUtf8(error.what()) + QStringLiteral("\r\n\r\n最初の設定で起動します。"),
            platform::ButtonSet::Ok, platform::Icon::Warning);
        Parameter1.ClearLines();
    }
    if (Parameter1.Count() == 0) {
        firstRun();
        return true;
    }
    std::string damage;
    try {
        ReadStartSettings();
        return true;
    } catch (const EValueName& error) {
        damage = error.what();
    } catch (const EConvertError& error) {
        damage = error.what();
    }
    // A damaged file stops the start as it always did, unless the user
    // has it put aside (renamed, never deleted) to start afresh.
    const QString full = QFile::decodeName(QByteArray::fromStdString(Parameter1.FullName()));
    const QString aside = QFile::decodeName(QByteArray::fromStdString(Parameter1.AsideName(std::time(nullptr))));
    const platform::Button answer = platform::Questions::current().message(
        this, QStringLiteral("警告"),
        QStringLiteral("設定ファイル %1 を読めません。\r\n%2\r\n\r\n"
                       "このファイルを %3 に移して、最初の設定で起動しますか ?")
            .arg(full, QString::fromStdString(damage), aside.mid(aside.lastIndexOf(u'/') + 1)),
        platform::ButtonSet::YesNo, platform::Icon::Warning);
    if (answer != platform::Button::Yes)
        return false;
    std::string reason;
    if (Parameter1.SetAside(&reason).empty()) {
        platform::ShowErrorMessage(QString::fromStdString(reason));
        return false;
    }
    firstRun();
    // Whatever the damaged file had set before the failing key goes back
    // to the first-run values.
    ReadStartSettings();
    return true;
}

bool TFrameForm::FormShow(const QStringList& arguments)
{
    shown_ = true;
    InitState();
    QString firstFile;
    bool closeNow = false;
    try {
        if (!LoadStartSettings())
            return true;
        const int width = Files.DefaultExt ? TabSizeForFile(Document1.FileName()) : Editing.TabSize;
        ApplyTabSize(width);
        Editing.TabSize = width;
        CheckBinaryData();
        LoadFindHistory();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QPoint centre(screen->size().width() / 2, screen->size().height() / 2);
            FindDialogBox1->SetPosition(centre);
            ReplaceDialogBox1->SetPosition(centre);
        }

        const TCommandLine line = ParseCommandLine(arguments);
        if (line.Mode)
            Mode = *line.Mode;
        if (line.DivisionCount)
            Document1.DivisionCount = *line.DivisionCount;
        if (line.DivisionSize)
            Document1.DivisionSize = *line.DivisionSize;
        firstFile = line.FirstFile;
        SetPanelText(4, ModeText(Mode));

        if (!firstFile.isEmpty()) {
            // `TagStr` is set only by a successful load, so a file that
            // cannot be read is never the target of a later save.
            try {
                if (OpenDocument(firstFile)) {
                    WindowTitle();
                    Search.FoundPos = 0;
                    note_.StatusCaret = 0;
                } else {
                    closeNow = true;
                }
            } catch (const std::exception& error) {
                platform::ShowException(error);
            }
        }
        UpdateStatus();
        if (!line.OtherFiles.isEmpty())
            StartInstance(InstanceArguments(Mode, line.OtherFiles));
        if (closeNow) {
            // Nothing was opened: this instance leaves the settings, the
            // history and the last position of the previous session alone.
            closeUntouched_ = true;
            close();
            return false;
        }
        MakeBackupName();
        CreateBackupFolder();
    } catch (const std::exception& error) {
        // A missing or malformed settings key: the rest of the sequence does
        // not run; the window stays, usable with what was done so far.
        platform::ShowException(error);
    }
    return true;
}

void TFrameForm::ReadStartSettings()
{
    // A hand-edited number outside its range is brought into it here, in
    // the store, once: the window, printing, the preview and the settings
    // dialog then all read the same value. Something that is no number at
    // all in a key read below stops the start as a damaged file.
    (void)Parameter1.BringIntoRange(false);
    const bool modified = RichEdit1->modified();
    const int state = Parameter1.ReadInteger(key::WindowState);
    if (state == 2)
        setWindowState(Qt::WindowMaximized);
    else if (state == 1)
        setWindowState(Qt::WindowMinimized);
    else
        setWindowState(Qt::WindowNoState);
    if (state != 2) {
        const int width = Parameter1.ReadInteger(key::ClientWidth);
        const int height = Parameter1.ReadInteger(key::ClientHeight);
        FitOnScreen(width, height);
    }
    platform::FontSpec font;
    font.name = Parameter1.ReadString(key::FontName);
    font.size = Parameter1.ReadInteger(key::FontSize);
    const TFontStyles styles = Parameter1.ReadFontStyle(key::FontStyle);
    font.bold = styles.Contains(TFontStyle::fsBold);
    font.italic = styles.Contains(TFontStyle::fsItalic);
    font.underline = styles.Contains(TFontStyle::fsUnderline);
    font.strikeOut = styles.Contains(TFontStyle::fsStrikeOut);
    font.color = Parameter1.ReadInteger(key::FontColor);
    RichEdit1->setFont(font);
    RichEdit1->setModified(modified);
    RichEdit1->setWordWrap(Parameter1.ReadBool(key::WordWrap));
    // The shown bytes coloured by class (see ByteShade). A settings file
    // from before the key gets it at its first-run value.
    try {
        (void)Parameter1.ReadBool(key::ByteColors);
    } catch (const EValueName&) {
        Parameter1.WriteBool(key::ByteColors, true);
    }
    ByteShade1->Follow();
    Document1.InfoList1.SetBinaryOperation(Parameter1.ReadBool(key::BinaryOperation));
    // A hand-edited division outside the allowed range is taken as the
    // default rather than dividing into nonsense.
    Document1.DivisionCount = DivisionCountOrDefault(Parameter1.ReadInteger(key::BCount));
    Document1.DivisionSize = DivisionSizeOrDefault(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(Parameter1.ReadInteger(key::BSize)) * 1024, INT32_MIN,
                                 INT32_MAX)));
    Editing.TabSize = Parameter1.ReadInteger(key::TabSize);
    Files.DefaultExt = Parameter1.ReadBool(key::DefaultExt);
    Search.MatchCase = Parameter1.ReadBool(key::MatchCase);
    Editing.Indent = Parameter1.ReadBool(key::Indent);
    FindDialogBox1->SetEOption(Parameter1.ReadBool(key::EOption));
    FindDialogBox1->SetFOption(Parameter1.ReadBool(key::FOption));
    Search.FindString = CutOnCharacter(Parameter1.ReadString(key::FindStr));
    Search.FindOption = Parameter1.ReadBool(key::FindOption);
    Files.OpenDialog1.FileName = platform::SjisToQString(Parameter1.ReadString(key::OpenFile));
    Files.OpenDialog1.InitialDir = FolderPart(Files.OpenDialog1.FileName);
    Files.SaveDialog1.FileName = platform::SjisToQString(Parameter1.ReadString(key::SaveFile));
    Files.SaveDialog1.InitialDir = FolderPart(Files.SaveDialog1.FileName);
    // Every key read above is a number; what is still no number is a key
    // read later (the print values), which takes its first-run value.
    (void)Parameter1.BringIntoRange(true);
}

void TFrameForm::FitOnScreen(int clientWidth, int clientHeight)
{
    // The screen the window is on, else the primary one: a size larger than
    // it would put the status bar out of reach and be written back so at
    // close.
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const int menu = menuBar()->sizeHint().height();
    if (screen == nullptr) {
        resize(std::max(1, clientWidth), std::max(1, clientHeight) + menu);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds, known once the window manager has
    // framed the window; until then a title bar and thin borders are
    // reserved for it.
    QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    if (frame.isNull()) {
        const int border = 4;
        frame = QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    }
    const int widest = std::max(1, area.width() - frame.width());
    const int highest = std::max(1, area.height() - frame.height() - menu);
    resize(std::clamp(clientWidth, 1, widest), std::clamp(clientHeight, 1, highest) + menu);
    // The minimum size of the window's parts may still make it wider than
    // asked; its place keeps the frame on the screen where it fits.
    const QRect outer(frameGeometry().topLeft(), size() + frame);
    // (The place of an unframed window is its client's; the estimate of
    // the frame keeps it clear of the edges all the same.)
    int x = std::min(outer.left(), area.right() + 1 - outer.width());
    int y = std::min(outer.top(), area.bottom() + 1 - outer.height());
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    if (x != outer.left() || y != outer.top())
        move(x, y);
}

void TFrameForm::LoadFindHistory()
{
    const QString path = FindHistoryFile();
    platform::THomeFile file = platform::OpenHomeFile(path);
    if (file.Status() == platform::THomeFile::State::Missing)
        return;
    bool failed = false;
    std::vector<std::string> lines;
    if (file.Status() == platform::THomeFile::State::Open)
        lines = ReadHistoryLines(file, failed);
    if (file.Status() != platform::THomeFile::State::Open || failed) {
        // The start goes on without the history rather than stopping at it.
        const QString problem = failed ? QStringLiteral("ファイル %1 は開けません（%2）")
                                             .arg(path, platform::ReasonText(file.Errno()))
                                       : platform::HomeFileProblem(path, file);
        platform::Questions::current().message(this, QStringLiteral("警告"),
                                               problem + QStringLiteral("\r\n\r\n検索の履歴なしで起動します。"),
                                               platform::ButtonSet::Ok, platform::Icon::Warning);
        return;
    }
    FindDialogBox1->FindItems().Assign(lines);
    ReplaceDialogBox1->FindItems().Assign(lines);
    ReplaceDialogBox1->ReplaceItems().Assign(lines);
}

// ---- the save prompt, the exit command and the close request ---------------

platform::Button TFrameForm::SavePrompt()
{
    const QString name = Document1.IsUntitled() ? QStringLiteral("無題") : platform::DisplayPath(Document1.FileName());
    return platform::Questions::current().message(
        this, QStringLiteral("警告"),
        QStringLiteral("ﾌｧｲﾙ ") + name + QStringLiteral(" の内容が変更されています。\r\n\r\n変更を保存しますか ?"),
        platform::ButtonSet::YesNoCancel, platform::Icon::Warning);
}

bool TFrameForm::SaveAtExit()
{
    bool backup = false;
    try {
        backup = Parameter1.ReadBool(key::MBackupFile);
    } catch (const std::exception&) {
        backup = false;
    }
    if (backup && !Document1.IsUntitled()) {
        // A file larger than the room left for backups is not copied: the
        // copy would fill that disk and fail anyway. The save goes on.
        const QString shortfall = BackupRoomShortfall(Document1.FileName(), Files.BackupName);
        if (!shortfall.isEmpty())
            platform::Questions::current().message(this, QStringLiteral("警告"), shortfall, platform::ButtonSet::Ok,
                                                   platform::Icon::Warning);
        else
            (void)CopyToBackup(Document1.FileName(), Files.BackupName);
    }
    try {
        // Not overwriting a file that another program changed keeps the
        // window open, with the edits, for a save under another name.
        if (!Document1.IsUntitled() && !SaveToOwnFile())
            return false;
        if (Document1.IsUntitled())
            Save1Click();
    } catch (const std::exception& error) {
        // The document was not written: the window stays open with it.
        platform::ShowException(error);
        return false;
    }
    // The save dialog of an untitled document was cancelled (or the
    // overwrite refused): the window still closes, so the edits go where the
    // answer No would have put them rather than nowhere.
    if (Document1.DataChanged)
        BackupAtExit();
    return true;
}

void TFrameForm::BackupAtExit()
{
    bool backup = false;
    try {
        backup = Parameter1.ReadBool(key::MBackupFile);
    } catch (const std::exception&) {
        backup = false;
    }
    if (!backup)
        return;
    try {
        SaveToBackup();
    } catch (const std::exception& error) {
        // The user chose not to save: a backup that cannot be written is
        // reported, and the window still closes as asked.
        platform::ShowException(error);
    }
}

bool TFrameForm::CommitAtClose()
{
    try {
        CommitBlock();
        return true;
    } catch (const EDumpEdit& error) {
        const platform::Button answer = platform::Questions::current().message(
            this, QStringLiteral("警告"),
            QString::fromUtf8(error.what()) + QStringLiteral("\r\n\r\nこの編集を捨てて終了しますか ?"),
            platform::ButtonSet::YesNo, platform::Icon::Warning);
        if (answer != platform::Button::Yes) {
            UpdateStatus();
            return false;
        }
        DiscardEdit();
        return true;
    }
}

void TFrameForm::X1Click()
{
    if (!CommitAtClose())
        return;
    if (CommitBlock()) {
        switch (SavePrompt()) {
        case platform::Button::Yes:
            if (!SaveAtExit())
                return;
            break;
        case platform::Button::No:
            BackupAtExit();
            break;
        default:
            CheckBinaryData();
            return;
        }
    }
    Tag = kTagExitAnswered;
    close();
}

void TFrameForm::FormCloseQuery(bool& CanClose)
{
    CanClose = true;
    if (closeUntouched_)
        return;
    const bool started = shown_;
    if (Tag != kTagExitAnswered && !CommitAtClose()) {
        CanClose = false;
    } else if (Tag != kTagExitAnswered && CommitBlock()) {
        switch (SavePrompt()) {
        case platform::Button::Yes:
            CanClose = SaveAtExit();
            break;
        case platform::Button::No:
            BackupAtExit();
            break;
        default:
            CheckBinaryData();
            CanClose = false;
            break;
        }
    }
    // A window that never read the settings must not overwrite them.
    if (!started)
        return;
    // A settings or history file that cannot be written is reported; it
    // never keeps the window from closing.
    try {
        WriteCloseSettings();
        Parameter1.SaveSettings();
    } catch (const std::exception& error) {
        platform::ShowException(error);
    }
    try {
        WriteFindHistory();
    } catch (const std::exception& error) {
        platform::ShowException(error);
    }
}

void TFrameForm::WriteCloseSettings()
{
    const bool maximized = isMaximized();
    Parameter1.WriteInteger(key::WindowState, maximized ? 2 : (isMinimized() ? 1 : 0));
    if (!maximized) {
        Parameter1.WriteInteger(key::ClientWidth, width());
        Parameter1.WriteInteger(key::ClientHeight, height() - menuBar()->sizeHint().height());
    }
    WriteFontSettings(RichEdit1->font());
    Parameter1.WriteInteger(key::TabSize, Editing.TabSize);
    Parameter1.WriteBool(key::DefaultExt, Files.DefaultExt);
    Parameter1.WriteBool(key::WordWrap, RichEdit1->wordWrap());
    Parameter1.WriteInteger(key::BCount, Document1.DivisionCount);
    Parameter1.WriteInteger(key::BSize, Document1.DivisionSize / 1024);
    Parameter1.WriteBool(key::MatchCase, Search.MatchCase);
    Parameter1.WriteBool(key::Indent, Editing.Indent);
    Parameter1.WriteBool(key::EOption, FindDialogBox1->EOption());
    Parameter1.WriteBool(key::FOption, FindDialogBox1->FOption());
    Parameter1.WriteString(key::FindStr, CutOnCharacter(Search.FindString));
    Parameter1.WriteBool(key::FindOption, Search.FindOption);
    Parameter1.WriteString(key::OpenFile, platform::QStringToSjis(platform::DisplayPath(Files.OpenDialog1.FileName)));
    Parameter1.WriteString(key::SaveFile, platform::QStringToSjis(platform::DisplayPath(Files.SaveDialog1.FileName)));
    if (!Document1.IsUntitled()) {
        int top = TopLine();
        if (Mode == TMode::Dump) {
            top = static_cast<int>(static_cast<std::int64_t>(top) * kTextViewLines / kDumpViewLines);
            if (top == 0)
                top = 1;
        }
        Parameter1.WriteInteger(key::LastBIndex, BlockIndex);
        Parameter1.WriteInteger(key::LastViewTop, top);
        Parameter1.WriteInteger(key::LastSel, static_cast<int>(std::min<std::int64_t>(RichEdit1->selStart(), INT32_MAX)));
    }
}

void TFrameForm::WriteFindHistory()
{
    // One line for each entry, whatever it holds: an entry with a line
    // break is escaped as the settings values are, one too long for the
    // next start is cut before the character that would overflow it.
    std::string bytes;
    for (const std::string& entry : FindDialogBox1->FindItems().ToVector()) {
        const std::string cut = CutOnCharacter(entry, kLongestHistoryEntry);
        if (cut.empty() && !entry.empty())
            continue;
        bytes += EscapeLine(cut);
        bytes += "\r\n";
    }
    const QString path = FindHistoryFile();
    if (!platform::WriteHomeFile(path, bytes))
        throw EFCreateError(QStringLiteral("ファイル %1 を作成できません").arg(path).toStdString());
}

void TFrameForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    // The dialogs are windows of their own: left open, they would keep the
    // program running after its main window has gone.
    FindDialogBox1->Hide();
    ReplaceDialogBox1->Hide();
    event->accept();
}

} // namespace peruka
