#include "convert/trace.h"

#include <cstddef>

#include "console.h"
#include "convert/conversion.h"
#include "convert/traceframe.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

// Tempos, recorded rows and order lists change only in a frame in which some channel starts
// a row, or in which a remapping test fails: that remap can land on a copy whose row was
// recorded at yet another tempo, or another channel may just have recorded the row that
// this one reached by a remap in mid-row, and the test then fails again in the next frame.
// A frame with neither only counts ticks, and so does every frame after it until the first
// channel's row runs out, so all of them are counted at once.
void skipquietframes(const Conversion& conv, ChannelTraces& chans) {
    int quiet = 0;
    for (const auto& ch : chans) {
        if (ch.stopped) continue;
        if (ch.tick == 0 || remapdue(conv, ch)) return;
        // After the timing phase a running row has 0 < tick < tempo.
        const int left = ch.tempo - ch.tick;
        if (quiet == 0 || left < quiet) quiet = left;
    }
    for (auto& ch : chans) {
        if (!ch.stopped) advance(ch, quiet);
    }
}

// The restart position is not followed: every list is played through once, and the song
// ends in the frame in which its last channel stops.
template <bool skipquiet>
void tracesongs(SourceSong& played, Conversion& conv, Console& console) {
    for (int s = 0; s <= played.highestusedsong && s < maxsongs; ++s) {
        console.print("Determining tempo & instruments for song %d\n", s + 1);
        auto& lists = played.songorder[static_cast<std::size_t>(s)];
        ChannelTraces chans{};
        while (!allstopped(chans)) {
            playframe(played, conv, console, lists, chans);
            if constexpr (skipquiet) skipquietframes(conv, chans);
        }
    }
}

} // namespace

void getpatttemposandremap(SourceSong& played, Conversion& conv, Console& console) {
    tracesongs<true>(played, conv, console);
}

void getpatttemposandremapbyframe(SourceSong& played, Conversion& conv, Console& console) {
    tracesongs<false>(played, conv, console);
}

} // namespace kv2px2
