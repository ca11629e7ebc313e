#pragma once

// A player's frames through the chip into a WAV file's bytes, handed on a stretch at a time so
// that a render of any length takes the room of one stretch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sound/soundchip.h"
#include "sound/wavfile.h"

namespace kv2px2 {

// The longest render: ten minutes of frames.
inline constexpr int wavmostframes = 10 * 60 * chipframerate;
// Frames rendered before their bytes are handed on.
inline constexpr int wavstretchframes = 50;

inline std::size_t wavfilesize(int frames) {
    return wavheadersize + static_cast<std::size_t>(frames) * samplesperframe * sizeof(std::int16_t);
}

// The WAV file of frames frames of player (a SongPlayer or a FilePlayer, fresh), to into.
template <typename Player>
void renderwav(Player& player, int frames, const std::function<void(std::span<const std::uint8_t>)>& into) {
    const WavHeader header = wavheader(static_cast<std::uint32_t>(frames) * samplesperframe);
    into(header);
    SoundChip chip;
    std::array<std::int16_t, samplesperframe> samples{};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(wavstretchframes) * samplesperframe * sizeof(std::int16_t));
    for (int f = 0; f < frames; ++f) {
        chip.renderframe(player.nextframe(), samples);
        appendwavsamples(samples, bytes);
        if ((f + 1) % wavstretchframes == 0 || f + 1 == frames) {
            into(bytes);
            bytes.clear();
        }
    }
}

} // namespace kv2px2
