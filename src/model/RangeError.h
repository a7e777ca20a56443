// SPDX-License-Identifier: GPL-3.0-or-later
// The document model's index and size errors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace peruka {

// Raised before anything changes; what() is the user-facing message.
class ERangeError : public std::out_of_range {
public:
    explicit ERangeError(const std::string& message) : std::out_of_range(message) {}

    // "%d is not within the valid range of %d..%d"
    [[nodiscard]] static ERangeError OutOfRange(std::int64_t value, std::int64_t lowest,
                                                std::int64_t highest)
    {
        return ERangeError(std::to_string(value) + " is not within the valid range of "
                           + std::to_string(lowest) + ".." + std::to_string(highest));
    }
    // "Illegal data size %d"
    [[nodiscard]] static ERangeError IllegalSize(std::int64_t size)
    {
        return ERangeError("Illegal data size " + std::to_string(size));
    }

    // Throws OutOfRange unless lowest <= value <= highest.
    static void Check(std::int64_t value, std::int64_t lowest, std::int64_t highest)
    {
        if (value < lowest || value > highest)
            throw OutOfRange(value, lowest, highest);
    }
};

} // namespace peruka
