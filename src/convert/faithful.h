#pragma once

#include <vector>

#include "song/sourcesong.h"

namespace kv2px2 {

struct ConvertedSong;
struct Conversion;
class Console;
class SongPlays;

// The faithful conversion's last part, in place of buildtarget after the tracing: the songs
// get one target pattern for each distinct way they play a pattern (its rows' frames, key-on
// states and instruments as played; alike plays share one), so that the file keeps the song's
// timing wherever the target can hold it. A play that a pattern of the default conversion
// already converts as it plays uses that pattern; the others get patterns of their own after
// the default's, which convert the rows their play plays, past an empty pattern's end marker
// too. Every track entry names the pattern of its play. Everything else is converted as the
// default conversion converts it, and every pattern of the default conversion stays, so that a
// song whose faithful form would pass a limit of the target (patterns, track data, pattern
// data, commands, table entries) is converted as the default conversion converts it, with a
// warning that names the song, the limit and by how much. plays are the tracing's of
// state.played. Throws FatalError where the default conversion does, with its message.
void buildfaithfultarget(ConvertedSong& state, const SongPlays& plays, Console& console);

// The order list that plays the pattern entries of list as targets says, play by play (a
// repeat once for each of its plays): repeats become runs of the same target, and a restart
// goes where the list's own goes in the track data. False when the plays are not those of the
// list, or the result does not fit in an order list.
bool faithfulorderlist(const OrderList& list, const std::vector<int>& targets, OrderList& out);

} // namespace kv2px2
