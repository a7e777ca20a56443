// SPDX-License-Identifier: GPL-3.0-or-later
// TOtherBlockLines: the display-line counts of the store's blocks other
// than the one the editor shows. The editor control counts its own block
// (RichEdit::linesPending); this says whether the others are still to be
// counted since blocks were last shown, hands out the ticket of a count put
// off until the event loop is back (a later showing makes it stale), and
// keeps the counts measured before by what each depends on, so that a block
// measured under the same conditions is not measured again.
#pragma once

#include "model/Notation.h"
#include "platform/Font.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace peruka {

// What a block's display-line count depends on: its bytes (and the byte
// after it, which decides its last character), where it starts (a dump's
// first line), the mode, and the editor's width, font, wrap and tabs.
struct TBlockLineKey {
    std::optional<TMode> mode;
    std::size_t size = 0;
    std::size_t hash = 0;
    std::int32_t offset = 0;
    unsigned char following = 0;
    int width = 0;
    bool wrap = false;
    int tab = 0;
    platform::FontSpec font;
    friend bool operator==(const TBlockLineKey&, const TBlockLineKey&) = default;
};

class TOtherBlockLines {
public:
    // Another block is shown: the others are to be counted again.
    void Expect() noexcept { pending_ = true; }
    // Other blocks came into the store: they are to be counted, and a count
    // put off before is stale.
    void Renew() noexcept
    {
        pending_ = true;
        ++generation_;
    }
    [[nodiscard]] bool Pending() const noexcept { return pending_; }
    // Counting the blocks before `upTo` of `blocks` begins: false when none
    // is to be counted; counting them all ends the wait.
    bool Begin(int upTo, int blocks) noexcept
    {
        if (!pending_)
            return false;
        if (upTo >= blocks)
            pending_ = false;
        return true;
    }

    // A count put off until later takes a ticket; only the latest is Current.
    [[nodiscard]] int Defer() noexcept { return ++generation_; }
    [[nodiscard]] bool Current(int ticket) const noexcept { return ticket == generation_; }

    // The count of block `index` measured under `key` before, or null; the
    // store holds `blocks` blocks (another number forgets every count).
    [[nodiscard]] const int* Known(int index, const TBlockLineKey& key, int blocks)
    {
        Fit(blocks);
        const auto& entry = entries_[static_cast<std::size_t>(index)];
        return entry.first == key ? &entry.second : nullptr;
    }
    void Keep(int index, TBlockLineKey key, int lines)
    {
        entries_[static_cast<std::size_t>(index)] = {std::move(key), lines};
    }

private:
    void Fit(int blocks)
    {
        if (entries_.size() != static_cast<std::size_t>(blocks))
            entries_.assign(static_cast<std::size_t>(blocks), {});
    }

    bool pending_ = false;
    int generation_ = 0;
    std::vector<std::pair<TBlockLineKey, int>> entries_;
};

} // namespace peruka
