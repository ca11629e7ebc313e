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

} // namespace kv2px2
