// The calls as JavaScript sees them: the same runs as the command-line programs, with the
// files' bytes handed in and what the programs write handed back.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "convertsongfile.h"
#include "format/readpxsong.h"
#include "inspect/px2info.h"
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

bool isbytes(const emscripten::val& value) {
    return value.instanceof(emscripten::val::global("Uint8Array"));
}

bool isabsent(const emscripten::val& value) {
    return value.isNull() || value.isUndefined();
}

std::vector<std::uint8_t> bytesof(const emscripten::val& array) {
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// A view into the module's memory is only valid until its next allocation: copy it out.
emscripten::val bytearray(const std::vector<std::uint8_t>& bytes) {
    return emscripten::val(emscripten::typed_memory_view(bytes.size(), bytes.data()))
        .call<emscripten::val>("slice");
}

// program: "kv2px2" or "kv2px2src". song: a Uint8Array with the file's bytes, or null when the
// file could not be read. faithful: the program's --faithful (false when not given). Returns
// { status, log, output }, output a Uint8Array that is empty unless status is 0.
emscripten::val convertfaithfully(const std::string& program, const emscripten::val& song,
                                  const std::string& name, double maxdur, bool faithful) {
    // Checked before anything is allocated: a JavaScript exception skips C++ destructors.
    const bool unreadable = isabsent(song);
    if (!unreadable && !isbytes(song)) {
        throwtypeerror("The song must be a Uint8Array, or null for an unreadable file");
    }
    ConversionRequest request;
    request.program = programnamed(program);
    request.songpath = name;
    request.maxdur = maxdurfromnumber(maxdur);
    request.songunreadable = unreadable;
    request.faithful = faithful;
    std::vector<std::uint8_t> bytes;
    if (!unreadable) {
        bytes = bytesof(song);
        request.song = bytes;
    }
    const ConversionResult result = convertsongfile(request);

    emscripten::val out = emscripten::val::object();
    out.set("status", result.status);
    out.set("log", result.log);
    out.set("output", bytearray(result.output));
    return out;
}

emscripten::val convert(const std::string& program, const emscripten::val& song,
                        const std::string& name, double maxdur) {
    return convertfaithfully(program, song, name, maxdur, false);
}

// px2info on a converted file. file: a Uint8Array with its bytes. source: the song's bytes for
// the fidelity report (px2info --source), or null for the listing (px2info FILE). maxdur is
// read as convert reads it; svg asks for the picture (--svg), json for out as JSON (--json).
// Returns { status, out, err, svg }, svg empty unless asked for and drawn.
emscripten::val inspect(const emscripten::val& file, const std::string& filename,
                        const emscripten::val& source, const std::string& sourcename,
                        double maxdur, bool svg, bool json) {
    // Checked before anything is allocated, as in convert.
    if (!isbytes(file)) throwtypeerror("The file must be a Uint8Array");
    const bool hassource = !isabsent(source);
    if (hassource && !isbytes(source)) {
        throwtypeerror("The source song must be a Uint8Array, or null for the listing");
    }
    const std::vector<std::uint8_t> filebytes = bytesof(file);
    std::vector<std::uint8_t> sourcebytes;
    Px2InfoRequest request;
    request.file = filebytes;
    request.filename = filename;
    request.hassource = hassource;
    request.json = json;
    if (hassource) {
        sourcebytes = bytesof(source);
        request.source = sourcebytes;
        request.sourcename = sourcename;
        request.maxdur = maxdurfromnumber(maxdur);
        request.svg = svg;
    }
    const Px2InfoResult result = runpx2info(request);

    emscripten::val out = emscripten::val::object();
    out.set("status", result.status);
    out.set("out", result.out);
    out.set("err", result.err);
    // The first song's picture, and every song's.
    out.set("svg", result.svgs.empty() ? std::string() : result.svgs.front());
    emscripten::val svgs = emscripten::val::array();
    for (const std::string& picture : result.svgs) svgs.call<void>("push", picture);
    out.set("svgs", svgs);
    return out;
}

// Which program writes a file like these bytes, told by their content as px2info tells them:
// "kv2px2" or "kv2px2src", or "" for any other file (a song, for instance).
std::string convertedkind(const emscripten::val& file) {
    if (!isbytes(file)) throwtypeerror("The file must be a Uint8Array");
    const std::optional<PxFileKind> kind = pxfilekind(bytesof(file));
    if (!kind) return "";
    return programsettings(*kind == PxFileKind::binary ? Program::kv2px2 : Program::kv2px2src).program;
}

int longestduration(const std::string& program) {
    return programsettings(programnamed(program)).longestduration();
}

} // namespace

EMSCRIPTEN_BINDINGS(kv2px2) {
    // With four arguments or five, the fifth being faithful.
    emscripten::function("convert", &convert);
    emscripten::function("convert", &convertfaithfully);
    emscripten::function("inspect", &inspect);
    emscripten::function("convertedKind", &convertedkind);
    emscripten::function("longestDuration", &longestduration);
    emscripten::constant("defaultMaxdur", defaultmaxdur);
    emscripten::constant("maxSongFileSize", static_cast<double>(maxsongfilesize));
}

} // namespace kv2px2
