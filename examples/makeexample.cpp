// Writes the bundled example song: makeexample <path>.
#include <cstdio>

#include "examplesong.h"

using namespace kv2px2;

// Builds the whole song in memory before opening the path, whose old content is lost.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: makeexample <path>\n", stderr);
        return 1;
    }
    const Bytes song = examplesong();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(song.data(), 1, song.size(), out) == song.size();
    // Closing comes first, so it happens even after a short write; buffered bytes can still fail
    // here.
    return std::fclose(out) == 0 && written ? 0 : 1;
}
