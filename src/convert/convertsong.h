#pragma once

#include <memory>

#include "convert/buildtarget.h"
#include "convert/conversion.h"
#include "convert/options.h"
#include "target/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

class Console;
class SongPlays;

// The target's song and pattern limits, which the conversion checks before anything else.
// Throws FatalError.
void checktargetlimits(const SourceSong& song);

// Whether the conversion keeps every pattern's row list as the row pass made it
// (Conversion::rowlists), for the report that compares the file with its song.
enum class RowLists { drop, keep };

// The whole conversion of song, in its fixed order of steps, on fresh state of its own; song
// itself is not changed. options.maxdur is used as it is: it must be storable by the program.
// Throws FatalError.
ConvertedSong convertsong(const SourceSong& song, const ConversionOptions& options,
                          Console& console, RowLists rowlists = RowLists::drop);

// The same, playing the song it is handed, which becomes the result's played song.
ConvertedSong convertsong(std::unique_ptr<SourceSong> song, const ConversionOptions& options,
                          Console& console, RowLists rowlists = RowLists::drop);

// The conversion in its two halves, after checktargetlimits, on state that the caller holds,
// so that whatever a step left stays there when it throws (for an explanation of a fatal
// condition): fresh state for song; the tracing; then buildtarget (convert/buildtarget.h).
ConvertedSong startconversion(std::unique_ptr<SourceSong> song, const ProgramSettings& settings,
                              int maxdur);
// With plays, the tracing also adds every pattern play of every song to it.
void traceconversion(ConvertedSong& state, Tracer tracer, Console& console,
                     SongPlays* plays = nullptr);

} // namespace kv2px2
