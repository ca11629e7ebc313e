#pragma once

#include <array>
#include <cstdint>

#include "song/sourcesong.h"

namespace kv2px2 {

struct Conversion;
class Console;

// One frame of the tracing and its parts, shared by getpatttempos and the frame-by-frame
// tracer that the tests hold it to: the second plays every frame with playframe, the first
// plays a channel's row starts and timing with startrow and timerow only where they can
// change anything.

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

// The row start of one channel whose tick is 0: at a pattern's end it moves to the next
// pattern (and may stop), then it reads the row's key-on state, instrument and tempo command.
struct RowStart {
    bool newpattern = false; // a pattern entry of the order list was reached (or its end)
    int sharedtempo = -1;    // the tempo the row sets for every channel, or -1
};
RowStart startrow(const SourceSong& song, const OrderList& list, ChannelTrace& ch);

// The timing phase of one channel: the remapping test, recording the row in its first frame,
// counting one tick.
struct RowTiming {
    bool remapped = false;
    int changedpattern = -1; // whose rows or recorded values changed (a copy, a new record), or -1
};
// Throws FatalError when no target pattern is left for a copy.
RowTiming timerow(SourceSong& song, Conversion& conv, Console& console, OrderList& list,
                  ChannelTrace& ch);

// The channel has no pattern yet, or has reached the end of the one it plays.
bool pattended(const Pattern& patt, int row);

// Plays one frame of all three channels: every channel that starts a row reads it, then every
// channel runs its timing phase.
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
