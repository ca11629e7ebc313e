// The conversion call as JavaScript sees it: the same run as the command-line programs, with
// the song's bytes handed in and the output file's bytes handed back.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "convertsongfile.h"
#include "song/loadsong.h"

namespace kv2px2 {

namespace {

// A JavaScript number as the programs read a maxdur argument: whole numbers only, saturating at
// the limits of int, and no number at all meaning the default.
int maxdurfromnumber(double value) {
    if (std::isnan(value)) return defaultmaxdur;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest) return std::numeric_limits<int>::min();
    if (value >= highest) return std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(value));
}

[[noreturn]] void throwtypeerror(const std::string& message) {
    emscripten::val::global("TypeError").new_(message).throw_();
}

Program programnamed(const std::string& name) {
    if (name == programsettings(Program::kv2px2).program) return Program::kv2px2;
    if (name == programsettings(Program::kv2px2src).program) return Program::kv2px2src;
    throwtypeerror("Unknown program \"" + name + "\": kv2px2 or kv2px2src");
}

// program: "kv2px2" or "kv2px2src". song: a Uint8Array with the file's bytes, or null when the
// file could not be read. Returns { status, log, output }, output a Uint8Array that is empty
// unless status is 0.
emscripten::val convert(const std::string& program, const emscripten::val& song,
                        const std::string& name, double maxdur) {
    // Checked before anything is allocated: a JavaScript exception skips C++ destructors.
    const bool unreadable = song.isNull() || song.isUndefined();
    if (!unreadable && !song.instanceof(emscripten::val::global("Uint8Array"))) {
        throwtypeerror("The song must be a Uint8Array, or null for an unreadable file");
    }
    ConversionRequest request;
    request.program = programnamed(program);
    request.songpath = name;
    request.maxdur = maxdurfromnumber(maxdur);
    request.songunreadable = unreadable;
    std::vector<std::uint8_t> bytes;
    if (!unreadable) {
        bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(song);
        request.song = bytes;
    }
    const ConversionResult result = convertsongfile(request);

    emscripten::val out = emscripten::val::object();
    out.set("status", result.status);
    out.set("log", result.log);
    // A view into the module's memory is only valid until its next allocation: copy it out.
    out.set("output",
            emscripten::val(emscripten::typed_memory_view(result.output.size(), result.output.data()))
                .call<emscripten::val>("slice"));
    return out;
}

int longestduration(const std::string& program) {
    return programsettings(programnamed(program)).longestduration();
}

} // namespace

EMSCRIPTEN_BINDINGS(kv2px2) {
    emscripten::function("convert", &convert);
    emscripten::function("longestDuration", &longestduration);
    emscripten::constant("defaultMaxdur", defaultmaxdur);
    emscripten::constant("maxSongFileSize", static_cast<double>(maxsongfilesize));
}

} // namespace kv2px2
