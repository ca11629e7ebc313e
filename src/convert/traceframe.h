#pragma once

#include <array>
#include <cstdint>

#include "song/sourcesong.h"

namespace kv2px2 {

struct Conversion;
class Console;

// One frame of the tracing, shared by getpatttempos and the frame-by-frame tracer that the
// tests hold it to: the two differ only in which frames they play.

constexpr int tracestartrow = 255; // row of a channel that has not started a pattern yet
constexpr int tracestarttempo = 6;

struct ChannelTrace {
    int orderpos = -1;
    int pattnum = 0;
    int pattrow = tracestartrow;
    int repeatcount = 0;
    bool stopped = false;
    std::uint8_t rowinstr = 0;
    int tempo = tracestarttempo;
    int tick = 0;
    std::uint8_t keyon = 0;
};

using ChannelTraces = std::array<ChannelTrace, channels>;

// Plays one frame of all three channels: every channel that starts a row reads it (key-on
// state, instrument, tempo commands), then every channel runs its timing phase (the
// remapping test, recording a row in its first frame, counting one tick).
// Throws FatalError when no target pattern is left for a copy.
void playframe(SourceSong& song, Conversion& conv, Console& console,
               std::array<OrderList, channels>& lists, ChannelTraces& chans);

// The remapping test of the timing phase: the row was recorded at another tempo than the
// channel now plays.
bool remapdue(const Conversion& conv, const ChannelTrace& ch);

// Counts frames in a running row; a row that runs out moves the channel to its next row.
void advance(ChannelTrace& ch, int frames);

bool allstopped(const ChannelTraces& chans);

} // namespace kv2px2
