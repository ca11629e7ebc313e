#include "convert/convertsong.h"

#include "console.h"
#include "convert/instruments.h"
#include "convert/patterns.h"
#include "convert/tables.h"
#include "target/targetsong.h"
#include "convert/trace.h"
#include "convert/tracks.h"
#include "fatal.h"
#include "song/sourcesong.h"

namespace kv2px2 {

void checktargetlimits(const SourceSong& song) {
    if (song.highestusedsong > pxmaxsongs - 1) {
        throw FatalError(strprintf("More than %d songs not supported\n", pxmaxsongs));
    }
    if (song.highestusedpatt > pxmaxpatterns - 1) {
        throw FatalError(strprintf("More than %d patterns not supported\n", pxmaxpatterns));
    }
}

ConvertedSong convertsong(const SourceSong& song, const ProgramSettings& settings, int maxdur,
                          const ConvertOptions& options, Console& console) {
    return convertsong(std::make_unique<SourceSong>(song), settings, maxdur, options, console);
}

ConvertedSong convertsong(std::unique_ptr<SourceSong> song, const ProgramSettings& settings,
                          int maxdur, const ConvertOptions& options, Console& console) {
    checktargetlimits(*song);
    ConvertedSong out{std::move(song), std::make_unique<TargetSong>(),
                      std::make_unique<Conversion>(settings, maxdur)};
    SourceSong& played = *out.played;
    TargetSong& px = *out.px;
    Conversion& conv = *out.conv;
    conv.keeprowlists = options.keeprowlists;
    if (options.tracer == Tracer::byframe) {
        getpatttemposandremapbyframe(played, conv, console);
    } else {
        getpatttemposandremap(played, conv, console);
    }
    // After the tracing, so that order lists name the remapped copies.
    converttracks(played, px, conv, console);
    converttables(played, px, conv, console);
    convertinstruments(played, px, conv, console);
    convertpatterns(played, px, conv, console);
    return out;
}

} // namespace kv2px2
