#pragma once

#include <cstdint>

namespace kv2px2 {

struct SourceSong;

// How an old one-byte parameter becomes a speed table pair (left, right).
enum class SpeedMode : std::uint32_t {
    oldvibrato = 0, // version 1 vibrato: the two 4-bit halves, the low one moved up
    vibrato = 1,    // version 2 vibrato: 3 bits of speed, the depth and a flag bit
    nibbles = 2,    // a filter setting: the two 4-bit halves as they are
    slide = 3,      // a slide or toneportamento speed: the value times 4, as 16 bits
};

// Turns an old one-byte parameter into a speed table pair, finds an equal entry or fills the
// first free one, and returns its index; -1 for value 0 or a full table. A mode that is none
// of the four gives the pair (0, 0).
int makespeedtable(SourceSong& song, std::uint32_t value, SpeedMode mode);

// The same as a 1-based speed table position, as commands and instruments hold it; 0 for
// none.
std::uint8_t speedtablepos(SourceSong& song, std::uint32_t value, SpeedMode mode);

} // namespace kv2px2
