// SPDX-License-Identifier: GPL-3.0-or-later
// Replace: at the caret, in the selection and in every block, and the
// replace dialog's replace events.
//
// Replacing changes the document's bytes and then shows the block again:
// in text mode a block that holds binary bytes is shown in the ~HEX~
// notation, and a find string that happens to match inside that notation
// ("0" in "~0D~") must not turn the escape into other bytes. So the
// replacements work on the bytes the text stands for, never on the
// notation. What matches is the text-mode rule of model/SearchRule.h, the
// same as for find: the find string's `~hh~` is one byte shown as an
// escape, plain digits never match inside one, and a match that starts on
// the second byte of a double-byte character (0x5C in 表, ソ, 能), or that
// ends on the first byte of one (a find string "x" 0x95 in x表), is left
// alone everywhere. The replacement is read by the same rule, so `~00~` in
// it writes a zero byte.
//
// Replace all goes over the whole document, the part never loaded too, as
// one run of bytes (DocumentTransform.h); the other two stay in the shown
// block.
#include "editor/Frame.h"

#include "dialogs/ReplaceDialog.h"
#include "editor/DocumentTransform.h"
#include "editor/ProgressRun.h"
#include "model/Mbcs.h"
#include "model/SearchRule.h"
#include "platform/RichEdit.h"
#include "toolbox/ToolBox.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace peruka {

namespace {

// Replaces by the text-mode match rule (model/SearchRule.h), left to right
// and without overlap, the matches that lie inside bytes[from, to) of one
// block; `following` is the byte after the block, `last` whether the
// document ends with it. The replacement is read by the same rule (`~00~`
// a zero byte). A replacement is never searched again; every other byte
// stays as it was.
std::ptrdiff_t ReplaceInBlock(std::string& bytes, std::size_t from, std::size_t to, std::string_view find,
                              std::string_view replacement, bool caseSensitive, unsigned char following, bool last)
{
    to = std::min(to, bytes.size());
    if (from >= to)
        return 0;
    std::vector<TTextMatch> all;
    const char after = static_cast<char>(following);
    std::vector<std::string_view> next;
    if (!last)
        next.emplace_back(&after, 1);
    FindInBlock(find, caseSensitive, bytes, 0, next, last, all);
    const std::string put = ReadFindText(replacement).Bytes;
    std::string out;
    std::size_t copied = 0;
    std::ptrdiff_t count = 0;
    for (const TTextMatch& match : all) {
        const auto at = static_cast<std::size_t>(match.Offset);
        const auto end = at + static_cast<std::size_t>(match.Length);
        if (at < std::max(from, copied) || end > to)
            continue;
        out.append(bytes, copied, at - copied);
        out.append(put);
        copied = end;
        ++count;
    }
    if (count > 0) {
        out.append(bytes, copied, std::string::npos);
        bytes = std::move(out);
    }
    return count;
}

// Where each byte of a block stands in its text-mode rendering: byte j is
// shown by the text [begin[j], end[j]). Both bytes of a double-byte
// character share one span; a run of binary bytes is a tilde, two digits a
// byte and a tilde, the tildes counted to the run's first and last byte; a
// tilde byte is shown doubled. Without the notation the text is the bytes.
struct TextSpans {
    std::vector<std::int64_t> begin;
    std::vector<std::int64_t> end;
    std::vector<std::uint8_t> kind; // MbcsByteKind of each byte
    std::int64_t length = 0;        // of the whole rendering
};

TextSpans SpansOfText(std::string_view block, bool dataOption, unsigned char following)
{
    TextSpans spans;
    const std::size_t n = block.size();
    spans.begin.resize(n);
    spans.end.resize(n);
    ByteClasses classes;
    ClassifyBytes(block, following, classes);
    spans.kind = std::move(classes.kind);
    if (!NeedsNotation(block, dataOption, following)) {
        for (std::size_t j = 0; j < n; ++j) {
            spans.begin[j] = static_cast<std::int64_t>(j);
            spans.end[j] = static_cast<std::int64_t>(j) + 1;
        }
        spans.length = static_cast<std::int64_t>(n);
        return spans;
    }
    std::int64_t pos = 0;
    bool inside = false;
    for (std::size_t j = 0; j < n; ++j) {
        const auto b = static_cast<unsigned char>(block[j]);
        if (classes.binary[j] != 0 || (dataOption && b < 0x20)) {
            spans.begin[j] = pos;
            if (!inside)
                pos += 1;
            inside = true;
            pos += 2;
            spans.end[j] = pos;
            continue;
        }
        if (inside) {
            pos += 1;
            spans.end[j - 1] = pos;
            inside = false;
        }
        if (spans.kind[j] == 1 && j + 1 < n) {
            spans.begin[j] = spans.begin[j + 1] = pos;
            pos += 2;
            spans.end[j] = spans.end[j + 1] = pos;
            ++j;
            continue;
        }
        spans.begin[j] = pos;
        pos += b == '~' ? 2 : 1;
        spans.end[j] = pos;
    }
    if (inside) {
        pos += 1;
        spans.end[n - 1] = pos;
    }
    spans.length = pos;
    return spans;
}

// The byte that follows block `index` in the store (the store keeps two zero
// bytes after its last block).
unsigned char FollowingByte(const TInfoList& list, int index)
{
    const std::int32_t offset = list.GetOffset(index);
    return static_cast<unsigned char>(list.Memory().data()[offset + static_cast<std::int32_t>(list.View(index).size())]);
}

// A position where the editor may split the text: not after a lead-set byte
// (the second byte of a character may follow) nor between CR and LF.
[[nodiscard]] bool SplitsNothing(std::string_view text, std::size_t pos)
{
    if (pos == 0 || pos >= text.size())
        return true;
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    return !IsLeadByte(before) && before != '\r';
}

} // namespace

// ---- the replace dialog's replace events -------------------------------------------

void TFrameForm::ReplaceDialogBox1ReplaceFind(TReplaceDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    const bool down = Sender.Direction();
    const std::int64_t taken = ReplaceCaretMatch(find, Sender.ReplaceText(), Search.MatchCase);
    // Going up, the search starts before the replacement: one that holds the
    // find string would otherwise be found (and replaced) again and again.
    if (!down && taken >= 0) {
        const std::int64_t end = RichEdit1->selStart();
        RichEdit1->select(end - taken, taken);
    }
    SearchText(find, down);
    Search.Took(find, Sender.Division());
}

void TFrameForm::ReplaceDialogBox1ReplaceAll(TReplaceDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    if (RichEdit1->selLength() <= static_cast<std::int64_t>(find.size()))
        RichEdit1->setSelLength(0);
    const int n = RichEdit1->selLength() == 0 ? ReplaceInAllBlocks(find, Sender.ReplaceText(), Search.MatchCase)
                                              : ReplaceInSelection(find, Sender.ReplaceText(), Search.MatchCase);
    UpdateStatus();
    SetPanelText(4, QString::number(n) + QStringLiteral(" ｹ置換"));
    Search.Took(find, Sender.Division());
}

// ---- replacing -----------------------------------------------------------------------

bool TFrameForm::PrepareReplace()
{
    if (ViewOnly()) {
        ShowStatusNotice(QStringLiteral("表示専用・置換はしません"));
        return false;
    }
    CommitBlock();
    CheckBinaryData();
    // Notation typed in text mode went into the block decoded: the editor
    // shows the block as it now stands, so that positions in its text are
    // positions in the block's rendering.
    if (Mode == TMode::Text) {
        const std::int64_t start = RichEdit1->selStart();
        const std::int64_t length = RichEdit1->selLength();
        ShowRenderingChange();
        if (RichEdit1->selStart() != start || RichEdit1->selLength() != length)
            RichEdit1->select(start, length);
        RichEdit1->setModified(false);
    }
    return true;
}

std::int64_t TFrameForm::ShowRenderingChange()
{
    const std::string now = RichEdit1->text();
    const std::string shown = RenderBlock(BlockIndex);
    if (now == shown)
        return 0;
    const std::size_t shorter = std::min(now.size(), shown.size());
    std::size_t p = 0;
    while (p < shorter && now[p] == shown[p])
        ++p;
    while (p > 0 && !(SplitsNothing(now, p) && SplitsNothing(shown, p)))
        --p;
    std::size_t q = 0;
    while (q < shorter - p && now[now.size() - 1 - q] == shown[shown.size() - 1 - q])
        ++q;
    while (q > 0 && !(SplitsNothing(now, now.size() - q) && SplitsNothing(shown, shown.size() - q)))
        --q;
    RichEdit1->select(static_cast<std::int64_t>(p), static_cast<std::int64_t>(now.size() - q - p));
    RichEdit1->setSelText(std::string_view(shown).substr(p, shown.size() - q - p));
    if (RichEdit1->text() != shown)
        ShowEditorText(shown);
    return static_cast<std::int64_t>(shown.size()) - static_cast<std::int64_t>(now.size());
}

void TFrameForm::NoteReplacedInEditor()
{
    if (BlockIndex >= 0 && static_cast<std::size_t>(BlockIndex) < LineCounts.size())
        LineCounts[static_cast<std::size_t>(BlockIndex)] = EditorLineCount();
    RichEdit1->setModified(false);
}

std::int64_t TFrameForm::ReplaceCaretMatch(const std::string& find, const std::string& replacement,
                                          bool caseSensitive)
{
    if (find.empty() || !PrepareReplace())
        return -1;
    const std::int64_t caret = RichEdit1->selStart();
    RichEdit1->scrollCaret();
    const std::string body = RichEdit1->text();
    const auto m = static_cast<std::int64_t>(find.size());

    if (Mode == TMode::Dump) {
        if (toolbox::SearchForward(find, body, caret + 1, caseSensitive) != caret + 1
            || MbcsCutsCharacter(body, caret, m))
            return -1;
        // As if typed: the commit parses the dump, and text it would not
        // take stays in the editor with a warning, for the user to mend.
        RichEdit1->select(caret, m);
        RichEdit1->setSelText(replacement);
        CommitBlock();
        return static_cast<std::int64_t>(replacement.size());
    }

    // Text mode: the find string must start at the caret in the block's
    // bytes too, on the first byte of a character. A caret inside an escape
    // is no byte's start, so the notation is never replaced.
    TInfoList& list = Document1.InfoList1;
    const std::string_view bytes = list.View(BlockIndex);
    const TextSpans spans = SpansOfText(bytes, list.DataOption(), FollowingByte(list, BlockIndex));
    if (spans.length != static_cast<std::int64_t>(body.size()))
        return -1;
    const auto at = std::lower_bound(spans.begin.begin(), spans.begin.end(), caret);
    if (at == spans.begin.end() || *at != caret)
        return -1;
    const auto j = static_cast<std::size_t>(at - spans.begin.begin());
    // The match of the rule that starts at that byte, within the block.
    std::vector<TTextMatch> found;
    const char following = static_cast<char>(FollowingByte(list, BlockIndex));
    std::vector<std::string_view> next;
    if (HasBlockAfter())
        next.emplace_back(&following, 1);
    FindInBlock(find, caseSensitive, bytes, 0, next, next.empty(), found);
    const auto match = std::find_if(found.begin(), found.end(), [&](const TTextMatch& m) {
        return m.Offset == static_cast<std::int64_t>(j);
    });
    if (match == found.end() || j + static_cast<std::size_t>(match->Length) > bytes.size())
        return -1;
    const std::size_t after = j + static_cast<std::size_t>(match->Length);
    const std::int64_t oldShown = (after < bytes.size() ? spans.begin[after] : spans.length) - caret;
    const std::string put = ReadFindText(replacement).Bytes;
    std::string changed;
    changed.reserve(bytes.size() + put.size());
    changed.append(bytes.substr(0, j));
    changed.append(put);
    changed.append(bytes.substr(after));
    list.Replace(BlockIndex, TInfoBlock(changed));
    Document1.DataChanged = true;
    const std::int64_t taken = oldShown + ShowRenderingChange();
    RichEdit1->setSelStart(caret + taken);
    NoteReplacedInEditor();
    return taken;
}

bool TFrameForm::ReplaceAtCaret(const std::string& find, const std::string& replacement, bool caseSensitive)
{
    return ReplaceCaretMatch(find, replacement, caseSensitive) >= 0;
}

int TFrameForm::ReplaceInSelection(const std::string& find, const std::string& replacement, bool caseSensitive)
{
    if (RichEdit1->selLength() == 0)
        return 0;
    if (Mode != TMode::Text) {
        if (ViewOnly())
            PrepareReplace(); // only says why nothing changes
        return 0;
    }
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t end = start + RichEdit1->selLength();
    if (!PrepareReplace())
        return 0;
    TInfoList& list = Document1.InfoList1;
    std::string bytes(list.View(BlockIndex));
    const TextSpans spans = SpansOfText(bytes, list.DataOption(), FollowingByte(list, BlockIndex));
    std::ptrdiff_t n = 0;
    std::int64_t delta = 0;
    if (spans.length == RichEdit1->textLength()) {
        // The bytes whose whole text lies inside the selection.
        const auto from = static_cast<std::size_t>(
            std::lower_bound(spans.begin.begin(), spans.begin.end(), start) - spans.begin.begin());
        const auto to = static_cast<std::size_t>(
            std::upper_bound(spans.end.begin(), spans.end.end(), end) - spans.end.begin());
        n = ReplaceInBlock(bytes, from, to, find, replacement, caseSensitive, FollowingByte(list, BlockIndex),
                           !HasBlockAfter());
        if (n > 0) {
            list.Replace(BlockIndex, TInfoBlock(bytes));
            Document1.DataChanged = true;
            delta = ShowRenderingChange();
            NoteReplacedInEditor();
        }
    }
    RichEdit1->select(start, end - start + delta);
    RichEdit1->scrollCaret();
    return static_cast<int>(std::min<std::ptrdiff_t>(n, INT32_MAX));
}

int TFrameForm::ReplaceInAllBlocks(const std::string& find, const std::string& replacement, bool caseSensitive)
{
    if (!PrepareReplace())
        return 0;
    std::int64_t start = RichEdit1->selStart();
    // Every block of the document, the part never shown too, as one run
    // of bytes: a match across a boundary is replaced like any other.
    TReplaceStream stream(find, replacement, caseSensitive);
    if (!stream.CanMatch())
        return 0;
    if (!TransformDocument(stream, QStringLiteral("置換"), [&] { return stream.Count() > 0; }))
        return 0;
    ShowBlock(BlockIndex);
    RichEdit1->setModified(false);
    start = std::min(start, RichEdit1->textLength());
    RichEdit1->setSelStart(start);
    RichEdit1->scrollCaret();
    UpdateStatus();
    return static_cast<int>(std::min<std::int64_t>(stream.Count(), INT32_MAX));
}

// ---- commands over the whole document ---------------------------------------------------

bool TFrameForm::TransformDocument(TByteTransform& transform, const QString& title, const std::function<bool()>& adopt)
{
    TDocumentTransform job(Document1, transform);
    TTransformControl control;
    control.Total = job.Total();
    const TLongRun run = ProgressRunner(this, TransformProgressDelayMs, title);
    if (!run(control, [&](TTransformControl& running) { job.Run(running); }) || (adopt && !adopt()))
        return false;
    BlockIndex = job.Adopt(Document1.FirstBlock() + BlockIndex);
    return true;
}

bool TFrameForm::UndoTransform()
{
    if (LineUndo.Pending || RichEdit1->modified() || !Document1.CanUndoTransform())
        return false;
    const std::int64_t block = Document1.UndoTransform();
    if (block < 0)
        return false;
    const std::int64_t caret = RichEdit1->selStart();
    BlockIndex = Document1.BringBlock(block);
    ShowBlock(BlockIndex);
    RichEdit1->setModified(false);
    RichEdit1->setSelStart(std::min(caret, RichEdit1->textLength()));
    RichEdit1->scrollCaret();
    CheckBinaryData();
    UpdateStatus();
    return true;
}

} // namespace peruka
