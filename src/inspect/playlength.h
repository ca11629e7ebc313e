#pragma once

// How long each side of a song plays, in frames, as px2info's report counts them: until the
// last of its channels has played its order list or track once through to the end marker (a
// song that loops: to its loop's end). The players in sound/ know no length; their renders take
// these.

#include "song/sourcesong.h"
#include "target/targetsong.h"

namespace kv2px2 {

int sourceplayframes(const SourceSong& song, int s);
int fileplayframes(const TargetSong& px, int s, bool binaryfile);

} // namespace kv2px2
