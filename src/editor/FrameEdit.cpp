// SPDX-License-Identifier: GPL-3.0-or-later
// The editing and key commands: clipboard, undo with the undo of the
// line-deletion keys, the Ctrl key commands, indentation, word wrap, font,
// date and time, top and end of the document, the jump, window size, About
// and help.
#include "editor/Frame.h"

#include "platform/App.h"
#include "platform/HomeFolder.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"
#include "platform/Shell.h"
#include "platform/Sjis.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <numeric>

namespace peruka {

// ---- clipboard ---------------------------------------------------------

bool TFrameForm::RefuseTypedText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    const bool typing = text.size() > 1 || first.isPrint() || first == u'\t';
    if (ViewOnly()) {
        const bool editing = typing || first == u'\r' || first == u'\b' || first == QChar(0x7F);
        if (editing)
            ShowStatusNotice(QStringLiteral("表示専用・データは変わりません"));
        return editing;
    }
    return false;
}

TDumpEdit TFrameForm::DumpEditOfBlock() const
{
    const TInfoList& list = Document1.InfoList1;
    if (BlockIndex < 0 || BlockIndex >= list.Count())
        return TDumpEdit({}, 0, 0);
    const std::string_view bytes = list.View(BlockIndex);
    const std::int32_t offset = list.GetOffset(BlockIndex);
    // The store keeps two zero bytes after its last block, so the byte after
    // any block can be read.
    const auto following
        = static_cast<unsigned char>(list.Memory().data()[offset + static_cast<std::int32_t>(bytes.size())]);
    // Addresses count from the store's place in the file, or from 0 for
    // every block, as the block's dump is rendered.
    const std::int64_t start = list.BlockOption() ? list.BaseOffset() + offset : 0;
    return TDumpEdit(std::string(bytes), start, following);
}

void TFrameForm::DumpRefused(TDumpRefusal why)
{
    switch (why) {
    case TDumpRefusal::NotHexDigit:
        ShowStatusNotice(QStringLiteral("16進の欄は0-9,A-Fのみ"));
        break;
    case TDumpRefusal::AddressColumn:
        ShowStatusNotice(QStringLiteral("アドレスの欄は変えられません"));
        break;
    case TDumpRefusal::Separator:
        ShowStatusNotice(QStringLiteral("区切りは16進2桁の後ろにだけ入ります"));
        break;
    case TDumpRefusal::ControlKey:
        ShowStatusNotice(QStringLiteral("ダンプに改行・タブは入りません"));
        break;
    case TDumpRefusal::NotHexPaste:
        ShowStatusNotice(QStringLiteral("16進数でない文字列は貼り付けられません"));
        break;
    case TDumpRefusal::NothingThere:
    case TDumpRefusal::None:
        break;
    }
}

void TFrameForm::Cut1Click()
{
    if (ViewOnly())
        return;
    RichEdit1->cut();
    UpdateStatus();
}

void TFrameForm::Copy1Click()
{
    RichEdit1->copy();
}

void TFrameForm::P1Click()
{
    if (ViewOnly())
        return;
    RichEdit1->paste();
    CommitBlock();
    CheckBinaryData();
    UpdateStatus();
}

void TFrameForm::Delete1Click()
{
    if (ViewOnly())
        return;
    RichEdit1->clearSelection();
    UpdateStatus();
}

void TFrameForm::SelectAll1Click()
{
    if (RichEdit1->textLength() > 0)
        RichEdit1->selectAll();
    UpdateStatus();
}

// ---- undo --------------------------------------------------------------

void TFrameForm::Undo1Click()
{
    // Right after a command over the whole document, that command.
    if (UndoTransform())
        return;
    if (RichEdit1->dump() != nullptr) {
        // A dump undoes one operation on its bytes at every click, the
        // caret going back where it was.
        if (RichEdit1->canUndo())
            RichEdit1->undo();
        CommitBlock();
        CheckBinaryData();
        UpdateStatus();
        return;
    }
    if (RichEdit1->canUndo()) {
        RichEdit1->undo();
        // A second undo must not redo.
        RichEdit1->clearUndo();
        // One edit and its undo make two change notifications since the
        // editor was last found not modified: the text is back where it was.
        if (keys_.ChangeCount == 2)
            RichEdit1->setModified(false);
        if (LineUndo.Pending)
            LineUndo.Modified = RichEdit1->modified();
    }
    if (LineUndo.Pending) {
        RichEdit1->setSelStart(LineUndo.Pos);
        RichEdit1->setSelText(LineUndo.Text);
        RichEdit1->setSelStart(LineUndo.Caret);
        RichEdit1->clearUndo();
        RichEdit1->setModified(LineUndo.Modified);
        LineUndo.Pending = false;
    }
    // The flags above tell where the editor was last found unmodified, which
    // may lie before a commit or a save: text that differs from what the
    // block now holds is an edit still to be committed, whatever they say.
    if (IsEditableMode(Mode) && !RichEdit1->modified() && RichEdit1->text() != RenderBlock(BlockIndex))
        RichEdit1->setModified(true);
    CommitBlock();
    CheckBinaryData();
    UpdateStatus();
}

void TFrameForm::AppIdle()
{
    if (!RichEdit1->modified())
        keys_.ChangeCount = 0;
    // A preview that was just shown builds its pages once the window has
    // been painted, not inside its own show.
    if (Tag == kTagPreviewWaiting) {
        Tag = 0;
        if (LoadPreview)
            LoadPreview();
        return;
    }
    PreparePreview();
}

void TFrameForm::RichEdit1Change()
{
    ++keys_.ChangeCount;
    if (RichEdit1->tag() == kEditorTagIndent) {
        RichEdit1->setTag(0);
        const std::string indent = LineIndent(keys_.KeyLine);
        if (!indent.empty())
            RichEdit1->setSelText(indent);
    }
}

// ---- key commands ------------------------------------------------------

void TFrameForm::DeleteRange(std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return;
    if (RichEdit1->dump() != nullptr) {
        // The bytes of the range go as one operation the dump's undo takes
        // back.
        RichEdit1->select(from, to - from);
        RichEdit1->setSelText({});
        return;
    }
    const bool modified = RichEdit1->modified();
    const std::int64_t caret = RichEdit1->selStart();
    RichEdit1->select(from, to - from);
    LineUndo.Keep(RichEdit1->selText(), from, caret, modified);
    RichEdit1->setSelText({});
    // The widget's own undo would restore the text without the caret and
    // the modified flag; the window undoes this itself.
    RichEdit1->clearUndo();
    --keys_.ChangeCount;
}

void TFrameForm::RichEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    keys_.KeyLine = CaretLine();
    const std::int64_t p = RichEdit1->lineStart(keys_.KeyLine - 1);
    if ((modifiers & Qt::ControlModifier) && ViewOnly()) {
        // The line keys that delete do nothing in a view; those that move
        // the caret still do.
        if (key == Qt::Key_Y || key == Qt::Key_U || key == Qt::Key_W)
            return;
    }
    if (modifiers & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Y: {
            RichEdit1->setSelLength(0);
            std::int64_t end = RichEdit1->lineStart(keys_.KeyLine);
            if (end < 0)
                end = RichEdit1->textLength();
            DeleteRange(p, end);
            break;
        }
        case Qt::Key_S:
            RichEdit1->setSelStart(p);
            break;
        case Qt::Key_K: {
            RichEdit1->setSelLength(0);
            const std::int64_t b = RichEdit1->lineLength(p);
            if (b > 0) {
                const std::string c = RichEdit1->bytesAt(p + b, 1);
                const bool lineBreak = !c.empty() && (c[0] == '\r' || c[0] == '\n');
                // On a wrapped line and on the text's last line the caret
                // stops before the last character.
                RichEdit1->setSelStart(lineBreak ? p + b : p + b - 1);
            }
            break;
        }
        case Qt::Key_U: {
            RichEdit1->setSelLength(0);
            DeleteRange(p, RichEdit1->selStart());
            break;
        }
        case Qt::Key_W: {
            RichEdit1->setSelLength(0);
            const std::int64_t caret = RichEdit1->selStart();
            DeleteRange(caret, caret + RichEdit1->lineLength(p) - (caret - p));
            break;
        }
        default:
            break;
        }
        return;
    }
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier))
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (Mode == TMode::Text && Editing.Indent)
            RichEdit1->setTag(kEditorTagIndent);
    } else if (key == Qt::Key_Insert) {
        Editing.InsertMode = !Editing.InsertMode;
        SetPanelText(3, Editing.InsertMode ? QStringLiteral("挿入") : QStringLiteral("上書き"));
    }
}

std::string TFrameForm::LineIndent(int line) const
{
    if (line < 1 || line > EditorLineCount())
        return {};
    const std::int64_t start = RichEdit1->lineStart(line - 1);
    const std::string bytes = RichEdit1->bytesAt(start, RichEdit1->lineLength(start));
    std::size_t n = 0;
    while (n < bytes.size() && (bytes[n] == ' ' || bytes[n] == '\t'))
        ++n;
    return bytes.substr(0, n);
}

// ---- view and text commands ---------------------------------------------

void TFrameForm::W1Click()
{
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t length = RichEdit1->selLength();
    const std::int64_t top = TopCharIndex();
    CommitBlock();
    CheckBinaryData();
    RichEdit1->setWordWrap(!RichEdit1->wordWrap());
    ShowBlock(BlockIndex);
    ScrollToChar(top);
    RichEdit1->select(start, length);
    Parameter1.WriteBool(key::WordWrap, RichEdit1->wordWrap());
    UpdateStatus();
}

void TFrameForm::I1Click()
{
    Editing.Indent = !Editing.Indent;
}

void TFrameForm::WriteFontSettings(const platform::FontSpec& font)
{
    Parameter1.WriteString(key::FontName, font.name);
    Parameter1.WriteInteger(key::FontSize, font.size);
    TFontStyles styles;
    if (font.bold)
        styles.Include(TFontStyle::fsBold);
    if (font.italic)
        styles.Include(TFontStyle::fsItalic);
    if (font.underline)
        styles.Include(TFontStyle::fsUnderline);
    if (font.strikeOut)
        styles.Include(TFontStyle::fsStrikeOut);
    Parameter1.WriteFontStyle(key::FontStyle, styles);
    Parameter1.WriteInteger(key::FontColor, font.color);
}

void TFrameForm::F2Click()
{
    const auto chosen = platform::Questions::current().chooseFont(this, RichEdit1->font());
    if (!chosen)
        return;
    const bool modified = RichEdit1->modified();
    RichEdit1->setFont(*chosen);
    WriteFontSettings(*chosen);
    Parameter1.SaveSettings();
    RichEdit1->setModified(modified);
}

std::string TFrameForm::DateTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The Japanese short formats ("2026/12/21 0:38:28"), whatever the
    // desktop's language: the document is Japanese text, and a time zone
    // name has no place in it.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QString text = japanese.toString(now.date(), QLocale::ShortFormat);
    const QTime time = now.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + time.toString(QStringLiteral("H:mm:ss"));
    return platform::QStringToSjis(text);
}

void TFrameForm::D1Click()
{
    if (ViewOnly())
        return;
    RichEdit1->setSelText(DateTimeText());
    UpdateStatus();
}

void TFrameForm::T1Click()
{
    ResetSearchState();
    CommitBlock();
    CheckBinaryData();
    if (Document1.TotalBlocks() > 1) {
        BringDocumentBlock(0);
        ShowEditorText(RenderBlock(0));
        RichEdit1->setModified(false);
    }
    RichEdit1->setSelStart(0);
    RichEdit1->scrollCaret();
    UpdateStatus();
}

void TFrameForm::D2Click()
{
    ResetSearchState();
    CommitBlock();
    CheckBinaryData();
    if (Document1.TotalBlocks() > 1) {
        BringDocumentBlock(Document1.TotalBlocks() - 1);
        ShowEditorText(RenderBlock(BlockIndex));
        RichEdit1->setModified(false);
    }
    RichEdit1->setSelStart(RichEdit1->textLength());
    RichEdit1->scrollCaret();
    UpdateStatus();
}

void TFrameForm::J1Click()
{
    CommitBlock();
    CheckBinaryData();
    BlockLineCounts(); // the jump waits for every count
    const auto answer = platform::Questions::current().input(
        this, QStringLiteral("ジャンプ"), QStringLiteral("表示行番号"), platform::SjisToQString(Editing.JumpText));
    if (!answer)
        return;
    // Digits typed through the input method arrive full width.
    bool ok = false;
    std::int64_t k = answer->normalized(QString::NormalizationForm_KC).trimmed().toLongLong(&ok);
    if (!ok)
        k = 0;
    if (Document1.Windowed()) {
        JumpInFile(k);
        return;
    }
    const std::int64_t total = std::accumulate(LineCounts.begin(), LineCounts.end(), std::int64_t{0});
    k = k > 0 ? std::min(k, total) : 1;
    Editing.JumpText = std::to_string(k);
    int block = 0;
    std::int64_t line = 1;
    for (int j = 0; j < Document1.BlockCount && static_cast<std::size_t>(j) < LineCounts.size() && k > 0; ++j) {
        block = j;
        line = k;
        k -= LineCounts[static_cast<std::size_t>(j)];
    }
    BlockIndex = block;
    ShowEditorText(RenderBlock(block));
    RichEdit1->setModified(false);
    ScrollToLine(static_cast<int>(line));
    UpdateStatus();
}

// ---- window, About, help -------------------------------------------------

void TFrameForm::Q1Click()
{
    showNormal();
    // The client area of the window: the menu bar stands outside it.
    resize(693, 446 + (menuBar() != nullptr ? menuBar()->sizeHint().height() : 0));
}

QString TFrameForm::HelpFileName()
{
    // The home folder's copy, else the one beside the executable (the build
    // folder), else the installed one in <prefix>/share/peruka.
    return platform::ProgramFile(QStringLiteral("ReadmeP.txt"));
}

void TFrameForm::OpenOnDesktop(const QString& what, const QString& path)
{
    QPointer<TFrameForm> self(this);
    const auto report = [self, what, path](const QString& reason) {
        if (self)
            platform::Questions::current().message(self, QStringLiteral("警告"),
                                                   what + QStringLiteral(" ") + path + QStringLiteral(" を開けません。\r\n")
                                                       + reason,
                                                   platform::ButtonSet::Ok, platform::Icon::Warning);
    };
    if (!platform::OpenWithShell(path, this, report))
        report(QStringLiteral("デスクトップでファイルを開くプログラム (xdg-open) を起動できません。"));
}

void TFrameForm::SearchforHelpOn1Click()
{
    // A missing help file is the desktop's to report (xdg-open ends with
    // its "no such file" code, which the warning then gives).
    OpenOnDesktop(QStringLiteral("ヘルプファイル"), platform::HelpPage(HelpFileName()));
}

void TFrameForm::About1Click()
{
    CommitBlock();
    CheckBinaryData();
    UpdateStatus();
    // The version the program was built as (main sets it), with the
    // licence it is given under.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("4.5");
    platform::Questions::current().about(this, platform::ProgramTitle(),
                                         QStringLiteral("\r\nペルカ  Version ") + version
                                             + QStringLiteral("\r\n\r\nGNU GPL バージョン3以降の下で"
                                                              "配布するフリーソフトウェアです。"));
}

} // namespace peruka
