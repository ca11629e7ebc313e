/*
 * Builds output names by putting a suffix, made of a song number, a side or both, before the
 * extension of the user's path.
 */
#include "cli/outputnames.h"

#include "console.h"

namespace kv2px2 {

namespace {

// out with suffix before its extension.
std::string beforeextension(const std::string& out, const std::string& suffix) {
    const std::size_t slash = out.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = out.rfind('.');
    // A dot at or before base belongs to a directory or begins a hidden name, so the suffix goes
    // last: "pics.d/all" gives "pics.d/all-1".
    if (dot == std::string::npos || dot <= base) dot = out.size();
    return out.substr(0, dot) + suffix + out.substr(dot);
}

} // namespace

std::string picturename(const std::string& out, int song, int songs) {
    if (songs == 1) return out;
    return beforeextension(out, strprintf("-%d", song));
}

std::string wavname(const std::string& out, int song, int songs, RenderSide side) {
    const char* name = side == RenderSide::song ? "song" : "file";
    if (songs == 1) return beforeextension(out, strprintf("-%s", name));
    return beforeextension(out, strprintf("-%d-%s", song, name));
}

} // namespace kv2px2
