#pragma once

// The rows of a song that FILE holds otherwise than converting them gives now: for a file made
// from another version of the song, the rows changed since. Patterns are told by their content,
// whatever their numbers (a faithful layout numbers its patterns afresh), and so are the
// commands their row groups name (a new command moves the numbers of the ones after it). A
// pattern of the conversion that FILE holds in any slot is unchanged; one that FILE holds
// nowhere is held row by row to the pattern of FILE that is nearest it, which is the one it was
// made from where the song changed in a few rows.

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "convert/conversion.h"
#include "convert/pack.h"
#include "convert/rowlist.h"
#include "inspect/fidelity.h"
#include "target/targetsong.h"

namespace kv2px2 {

// [pattern][row] of the conversion: the row of the pattern whose change FILE's difference in
// the row follows from (the row itself where it changed), -1 where FILE holds the row alike,
// retimedrow where it differs only as the pattern plays at a tempo set outside it.
using RowsFrom = std::vector<std::vector<int>>;
inline constexpr int retimedrow = -2;

// A pattern's row groups as the player reads them: frame, event, command and frames. The
// command is the byte as stored, or a key of its content (below).
using PatternGroups = std::vector<std::tuple<int, std::uint8_t, int, int>>;
PatternGroups patterngroups(const PatternSlot& slot, int durationconstant);

// The commands of two songs, each content (envelope and table positions) once, so that a row
// group's command is told by what it sets, not by its number.
class CommandKeys {
public:
    CommandKeys(const TargetSong& a, const TargetSong& b);
    // The command byte of a group of px (a or b) as a key of its content, its legato bit kept;
    // 0 stays 0.
    int key(const TargetSong& px, int byte) const;

private:
    using CommandContent = std::array<std::uint8_t, 5>;
    std::vector<CommandContent> contents_;
};

PatternGroups keyedgroups(const PatternSlot& slot, const TargetSong& px, const CommandKeys& keys,
                          int durationconstant);

struct ChangedPatterns {
    RowsFrom from;
    // FILE's patterns, and for each of the conversion's the one of FILE it is held to (its own
    // content where FILE has none near it), with the commands keyed by their content.
    std::vector<PatternGroups> filepatterns;
    std::vector<PatternGroups> madefrom;
};

// conv has the row lists of the conversion whose file, read back, is stored; played is the
// song as that conversion played it, its patterns numbered as the conversion's. A pattern
// that FILE holds with the same groups in the same order, only some of them (not the last
// alone) lasting otherwise, the first of them for no tempo it sets itself, was not changed: it
// plays at a tempo set outside it (retimedrow).
ChangedPatterns findchangedrows(const Conversion& conv, const SourceSong& played,
                                const TargetSong& stored, const TargetSong& file);

// Whether FILE's order lists of song s (from 0) differ from the stored conversion's, each of
// the conversion's patterns standing for the one of FILE it is held to, whatever its number.
bool trackdiffers(const ChangedPatterns& changed, const TargetSong& stored, const TargetSong& file,
                  int s);

// Each row of the row list (each source row) against another pattern's groups: whether it
// plays otherwise (the groups that start in the row's frames differ), and where that follows
// from (RowsFrom): a row whose groups differ in their length alone starts a slip, and the rows
// after it that hold the same groups in the same order, wherever they fall, follow from it.
// With the pattern as the conversion played it, a row of it that sets a tempo while the group
// lasts is the change instead.
std::vector<int> rowsfrom(const RowList& list, const PatternGroups& conversion,
                          const PatternGroups& file, const Pattern* pattern);
std::vector<bool> rowsagainst(const RowList& list, const PatternGroups& conversion,
                              const PatternGroups& file);

// The rows as written that changed themselves (not those that only follow from another), each
// once, in the song's order of patterns and rows.
std::vector<Place> writtenrows(const Conversion& conv, const RowsFrom& rows);

} // namespace kv2px2
