/*
 * Measures how much of each target limit a decoded file takes up and prints the result as text.
 * The pattern, command and table counts are read directly, while track data and packed patterns
 * have to be decoded to find the largest one. Rendering works from the resulting figures alone and
 * decodes nothing.
 */
#include "inspect/headroom.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "inspect/pxdecode.h"

namespace kv2px2 {

namespace {

// The largest of count values, and where the first of the largest is.
template <typename Value>
HeadroomUse largest(int count, int limit, int first, Value value) {
    HeadroomUse use{0, limit, -1};
    for (int i = 0; i < count; ++i) {
        const int v = value(i);
        // The first value is taken even when it is 0, and the strict comparison keeps the earliest
        // of equals: 5, 9, 9 with first 1 gives used 9 at 2. With a count of 0, at stays -1.
        if (use.at < 0 || v > use.used) {
            use.used = v;
            use.at = i + first;
        }
    }
    return use;
}

} // namespace

Headroom headroomof(const ReadPxSong& read) {
    const TargetSong& px = *read.px;
    Headroom h;
    // The clamped count also bounds the pattern decoding below, so a count out of range cannot
    // index past the limit.
    h.patterns = {std::clamp(read.patterns, 0, pxmaxpatterns), pxmaxpatterns};
    h.commands = {std::min<int>(px.pxcmdlen, pxmaxcmds), pxmaxcmds};
    // Songs are decoded by index from 0 but reported from 1; a song's size is the sum over its
    // channel tracks.
    h.trackdata = largest(std::clamp(read.songs, 0, pxmaxsongs), pxtracksize, 1, [&](int s) {
        int bytes = 0;
        for (const PxChannelTrack& track : decodetracks(px, s)) bytes += track.length;
        return bytes;
    });
    const int dc = durationconstant(read.kind == PxFileKind::binary);
    h.packedpattern = largest(h.patterns.used, pxpattsize, 0, [&](int p) {
        return decodepattern(px.pxpatterns[static_cast<std::size_t>(p)], dc).bytes;
    });
    for (std::size_t t = 0; t < h.tables.size(); ++t) {
        h.tables[t] = {px.pxtbllen[t], pxmaxtableentries};
    }
    return h;
}

std::string renderheadroom(const Headroom& h) {
    std::string out = "headroom (used of the target's limits)\n";
    const auto line = [&out](const char* what, const HeadroomUse& use, const char* unit,
                             const char* place) {
        out += strprintf("  %-15s %3d of %3d%s", what, use.used, use.limit, unit);
        // An empty measurement has no place to name, so the parenthesis is left out.
        if (place != nullptr && use.at >= 0) out += strprintf(" (%s %d)", place, use.at);
        out += '\n';
    };
    line("patterns", h.patterns, "", nullptr);
    line("commands", h.commands, "", nullptr);
    line("track data", h.trackdata, " bytes", "the longest: song");
    line("packed pattern", h.packedpattern, " bytes", "the largest: pattern");
    for (std::size_t t = 0; t < h.tables.size(); ++t) {
        // The temporary string lives until the call returns, so its c_str() stays valid
        // throughout.
        line((std::string(tablenames[t]) + " table").c_str(), h.tables[t], " entries", nullptr);
    }
    return out;
}

} // namespace kv2px2
