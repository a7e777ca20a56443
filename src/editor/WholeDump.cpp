// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/WholeDump.h"

#include "editor/Document.h"
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <algorithm>
#include <string>

namespace peruka {

namespace {

// Hands the dump on, the last line break held back until the end: a dump
// whose lines are all whole ends without it.
class TDumpSink final : public NotationSink {
public:
    explicit TDumpSink(const std::function<void(std::string_view)>& take) : take_(take) {}

    void Write(std::string_view piece) override
    {
        if (piece.empty())
            return;
        if (!held_.empty()) {
            take_(held_);
            held_.clear();
        }
        const std::size_t keep = std::min<std::size_t>(2, piece.size());
        take_(piece.substr(0, piece.size() - keep));
        held_.assign(piece.substr(piece.size() - keep));
        total_ += piece.size();
    }

    void Finish()
    {
        if (!(total_ > 77 && total_ % 78 == 0 && held_ == "\r\n"))
            take_(held_);
    }

private:
    const std::function<void(std::string_view)>& take_;
    std::string held_;
    std::size_t total_ = 0;
};

} // namespace

TWholeDumpPieces::TWholeDumpPieces(const TDocument& document, std::size_t pieceBytes)
    : document_(document), pieceBytes_(std::max<std::size_t>(pieceBytes, 1))
{
}

void TWholeDumpPieces::Write(const std::function<void(std::string_view)>& take)
{
    if (document_.WholeSize() == 0) {
        take("00000000       ");
        return;
    }
    TDumpSink sink(take);
    // The bytes not dumped yet, after what their dump needs of the bytes
    // before them: whether an odd run of lead bytes ends right before them
    // (then that run's last byte stands first, `context`). Whole lines are
    // dumped while one byte more is at hand, the byte a pair at a line's
    // end may take; what is left at the end.
    std::string bytes;
    std::size_t context = 0;
    std::int64_t offset = 0; // of bytes[context] in the document
    const auto dump = [&](bool last) {
        const std::size_t body = bytes.size() - context;
        const std::size_t lines = last ? body : (body - 1) / 16 * 16;
        if (lines == 0)
            return;
        const std::size_t end = context + lines;
        RenderDumpPart(sink, bytes, context, end, offset - std::int64_t(context), 0);
        const bool odd = mbcs::OddRunBefore(reinterpret_cast<const unsigned char*>(bytes.data()), std::int64_t(end));
        offset += std::int64_t(lines);
        bytes.erase(0, end - (odd ? 1 : 0));
        context = odd ? 1 : 0;
    };
    document_.ReadWhole(pieceBytes_, [&](std::string_view piece) {
        bytes.append(piece);
        if (bytes.size() - context > pieceBytes_)
            dump(false);
    });
    dump(true);
    sink.Finish();
}

std::int64_t TWholeDumpPieces::Size() const
{
    return document_.WholeSize() / 16 * 78 + 78;
}

} // namespace peruka
