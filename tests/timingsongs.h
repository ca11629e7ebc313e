#pragma once

// Songs that the default conversion plays with another timing than the song, one for each cause
// of it that px2info names: for the report's suite, and for the faithful conversion's, which
// must keep their timing.

#include <vector>

#include "songbuilder.h"

namespace kv2px2 {

SongBuilder midrow();
SongBuilder untraced();
SongBuilder othertempo();
SongBuilder keystate();
SongBuilder endmarkerfirst();

// 63 one-rest patterns played after pattern 0 (a note), then after pattern 1 (a key-off), in
// song 1; song 2 plays the first of them, pattern 2, after each. With toldapart, each rest
// has a data byte of its own, so that no two of them are alike.
SongBuilder restsafterkeystates(bool toldapart);

// Songs whose plays of a pattern differ in timing beyond what tempo copies hold, one song
// for each count of rests: channel 1 starts with pattern 0, which sets tempo 4, beside
// pattern 1 (a rest) on channel 2, then plays the song's two-row patterns of its own, told
// apart by their data byte, three times over. Channel 2 plays two-row patterns beside them:
// pattern 2 (rests) in the first and third pass, and in the second pattern 3, which sets
// tempo 4 on its first row and 3 on its second. So each of the song's patterns plays at
// 4 and 4 frames, at 4 and 3, and at 3 and 3: 3 ways, where the tracing makes one tempo
// copy, at 3, and the second pass plays that copy too. Pattern 2 plays at 4 and at 3 (2 ways,
// and a copy); patterns 0, 1 and 3 play one way each. Faithful, the songs with k rests in all
// take 5 + 3 x k patterns; the default conversion has 4 + k patterns and 1 + k copies.
SongBuilder tempochanges(const std::vector<int>& rests);

} // namespace kv2px2
