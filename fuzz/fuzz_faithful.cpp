// libFuzzer front end: any bytes through the faithful conversion of both programs, in memory.
// It must succeed where the default conversion does, write a file the validator passes, and
// keep the timing: px2info's comparison of the file with the song finds no timing cause and
// no channel that ends at another frame, in every song that does not keep the default timing;
// and its patterns that no track entry names are no more than the default file's (those of
// the song that no song plays). What breaks this is printed and the run aborts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console.h"
#include "song/loadsong.h"
#include "convertsongfile.h"
#include "renderstretch.h"
#include "format/readpxsong.h"
#include "format/validate.h"
#include "inspect/pxdecode.h"
#include "inspect/causes.h"
#include "inspect/px2info.h"

using namespace kv2px2;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "faithful conversion: %s\n", what.c_str());
    std::abort();
}

void checktiming(std::span<const std::uint8_t> song, const ConversionResult& result) {
    Px2InfoRequest q;
    q.file = result.output;
    q.hassource = true;
    q.source = song;
    q.json = true;
    q.all = true;
    const Px2InfoResult info = runpx2info(q);
    if (info.status == px2infotrouble) fail("px2info: " + info.err);
    const json j = json::parse(info.out);
    for (const auto& s : j["songs"]) {
        const int n = s["song"];
        if (result.log.find(strprintf("Warning: song %d keeps the default timing", n)) !=
            std::string::npos) {
            continue;
        }
        for (const auto& f : s["playfindings"]) {
            if (faithfulkeeps(f["cause"].get<std::string>()) == FaithfulKeeps::timing) {
                fail(strprintf("song %d: ", n) + f.dump());
            }
        }
        for (const auto& c : s["channels"]) {
            if (c["fileframes"] != c["sourceframes"]) fail(strprintf("song %d: ", n) + c.dump());
        }
    }
}

// The file's patterns that no song's track data names.
int unnamedpatterns(const std::vector<std::uint8_t>& file) {
    const auto read = readpxsong(file);
    if (!read || !read->px) fail("a file that does not read back");
    std::vector<bool> named(static_cast<std::size_t>(std::max(read->patterns, 0)), false);
    for (int s = 0; s < read->songs; ++s) {
        for (const PxChannelTrack& track : decodetracks(*read->px, s)) {
            for (const PxTrackEntry& e : track.entries) {
                if (e.kind == TrackEntryKind::pattern && e.pattern >= 0 &&
                    static_cast<std::size_t>(e.pattern) < named.size()) {
                    named[static_cast<std::size_t>(e.pattern)] = true;
                }
            }
        }
    }
    return static_cast<int>(std::count(named.begin(), named.end(), false));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> song(data, std::min(size, maxsongfilesize));
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        ConversionRequest request;
        request.options.program = program;
        request.song = song;
        request.songpath = "fuzz.kvs";
        const ConversionResult byrule = convertsongfile(request);
        request.options.faithful = true;
        const ConversionResult faithful = convertsongfile(request);
        // A file the default conversion fails on only for a tempo copy that no song plays may
        // convert faithfully, which leaves such copies out; anything else fails as it does.
        if (byrule.status == 0 && faithful.status != 0) fail("fails:\n" + faithful.log);
        if (faithful.status != 0) {
            if (faithful.log != byrule.log) fail("fails otherwise:\n" + faithful.log);
            continue;
        }
        if (program == Program::kv2px2) {
            for (const auto& finding : validatepxsong(faithful.output)) fail("validator: " + finding);
        }
        checktiming(song, faithful);
        renderbothsides(song, faithful.output);
        if (byrule.status == 0 &&
            unnamedpatterns(faithful.output) > unnamedpatterns(byrule.output)) {
            fail(strprintf("%d patterns that no track entry names, the default file %d",
                           unnamedpatterns(faithful.output), unnamedpatterns(byrule.output)));
        }
    }
    return 0;
}
