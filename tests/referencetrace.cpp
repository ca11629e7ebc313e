/*
 * Clears the earlier trace once, then plays each song up to the highest used one frame by frame,
 * starting from fresh channel state and going on until all its channels have stopped.
 */
#include "referencetrace.h"

#include <cstddef>

#include "console.h"
#include "convert/conversion.h"
#include "convert/traceframe.h"
#include "song/sourcesong.h"

namespace kv2px2 {

void getpatttemposbyframe(SourceSong& song, Conversion& conv, Console& console) {
    cleartrace(conv);
    for (int s = 0; s <= song.highestusedsong && s < maxsongs; ++s) {
        console.print("Determining tempo & instruments for song %d\n", s + 1);
        auto& lists = song.songorder[static_cast<std::size_t>(s)];
        ChannelTraces chans{};
        while (!allstopped(chans)) playframe(song, conv, console, lists, chans);
    }
}

} // namespace kv2px2
