/*
 * Appends entries to the song's tables and looks up new positions of old filter entries for the
 * version 1 import.
 */
#include "song/v1import.h"

#include <cstddef>

#include "song/sourcesong.h"

namespace kv2px2 {

bool appendentry(SourceSong& song, int t, int& len, std::uint8_t left, std::uint8_t right) {
    auto& lt = song.ltable.at(static_cast<std::size_t>(t));
    auto& rt = song.rtable.at(static_cast<std::size_t>(t));
    // A full table leaves len and both columns unchanged; callers see false.
    if (len < 0 || static_cast<std::size_t>(len) >= lt.size()) return false;
    lt[static_cast<std::size_t>(len)] = left;
    rt[static_cast<std::size_t>(len)] = right;
    ++len;
    return true;
}

std::uint8_t oldfiltpos(const V1Import& v1, int entry) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= v1.oldfiltmap.size()) return 0;
    return v1.oldfiltmap[static_cast<std::size_t>(entry)];
}

} // namespace kv2px2
