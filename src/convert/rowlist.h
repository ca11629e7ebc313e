#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/pxpattern.h"
#include "song/sourcesong.h"

namespace kv2px2 {

// One row list entry per source row, and the end entry. A pattern whose rows hold no end
// marker converts all its rows and adds the end entry after them.
inline constexpr int rowlistsize = patternrows + 1;


// The pattern being converted, as events with commands and durations in frames.
struct RowList {
    std::array<std::uint8_t, rowlistsize> rowevent{};
    std::array<std::uint8_t, rowlistsize> rowcmd{};
    std::array<std::uint8_t, rowlistsize> rowdur{};
    // 1 for an entry that opens the key where a slide played with the key off goes on: joined
    // into the slide, the key would stay closed.
    std::array<std::uint8_t, rowlistsize> rowopens{};

    bool operator==(const RowList&) const = default;
};

// Index of the end entry. The last slot closes the list whatever it holds, so that nothing
// that walks the list can run past it.
inline std::size_t rowlistend(const RowList& rows) {
    for (std::size_t i = 0; i + 1 < rows.rowevent.size(); ++i) {
        if (rows.rowevent[i] == eventend) return i;
    }
    return rows.rowevent.size() - 1;
}

} // namespace kv2px2
