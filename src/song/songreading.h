#pragma once

// Pieces shared by the song file readers of every version.

#include <string>

namespace kv2px2 {

struct SourceSong;
class ByteReader;

// The song's names and order lists, which every version stores first; the model cleared
// before.
void readcommonstart(SourceSong& song, ByteReader& in, const std::string& path);
// A count byte, refused past capacity with the damaged-file message naming what it counts.
int readcount(ByteReader& in, int capacity, const char* what, const std::string& path);

} // namespace kv2px2
