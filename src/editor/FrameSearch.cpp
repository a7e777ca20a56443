// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace: the search commands, the find and replace dialogs'
// events, the find string taken from the text at the caret and shared with
// the user's other instances.
//
// Searching reads the document's blocks (DocumentSearch.h); replacing is in
// FrameReplace.cpp.
#include "editor/Frame.h"

#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/CommonMemory.h"
#include "editor/DocumentSearch.h"
#include "editor/ProgressRun.h"
#include "model/Mbcs.h"
#include "model/SearchRule.h"
#include "platform/Path.h"
#include "platform/RichEdit.h"
#include "toolbox/ToolBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressDialog>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace peruka {

namespace {

constexpr const char* kSharedFindName = "_vexilo3150_";

// The longest find string taken from the text at the caret.
constexpr std::int64_t kTakenFindLength = 64;

// Bytes that end a find string taken from the text: tab, line breaks, space
// and the ASCII punctuation ! " # $ % & ' ( ) * + , - . / : ; < = > ? [ \ ] { | }.
[[nodiscard]] constexpr bool IsFindDelimiter(unsigned char b) noexcept
{
    return b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x2F) || (b >= 0x3A && b <= 0x3F)
        || (b >= 0x5B && b <= 0x5D) || (b >= 0x7B && b <= 0x7D);
}

} // namespace

std::string TFrameForm::SharedFindName()
{
    const char* name = std::getenv("PERUKA_SHARED_FIND");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string(kSharedFindName);
}

// ---- the commands ----------------------------------------------------------------

void TFrameForm::Find2Click()
{
    FindDialogBox1->SetDivision(Search.MatchCase);
    TakeFindString();
    FindDialogBox1->SetFindText(Search.FindString);
    FindDialogBox1->Execute();
}

void TFrameForm::Replace1Click()
{
    ReplaceDialogBox1->SetDivision(Search.MatchCase);
    TakeFindString();
    ReplaceDialogBox1->SetFindText(Search.FindString);
    ReplaceDialogBox1->SetReplaceText(Search.FindString);
    ReplaceDialogBox1->Execute();
}

void TFrameForm::N7Click()
{
    SearchText(Search.FindString, false);
}

void TFrameForm::FindNext1Click()
{
    SearchText(Search.FindString, true);
}

// ---- the dialogs' events ---------------------------------------------------------

void TFrameForm::ConnectSearchDialogs()
{
    // Events arrive from the dialogs' own windows: each runs guarded, so that
    // an edited dump that cannot be committed is reported like a command's.
    auto guard = [this](auto handler) {
        return [this, handler](auto& sender) { RunGuarded([&] { (this->*handler)(sender); }); };
    };
    FindDialogBox1->OnFind = guard(&TFrameForm::FindDialogBox1Find);
    FindDialogBox1->OnChangeFindText = guard(&TFrameForm::FindDialogBox1ChangeFindText);
    FindDialogBox1->OnChangeDirection = guard(&TFrameForm::FindDialogBox1ChangeDirection);
    FindDialogBox1->OnChangeDivision = guard(&TFrameForm::FindDialogBox1ChangeDivision);
    FindDialogBox1->OnShow = guard(&TFrameForm::FindDialogBox1Show);
    ReplaceDialogBox1->OnFind = guard(&TFrameForm::ReplaceDialogBox1Find);
    ReplaceDialogBox1->OnReplaceFind = guard(&TFrameForm::ReplaceDialogBox1ReplaceFind);
    ReplaceDialogBox1->OnReplaceAll = guard(&TFrameForm::ReplaceDialogBox1ReplaceAll);
    ReplaceDialogBox1->OnChangeFindText = guard(&TFrameForm::ReplaceDialogBox1ChangeFindText);
    ReplaceDialogBox1->OnChangeDirection = guard(&TFrameForm::ReplaceDialogBox1ChangeDirection);
    ReplaceDialogBox1->OnChangeDivision = guard(&TFrameForm::ReplaceDialogBox1ChangeDivision);
    ReplaceDialogBox1->OnShow = guard(&TFrameForm::ReplaceDialogBox1Show);
    // Characters refused by a box are named in the status bar as well,
    // where the window's other notices stand.
    FindDialogBox1->OnRefuse = [this](TFindDialogBox& Sender) { ShowStatusNotice(Sender.Refused()); };
    ReplaceDialogBox1->OnRefuse = [this](TReplaceDialogBox& Sender) { ShowStatusNotice(Sender.Refused()); };
}

// The search runs with the case option as it stood; the dialog's check box
// counts from the next search on.
void TFrameForm::FindDialogBox1Find(TFindDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    SearchText(find, Sender.Direction());
    Search.Took(find, Sender.Division());
}

void TFrameForm::ReplaceDialogBox1Find(TReplaceDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    SearchText(find, Sender.Direction());
    Search.Took(find, Sender.Division());
}

void TFrameForm::FindDialogBox1ChangeFindText(TFindDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1ChangeDirection(TFindDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1ChangeDivision(TFindDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeFindText(TReplaceDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeDirection(TReplaceDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeDivision(TReplaceDialogBox&)
{
    Search.FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1Show(TFindDialogBox&)
{
    ReplaceDialogBox1->Close();
}

void TFrameForm::ReplaceDialogBox1Show(TReplaceDialogBox&)
{
    FindDialogBox1->Close();
}

// ---- searching ---------------------------------------------------------------------

namespace {

// Input to the window is held back while a search runs and its progress
// window is not yet up: the search reads the blocks as they stood.
class HoldInput final : public QObject {
public:
    explicit HoldInput(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }
    ~HoldInput() override { qApp->removeEventFilter(this); }
    QProgressDialog* progress = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            // The progress window's own buttons still work.
            if (progress != nullptr && progress->isVisible()) {
                for (auto* o = watched; o != nullptr; o = o->parent())
                    if (o == progress)
                        return false;
            }
            return true;
        default:
            return false;
        }
    }
};

// The byte the store's rendering of its block `index` takes after it.
unsigned char StoreFollowing(const TInfoList& list, int index)
{
    const std::string_view memory = list.Memory();
    const auto at = static_cast<std::size_t>(list.GetOffset(index)) + list.View(index).size();
    return at < memory.size() ? static_cast<unsigned char>(memory[at]) : 0;
}

// What the search reads of the document's blocks, worked out on the
// window's thread (the file's index of blocks is not shared).
class BlockSource {
public:
    explicit BlockSource(const TDocument& document) : document_(document)
    {
        const TInfoList& list = document.InfoList1;
        first_ = document.FirstBlock();
        stored_ = list.Count();
        if (document.Windowed()) {
            const TFileBlocks& blocks = document.FileBlocks();
            // The store's edits not yet kept move the blocks after it.
            delta_ = static_cast<std::int64_t>(list.Memory().size())
                   - (blocks.Offset(first_ + stored_) - blocks.Offset(first_));
        }
    }

    [[nodiscard]] bool Has(std::int64_t k) const
    {
        if (k < 0)
            return false;
        if (!document_.Windowed())
            return k < stored_;
        return (k >= first_ && k < first_ + stored_) || document_.FileBlocks().Has(k);
    }

    [[nodiscard]] TSearchBlock Block(std::int64_t k)
    {
        TSearchBlock b;
        b.Index = k;
        const TInfoList& list = document_.InfoList1;
        if (k >= first_ && k < first_ + stored_) {
            const auto i = static_cast<int>(k - first_);
            b.Bytes = std::make_shared<const std::string>(list.View(i));
            b.Length = static_cast<std::int64_t>(b.Bytes->size());
            b.Offset = list.BaseOffset() + list.GetOffset(i);
            return b;
        }
        const TFileBlocks& blocks = document_.FileBlocks();
        b.Offset = blocks.Offset(k) + (k >= first_ + stored_ ? delta_ : 0);
        b.Length = blocks.BlockLength(k);
        if (blocks.Edited(k)) {
            b.Bytes = blocks.Block(k);
        } else {
            b.Fd = blocks.File()->Fd();
            b.SourceOffset = blocks.SourceOffset(k);
            readsSource_ = true;
        }
        return b;
    }

    [[nodiscard]] bool ReadsSource() const noexcept { return readsSource_; }

private:
    const TDocument& document_;
    std::int64_t first_ = 0;
    int stored_ = 0;
    std::int64_t delta_ = 0;
    bool readsSource_ = false;
};

struct FoundMatch {
    std::int64_t block = -1;
    TBlockMatch match;
};

// Where the search starts in the shown block, as the find in one block
// has it: one place past the selection's start going down, one before
// it going up, in the editor's text.
class StartPlace {
public:
    StartPlace(const TInfoList& list, int blockIndex, std::int64_t current, bool dataOption, bool text,
               std::int64_t selStart, bool selected, bool down)
        : current_(current), down_(down)
    {
        from_ = down ? selStart + (selected ? 1 : 0) : selStart - (selected ? 1 : 0);
        if (text)
            positions_ = TextPositions(list.View(blockIndex), dataOption, StoreFollowing(list, blockIndex));
    }

    // A match in block `k` lies on the search's side of the start (any
    // match does outside the shown block).
    [[nodiscard]] bool Passes(std::int64_t k, const TBlockMatch& m) const
    {
        if (k != current_)
            return true;
        return down_ ? PlaceOf(m) >= from_ : PlaceOf(m) <= from_;
    }

private:
    [[nodiscard]] std::int64_t PlaceOf(const TBlockMatch& m) const
    {
        return positions_.empty() ? m.Offset : positions_[static_cast<std::size_t>(m.Offset)];
    }

    std::int64_t current_;
    bool down_;
    std::int64_t from_ = 0;
    std::vector<std::int64_t> positions_;
};

// The match the search stops at in one block's hits: the first past the
// start going down, the last before it going up.
const TBlockMatch* PickMatch(const TBlockHits& block, std::int64_t k, bool down, const StartPlace& start)
{
    const TBlockMatch* pick = nullptr;
    if (down) {
        for (const TBlockMatch& m : block.Matches)
            if (start.Passes(k, m)) {
                pick = &m;
                break;
            }
    } else {
        for (const TBlockMatch& m : block.Matches)
            if (start.Passes(k, m))
                pick = &m;
    }
    return pick;
}

struct JobBlocks {
    std::int64_t first;
    std::int64_t count;
};

// Jobs go out in the order the blocks are searched, a few per thread
// ahead of the one whose hits are awaited; a job is a run of blocks of
// a few megabytes, in increasing order, with the blocks after its last
// as far as a match can reach.
class SearchJobs {
public:
    SearchJobs(BlockSource& source, TSearchWorkers& workers, std::int64_t first, std::int64_t reach, bool down)
        : source_(source), workers_(workers), nextBlock_(first), reach_(reach), down_(down)
    {
    }

    // Submits the next job; false when no block is left.
    bool Submit()
    {
        if (!source_.Has(nextBlock_))
            return false;
        std::vector<TSearchBlock> blocks;
        std::int64_t first = nextBlock_;
        std::int64_t last = nextBlock_;
        std::int64_t bytes = 0;
        if (down_) {
            for (std::int64_t k = nextBlock_; bytes < kJobBytes && source_.Has(k); ++k) {
                blocks.push_back(source_.Block(k));
                bytes += blocks.back().Length;
                last = k;
            }
        } else {
            for (std::int64_t k = nextBlock_; bytes < kJobBytes && k >= 0; --k) {
                blocks.insert(blocks.begin(), source_.Block(k));
                bytes += blocks.front().Length;
                first = k;
            }
        }
        const std::size_t searched = blocks.size();
        std::int64_t after = 0;
        std::int64_t k = last + 1;
        for (; after <= reach_ && source_.Has(k); ++k) {
            blocks.push_back(source_.Block(k));
            after += blocks.back().Length;
        }
        const bool ends = !source_.Has(k);
        blocksOfJob_[workers_.Submit(std::move(blocks), searched, ends)] = {first, last - first + 1};
        nextBlock_ = down_ ? last + 1 : first - 1;
        return true;
    }

    // Submits up to `count` jobs.
    void SubmitAhead(int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Submit())
                break;
    }

    [[nodiscard]] bool Pending(std::int64_t job) const { return blocksOfJob_.contains(job); }

    // The blocks of a job whose hits came in, forgotten here.
    JobBlocks Take(std::int64_t job)
    {
        const JobBlocks blocks = blocksOfJob_[job];
        blocksOfJob_.erase(job);
        return blocks;
    }

private:
    static constexpr std::int64_t kJobBytes = std::int64_t(4) << 20;

    BlockSource& source_;
    TSearchWorkers& workers_;
    std::int64_t nextBlock_;
    std::int64_t reach_;
    bool down_;
    std::map<std::int64_t, JobBlocks> blocksOfJob_;
};

// The search's progress window, up once the search has taken its delay,
// and the input to the window held back meanwhile.
class FindProgress {
public:
    FindProgress(QWidget* window, int delayMs) : window_(window), delayMs_(delayMs), hold_(window)
    {
        clock_.start();
    }

    void ShowWhenDue()
    {
        if (dialog_ || clock_.elapsed() < delayMs_)
            return;
        dialog_ = MakeProgressDialog(window_, QStringLiteral("FindProgress"), QStringLiteral("検索"),
                                     QStringLiteral("文字列を検索しています..."));
        hold_.progress = dialog_.get();
        dialog_->show();
    }

    [[nodiscard]] bool Shown() const noexcept { return dialog_ != nullptr; }
    [[nodiscard]] bool Cancelled() const { return dialog_ && dialog_->wasCanceled(); }
    void SetValue(int value) { dialog_->setValue(value); }
    void Close() { dialog_.reset(); }

private:
    QWidget* window_;
    int delayMs_;
    QElapsedTimer clock_;
    HoldInput hold_;
    std::unique_ptr<QProgressDialog> dialog_;
};

struct SearchOutcome {
    FoundMatch found;
    bool cancelled = false;
    bool failed = false;
};

// Takes the jobs' hits in the order they were submitted until a match, a
// block that could not be read, the last job or the user's Cancel.
SearchOutcome AwaitMatch(SearchJobs& jobs, TSearchWorkers& workers, const StartPlace& start, FindProgress& progress,
                         std::int64_t current, std::int64_t total, bool down)
{
    SearchOutcome outcome;
    FoundMatch& found = outcome.found;
    std::int64_t awaited = 0;
    while (jobs.Pending(awaited)) {
        progress.ShowWhenDue();
        std::vector<TBlockHits> hits;
        if (!workers.Take(awaited, hits, 10)) {
            // The window repaints and the progress window takes its Cancel
            // while the workers search.
            QApplication::processEvents();
            if (progress.Cancelled()) {
                outcome.cancelled = true;
                break;
            }
            continue;
        }
        const JobBlocks job = jobs.Take(awaited);
        ++awaited;
        for (std::int64_t n = 0; n < job.count && !outcome.failed && found.block < 0; ++n) {
            const std::int64_t k = down ? job.first + n : job.first + job.count - 1 - n;
            const TBlockHits& block = hits[static_cast<std::size_t>(k - job.first)];
            outcome.failed = block.Failed;
            if (const TBlockMatch* pick = PickMatch(block, k, down, start))
                found = {k, *pick};
        }
        if (outcome.failed || found.block >= 0)
            break;
        jobs.Submit();
        if (progress.Shown()) {
            const std::int64_t k = down ? job.first + job.count - 1 : job.first;
            const std::int64_t done = down ? k - current + 1 : current - k + 1;
            progress.SetValue(static_cast<int>(std::min<std::int64_t>(1000, done * 1000 / total)));
            QApplication::processEvents();
            if (progress.Cancelled()) {
                outcome.cancelled = true;
                break;
            }
        }
    }
    return outcome;
}

} // namespace

void TFrameForm::SearchText(std::string text, bool down)
{
    if (text.empty())
        return;
    Search.FindDown = down;
    Search.FindString = text;
    CommitBlock();
    CheckBinaryData();

    TSearchSpec spec;
    spec.Find = text;
    spec.MatchCase = Search.MatchCase;
    spec.Mode = Mode;
    spec.DataOption = Document1.InfoList1.DataOption();
    spec.DumpAddresses = Document1.InfoList1.BlockOption();

    const std::int64_t current = Document1.FirstBlock() + BlockIndex;
    const StartPlace start(Document1.InfoList1, BlockIndex, current, spec.DataOption, Mode == TMode::Text,
                           RichEdit1->selStart(), RichEdit1->selLength() > 0, down);

    BlockSource source(Document1);
    const std::int64_t reach = Mode == TMode::Text ? static_cast<std::int64_t>(ReadFindText(text).Size())
                                                   : 2 * static_cast<std::int64_t>(text.size()) + 16;
    const int threads = Search.FindThreads > 0 ? Search.FindThreads : TSearchWorkers::DefaultThreads();
    TSearchWorkers workers(spec, threads);
    SearchJobs jobs(source, workers, current, reach, down);

    FindProgress progress(this, Search.FindProgressDelayMs);
    const std::int64_t total = std::max<std::int64_t>(1, Document1.KnownBlocks());
    jobs.SubmitAhead(2 * threads + 2);
    const SearchOutcome outcome = AwaitMatch(jobs, workers, start, progress, current, total, down);
    // The blocks read from the file are the bytes it held when it was read,
    // or the search says nothing of them.
    if (!outcome.cancelled
        && (outcome.failed || (source.ReadsSource() && !Document1.FileBlocks().File()->Unchanged())))
        throw EBlockRead(QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって変更されました。"
                                        "変更された部分は検索できません。")
                             .arg(platform::DisplayPath(Document1.FileName()))
                             .toStdString());
    progress.Close();
    if (outcome.cancelled) {
        UpdateStatus();
        return;
    }
    if (outcome.found.block >= 0) {
        ShowDocumentMatch(outcome.found.block, outcome.found.match.Offset, outcome.found.match.Length);
    } else {
        Search.FoundPos = -1;
        // The failure holds for the caret where it stands: the message stays
        // until the caret moves from here.
        note_.StatusCaret = RichEdit1->selStart();
    }
    UpdateStatus();
    ShareFindString();
}

void TFrameForm::ShowDocumentMatch(std::int64_t block, std::int64_t at, std::int64_t length)
{
    const bool wasChanged = Document1.DataChanged;
    const std::int64_t shownBefore = Document1.FirstBlock() + BlockIndex;
    BringDocumentBlock(block);
    TInfoList& list = Document1.InfoList1;
    const bool byBytes = Mode == TMode::Text || Mode == TMode::Binary;
    auto size = static_cast<std::int64_t>(list.View(BlockIndex).size());
    bool whole = true;
    if (byBytes && at + length > size) {
        // The match runs on into the next block: that block gives the
        // shown one the bytes up to the match's end, and one more where
        // the division rule would not end a block there (a CR, or the first
        // byte of a character).
        if (BlockIndex + 1 >= list.Count() && Document1.Windowed()) {
            // Both blocks into the store: a window that ends with the next
            // block, brought backwards from beyond it.
            const std::int64_t size = std::max(1, Document1.BlockCount);
            if (Document1.HasBlock(block + 1 + size))
                BringDocumentBlock(block + 1 + size);
            BringDocumentBlock(block + 1);
            const std::int64_t i = block - Document1.FirstBlock();
            if (i >= 0 && i < list.Count())
                BlockIndex = static_cast<int>(i);
            else
                BringDocumentBlock(block);
        }
        const int i = BlockIndex;
        if (i >= 0 && i + 1 < list.Count()) {
            const std::string next(list.View(i + 1));
            std::string joined = std::string(list.View(i)) + next.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                                                                   at + length - size,
                                                                                   static_cast<std::int64_t>(next.size()))));
            std::int64_t taken = static_cast<std::int64_t>(joined.size()) - size;
            if (taken < static_cast<std::int64_t>(next.size())) {
                const auto last = static_cast<unsigned char>(joined.back());
                const bool startsPair = IsLeadByte(last)
                                     && !OddRunAt(joined, 0, false, joined.size() - 1);
                if (last == 0x0D || startsPair) {
                    joined.push_back(next[static_cast<std::size_t>(taken)]);
                    ++taken;
                }
            }
            if (at + length <= static_cast<std::int64_t>(joined.size()) && taken < static_cast<std::int64_t>(next.size())) {
                list.Replace(i, TInfoBlock(std::string_view(joined)));
                list.Replace(i + 1, TInfoBlock(std::string_view(next).substr(static_cast<std::size_t>(taken))));
                Document1.DataChanged = wasChanged;
                ShowBlock(i);
                size = static_cast<std::int64_t>(joined.size());
            }
        }
        whole = at + length <= size;
    } else if (!byBytes) {
        whole = at + length <= static_cast<std::int64_t>(RenderBlock(BlockIndex).size());
    }
    if (Document1.FirstBlock() + BlockIndex != shownBefore || RichEdit1->text().size() != RenderBlock(BlockIndex).size()) {
        ShowEditorText(RenderBlock(BlockIndex));
        RichEdit1->setModified(false);
    }
    std::int64_t start = at;
    std::int64_t span = length;
    if (Mode == TMode::Text) {
        const TTextSpan s = TextSpanOf(list.View(BlockIndex), list.DataOption(), StoreFollowing(list, BlockIndex), at,
                                       std::min(length, size - at));
        start = s.Start;
        span = s.Length;
    } else {
        span = std::min<std::int64_t>(length, RichEdit1->textLength() - at);
    }
    Search.FoundPos = start;
    const auto line = static_cast<int>(RichEdit1->lineFromPos(Search.FoundPos));
    ScrollToLine(line - VisibleLineCount() / 2 + 1);
    RichEdit1->select(Search.FoundPos, span);
    if (!whole)
        ShowStatusNotice(QStringLiteral("見つかった文字列は次のブロックに続いています（選択はこのブロックの分だけです）。"));
}

void TFrameForm::ResetSearchState()
{
    Search.FoundPos = 0;
}

void TFrameForm::TakeFindString()
{
    if (!Search.FindOption)
        return;
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t selected = RichEdit1->selLength();
    const std::string s = RichEdit1->bytesAt(start, selected > 0 ? std::min(selected, kTakenFindLength)
                                                                : kTakenFindLength);
    std::size_t n = 0;
    while (n < s.size() && !IsFindDelimiter(static_cast<unsigned char>(s[n])))
        ++n;
    // Never half a character: a last byte that begins one is dropped.
    if (n > 0 && ByteRunKind(reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<std::int64_t>(n) - 1) == 1)
        --n;
    if (n == 0)
        return;
    Search.FindString = s.substr(0, n);
    ShareFindString();
}

void TFrameForm::ShareFindString()
{
    if (SharedFind && SharedFind->ReadShared() != Search.FindString)
        SharedFind->WriteShared(Search.FindString);
}

} // namespace peruka
