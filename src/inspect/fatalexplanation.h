#pragma once

// Why a song cannot be converted: which songs, patterns, table entries, commands or order
// lists go past which of the target's limits, and by how much, in the source tracker's terms.

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "fatal.h"
#include "inspect/conversionwarnings.h"
#include "song/sourcesong.h"

namespace kv2px2 {

struct FatalExplanation {
    std::string message; // the fatal line as the program prints it, without its newline
    FatalKind kind = FatalKind::other;
    const char* unit = ""; // what limit and needed count: "songs", "bytes", "entries", ...
    int limit = 0;         // what the target holds
    int needed = 0;        // what the song needs
    bool atleast = false;  // needed is only what is known: the song needs that much or more
    bool minimum = false;  // the limit is the least the target can store (a row too short)
    // The explanation, one sentence a line: what fills the limit, where, and what to change.
    std::vector<std::string> lines;
    // What the conversion printed before it stopped.
    std::vector<PlacedWarning> warnings;

    // How far the song goes past the limit.
    int over() const { return minimum ? limit - needed : needed - limit; }
};

// Converts song (as loaded) with settings and maxdur in an explaining run of its own: the
// conversion's own steps on state held here, so that whatever the failing step left can be
// looked at; where knowing by how much means going on past the limit, a second run counts
// instead of stopping (the tempo copies). None when the song converts.
std::optional<FatalExplanation> explainfatal(const SourceSong& song,
                                             const ProgramSettings& settings, int maxdur);

// The explanation, a line each indented, then the warnings printed before the conversion
// stopped; the message is the caller's to print.
std::string renderfatal(const FatalExplanation& explanation);

// "songs", "bytes" and so on as the JSON names them: "trackdata", "wavetable", ...
const char* fatalkindname(FatalKind kind);

} // namespace kv2px2
