// SPDX-License-Identifier: GPL-3.0-or-later
// A whole document's notation made a piece at a time from its bytes, so
// that printing or previewing it holds neither its text nor a copy of its
// bytes, whatever the file's size.
#pragma once

#include "model/Notation.h"
#include "print/PrintTxt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

class TDocument;

// Where a stream stands between two pieces: everything before Byte is
// rendered into the first Text bytes of the text (Text counts what was
// made, the dump's held-back last line break too), and a stream made
// from this place and fed the bytes from Byte on goes on alike.
struct TNotationPlace {
    std::int64_t Byte = 0;
    std::int64_t Text = 0;
    bool Odd = false;          // an odd run of lead bytes stands before Byte
    bool OddBeforeLast = false; // the same before the byte at Byte - 1
    unsigned char Last = 0;    // the byte at Byte - 1
    bool WroteText = false;    // crystal mode: text was written
    bool TrailingBinary = false; // crystal mode: binary bytes after the last text
};

// Renders bytes handed in order exactly as the notation of all of them at
// once (as one block, the byte after it 0, dump addresses from 0, no line
// break after the dump's last line). What carries over a cut between two
// pieces is small: whether an odd run of lead bytes stands before it, the
// byte before it, and in crystal mode whether text was written and binary
// bytes stand after it. A dump address past 4 GiB takes more than eight
// digits instead of starting again from 0.
class TNotationStream {
public:
    using TPlace = TNotationPlace;

    // `notation`: in text mode, whether the whole needs the binary notation
    // (NeedsNotation of all the bytes).
    TNotationStream(TMode mode, bool dataOption, bool notation, std::function<void(std::string_view)> out,
                    const TPlace& from = TPlace());

    // Renders what it can: all but the last byte (in dump mode whole lines
    // only), which waits for the byte after it.
    void Feed(std::string_view bytes);
    // The bytes are all there: renders the rest.
    void Finish();
    [[nodiscard]] const TPlace& Place() const noexcept { return place_; }

    // NeedsNotation of all the bytes `read` hands on, a piece at a time:
    // `read` is called with a function to take each piece, which returns
    // false once the answer is known.
    static bool NeedsNotation(bool dataOption, const std::function<void(const std::function<bool(std::string_view)>&)>& read);

private:
    void Render(bool last);
    void Emit(std::string_view piece);
    void EmitDump(std::string_view piece);

    TMode mode_;
    bool dataOption_;
    bool notation_;
    std::function<void(std::string_view)> out_;
    TPlace place_;
    std::string buffer_;   // the context (the byte before, and a lead byte standing for an odd run before that) and the bytes not rendered
    std::size_t context_ = 0;
    // Dump: where the current line is, and the held-back line break.
    std::int64_t lineAddress_ = 0;
    std::size_t column_ = 0;
    std::string held_;
};

// The whole document's text in the current mode as a print source: any
// part of it made again from the document's bytes, from the nearest place
// a pass over them passed before (one place a piece, a few words each). The
// document must not change while a job uses it (the print progress and the
// preview are modal to the whole program). A rest whose file changed
// raises EFOpenError.
class TWholeText final : public print::TTextSource {
public:
    static constexpr std::size_t kPieceBytes = std::size_t(512) << 10;

    TWholeText(const TDocument& document, TMode mode, std::size_t pieceBytes = kPieceBytes);

    void Read(std::int64_t from, std::size_t length, std::string& out) override;
    [[nodiscard]] std::int64_t SizeHint() const override;

    // The whole text, in pieces, from its start.
    void Write(const std::function<void(std::string_view)>& take);
    // The places known so far.
    [[nodiscard]] std::size_t Places() const noexcept { return places_.size(); }

    // Told how far the look over the bytes that text mode makes before its
    // first part has come (bytes done, of all); false cancels it with
    // print::EPrintCancelled.
    std::function<bool(std::int64_t done, std::int64_t total)> Progress;

private:
    void NotePlace(const TNotationStream::TPlace& place);
    void FindNotation();

    const TDocument& document_;
    TMode mode_;
    bool dataOption_;
    bool notation_ = false;
    bool notationKnown_ = false;
    std::size_t pieceBytes_;
    std::vector<TNotationStream::TPlace> places_; // in order, the first the start
    // Text made after what the last read asked for, kept for the next.
    std::string spare_;
    std::int64_t spareFrom_ = 0;
};

} // namespace peruka
