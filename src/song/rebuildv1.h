#pragma once

namespace kv2px2 {

struct SourceSong;
struct V1Import;

// Finishes a version 1 import: speed table positions for command parameters, filter commands
// through the old filter map, arpeggios as instruments of their own, the table lengths and the
// final recount.
void rebuildv1patterns(SourceSong& song, V1Import& v1);

} // namespace kv2px2
