// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DumpEdit.h"

#include "model/Mbcs.h"
#include "model/Notation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace peruka {

namespace {

// Revisions are numbered across every TDumpEdit of the process, so that two
// dumps never share one.
std::uint64_t NextRevision() noexcept
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace {

constexpr std::size_t kLine = kDumpLineLength;
constexpr std::size_t kPairsStart = 10;     // slot 1's high digit
constexpr std::size_t kPairsEnd = 57;       // the place after slot 16's pair
constexpr std::size_t kCharactersGap = 58;  // the second space before the characters
constexpr std::size_t kEmptyTextLength = 15; // "%8.8X       "


bool IsControlKey(std::string_view character) noexcept
{
    return character == "\r" || character == "\n" || character == "\r\n" || character == "\t";
}

// A line as the dump writes it: an address ending in 0, its two spaces,
// and slots of two digits or two spaces with spaces (or '-' after slot 8)
// between them; what follows the pairs is the character column and is not
// read. A line may stop anywhere after a slot (trailing spaces dropped).
bool ParseDumpLine(std::string_view line, std::string& out)
{
    const auto at = [&](std::size_t column) { return column < line.size() ? line[column] : ' '; };
    if (line.size() < kPairsStart)
        return false;
    for (std::size_t c = 0; c < 8; ++c)
        if (HexDigitValue(line[c]) < 0)
            return false;
    if (line[7] != '0' || line[8] != ' ' || line[9] != ' ')
        return false;
    std::string pairs;
    for (std::size_t s = 1; s <= 16; ++s) {
        const char high = at(3 * s + 7);
        const char low = at(3 * s + 8);
        const char separator = at(3 * s + 9);
        if (HexDigitValue(high) >= 0 && HexDigitValue(low) >= 0)
            pairs.push_back(static_cast<char>(HexDigitValue(high) << 4 | HexDigitValue(low)));
        else if (high != ' ' || low != ' ')
            return false;
        if (s < 16 && separator != ' ' && !(s == 8 && separator == '-'))
            return false;
    }
    if (at(kPairsEnd) != ' ' || at(kCharactersGap) != ' ')
        return false;
    out += pairs;
    return true;
}

// Pairs separated by spaces, tabs or '-', or run together. A run of two
// spaces between pairs is refused: that is where a dump line's character
// column begins, and its characters may look like pairs.
bool ParsePlainLine(std::string_view line, std::string& out)
{
    std::string bytes;
    std::size_t i = 0;
    bool pairSeen = false;
    while (i < line.size()) {
        std::size_t spaces = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '-')) {
            spaces += line[i] == '-' ? 0 : 1;
            ++i;
        }
        if (i == line.size())
            break;
        if (pairSeen && spaces >= 2)
            return false;
        std::size_t j = i;
        while (j < line.size() && HexDigitValue(line[j]) >= 0)
            ++j;
        if (j == i || (j - i) % 2 != 0)
            return false;
        for (std::size_t k = i; k < j; k += 2)
            bytes.push_back(static_cast<char>(HexDigitValue(line[k]) << 4 | HexDigitValue(line[k + 1])));
        pairSeen = true;
        i = j;
    }
    out += bytes;
    return true;
}

// The bytes of the text's lines (CR LF, CR or LF between them), each read
// by `readLine`; nothing when a line cannot be read or no byte is read.
template <class ReadLine>
std::optional<std::string> ParseLines(std::string_view text, ReadLine readLine)
{
    std::string bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n')
            ++j;
        if (!readLine(text.substr(i, j - i), bytes))
            return std::nullopt;
        if (j < text.size() && text[j] == '\r')
            ++j;
        if (j < text.size() && text[j] == '\n')
            ++j;
        i = j;
    }
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

// The bytes of text made only of whole dump lines (blank lines aside).
std::optional<std::string> ParseDumpLines(std::string_view text)
{
    return ParseLines(text, [](std::string_view line, std::string& bytes) {
        return line.empty() || ParseDumpLine(line, bytes);
    });
}

} // namespace

TDumpEdit::TDumpEdit(std::string bytes, std::int64_t startOffset, unsigned char following)
    : bytes_(std::move(bytes)),
      revision_(NextRevision()),
      startOffset_(startOffset),
      first_(static_cast<std::size_t>(((startOffset % 16) + 16) % 16)),
      following_(following)
{
}

// ---- the rendering ---------------------------------------------------------

std::size_t TDumpEdit::LineCount() const noexcept
{
    if (bytes_.empty())
        return 1;
    return (first_ + bytes_.size() + 15) / 16;
}

std::size_t TDumpEdit::TextLength() const noexcept
{
    return bytes_.empty() ? kEmptyTextLength : LineCount() * kLine - 2;
}

std::string TDumpEdit::Text() const
{
    return RenderLines(0, LineCount());
}

std::string TDumpEdit::RenderLines(std::size_t first, std::size_t end) const
{
    const std::size_t lines = LineCount();
    end = std::min(end, lines);
    std::string out;
    if (first >= end)
        return out;
    if (bytes_.empty()) {
        char address[24];
        std::snprintf(address, sizeof address, "%8.8X       ", static_cast<unsigned>(startOffset_ & 0xFFFFFFFF));
        return address;
    }
    const std::size_t from = first == 0 ? 0 : first * 16 - first_;
    const std::size_t to = std::min(bytes_.size(), end * 16 - first_);
    out.reserve((end - first) * kLine);
    StringNotationSink sink(out);
    RenderDumpPart(sink, bytes_, from, to, startOffset_, following_);
    if (end == lines)
        out.resize(out.size() - 2); // the editor holds no line break after the last line
    return out;
}

// ---- places -----------------------------------------------------------------

std::size_t TDumpEdit::OffsetOf(std::size_t line, std::size_t column) noexcept
{
    return line * kLine + column;
}

std::size_t TDumpEdit::LineOf(std::size_t offset) noexcept
{
    return offset / kLine;
}

std::size_t TDumpEdit::ColumnOf(std::size_t offset) noexcept
{
    return offset % kLine;
}

std::size_t TDumpEdit::LineOfByte(std::size_t index) const noexcept
{
    return (index + first_) / 16;
}

std::size_t TDumpEdit::SlotOfByte(std::size_t index) const noexcept
{
    return (index + first_) % 16 + 1;
}

std::size_t TDumpEdit::ByteOfSlot(std::size_t line, std::size_t slot) const noexcept
{
    const std::size_t place = line * 16 + slot - 1;
    if (place < first_)
        return 0;
    return std::min(place - first_, bytes_.size());
}

int TDumpEdit::KindAt(std::size_t index) const noexcept
{
    return MbcsByteKind(bytes_, static_cast<std::int64_t>(index));
}

std::size_t TDumpEdit::HighDigitOffset(std::size_t index) const noexcept
{
    return OffsetOf(LineOfByte(index), 3 * SlotOfByte(index) + 7);
}

std::size_t TDumpEdit::CharacterOffset(std::size_t index) const noexcept
{
    return OffsetOf(LineOfByte(index), 58 + SlotOfByte(index));
}

std::size_t TDumpEdit::CaretWith(std::size_t index, std::size_t size, bool characters) const noexcept
{
    if (size == 0)
        return kPairsStart;
    if (index < size)
        return characters ? CharacterOffset(index) : HighDigitOffset(index);
    // The end: after the last pair, or after the last character.
    return characters ? CharacterOffset(size - 1) + 1 : HighDigitOffset(size - 1) + 2;
}

std::size_t TDumpEdit::CaretBefore(std::size_t index) const noexcept
{
    return CaretWith(index, bytes_.size(), false);
}

std::size_t TDumpEdit::CharacterCaretBefore(std::size_t index) const noexcept
{
    return CaretWith(index, bytes_.size(), true);
}

TDumpPlace TDumpEdit::Locate(std::size_t offset) const noexcept
{
    offset = std::min(offset, TextLength());
    TDumpPlace place;
    place.Line = LineOf(offset);
    const std::size_t column = ColumnOf(offset);
    const std::size_t n = bytes_.size();
    if (column < kPairsStart) {
        place.Column = TDumpColumn::Address;
        place.Byte = ByteOfSlot(place.Line, 1);
        return place;
    }
    if (column > kPairsEnd) {
        place.Column = TDumpColumn::Character;
        place.Byte = ByteOfSlot(place.Line, std::clamp<std::size_t>(column - 58, 1, 17));
        return place;
    }
    const std::size_t slot = (column - kPairsStart) / 3 + 1;
    const std::size_t digit = (column - kPairsStart) % 3;
    const std::size_t placeOfSlot = place.Line * 16 + slot - 1;
    // An empty slot before the first byte is the place before it; one after
    // the last byte is the end.
    if (placeOfSlot < first_) {
        place.Column = TDumpColumn::High;
        place.Byte = 0;
        return place;
    }
    if (placeOfSlot - first_ >= n) {
        place.Column = TDumpColumn::High;
        place.Byte = n;
        return place;
    }
    place.Byte = placeOfSlot - first_;
    place.Column = digit == 0 ? TDumpColumn::High : digit == 1 ? TDumpColumn::Low : TDumpColumn::After;
    return place;
}

TDumpEdit::TRange TDumpEdit::Covered(std::size_t start, std::size_t end) const noexcept
{
    const std::size_t length = TextLength();
    end = std::min(end, length);
    if (start >= end || bytes_.empty())
        return {};
    const std::size_t last = end - 1; // the last character selected
    const std::size_t startLine = LineOf(start);
    const std::size_t startColumn = ColumnOf(start);
    const std::size_t lastLine = LineOf(last);
    const std::size_t lastColumn = ColumnOf(last);
    const auto gap = [](std::size_t column) { return column == kPairsEnd || column == kCharactersGap; };
    if (startLine == lastLine && gap(startColumn) && gap(lastColumn))
        return {};
    // Places as 16 * line + slot - 1 - first_ (signed): the first byte
    // touched at the start, the last at the end.
    const auto place = [&](std::size_t line, std::size_t slot) {
        return static_cast<std::int64_t>(line * 16 + slot) - 1 - static_cast<std::int64_t>(first_);
    };
    std::int64_t from = 0;
    const bool characterStart = startColumn > kPairsEnd;
    if (startColumn < kPairsStart)
        from = place(startLine, 1);
    else if (!characterStart)
        from = place(startLine, (startColumn - kPairsStart) / 3 + 1 + ((startColumn - kPairsStart) % 3 == 2 ? 1 : 0));
    else
        from = place(startLine, std::clamp<std::size_t>(startColumn - 58, 1, 17));
    std::int64_t to = 0;
    const bool characterEnd = lastColumn > kCharactersGap;
    if (lastColumn < kPairsStart)
        to = place(lastLine, 1) - 1;
    else if (lastColumn < kPairsEnd)
        to = place(lastLine, (lastColumn - kPairsStart) / 3 + 1);
    else if (!characterEnd)
        to = place(lastLine, 16);
    else
        to = place(lastLine, std::min<std::size_t>(lastColumn - 58, 16));
    const auto n = static_cast<std::int64_t>(bytes_.size());
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, n - 1);
    if (from > to)
        return {};
    TRange range{static_cast<std::size_t>(from), static_cast<std::size_t>(to) + 1};
    // In the character column a double-byte character is covered whole.
    if (characterStart && range.First > 0 && KindAt(range.First) == 2)
        --range.First;
    if (characterEnd && range.End < bytes_.size() && KindAt(range.End - 1) == 1)
        ++range.End;
    return range;
}

// ---- editing ------------------------------------------------------------------

TDumpChange TDumpEdit::Refused(TDumpRefusal why, std::size_t caret) noexcept
{
    TDumpChange change;
    change.Refusal = why;
    change.Caret = caret;
    return change;
}

TDumpChange TDumpEdit::Apply(std::size_t index, std::size_t count, std::string_view with,
                             std::size_t lineCountBefore)
{
    bytes_.replace(index, count, with);
    revision_ = NextRevision();
    TDumpChange change;
    change.Accepted = true;
    const std::size_t n = bytes_.size();
    if (with.size() == count) {
        if (count == 0)
            return change;
        // A changed byte changes the character of the byte before it (whether
        // it ends a double-byte character) and the pairing of the lead-set
        // bytes that follow it up to the first other byte, which ends the run.
        std::size_t j = index + count;
        while (j < n && IsLeadByte(static_cast<unsigned char>(bytes_[j])))
            ++j;
        j = std::min(j, n - 1);
        change.FirstLine = LineOfByte(index > 0 ? index - 1 : 0);
        change.EndLine = LineOfByte(j) + 1;
        return change;
    }
    // The bytes from `index` on moved: every line from the one that holds
    // the byte before them changes. The old last line gains its CR LF, or
    // the new last line loses it, so the line before a line that came or
    // went is among them.
    const std::size_t lines = LineCount();
    const std::size_t firstChanged = n == 0 ? 0 : LineOfByte(index > 0 ? index - 1 : 0);
    change.FirstLine = std::min({firstChanged, lines - 1, lineCountBefore - 1});
    change.EndLine = lines;
    change.ToEnd = true;
    return change;
}

TDumpChange TDumpEdit::Replace(std::size_t index, std::size_t count, std::string_view with,
                               std::size_t caretBefore, std::size_t caretAfter,
                               std::optional<std::size_t> pendingAfter)
{
    TStep step;
    step.Index = index;
    step.Before = bytes_.substr(index, count);
    step.After = std::string(with);
    step.CaretBefore = caretBefore;
    step.PendingBefore = pending_;
    step.PendingAfter = pendingAfter;
    TDumpChange change = Apply(index, count, with, LineCount());
    step.CaretAfter = caretAfter;
    change.Caret = caretAfter;
    pending_ = pendingAfter;
    undo_.push_back(std::move(step));
    redo_.clear();
    return change;
}

TDumpChange TDumpEdit::Type(std::size_t start, std::size_t end, std::string_view character)
{
    if (IsControlKey(character))
        return Refused(TDumpRefusal::ControlKey, start);
    if (character.empty() || character.size() > 2)
        return Refused(TDumpRefusal::NotHexDigit, start);
    const TDumpPlace place = Locate(start);
    // A selection that starts in the address column but covers pairs (whole
    // lines selected) is replaced like one that starts at its first pair.
    if (place.Column == TDumpColumn::Address && Covered(start, end).Empty())
        return Refused(TDumpRefusal::AddressColumn, start);
    if (place.Column == TDumpColumn::Character)
        return TypeCharacter(start, end, character);
    if (character.size() == 1 && HexDigitValue(character[0]) >= 0)
        return TypeDigit(start, end, HexDigitValue(character[0]));
    if (character == " " || character == "-")
        return TypeSeparator(start, end, character[0]);
    return Refused(TDumpRefusal::NotHexDigit, start);
}

TDumpChange TDumpEdit::TypeDigit(std::size_t start, std::size_t end, int digit)
{
    const std::string high(1, static_cast<char>(digit << 4));
    const TRange covered = Covered(start, end);
    if (!covered.Empty())
        return Replace(covered.First, covered.End - covered.First, high, start,
                       HighDigitOffset(covered.First) + 1, covered.First);
    TDumpPlace place = Locate(start);
    const std::size_t n = bytes_.size();
    if (place.Column == TDumpColumn::After) {
        place.Column = TDumpColumn::High;
        ++place.Byte;
    }
    if (place.Column == TDumpColumn::Low) {
        const auto old = static_cast<unsigned char>(bytes_[place.Byte]);
        const std::string byte(1, static_cast<char>((old & 0xF0) | digit));
        // The caret goes to the next pair; with none, after this one.
        return Replace(place.Byte, 1, byte, start, CaretWith(place.Byte + 1, n, false), std::nullopt);
    }
    if (!insert_ && place.Byte < n) {
        const auto old = static_cast<unsigned char>(bytes_[place.Byte]);
        const std::string byte(1, static_cast<char>((digit << 4) | (old & 0x0F)));
        return Replace(place.Byte, 1, byte, start, HighDigitOffset(place.Byte) + 1, std::nullopt);
    }
    // A new byte: its first digit typed, the second awaited.
    return Replace(place.Byte, 0, high, start, HighDigitOffset(place.Byte) + 1, place.Byte);
}

TDumpChange TDumpEdit::TypeSeparator(std::size_t start, std::size_t end, char separator)
{
    if (!Covered(start, end).Empty())
        return Refused(TDumpRefusal::Separator, start);
    const TDumpPlace place = Locate(start);
    const std::size_t n = bytes_.size();
    // A separator stands after a pair: right after it, or (at the end of
    // the block) anywhere after the last one.
    const bool after = place.Column == TDumpColumn::After;
    const bool atEnd = place.Column == TDumpColumn::High && place.Byte == n && n > 0;
    if (!after && !atEnd)
        return Refused(TDumpRefusal::Separator, start);
    const std::size_t before = after ? place.Byte : n - 1;
    if (separator == '-' && SlotOfByte(before) != 8)
        return Refused(TDumpRefusal::Separator, start);
    // Nothing changes: the separator is already there, and the next digit
    // typed after it starts a new pair.
    TDumpChange change;
    change.Accepted = true;
    change.Caret = after ? CaretBefore(before + 1) : start;
    pending_.reset();
    return change;
}

TDumpChange TDumpEdit::TypeCharacter(std::size_t start, std::size_t end, std::string_view character)
{
    const TRange covered = Covered(start, end);
    std::size_t index = Locate(start).Byte;
    std::size_t count = 0;
    if (!covered.Empty()) {
        index = covered.First;
        count = covered.End - covered.First;
    } else if (!insert_) {
        count = std::min(character.size(), bytes_.size() - index);
    }
    const std::size_t size = bytes_.size() - count + character.size();
    return Replace(index, count, character, start, CaretWith(index + character.size(), size, true), std::nullopt);
}

TDumpChange TDumpEdit::DeleteRange(std::size_t start, TRange range, bool characters)
{
    const std::size_t size = bytes_.size() - (range.End - range.First);
    return Replace(range.First, range.End - range.First, {}, start, CaretWith(range.First, size, characters),
                   std::nullopt);
}

TDumpChange TDumpEdit::Backspace(std::size_t start, std::size_t end)
{
    const TDumpPlace place = Locate(start);
    const bool characters = place.Column == TDumpColumn::Character;
    const TRange covered = Covered(start, end);
    if (!covered.Empty())
        return DeleteRange(start, covered, characters);
    // The byte before the caret: inside a pair or right after it that pair,
    // before a pair the one before it (on the line above too).
    std::size_t to = place.Byte;
    if (place.Column == TDumpColumn::Low || place.Column == TDumpColumn::After)
        ++to;
    if (to == 0)
        return Refused(TDumpRefusal::NothingThere, start);
    std::size_t from = to - 1;
    if (characters && from > 0 && KindAt(from) == 2)
        --from;
    return DeleteRange(start, {from, to}, characters);
}

TDumpChange TDumpEdit::Delete(std::size_t start, std::size_t end)
{
    const TDumpPlace place = Locate(start);
    const bool characters = place.Column == TDumpColumn::Character;
    const TRange covered = Covered(start, end);
    if (!covered.Empty())
        return DeleteRange(start, covered, characters);
    // The byte under the caret, or after it.
    std::size_t from = place.Byte;
    if (place.Column == TDumpColumn::After)
        ++from;
    if (from >= bytes_.size())
        return Refused(TDumpRefusal::NothingThere, start);
    std::size_t to = from + 1;
    if (characters && KindAt(from) == 1)
        ++to;
    // Deleting the pair after the caret leaves the caret where it is.
    if (place.Column == TDumpColumn::After) {
        TDumpChange change = DeleteRange(start, {from, to}, characters);
        change.Caret = undo_.back().CaretAfter = start;
        return change;
    }
    return DeleteRange(start, {from, to}, characters);
}

TDumpChange TDumpEdit::Cut(std::size_t start, std::size_t end)
{
    const TRange covered = Covered(start, end);
    if (covered.Empty())
        return Refused(TDumpRefusal::NothingThere, start);
    return DeleteRange(start, covered, Locate(start).Column == TDumpColumn::Character);
}

TDumpChange TDumpEdit::Paste(std::size_t start, std::size_t end, std::string_view text)
{
    const TDumpPlace place = Locate(start);
    const TRange covered = Covered(start, end);
    if (place.Column == TDumpColumn::Address && covered.Empty())
        return Refused(TDumpRefusal::AddressColumn, start);
    const bool characters = place.Column == TDumpColumn::Character;
    std::string bytes;
    if (characters) {
        std::optional<std::string> lines = ParseDumpLines(text);
        bytes = lines ? std::move(*lines) : std::string(text);
    } else if (std::optional<std::string> pairs = ParsePastedPairs(text)) {
        bytes = std::move(*pairs);
    }
    if (bytes.empty())
        return Refused(TDumpRefusal::NotHexPaste, start);
    std::size_t index = place.Byte;
    std::size_t count = 0;
    if (!covered.Empty()) {
        index = covered.First;
        count = covered.End - covered.First;
    } else {
        // Right after a pair the bytes go after it; inside a pair, after it
        // when inserting and over it when overtyping.
        if (place.Column == TDumpColumn::After || (place.Column == TDumpColumn::Low && insert_))
            ++index;
        if (!insert_)
            count = std::min(bytes.size(), bytes_.size() - index);
    }
    const std::size_t size = bytes_.size() - count + bytes.size();
    return Replace(index, count, bytes, start, CaretWith(index + bytes.size(), size, characters), std::nullopt);
}

std::string TDumpEdit::CopyText(std::size_t start, std::size_t end) const
{
    const TRange covered = Covered(start, end);
    if (covered.Empty())
        return {};
    if (Locate(start).Column == TDumpColumn::Character)
        return bytes_.substr(covered.First, covered.End - covered.First);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(3 * (covered.End - covered.First));
    for (std::size_t i = covered.First; i < covered.End; ++i) {
        if (i > covered.First)
            out.push_back(' ');
        const auto b = static_cast<unsigned char>(bytes_[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

TDumpChange TDumpEdit::Undo()
{
    if (undo_.empty())
        return Refused(TDumpRefusal::NothingThere, 0);
    TStep step = std::move(undo_.back());
    undo_.pop_back();
    TDumpChange change = Apply(step.Index, step.After.size(), step.Before, LineCount());
    change.Caret = step.CaretBefore;
    pending_ = step.PendingBefore;
    redo_.push_back(std::move(step));
    return change;
}

TDumpChange TDumpEdit::Redo()
{
    if (redo_.empty())
        return Refused(TDumpRefusal::NothingThere, 0);
    TStep step = std::move(redo_.back());
    redo_.pop_back();
    TDumpChange change = Apply(step.Index, step.Before.size(), step.After, LineCount());
    change.Caret = step.CaretAfter;
    pending_ = step.PendingAfter;
    undo_.push_back(std::move(step));
    return change;
}

std::optional<std::string> TDumpEdit::ParsePastedPairs(std::string_view text)
{
    return ParseLines(text, [](std::string_view line, std::string& bytes) {
        return ParseDumpLine(line, bytes) || ParsePlainLine(line, bytes);
    });
}

} // namespace peruka
