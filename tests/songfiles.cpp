/*
 * Lists the bundled example first and then the entries of the fuzz corpus, sorted by file name
 * because a directory is read in no fixed order.
 */
#include "songfiles.h"

#include <algorithm>
#include <filesystem>

namespace kv2px2 {

std::vector<SongFile> examplesandseeds() {
    const std::string root = KV_SOURCE_DIR;
    std::vector<SongFile> files{{"example", root + "/examples/example.kvs"}};
    for (const auto& entry : std::filesystem::directory_iterator(root + "/fuzz/corpus")) {
        files.push_back({entry.path().filename().string(), entry.path().string()});
    }
    // Starts behind the example, which stays at index 0.
    std::sort(files.begin() + 1, files.end(),
              [](const SongFile& a, const SongFile& b) { return a.name < b.name; });
    return files;
}

} // namespace kv2px2
