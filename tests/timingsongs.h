#pragma once

// Songs that the default conversion plays with another timing than the song, one for each cause
// of it that px2info names: for the report's suite, and for the faithful conversion's, which
// must keep their timing.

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

} // namespace kv2px2
