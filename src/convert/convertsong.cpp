/*
 * Takes a song through the limit check, fresh state, tracing and the building of a target. One
 * ConvertedSong owns the played song, the target and the conversion state, and the later steps
 * change it in place. A faithful conversion also gathers the pattern plays while tracing, and its
 * builder plans the target's patterns from them.
 */
#include "convert/convertsong.h"

#include "console.h"
#include "convert/faithful.h"
#include "convert/songplays.h"
#include "target/targetsong.h"
#include "convert/trace.h"
#include "fatal.h"
#include "song/sourcesong.h"

namespace kv2px2 {

void checktargetlimits(const SourceSong& song) {
    // The index counts from 0 and the error carries a count: with a limit of 16, index 15 passes
    // and index 16 is refused as 17 songs.
    if (song.highestusedsong > pxmaxsongs - 1) {
        throw FatalError(strprintf("More than %d songs not supported\n", pxmaxsongs),
                         {FatalKind::songs, 0, song.highestusedsong + 1});
    }
    if (song.highestusedpatt > pxmaxpatterns - 1) {
        throw FatalError(strprintf("More than %d patterns not supported\n", pxmaxpatterns),
                         {FatalKind::patterns, 0, song.highestusedpatt + 1});
    }
}

ConvertedSong convertsong(const SourceSong& song, const ConversionOptions& options,
                          Console& console, RowLists rowlists) {
    return convertsong(std::make_unique<SourceSong>(song), options, console, rowlists);
}

ConvertedSong convertsong(std::unique_ptr<SourceSong> song, const ConversionOptions& options,
                          Console& console, RowLists rowlists) {
    // Has to precede the move below, which leaves song null.
    checktargetlimits(*song);
    ConvertedSong out =
        startconversion(std::move(song), programsettings(options.program), options.maxdur);
    // Set before any building: the faithful builder copies this Conversion for each trial, so both
    // flags reach every one.
    out.conv->keeprowlists = rowlists == RowLists::keep;
    out.conv->faithful = options.faithful;
    if (options.faithful) {
        SongPlays plays;
        traceconversion(out, options.tracer, console, &plays);
        // May replace all that out owns with a successful trial, so keep no references into it
        // across this call.
        buildfaithfultarget(out, plays, console);
        return out;
    }
    traceconversion(out, options.tracer, console);
    buildtarget(out, console);
    return out;
}

ConvertedSong startconversion(std::unique_ptr<SourceSong> song, const ProgramSettings& settings,
                              int maxdur) {
    return {std::move(song), std::make_unique<TargetSong>(),
            std::make_unique<Conversion>(settings, maxdur)};
}

void traceconversion(ConvertedSong& state, Tracer tracer, Console& console, SongPlays* plays) {
    if (tracer == Tracer::byframe) {
        // The reference finds the plays on its own, from the song as loaded.
        if (plays != nullptr) *plays = songplaysbyframe(*state.played);
        getpatttemposandremapbyframe(*state.played, *state.conv, console);
    } else {
        getpatttemposandremap(*state.played, *state.conv, console, plays);
    }
}

} // namespace kv2px2
