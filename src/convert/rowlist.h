#pragma once

#include <array>
#include <cstdint>

#include "song/sourcesong.h"

// One row list entry per source row, and the end entry. A pattern whose rows hold no end
// marker converts all its rows and adds the end entry after them.
inline constexpr int rowlistsize = patternrows + 1;

// Event bytes.
inline constexpr std::uint8_t eventend = 0;
inline constexpr std::uint8_t eventkeyon = 4;  // no new note, key on
inline constexpr std::uint8_t eventkeyoff = 8; // no new note, key off

// Added to a command byte for the commands that do not restart the note.
inline constexpr std::uint8_t cmdnoteless = 128;

// The pattern being converted, as events with commands and durations in frames.
struct RowList {
    std::array<std::uint8_t, rowlistsize> rowevent{};
    std::array<std::uint8_t, rowlistsize> rowcmd{};
    std::array<std::uint8_t, rowlistsize> rowdur{};
};
