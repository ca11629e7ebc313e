#pragma once

// The songs that whole-program tests run over: the bundled example and the fuzzer's seed
// corpus (songs of every file version made by the song builder, and songs that end with each
// fatal message).

#include <string>
#include <vector>

namespace kv2px2 {

struct SongFile {
    std::string name;
    std::string path;
};

std::vector<SongFile> examplesandseeds();

} // namespace kv2px2
