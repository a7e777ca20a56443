// SPDX-License-Identifier: GPL-3.0-or-later
// The editing state core: rendering a block in the current mode, committing
// the editor's text, moving between blocks and modes, global positions.
#include "editor/Frame.h"

#include "editor/DocumentTransform.h"
#include "editor/LineCounter.h"
#include "editor/ProgressRun.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"
#include "platform/Sjis.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <map>
#include <tuple>
#include <numeric>
#include <optional>
#include <functional>
#include <utility>

namespace peruka {

TFrameForm::LineCountKey TFrameForm::KeyOfBlock(int index) const
{
    LineCountKey key;
    const std::string_view bytes = Document1.InfoList1.View(index);
    const std::int32_t offset = Document1.InfoList1.GetOffset(index);
    key.mode = Mode;
    key.size = bytes.size();
    key.hash = std::hash<std::string_view>{}(bytes);
    key.offset = offset;
    // The store keeps two zero bytes after its last block, so the byte after
    // any block can be read.
    key.following = static_cast<unsigned char>(Document1.InfoList1.Memory().data()[offset + static_cast<std::int32_t>(bytes.size())]);
    key.width = RichEdit1->width();
    key.wrap = RichEdit1->wordWrap();
    key.tab = RichEdit1->tabWidth();
    key.font = RichEdit1->font();
    return key;
}

int TFrameForm::CountBlockLines(int index)
{
    LineCountKey key = KeyOfBlock(index);
    if (const int* known = otherLines_.Known(index, key, Document1.BlockCount))
        return *known;
    const int lines = static_cast<int>(RichEdit1->countDisplayLines(RenderBlock(index)));
    otherLines_.Keep(index, std::move(key), lines);
    return lines;
}

std::string TFrameForm::RenderBlock(int index) const
{
    return Document1.InfoList1.GetModeText(index, Mode);
}

void TFrameForm::ShowEditorText(std::string text)
{
    // The line-deletion undo belongs to the text it was made in: its
    // position and its line mean nothing in another block or notation.
    LineUndo.Pending = false;
    const QScopedValueRollback showing(showingText_, true);
    // A dump is edited as the block's bytes.
    if (Mode == TMode::Dump)
        RichEdit1->setDump(DumpEditOfBlock(), text);
    else
        RichEdit1->setText(text);
    KeepShownText(std::move(text));
}

void TFrameForm::ShowEditorTextAtEnd(std::string text)
{
    LineUndo.Pending = false;
    const QScopedValueRollback showing(showingText_, true);
    if (Mode == TMode::Dump)
        RichEdit1->setDump(DumpEditOfBlock(), text, true);
    else
        RichEdit1->setTextAtEnd(text);
    KeepShownText(std::move(text));
}

void TFrameForm::ShowBlock(int index)
{
    BlockIndex = std::clamp(index, 0, std::max(0, Document1.BlockCount - 1));
    LineCounts.assign(static_cast<std::size_t>(std::max(1, Document1.BlockCount)), 1);
    otherLines_.Expect();
    ShowEditorText(RenderBlock(BlockIndex));
    RichEdit1->setModified(false);
    // A large block shows its first screen before its display lines are
    // counted; the counts of the block and of the others follow when the
    // editor has them (EditorLinesCounted), or when something needs them.
    if (RichEdit1->linesPending())
        return;
    LineCounts[static_cast<std::size_t>(BlockIndex)] = EditorLineCount();
    // The other blocks are counted once the event loop is back, after the
    // paint (or before, when something needs them).
    if (Document1.BlockCount > 1) {
        QTimer::singleShot(0, this, [this, ticket = otherLines_.Defer()] {
            if (otherLines_.Current(ticket))
                CountOtherBlockLines(Document1.BlockCount);
        });
    }
}

void TFrameForm::CountOtherBlockLines(int upTo)
{
    upTo = std::min(upTo, Document1.BlockCount);
    if (!otherLines_.Begin(upTo, Document1.BlockCount))
        return;
    // The other blocks are measured with the control's own line counter, so
    // that only the block that stays is poured through the widget; a block
    // measured before under the same conditions is not measured again. Texts
    // that need real layouts are measured together, side by side where the
    // machine has cores to spare; dump text is counted by arithmetic, which
    // no thread would make faster.
    if (Mode != TMode::Dump) {
        std::vector<int> stale;
        std::vector<LineCountKey> keys;
        std::vector<std::string> texts;
        for (int k = 0; k < upTo; ++k) {
            if (k == BlockIndex)
                continue;
            LineCountKey key = KeyOfBlock(k);
            if (otherLines_.Known(k, key, Document1.BlockCount))
                continue;
            stale.push_back(k);
            keys.push_back(std::move(key));
            texts.push_back(RenderBlock(k));
        }
        if (!stale.empty()) {
            const std::vector<std::string_view> views(texts.begin(), texts.end());
            const std::vector<std::int64_t> counts = RichEdit1->countDisplayLines(views);
            for (std::size_t i = 0; i < stale.size(); ++i)
                otherLines_.Keep(stale[i], std::move(keys[i]), static_cast<int>(counts[i]));
        }
    }
    for (int k = 0; k < upTo; ++k) {
        if (k != BlockIndex)
            LineCounts[static_cast<std::size_t>(k)] = CountBlockLines(k);
    }
}

const std::vector<int>& TFrameForm::BlockLineCounts()
{
    CountOtherBlockLines(Document1.BlockCount);
    if (BlockIndex >= 0 && static_cast<std::size_t>(BlockIndex) < LineCounts.size())
        LineCounts[static_cast<std::size_t>(BlockIndex)] = EditorLineCount();
    return LineCounts;
}

void TFrameForm::EditorLinesCounted()
{
    if (RichEdit1->linesPending())
        return;
    BlockLineCounts();
    UpdateStatus();
}

std::int64_t TFrameForm::ShowRefusedPlace(std::int64_t position)
{
    RichEdit1->setSelStart(position);
    RichEdit1->scrollCaret();
    std::int64_t line = RichEdit1->lineFromPos(position) + 1;
    CountOtherBlockLines(BlockIndex);
    for (int i = 0; i < BlockIndex && static_cast<std::size_t>(i) < LineCounts.size(); ++i)
        line += LineCounts[static_cast<std::size_t>(i)];
    return line;
}

void TFrameForm::RefuseTextEdit(std::size_t position)
{
    const std::int64_t line = ShowRefusedPlace(static_cast<std::int64_t>(position));
    throw ETextEdit(QStringLiteral("テキストの %1 行目の ~16進数~ の表記が正しくありません"
                                   "（~ の対がない、または16進数が2桁ずつでない）。\r\n"
                                   "~ という文字そのものは ~~ と書きます。"
                                   "この行を直すまで、編集はデータに戻らず、保存もされません。")
                        .arg(line)
                        .toStdString());
}

void TFrameForm::DiscardEdit()
{
    ShowEditorText(RenderBlock(BlockIndex));
    RichEdit1->setModified(false);
    UpdateStatus();
}

bool TFrameForm::CommitBlock()
{
    if (const TDumpEdit* dump = RichEdit1->dump(); dump != nullptr && RichEdit1->modified()) {
        // The dump's editor holds the bytes themselves.
        if (BlockIndex >= 0 && BlockIndex < Document1.InfoList1.Count()
            && Document1.InfoList1.View(BlockIndex) != dump->Bytes())
            Document1.InfoList1.Replace(BlockIndex, TInfoBlock(dump->Bytes()));
        Document1.DataChanged = true;
    } else if (IsEditableMode(Mode) && RichEdit1->modified()) {
        const std::string text = RichEdit1->text();
        // Text that came back unchanged (a character typed and removed
        // again) is not parsed: a plain block whose text happens to hold
        // "~41~" would otherwise be decoded although nobody changed it.
        if (text != RenderBlock(BlockIndex)) {
            if (Mode == TMode::Text)
                PutTextKeepingPlainTildes(BlockIndex, text);
        }
        Document1.DataChanged = true;
    }
    // While the editor still counts, EditorLinesCounted brings the count.
    if (BlockIndex >= 0 && static_cast<std::size_t>(BlockIndex) < LineCounts.size() && !RichEdit1->linesPending())
        LineCounts[static_cast<std::size_t>(BlockIndex)] = EditorLineCount();
    RichEdit1->setModified(false);
    return Document1.DataChanged;
}

void TFrameForm::PutTextKeepingPlainTildes(int index, std::string_view text)
{
    TInfoList& list = Document1.InfoList1;
    const std::string_view bytes = list.View(index);
    // The store keeps two zero bytes after its last block, so the byte after
    // any block can be read.
    const std::int32_t offset = list.GetOffset(index);
    const auto following
        = static_cast<unsigned char>(list.Memory().data()[offset + static_cast<std::int32_t>(bytes.size())]);
    TTextCommit commit = CommitTextEdit(bytes, text, list.DataOption(), list.BinaryOperation(), following);
    if (!commit.Accepted()) {
        // Only the shown block's text has a place to show.
        if (index == BlockIndex && IsEditableMode(Mode))
            RefuseTextEdit(commit.Problem);
        throw ETextEdit(QStringLiteral("テキストの ~16進数~ の表記が正しくありません。").toStdString());
    }
    list.Replace(index, TInfoBlock(commit.Bytes));
}

bool TFrameForm::CheckBinaryData()
{
    bool binary = false;
    for (int i = 0; i < Document1.BlockCount && i < Document1.InfoList1.Count(); ++i) {
        if (Document1.InfoList1.IsBinary(i)) {
            binary = true;
            break;
        }
    }
    if (binary && !Document1.InfoList1.BinaryOperation()) {
        Document1.InfoList1.SetBinaryOperation(true);
        Parameter1.WriteBool(key::BinaryOperation, true);
    }
    SetPanelText(5, binary ? QStringLiteral("ﾊﾞｲﾅﾘﾃﾞｰﾀ") : QStringLiteral("ﾃｷｽﾄﾃﾞｰﾀ"));
    return binary;
}

void TFrameForm::Redivide(int index)
{
    CommitBlock();
    CheckBinaryData();
    // Bytes beyond a small division count stay aside in the document and
    // are written after the blocks, so no division setting loses data.
    try {
        Document1.Redivide(ProgressRunner(this, TransformProgressDelayMs, QStringLiteral("分割")));
    } catch (const ETransformCancelled&) {
        // Cancelled while the document was copied: nothing changed.
        ShowBlock(index);
        RichEdit1->setModified(false);
        UpdateStatus();
        return;
    } catch (...) {
        // Refused (a file too large for the division): the editor shows
        // the block that BlockIndex names, so that nothing is committed
        // into another.
        ShowBlock(index);
        throw;
    }
    ShowBlock(index);
    RichEdit1->setModified(false);
    UpdateStatus();
}

bool TFrameForm::HasBlockBefore() const
{
    return Document1.FirstBlock() + BlockIndex > 0;
}

bool TFrameForm::HasBlockAfter() const
{
    return Document1.HasBlock(Document1.FirstBlock() + BlockIndex + 1);
}

namespace {

// The counts of a large file start this long after the window has shown
// its block, so that the first screen is painted before any of their
// slices run; once started they run between the user's events.
constexpr int kBackgroundStartMs = 50;

// A block of the file rendered in `mode` as the store renders its own, for
// its lines to be counted; `address` is the block's dump address (-1 when
// dump addresses count from each block).
std::string RenderFileBlock(const TInfoList& list, TMode mode, std::string_view bytes, unsigned char following,
                            std::int64_t address)
{
    const TInfoBlock block{bytes};
    switch (mode) {
    case TMode::Text: return list.BlockToText(block, following);
    case TMode::Crystal: return list.BlockToCrystal(block, following);
    case TMode::Binary: return list.BlockToBinary(block, following);
    case TMode::Dump: {
        std::string text = list.BlockToDump(block, std::max<std::int64_t>(address, 0), following);
        // As the store renders a dump: an empty block shows its address
        // line, the last line has no line break.
        if (text.empty())
            text = "00000000";
        else if (text.size() > 77 && text.size() % 78 == 0)
            text.resize(text.size() - 2);
        return text;
    }
    }
    return {};
}

} // namespace

void TFrameForm::CountBlocksInTheBackground()
{
    if (counting_.Blocks || Document1.BlocksCounted())
        return;
    counting_.Blocks = true;
    QTimer::singleShot(kBackgroundStartMs, this, [this] { CountBlocksStep(); });
}

void TFrameForm::CountBlocksStep()
{
    // A few milliseconds of boundaries at a time, between the user's events.
    if (!Document1.CountSomeBlocks(1024)) {
        QTimer::singleShot(0, this, [this] { CountBlocksStep(); });
        return;
    }
    counting_.Blocks = false;
    UpdateStatus();
}

// The file's display lines: what every count depends on (the view's
// conditions and the division), the counts, and the counts of blocks with
// the same bytes (the blocks of a hole, repeated records), so that those
// are laid out once.
struct TFrameForm::FileLineCount {
    struct Conditions {
        LineCountKey view;
        const void* file = nullptr;
        std::int64_t blockSize = 0;
        bool dataOption = false;
        bool binary = false;
        bool blockOption = false;
        friend bool operator==(const Conditions&, const Conditions&) = default;
    };
    Conditions conditions;
    TLineCounts counts;
    bool failed = false; // a block could not be read: no more counting
    // size, hash, following byte, dump address
    std::map<std::tuple<std::size_t, std::size_t, unsigned char, std::int64_t>, int> same;
};

TFrameForm::FileLineCount& TFrameForm::FileLinesInStep()
{
    if (!fileLines_)
        fileLines_ = std::make_shared<FileLineCount>();
    FileLineCount& state = *fileLines_;
    FileLineCount::Conditions now;
    now.view.mode = Mode;
    now.view.width = RichEdit1->width();
    now.view.wrap = RichEdit1->wordWrap();
    now.view.tab = RichEdit1->tabWidth();
    now.view.font = RichEdit1->font();
    now.file = Document1.FileBlocks().File().get();
    now.blockSize = Document1.FileBlocks().BlockSize();
    now.dataOption = Document1.InfoList1.DataOption();
    now.binary = Document1.InfoList1.BinaryOperation();
    now.blockOption = Document1.InfoList1.BlockOption();
    if (!(state.conditions == now)) {
        state.conditions = now;
        state.counts.Clear();
        state.same.clear();
        state.failed = false;
    }
    // The store's blocks are counted as the store has them (edited or not),
    // where its counts are taken.
    const std::int64_t first = Document1.FirstBlock();
    for (int i = 0; i < Document1.BlockCount && static_cast<std::size_t>(i) < LineCounts.size(); ++i) {
        if (first + i < state.counts.Frontier() && StoreCountTaken(i))
            state.counts.Set(first + i, LineCounts[static_cast<std::size_t>(i)]);
    }
    return state;
}

bool TFrameForm::StoreCountTaken(int index) const
{
    return index == BlockIndex ? !RichEdit1->linesPending() : !otherLines_.Pending();
}

bool TFrameForm::CountFileLines(std::int64_t untilLine, int sliceMs)
{
    if (!Document1.Windowed())
        return true;
    FileLineCount& state = FileLinesInStep();
    if (state.failed)
        return true;
    const TFileBlocks& blocks = Document1.FileBlocks();
    const TInfoList& list = Document1.InfoList1;
    const std::int64_t first = Document1.FirstBlock();
    const std::int64_t storeEnd = first + Document1.BlockCount;
    QElapsedTimer clock;
    clock.start();
    try {
        while (Document1.HasBlock(state.counts.Frontier())) {
            if (untilLine > 0 && state.counts.Before(state.counts.Frontier()) >= untilLine)
                return true;
            if (clock.elapsed() >= sliceMs)
                return false;
            // A few blocks at a time, laid out side by side where the
            // editor's counter has cores for them.
            std::vector<std::string> texts;
            std::vector<decltype(state.same)::key_type> keys;
            const std::int64_t from = state.counts.Frontier();
            std::int64_t k = from;
            for (; k < from + 8 && Document1.HasBlock(k) && !(k >= first && k < storeEnd); ++k) {
                const std::shared_ptr<const std::string> bytes = blocks.Block(k);
                const unsigned char following = blocks.FirstByte(k + 1);
                const std::int64_t address = Mode == TMode::Dump && list.BlockOption() ? blocks.Offset(k) : -1;
                keys.emplace_back(bytes->size(), std::hash<std::string_view>{}(*bytes), following, address);
                if (state.same.contains(keys.back())) {
                    texts.emplace_back();
                    continue;
                }
                texts.push_back(RenderFileBlock(list, Mode, *bytes, following, address));
            }
            if (k == from) {
                // A block of the store: its own count.
                const int i = static_cast<int>(from - first);
                state.counts.Append(StoreCountTaken(i) && static_cast<std::size_t>(i) < LineCounts.size()
                                        ? LineCounts[static_cast<std::size_t>(i)]
                                        : CountBlockLines(i));
                continue;
            }
            std::vector<std::string_view> views;
            std::vector<std::size_t> laid;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (!state.same.contains(keys[i])) {
                    views.emplace_back(texts[i]);
                    laid.push_back(i);
                }
            }
            const std::vector<std::int64_t> counts
                = views.empty() ? std::vector<std::int64_t>{} : RichEdit1->countDisplayLines(views);
            if (state.same.size() > 4096)
                state.same.clear();
            for (std::size_t j = 0; j < laid.size(); ++j)
                state.same[keys[laid[j]]] = static_cast<int>(std::min<std::int64_t>(counts[j], INT32_MAX));
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const auto found = state.same.find(keys[i]);
                state.counts.Append(found != state.same.end() ? found->second : 1);
            }
        }
    } catch (const EBlockRead&) {
        // The file changed under the document: its lines are no longer
        // known, and the window says so when the block is shown.
        state.failed = true;
    }
    return true;
}

std::optional<std::int64_t> TFrameForm::FileLinesBeforeStore()
{
    const std::int64_t first = Document1.FirstBlock();
    if (first == 0)
        return std::int64_t{0};
    FileLineCount& state = FileLinesInStep();
    if (state.failed || state.counts.Frontier() < first)
        return std::nullopt;
    return state.counts.Before(first);
}

std::int64_t TFrameForm::FileLinesBeforeStoreAtLeast()
{
    const std::int64_t first = Document1.FirstBlock();
    const TLineCounts& counts = FileLinesInStep().counts;
    const std::int64_t known = std::min(first, counts.Frontier());
    return counts.Before(known) + (first - known);
}

bool TFrameForm::FileLinesStopped()
{
    return Document1.FirstBlock() > 0 && FileLinesInStep().failed;
}

void TFrameForm::CountFileLinesInTheBackground(bool going)
{
    if (counting_.Lines || !Document1.Windowed())
        return;
    const FileLineCount& state = FileLinesInStep();
    if (state.failed || !Document1.HasBlock(state.counts.Frontier()))
        return;
    counting_.Lines = true;
    QTimer::singleShot(going ? 0 : kBackgroundStartMs, this, [this] {
        counting_.Lines = false;
        if (!CountFileLines(0, 4)) {
            CountFileLinesInTheBackground(true);
            return;
        }
        UpdateStatus();
    });
}

bool TFrameForm::WaitForFileLines(std::int64_t untilLine)
{
    if (CountFileLines(untilLine, 50))
        return true;
    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("JumpProgress"));
    progress.setWindowTitle(QStringLiteral("ジャンプ"));
    progress.setLabelText(QStringLiteral("行数を数えています..."));
    progress.setCancelButtonText(QStringLiteral("キャンセル"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(JumpProgressDelayMs);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setRange(0, 1000);
    progress.setValue(0);
    const std::int64_t total = std::max<std::int64_t>(1, Document1.TotalBlocks());
    while (!CountFileLines(untilLine, 50)) {
        progress.setValue(static_cast<int>(fileLines_->counts.Frontier() * 1000 / total));
        QApplication::processEvents();
        if (progress.wasCanceled())
            return false;
    }
    return true;
}

void TFrameForm::JumpInFile(std::int64_t line)
{
    line = std::max<std::int64_t>(line, 1);
    if (!WaitForFileLines(line)) {
        // Cancelled: the view stays where it was.
        UpdateStatus();
        return;
    }
    const TLineCounts& counts = FileLinesInStep().counts;
    const std::int64_t counted = counts.Before(counts.Frontier());
    line = std::max<std::int64_t>(1, std::min(line, counted));
    Editing.JumpText = std::to_string(line);
    auto [block, inBlock] = counts.Find(line);
    if (block < 0) {
        block = std::max<std::int64_t>(0, counts.Frontier() - 1);
        inBlock = 1;
    }
    BringDocumentBlock(block);
    ShowEditorText(RenderBlock(BlockIndex));
    RichEdit1->setModified(false);
    ScrollToLine(static_cast<int>(std::min<std::int64_t>(inBlock, INT32_MAX)));
    UpdateStatus();
}

int TFrameForm::BringDocumentBlock(std::int64_t block)
{
    const std::int64_t first = Document1.FirstBlock();
    // The store's counts go to the file's before other blocks come in.
    std::vector<std::int64_t> unsure;
    if (fileLines_ && Document1.Windowed()) {
        FileLinesInStep();
        for (int i = 0; i < Document1.BlockCount; ++i)
            if (!StoreCountTaken(i))
                unsure.push_back(first + i);
    }
    BlockIndex = Document1.BringBlock(block);
    // A block that left the store edited, its count not yet taken, is
    // counted again from its bytes (and those after it).
    for (const std::int64_t k : unsure) {
        if (Document1.FirstBlock() != first && Document1.FileBlocks().Edited(k)) {
            fileLines_->counts.CutTo(k);
            break;
        }
    }
    if (Document1.FirstBlock() != first) {
        // Other blocks in the store: their line counts are to be taken.
        LineCounts.assign(static_cast<std::size_t>(std::max(1, Document1.BlockCount)), 1);
        otherLines_.Renew();
    }
    return BlockIndex;
}

bool TFrameForm::PreviousBlock()
{
    if (!HasBlockBefore())
        return false;
    CommitBlock();
    CheckBinaryData();
    // A block of the file before the store's comes into it first.
    BringDocumentBlock(Document1.FirstBlock() + BlockIndex - 1);
    ShowEditorTextAtEnd(RenderBlock(BlockIndex));
    RichEdit1->setModified(false);
    return true;
}

bool TFrameForm::NextBlock()
{
    if (!HasBlockAfter())
        return false;
    CommitBlock();
    CheckBinaryData();
    BringDocumentBlock(Document1.FirstBlock() + BlockIndex + 1);
    ShowEditorText(RenderBlock(BlockIndex));
    RichEdit1->setModified(false);
    return true;
}

QString TFrameForm::ModeText(TMode mode)
{
    switch (mode) {
    case TMode::Crystal:
        return QStringLiteral("ｸﾘｽﾀﾙﾓｰﾄﾞ");
    case TMode::Dump:
        return QStringLiteral("ﾀﾞﾝﾌﾟﾓｰﾄﾞ");
    case TMode::Binary:
        return QStringLiteral("ﾊﾞｲﾅﾘﾓｰﾄﾞ");
    case TMode::Text:
        break;
    }
    return QStringLiteral("ﾃｷｽﾄﾓｰﾄﾞ");
}

void TFrameForm::SwitchMode(TMode mode)
{
    if (Mode == mode || !ModeOfNumber(ModeNumber(mode)))
        return;
    CommitBlock();
    CheckBinaryData();
    const std::int64_t oldLen = RichEdit1->textLength();
    std::int64_t caret = RichEdit1->selStart();
    std::int64_t anchor = mode == TMode::Binary ? TopLine() : TopCharIndex();
    Mode = mode;
    SetPanelText(4, ModeText(mode));
    RichEdit1->setViewOnly(ViewOnly());
    if (mode == TMode::Text && Editing.TabSize >= 0 && Editing.TabSize <= kMaxTabSize)
        RichEdit1->setTabWidth(Editing.TabSize);
    ShowBlock(BlockIndex);
    const std::int64_t newLen = RichEdit1->textLength();
    if (oldLen != 0 && newLen != 0) {
        anchor = anchor * newLen / oldLen;
        caret = caret * newLen / oldLen;
        if (mode == TMode::Binary)
            ScrollToLine(static_cast<int>(std::min<std::int64_t>(anchor, INT32_MAX)));
        else
            ScrollToChar(anchor);
        RichEdit1->setSelStart(caret);
    }
    RichEdit1->setModified(false);
    UpdateStatus();
}

// ---- positions -------------------------------------------------------

int TFrameForm::VisibleLineCount() const
{
    // round(height x 75 / (font height x 100)), halves to even: the line
    // height is taken as 4/3 of the font's pixel height.
    const std::int64_t num = static_cast<std::int64_t>(RichEdit1->height()) * 75;
    const std::int64_t den = static_cast<std::int64_t>(std::max(1, std::abs(RichEdit1->fontHeight()))) * 100;
    std::int64_t q = num / den;
    const std::int64_t twice = 2 * (num % den);
    if (twice > den || (twice == den && (q % 2) != 0))
        ++q;
    return static_cast<int>(q);
}

int TFrameForm::EditorLineCount() const
{
    return static_cast<int>(RichEdit1->lineCount());
}

int TFrameForm::CaretLine() const
{
    return static_cast<int>(RichEdit1->lineFromPos(-1)) + 1;
}

int TFrameForm::TopLine() const
{
    return static_cast<int>(RichEdit1->firstVisibleLine()) + 1;
}

std::int64_t TFrameForm::TopCharIndex() const
{
    return RichEdit1->lineStart(TopLine() - 1);
}

void TFrameForm::ScrollToLine(int line)
{
    // A line past the end means the last; only then are all lines counted.
    line = std::max(line, 1);
    std::int64_t start = RichEdit1->lineStart(line - 1);
    if (start < 0) {
        line = std::max(1, EditorLineCount());
        start = RichEdit1->lineStart(line - 1);
    }
    RichEdit1->setSelStart(start);
    RichEdit1->scrollLineToTop(line - 1);
}

void TFrameForm::ScrollToChar(std::int64_t position)
{
    ScrollToLine(static_cast<int>(RichEdit1->lineFromPos(std::max<std::int64_t>(0, position))) + 1);
}

std::int64_t TFrameForm::GlobalOffset(std::int64_t position) const
{
    const std::int64_t last = RichEdit1->textLength() - 1;
    position = std::min(std::max<std::int64_t>(position, 0), last);
    for (int i = 0; i < BlockIndex; ++i)
        position += static_cast<std::int64_t>(RenderBlock(i).size());
    return position;
}

std::int64_t TFrameForm::TotalTextLength() const
{
    std::int64_t total = 0;
    for (int i = 0; i < Document1.BlockCount; ++i)
        total += static_cast<std::int64_t>(RenderBlock(i).size());
    return total;
}

namespace {

struct OffsetWalk {
    std::int64_t offset = -1;
    int block = 0;
};

template <class Length>
OffsetWalk WalkOffsets(std::int64_t g, std::int64_t total, int blockCount, Length length)
{
    g = std::min(std::max<std::int64_t>(g, 0), total - 1);
    OffsetWalk walk;
    for (int i = 0; i < blockCount && g >= 0; ++i) {
        walk.offset = g;
        walk.block = i;
        g -= length(i);
    }
    return walk;
}

} // namespace

std::int64_t TFrameForm::OffsetInBlock(std::int64_t global) const
{
    return WalkOffsets(global, TotalTextLength(), Document1.BlockCount,
                       [this](int i) { return static_cast<std::int64_t>(RenderBlock(i).size()); })
        .offset;
}

int TFrameForm::BlockOfOffset(std::int64_t global) const
{
    return WalkOffsets(global, TotalTextLength(), Document1.BlockCount,
                       [this](int i) { return static_cast<std::int64_t>(RenderBlock(i).size()); })
        .block;
}

std::int64_t TFrameForm::FirstBlockTextLength() const
{
    return static_cast<std::int64_t>(RenderBlock(0).size());
}

// ---- keyboard crossing ------------------------------------------------

bool TFrameForm::CrossBlock(int direction)
{
    bool crossed = false;
    RunGuarded([this, direction, &crossed] { crossed = direction < 0 ? PreviousBlock() : NextBlock(); });
    UpdateStatus();
    return crossed;
}

bool TFrameForm::CrossBlockOnKey(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    int direction = 0;
    if (key.key() == Qt::Key_PageUp || key.key() == Qt::Key_Up)
        direction = -1;
    else if (key.key() == Qt::Key_PageDown || key.key() == Qt::Key_Down)
        direction = 1;
    else
        return false;
    keys_.KeyLine = CaretLine();
    const bool atEdge = direction < 0 ? keys_.KeyLine == 1 && HasBlockBefore()
                                      : keys_.KeyLine == EditorLineCount() && HasBlockAfter();
    if (!key.isAutoRepeat()) {
        // A new press: whatever a held key left waiting is over.
        crossing_.End();
        if (!atEdge)
            return false;
        // Crossed at once, so that the new block's first screen follows the
        // press as closely as a page inside a block does.
        crossing_.Refused = !CrossBlock(direction);
        return true;
    }
    if (!atEdge && crossing_.Pending == 0)
        return false;
    if (crossing_.Refused)
        return true;
    // A held key's repeats at the edge wait for the event loop, so that the
    // screen of one block is painted before the next crossing; repeats that
    // come while one waits are merged into it instead of queued behind it.
    crossing_.Pending = direction;
    if (!crossing_.Posted) {
        crossing_.Posted = true;
        QTimer::singleShot(0, this, [this] { RunPendingCrossing(); });
    }
    return true;
}

void TFrameForm::RunPendingCrossing()
{
    const int direction = crossing_.Take();
    if (direction == 0)
        return;
    // The caret has not moved since the repeat was taken; the block may
    // still have changed under it (a command run meanwhile).
    keys_.KeyLine = CaretLine();
    const bool atEdge = direction < 0 ? keys_.KeyLine == 1 && HasBlockBefore()
                                      : keys_.KeyLine == EditorLineCount() && HasBlockAfter();
    if (atEdge)
        crossing_.Refused = !CrossBlock(direction);
}

void TFrameForm::RichEdit1KeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    // The crossing was the press's; the real release only ends a held key,
    // dropping a crossing its last repeat left waiting.
    static_cast<void>(key);
    static_cast<void>(modifiers);
    crossing_.End();
    UpdateStatus();
}

void TFrameForm::RichEdit1MouseDown()
{
    UpdateStatus();
}

} // namespace peruka
