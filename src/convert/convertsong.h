#pragma once

#include <memory>

#include "convert/buildtarget.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

class Console;
class SongPlays;

// How a conversion runs, beyond the program's settings and maxdur.
struct ConvertOptions {
    ConvertOptions(Tracer t = Tracer::rowdriven) : tracer(t) {} // NOLINT: a tracer is options
    Tracer tracer;
    // Keep every pattern's row list as the row pass made it (Conversion::rowlists), for the
    // report that compares the file with its song.
    bool keeprowlists = false;
    // Keep the song's timing wherever the target can hold it: a target pattern for each way
    // the songs play a pattern (convert/faithful.h).
    bool faithful = false;
};

// The target's song and pattern limits, which the conversion checks before anything else.
// Throws FatalError.
void checktargetlimits(const SourceSong& song);

// The whole conversion of song, in its fixed order of steps, on fresh state of its own; song
// itself is not changed. Throws FatalError.
ConvertedSong convertsong(const SourceSong& song, const ProgramSettings& settings, int maxdur,
                          const ConvertOptions& options, Console& console);

// The same, playing the song it is handed, which becomes the result's played song.
ConvertedSong convertsong(std::unique_ptr<SourceSong> song, const ProgramSettings& settings,
                          int maxdur, const ConvertOptions& options, Console& console);

// The conversion in its two halves, after checktargetlimits, on state that the caller holds,
// so that whatever a step left stays there when it throws (for an explanation of a fatal
// condition): fresh state for song; the tracing; then buildtarget (convert/buildtarget.h).
ConvertedSong startconversion(std::unique_ptr<SourceSong> song, const ProgramSettings& settings,
                              int maxdur);
// With plays, the tracing also adds every pattern play of every song to it.
void traceconversion(ConvertedSong& state, Tracer tracer, Console& console,
                     SongPlays* plays = nullptr);

} // namespace kv2px2
