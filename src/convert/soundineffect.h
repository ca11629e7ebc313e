#pragma once

#include <array>
#include <cstdint>

namespace kv2px2 {

// The sound a channel gives its next note that names no instrument, in the song's own terms:
// the instrument byte a note last named (0 before any) and the settings that the column
// effects of notes have put in effect since, each its effect's data byte. Kept per setting, as
// an effect sets one setting and leaves the others.
struct SoundInEffect {
    std::uint8_t instrument = 0;
    std::uint8_t set = 0; // bit k: data[k] is in effect, k in the order of CommandColumns
    std::array<std::uint8_t, 5> data{};
    bool operator==(const SoundInEffect&) const = default;
};

} // namespace kv2px2
