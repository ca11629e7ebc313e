/*
 * Gets each side's length by replaying the song and asking the replay for its frames.
 */
#include "inspect/playlength.h"

#include "inspect/replay.h"

namespace kv2px2 {

int sourceplayframes(const SourceSong& song, int s) { return replaysourcesong(song, s).frames(); }

int fileplayframes(const TargetSong& px, int s, bool binaryfile) {
    return replayfilesong(px, s, binaryfile).frames();
}

} // namespace kv2px2
