#include "convert/buildtarget.h"

#include "console.h"
#include "convert/instruments.h"
#include "convert/patterns.h"
#include "convert/tables.h"
#include "convert/tracks.h"

namespace kv2px2 {

// After the tracing, so that order lists name the remapped copies.
void buildtarget(ConvertedSong& state, Console& console) {
    const SourceSong& played = *state.played;
    TargetSong& px = *state.px;
    Conversion& conv = *state.conv;
    converttracks(played, px, conv, console);
    converttables(played, px, conv, console);
    convertinstruments(played, px, conv, console);
    convertpatterns(played, px, conv, console);
}

} // namespace kv2px2
