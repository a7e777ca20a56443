// SPDX-License-Identifier: GPL-3.0-or-later
// The dump of a whole document for printing, made as it is printed: a
// whole-document print of a large file holds neither its dump nor a copy of
// its bytes.
#pragma once

#include "print/PrintTxt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace peruka {

class TDocument;

// The text the window's whole-document dump is (every byte as one block,
// addresses from 0, no line break after a whole last line), written in
// pieces. Every pass reads the document again, `pieceBytes` at a time, from
// its blocks and from the file that holds the never-loaded rest; the
// document must not change while a job uses it (the print progress is
// modal to the whole program). A rest whose file changed raises
// EFOpenError.
class TWholeDumpPieces final : public print::TTextPieces {
public:
    static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

    explicit TWholeDumpPieces(const TDocument& document, std::size_t pieceBytes = kPieceBytes);

    void Write(const std::function<void(std::string_view)>& take) override;
    [[nodiscard]] std::int64_t Size() const override;

private:
    const TDocument& document_;
    std::size_t pieceBytes_;
};

} // namespace peruka
