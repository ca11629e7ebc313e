#include "convert/convertsong.h"

#include "console.h"
#include "convert/conversion.h"
#include "convert/instruments.h"
#include "convert/patterns.h"
#include "convert/tables.h"
#include "convert/targetsong.h"
#include "convert/trace.h"
#include "convert/tracks.h"
#include "fatal.h"

namespace kv2px2 {

void convertsong(SourceSong& song, TargetSong& px, Conversion& conv, Console& console) {
    conv.wavetblmap[0] = 0;
    conv.filttblmap[0] = 0;
    conv.filtsetting = 0;
    conv.filtvalue = 0;
    conv.slidewavepos.fill(0);

    if (song.highestusedsong > pxmaxsongs - 1) {
        throw FatalError("More than 16 songs not supported\n");
    }
    if (song.highestusedpatt > pxmaxpatterns - 1) {
        throw FatalError("More than 127 patterns not supported\n");
    }

    getpatttempos(song, conv, console);
    // After the tracing, so that order lists name the remapped copies.
    converttracks(song, px, conv, console);
    converttables(song, px, conv, console);
    convertinstruments(song, px, conv, console);
    convertpatterns(song, px, conv, console);
}

} // namespace kv2px2
