#pragma once

// For the fuzz targets that convert: a short stretch of every song played on both sides, the
// song's player and the file's, through the chip. A register value past its width is a fault.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fatal.h"
#include "format/readpxsong.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "sound/fileplayer.h"
#include "sound/songplayer.h"
#include "sound/soundchip.h"

namespace kv2px2 {

inline constexpr int fuzzstretchframes = 300;

inline void checkframe(const FrameState& frame) {
    bool bad = frame.volume > nibblemask || frame.filter.cutoff > cutoffmask ||
               frame.filter.resonance > nibblemask;
    for (const VoiceState& v : frame.voices) bad = bad || v.pulsewidth > pulsewidthmask;
    if (bad) {
        std::fputs("player: a register value past its width\n", stderr);
        std::abort();
    }
}

template <typename Player>
void renderstretch(Player& player) {
    SoundChip chip;
    std::array<std::int16_t, samplesperframe> samples{};
    for (int f = 0; f < fuzzstretchframes; ++f) {
        const FrameState& frame = player.nextframe();
        checkframe(frame);
        chip.renderframe(frame, samples);
    }
}

// song: the song file's bytes; converted: the file its conversion wrote.
inline void renderbothsides(std::span<const std::uint8_t> song, std::span<const std::uint8_t> converted) {
    std::optional<ReadPxSong> read = readpxsong(converted);
    if (!read || !read->px) return;
    const auto source = std::make_unique<SourceSong>();
    try {
        loadsong(*source, song, "fuzz.kvs");
    } catch (const FatalError&) {
        return;
    }
    const bool binary = read->kind == PxFileKind::binary;
    for (int s = 0; s <= source->highestusedsong && s < maxsongs; ++s) {
        SongPlayer player(*source, s);
        renderstretch(player);
    }
    for (int s = 0; s < read->songs && s < pxmaxsongs; ++s) {
        FilePlayer player(*read->px, s, binary);
        renderstretch(player);
    }
}

} // namespace kv2px2
