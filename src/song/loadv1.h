#pragma once

#include <string>

namespace kv2px2 {

struct SourceSong;
class ByteReader;

// The body of a version 1 ("KVS!") file, after the common start.
void readv1body(SourceSong& song, ByteReader& in, const std::string& path);

} // namespace kv2px2
