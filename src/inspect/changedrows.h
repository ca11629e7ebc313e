#pragma once

// The rows of a song that FILE holds otherwise than converting them gives now: for a file made
// from another version of the song, the rows changed since. A pattern of the conversion that
// FILE holds in any slot is unchanged whatever its number there (a faithful layout numbers its
// patterns afresh); one that FILE holds nowhere is held row by row to the pattern of FILE that
// is nearest it, which is the one it was made from where the song changed in a few rows.

#include <cstdint>
#include <tuple>
#include <vector>

#include "convert/pack.h"
#include "convert/rowlist.h"

#include "convert/buildtarget.h"
#include "inspect/fidelity.h"
#include "target/targetsong.h"

namespace kv2px2 {

// [pattern][row] of the conversion: whether FILE holds the row otherwise.
using RowsDiffer = std::vector<std::vector<bool>>;

struct ChangedPatterns {
    RowsDiffer rows;
    // For each of the conversion's patterns, the stream of FILE's pattern it is held to: its
    // own where FILE holds it, else FILE's nearest one (its own where FILE has none).
    std::vector<PatternSlot> madefrom;
};

ChangedPatterns findchangedrows(const ConvertedSong& conversion, const TargetSong& file);

// Whether FILE's order lists of song s (from 0) differ from the conversion's (as stored), each
// of the conversion's patterns standing for the one of FILE it is held to, whatever its number.
bool trackdiffers(const ChangedPatterns& changed, const TargetSong& conversion,
                  const TargetSong& file, int s);

// A pattern's row groups as the player reads them: frame, event, command and frames.
using PatternGroups = std::vector<std::tuple<int, std::uint8_t, std::uint8_t, int>>;
PatternGroups patterngroups(const PatternSlot& slot, int durationconstant);

// Whether each row of the row list (each source row) plays otherwise in one pattern's groups
// than in the other's: the groups that start in the row's frames differ.
std::vector<bool> rowsagainst(const RowList& list, const PatternGroups& conversion,
                              const PatternGroups& file);

// The rows as written, each once, in the song's order of patterns and rows.
std::vector<Place> writtenrows(const Conversion& conv, const RowsDiffer& rows);

} // namespace kv2px2
