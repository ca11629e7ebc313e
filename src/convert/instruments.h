#pragma once

#include <cstdint>

#include "convert/conversion.h"

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
class Console;

// Throws FatalError unless the wave table has room for this many more entries.
void needwaveroom(const TargetSong& px, int entries);

// Opens a gap of one entry at the 0-based position pos (inside the table or at its end) and
// shifts every stored wave table position at or behind it: jumps, wavetblmap, the vibrato
// registry and the command wave positions. Throws FatalError when the table is full.
void insertwavetable(TargetSong& px, Conversion& conv, int pos);

// The 0-based wave table position of the vibrato with this delay and 1-based speed table
// parameter, made first when the registry has none. A new vibrato takes the place of the
// entry at pos; pos 0 or past the table's end appends it. Throws FatalError when the wave
// table or the registry has no room for a new one. A speed whose left value the target's
// vibrato entry cannot hold is limited to the highest one, with a warning recorded at place.
int getorcreatevibrato(TargetSong& px, Conversion& conv, const SourceSong& song,
                       std::uint8_t delay, std::uint8_t param, int pos, Console& console,
                       const WarningPlace& place = {});

// One command per instrument with a wave pointer, recorded in instrmap.
void makeinstrumentcommands(const SourceSong& song, TargetSong& px, Conversion& conv);

// Places every instrument's vibrato at the end of its wave program.
void placeinstrumentvibratos(const SourceSong& song, TargetSong& px, Conversion& conv,
                             Console& console);

// Step 7 of the conversion: the two above, in that order.
void convertinstruments(const SourceSong& song, TargetSong& px, Conversion& conv,
                        Console& console);

} // namespace kv2px2
