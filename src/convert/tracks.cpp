#include "convert/tracks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "format/pxpattern.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {


// One song's block. The count goes on past the block's end so that an oversized song can
// be refused with its full size, but nothing past the block is ever stored.
struct TrackBlock {
    std::array<std::uint8_t, pxtracksize>& bytes;
    int count = 0;

    void append(std::uint8_t value) {
        if (count < static_cast<int>(bytes.size())) bytes[static_cast<std::size_t>(count)] = value;
        ++count;
    }
};

// A restart byte that would lie past the list reads as 0.
std::uint8_t restartbyte(const OrderList& list, int endpos) {
    return endpos + 1 < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(endpos + 1)]
                                                      : 0;
}

std::uint8_t transposebyte(std::uint8_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(v + 15) | tracktransposeflag);
}

// Source list index to the index, within the channel's list, of the entry it became.
using PositionMap = std::array<int, orderlistlen>;

// One step: its transposes (repeats become copies of the pattern entry), then its pattern
// entry. Returns false when the step ends in the end marker. i is left on the next step, or
// on the end marker.
bool convertstep(const OrderList& list, int& i, TrackBlock& block, int start, PositionMap& posmap) {
    const OrderStep step = readorderstep(list, i);
    for (; i < step.patternpos; ++i) {
        posmap[static_cast<std::size_t>(i)] = block.count - start;
        const std::uint8_t v = list[static_cast<std::size_t>(i)];
        if (isordertranspose(v)) block.append(transposebyte(v));
    }
    if (step.ended) return false;
    // Renewed at every copy: a restart on the pattern entry itself goes to its last copy,
    // one on its repeat entry to the first.
    for (int n = 0; n < step.plays; ++n) {
        posmap[static_cast<std::size_t>(i)] = block.count - start;
        block.append(static_cast<std::uint8_t>(list[static_cast<std::size_t>(i)] + 1));
    }
    ++i;
    return true;
}

// Appends one channel's list to the block and returns its length in bytes.
int convertchannel(const OrderList& list, TrackBlock& block) {
    const int start = block.count;
    PositionMap posmap{};
    int i = 0;
    while (convertstep(list, i, block, start, posmap)) {
    }
    // Only entries before the end marker were mapped; a restart anywhere else goes back to
    // the channel's first byte.
    const int restart = restartbyte(list, i);
    const int target = restart < i ? posmap[static_cast<std::size_t>(restart)] : 0;
    block.append(trackend);
    // The restart offset counts from the start of the song's block, not of the channel.
    block.append(static_cast<std::uint8_t>((start + target) % 256));
    return block.count - start;
}

} // namespace

int channeltracklength(const OrderList& list) {
    std::array<std::uint8_t, pxtracksize> scratch{};
    TrackBlock block{scratch};
    return convertchannel(list, block);
}

void converttracks(const SourceSong& song, TargetSong& px, const Conversion& conv,
                   Console& console) {
    const int songs = std::min(song.highestusedsong + 1, pxmaxsongs);
    for (int s = 0; s < songs; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        console.print("Converting trackdata for song %d\n", s + 1);
        TrackBlock block{px.pxtracks[slot]};
        for (std::size_t c = 0; c < px.pxsonglen[slot].size(); ++c) {
            // Wraps only for a song that is refused below.
            px.pxsonglen[slot][c] =
                static_cast<std::uint8_t>(convertchannel(song.songorder[slot][c], block));
        }
        if (block.count > pxtracksize) {
            throw FatalError(strprintf("Song %d's trackdata does not fit in %d bytes\n", s + 1,
                                       pxtracksize),
                             {FatalKind::trackdata, s + 1, block.count});
        }
        if (conv.settings.keeplengths) {
            px.pxtracklen[slot] = static_cast<std::uint16_t>(block.count);
        }
    }
}

} // namespace kv2px2
