/*
 * Reads the parts that song files of every version have in common. readcommonstart clears the
 * model before filling it, so it has to run ahead of any other reader.
 */
#include "song/songreading.h"

#include <cstddef>

#include "console.h"
#include "fatal.h"
#include "fileio.h"
#include "song/sourcesong.h"

namespace kv2px2 {

int readcount(ByteReader& in, int capacity, const char* what, const std::string& path) {
    const int count = in.byte();
    if (count > capacity) {
        throw FatalError(strprintf("Input song %s is damaged: %d %s, at most %d are possible\n",
                                   path.c_str(), count, what, capacity));
    }
    return count;
}

void readcommonstart(SourceSong& song, ByteReader& in, const std::string& path) {
    clearsong(song);
    in.readblock(song.songname.data(), song.songname.size());
    in.readblock(song.authorname.data(), song.authorname.size());
    in.readblock(song.copyrightname.data(), song.copyrightname.size());
    const int songs = readcount(in, maxsongs, "songs", path);
    // Zero songs give -1 here, and the loop reads no lists.
    song.highestusedsong = songs - 1;
    for (int s = 0; s < songs; ++s) {
        for (auto& list : song.songorder[static_cast<std::size_t>(s)]) {
            // The stored length is one less than the bytes that follow, so 0 still takes one byte.
            const std::size_t len = in.byte();
            in.readblock(list.data(), len + 1); // at most 256, the list's own size
        }
    }
}

} // namespace kv2px2
