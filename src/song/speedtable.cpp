/*
 * Packs one-byte parameters into shared (left, right) pairs of the speed table, so that equal
 * pairs use one entry. The pair (0, 0) marks a free entry.
 */
#include "song/speedtable.h"

#include "song/sourcesong.h"

namespace kv2px2 {

int makespeedtable(SourceSong& song, std::uint32_t value, SpeedMode mode) {
    if (value == 0) return -1;

    std::uint32_t left = 0;
    std::uint32_t right = 0;
    switch (mode) {
    case SpeedMode::oldvibrato:
        left = (value >> 4) & 0x0f;
        right = (value << 4) & 0xf0;
        break;
    case SpeedMode::vibrato:
        left = (value >> 4) & 0x07;
        // Bit 7 of the value moves to bit 3 of the right byte: 0xB5 gives (0x03, 0x58).
        right = ((value << 4) & 0xf0) | ((value >> 4) & 0x08);
        break;
    case SpeedMode::nibbles:
        left = (value >> 4) & 0x0f;
        right = value & 0x0f;
        break;
    case SpeedMode::slide:
        left = (value * 4) >> 8;
        // The cast below keeps the low byte: 0x50 times 4 is 0x140, stored as (0x01, 0x40).
        right = value * 4;
        break;
    }
    const auto l = static_cast<std::uint8_t>(left);
    const auto r = static_cast<std::uint8_t>(right);

    auto& lt = song.ltable[stbl];
    auto& rt = song.rtable[stbl];
    // Looking for an equal pair first lets a full table still serve it.
    for (std::size_t i = 0; i < lt.size(); ++i) {
        if (lt[i] == l && rt[i] == r) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < lt.size(); ++i) {
        if (lt[i] == 0 && rt[i] == 0) {
            lt[i] = l;
            rt[i] = r;
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::uint8_t speedtablepos(SourceSong& song, std::uint32_t value, SpeedMode mode) {
    // Index 254 becomes 255, which still fits a byte, and -1 becomes 0.
    return static_cast<std::uint8_t>(makespeedtable(song, value, mode) + 1);
}

} // namespace kv2px2
