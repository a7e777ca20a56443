// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/WholeText.h"

#include "editor/Document.h"
#include "model/Mbcs.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace peruka {

namespace {

// Makes a document's notation piece by piece, so that a stretch of its text can be had without
// holding the rest. Bytes gather in a stream's buffer; each render hands text to a callback and
// leaves a small place record from which another stream can go on. The text source looks over the
// bytes once in text mode, then answers a read from text left over by the last one, or by
// streaming on from the nearest noted place. The last byte waits until the next one is known, so
// the end comes out only when the stream is finished.
constexpr std::int64_t kFourGiB = std::int64_t(1) << 32;
constexpr unsigned char kAnyLead = 0x81;

// Passes on what a part writes, after a space the first time it writes
// anything, when one is due: the crystal space for binary bytes between two
// parts' text.
class TSpacedSink final : public NotationSink {
public:
    // Only a reference is kept, so the function must outlive the sink. Render passes a named
    // std::function for that reason: a bare lambda would become a temporary that is gone after
    // this call.
    TSpacedSink(const std::function<void(std::string_view)>& out, bool space) : out_(out), space_(space) {}
    void Write(std::string_view piece) override
    {
        if (piece.empty())
            return;
        if (space_) {
            out_(" ");
            space_ = false;
        }
        out_(piece);
    }

private:
    const std::function<void(std::string_view)>& out_;
    bool space_;
};

class TFunctionSink final : public NotationSink {
public:
    explicit TFunctionSink(std::function<void(std::string_view)> out) : out_(std::move(out)) {}
    void Write(std::string_view piece) override
    {
        if (!piece.empty())
            out_(piece);
    }

private:
    std::function<void(std::string_view)> out_;
};

// Thrown to stop a read of the document once enough is made.
struct TEnough {};

} // namespace

TNotationStream::TNotationStream(TMode mode, bool dataOption, bool notation, std::function<void(std::string_view)> out,
                                 const TPlace& from)
    : mode_(mode), dataOption_(dataOption), notation_(notation), out_(std::move(out)), place_(from)
{
    // Rebuilds the context Render leaves in the buffer: the byte before the place, behind a lead
    // byte when an odd run stands before it. Only the parity of that run counts, so one byte
    // stands for a run of three or five as well.
    if (place_.Byte > 0) {
        if (place_.OddBeforeLast)
            buffer_.push_back(char(kAnyLead));
        buffer_.push_back(char(place_.Last));
    }
    context_ = buffer_.size();
    lineAddress_ = place_.Byte;
}

void TNotationStream::Feed(std::string_view bytes)
{
    buffer_.append(bytes);
    Render(false);
}

void TNotationStream::Finish()
{
    Render(true);
    // An empty document still dumps as one line with its address alone. Any rendered byte would
    // have moved Byte past 0.
    if (mode_ == TMode::Dump && place_.Byte == 0 && place_.Text == 0) {
        Emit("00000000       ");
        return;
    }
    // The dump's last line ends without its line break.
    held_.clear();
}

void TNotationStream::Emit(std::string_view piece)
{
    place_.Text += std::int64_t(piece.size());
    out_(piece);
}

// Lines as the notation makes them, with eight address digits, and past
// 4 GiB the digits above them put in front; the last line break held back
// until more follows.
void TNotationStream::EmitDump(std::string_view piece)
{
    if (piece.empty())
        return;
    if (!held_.empty()) {
        // Goes straight to out_, since Text already counted these bytes when they were held back.
        out_(held_);
        held_.clear();
    }
    while (!piece.empty()) {
        // At address 0x123456780 the upper part prints as "1" before the line's own 23456780. The
        // extra digits count in Text but not in column_, which measures the fixed-length line
        // alone.
        if (column_ == 0 && lineAddress_ >= kFourGiB) {
            char digits[17];
            const int n = std::snprintf(digits, sizeof digits, "%llX",
                                        static_cast<unsigned long long>(lineAddress_ >> 32));
            place_.Text += n;
            out_(std::string_view(digits, std::size_t(n)));
        }
        // Cuts at line ends, because a sink may get half a line or several at once; column_
        // carries the position over to the next call.
        const std::size_t take = std::min(piece.size(), kDumpLineLength - column_);
        std::string_view part = piece.substr(0, take);
        piece.remove_prefix(take);
        column_ += take;
        if (column_ == kDumpLineLength) {
            column_ = 0;
            lineAddress_ += 16;
        }
        place_.Text += std::int64_t(part.size());
        if (piece.empty() && column_ == 0 && part.size() >= 2) {
            out_(part.substr(0, part.size() - 2));
            held_.assign(part.substr(part.size() - 2));
        } else {
            out_(part);
        }
    }
}

void TNotationStream::Render(bool last)
{
    const std::size_t from = context_;
    const std::size_t body = buffer_.size() - from;
    // Without the end in sight, one byte stays back since its class can depend on the byte after
    // it. In dump mode 40 waiting bytes give 39, cut to 32, so two lines are made and 8 bytes
    // stay; exactly 16 bytes make no line yet.
    std::size_t count = last ? body : (body == 0 ? 0 : body - 1);
    if (mode_ == TMode::Dump && !last)
        count = count / 16 * 16;
    if (count == 0)
        return;
    const std::size_t to = from + count;
    const std::string_view block(buffer_);
    const int odd = place_.Odd ? 1 : 0;
    switch (mode_) {
    case TMode::Text: {
        TFunctionSink sink([this](std::string_view piece) { Emit(piece); });
        RenderTextPart(sink, block, from, to, dataOption_, notation_, 0, odd);
        break;
    }
    case TMode::Binary: {
        TFunctionSink sink([this](std::string_view piece) { Emit(piece); });
        RenderBinaryPart(sink, block, from, to, 0, odd);
        break;
    }
    case TMode::Dump: {
        TFunctionSink sink([this](std::string_view piece) { EmitDump(piece); });
        // The base is chosen so that index `from` gets address place_.Byte: with 512 bytes done
        // and two context bytes it is 510.
        RenderDumpPart(sink, block, from, to, place_.Byte - std::int64_t(from), 0, odd);
        break;
    }
    case TMode::Crystal: {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        // Binary bytes between two texts may end the last part or begin this one, so both are
        // asked before a space is made due. Without earlier text none is due.
        const bool binaryFirst =
            mbcs::Classify(p, std::int64_t(block.size()), std::int64_t(from), place_.Odd, 0).binary;
        const std::function<void(std::string_view)> write = [this](std::string_view piece) { Emit(piece); };
        TSpacedSink sink(write, place_.WroteText && (place_.TrailingBinary || binaryFirst));
        const CrystalJoin join = RenderCrystalOpenPart(sink, block, from, to, 0, odd);
        if (join.text)
            place_.WroteText = true;
        // A part without text is all binary bytes, so they now trail whatever text came before.
        place_.TrailingBinary = join.text ? join.binaryLast : true;
        break;
    }
    }
    // What the next part needs of this one.
    const bool oddBeforeLast = OddRunAt(block, from, place_.Odd, to - 1);
    const auto lastByte = static_cast<unsigned char>(buffer_[to - 1]);
    place_.Odd = mbcs::NextOddRun(lastByte, oddBeforeLast);
    place_.OddBeforeLast = oddBeforeLast;
    place_.Last = lastByte;
    place_.Byte += std::int64_t(count);
    // The new buffer is the context followed by the bytes not rendered, with context_ marking the
    // border. It is built apart because it copies from the old buffer.
    std::string next;
    if (oddBeforeLast)
        next.push_back(char(kAnyLead));
    next.push_back(char(lastByte));
    context_ = next.size();
    next.append(buffer_, to);
    buffer_ = std::move(next);
}

bool TNotationStream::NeedsNotation(bool dataOption,
                                    const std::function<void(const std::function<bool(std::string_view)>&)>& read)
{
    // The bytes not looked at yet, after a lead byte when an odd run stands
    // before them; the last one waits for the byte after it.
    std::string buffer;
    std::size_t context = 0;
    bool odd = false;
    bool needs = false;
    const auto look = [&](bool last) {
        const std::size_t body = buffer.size() - context;
        const std::size_t count = last ? body : (body == 0 ? 0 : body - 1);
        if (count == 0)
            return;
        const std::size_t to = context + count;
        // Assigned anew on each look, so a later look would wipe out a true answer. That is why
        // `read` has to stop once it is told false, and why the final look is skipped when the
        // answer is yes.
        needs = NeedsNotationPart(buffer, context, to, dataOption, 0);
        odd = OddRunAt(buffer, context, odd, to);
        std::string next = odd ? std::string(1, char(kAnyLead)) : std::string();
        context = next.size();
        next.append(buffer, to);
        buffer = std::move(next);
    };
    read([&](std::string_view piece) {
        buffer.append(piece);
        look(false);
        return !needs;
    });
    // The byte still waiting is judged here with 0 after it. With no bytes at all the answer stays
    // false.
    if (!needs)
        look(true);
    return needs;
}

// --- the whole document ------------------------------------------------------

TWholeText::TWholeText(const TDocument& document, TMode mode, std::size_t pieceBytes)
    : document_(document), mode_(mode), dataOption_(document.InfoList1.DataOption()),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1))
{
    // The start is a place from the outset, so the search in Read finds one for every offset from
    // 0 up.
    places_.push_back({});
}

void TWholeText::FindNotation()
{
    notationKnown_ = true;
    if (mode_ != TMode::Text)
        return;
    const std::int64_t total = document_.WholeSize();
    std::int64_t done = 0;
    // TEnough ends the pass early once the answer is known and is caught here; EPrintCancelled is
    // not, and reaches the caller of Read.
    notation_ = TNotationStream::NeedsNotation(dataOption_, [&](const std::function<bool(std::string_view)>& take) {
        try {
            document_.ReadWhole(pieceBytes_, [&](std::string_view piece) {
                done += std::int64_t(piece.size());
                if (Progress && !Progress(done, total))
                    throw print::EPrintCancelled();
                if (!take(piece))
                    throw TEnough{};
            });
        } catch (const TEnough&) {
        }
    });
}

void TWholeText::NotePlace(const TNotationStream::TPlace& place)
{
    // Keeps Byte strictly ascending: a read that starts at an early place passes known ground
    // again and adds nothing there.
    if (place.Byte > places_.back().Byte)
        places_.push_back(place);
}

void TWholeText::Read(std::int64_t from, std::size_t length, std::string& out)
{
    if (from < 0 || length == 0)
        return;
    if (!notationKnown_)
        FindNotation();
    // Taken before the spare text moves `from`. With spare text at 100 to 149, a read of 50 from
    // 120 takes 30 bytes from index 20, then goes on with `from` 150, `length` 20 and `end` still
    // 170.
    const std::int64_t end = from + std::int64_t(length);
    // What the last read made beyond what it was asked.
    if (from >= spareFrom_ && from < spareFrom_ + std::int64_t(spare_.size())) {
        const std::size_t at = std::size_t(from - spareFrom_);
        const std::size_t take = std::min(length, spare_.size() - at);
        out.append(spare_, at, take);
        from += std::int64_t(take);
        length -= take;
        if (length == 0)
            return;
    }
    // From the last place at or before `from`.
    const auto after = std::upper_bound(places_.begin(), places_.end(), from,
                                        [](std::int64_t text, const TNotationStream::TPlace& p) { return text < p.Text; });
    // A copy, because NotePlace may grow places_ during the read and move its elements. Where
    // several places share one Text, the last is taken, which skips the most bytes.
    const TNotationStream::TPlace start = *std::prev(after);
    std::string made;
    std::int64_t madeFrom = start.Text; // where `made` starts in the text
    std::int64_t wanted = from;         // the next byte `out` takes
    bool enough = false;
    TNotationStream stream(mode_, dataOption_, notation_, [&](std::string_view piece) {
        const std::int64_t pieceFrom = madeFrom + std::int64_t(made.size());
        // Bytes before `from` are only passed over.
        if (pieceFrom + std::int64_t(piece.size()) <= wanted && made.empty()) {
            madeFrom += std::int64_t(piece.size());
            return;
        }
        if (made.empty() && pieceFrom < wanted) {
            piece.remove_prefix(std::size_t(wanted - pieceFrom));
            madeFrom = wanted;
        }
        made.append(piece);
    }, start);
    const auto take = [&] {
        // At the end of the text `made` can be shorter than asked, even empty, and the caller gets
        // fewer bytes than `length`.
        const std::size_t want = std::size_t(std::min<std::int64_t>(end - from, std::int64_t(made.size())));
        out.append(made, 0, want);
        spare_ = made.substr(want);
        spareFrom_ = madeFrom + std::int64_t(want);
    };
    try {
        document_.ReadWhole(
            pieceBytes_,
            [&](std::string_view piece) {
                stream.Feed(piece);
                // Noted only after Feed, never after Finish: a finished dump may stop inside a
                // line, from which no stream could go on.
                NotePlace(stream.Place());
                if (madeFrom + std::int64_t(made.size()) >= end) {
                    enough = true;
                    throw TEnough{};
                }
            },
            start.Byte);
    } catch (const TEnough&) {
    }
    // Only when the document ran out. Finishing after an early stop would treat the waiting byte
    // as the last one.
    if (!enough)
        stream.Finish();
    take();
}

std::int64_t TWholeText::SizeHint() const
{
    const std::int64_t bytes = document_.WholeSize();
    switch (mode_) {
    // An estimate: 40 bytes give 2 * 79 + 79 = 237. In text mode the doubling applies only once
    // the look over the bytes has found that the notation is needed, so the hint can change after
    // the first Read.
    case TMode::Dump: return bytes / 16 * 79 + 79;
    case TMode::Text: return notation_ ? bytes * 2 : bytes;
    case TMode::Crystal:
    case TMode::Binary: break;
    }
    return bytes;
}

void TWholeText::Write(const std::function<void(std::string_view)>& take)
{
    std::string piece;
    const std::size_t window = pieceBytes_ * 4;
    for (std::int64_t at = 0;;) {
        piece.clear();
        Read(at, window, piece);
        if (!piece.empty())
            take(piece);
        // A short window means the text has ended. If its length is an exact multiple of the
        // window, one more Read comes back empty and nothing is passed on.
        if (piece.size() < window)
            return;
        at += std::int64_t(piece.size());
    }
}

} // namespace peruka
