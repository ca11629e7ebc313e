// The module's side of the calls JavaScript makes (binding.js gives them their JavaScript
// shape): the same runs as the command-line programs, with the files' bytes handed in and what
// the programs write handed back. A plain C interface keeps the module and its glue small.
//
// Every call that runs a program returns its Outputs, which the caller reads through kvstatus
// and kvpart and then gives back with kvrelease. Texts come in as UTF-8 bytes and their length.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "convertsongfile.h"
#include "format/readpxsong.h"
#include "fatal.h"
#include "inspect/px2info.h"
#include "inspect/renders.h"
#include "song/loadsong.h"
#include "sound/wavrender.h"

namespace kv2px2 {

// What a program run hands back: its status and its texts and bytes, in the order the call
// names them.
struct Outputs {
    int status = 0;
    std::vector<std::string> parts;
};

namespace {

constexpr Program programs[] = {Program::kv2px2, Program::kv2px2src};
constexpr int programcount = static_cast<int>(std::size(programs));

std::optional<Program> programat(int index) {
    if (index < 0 || index >= programcount) return std::nullopt;
    return programs[index];
}

// The switches travel as one bit each, in the order of conversionswitches.
constexpr int switchcount = static_cast<int>(std::size(conversionswitches));
static_assert(switchcount <= 32, "every switch has a bit of its own");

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

int indexof(Program program) {
    int index = 0;
    while (programs[index] != program) ++index;
    return index;
}

// The conversion's options as the calls take them: the program by index, maxdur as a number,
// and one bit per switch.
ConversionOptions optionsof(int program, double maxdur, unsigned switches) {
    ConversionOptions options;
    options.program = programat(program).value_or(Program::kv2px2);
    options.maxdur = maxdurfromnumber(maxdur);
    for (int index = 0; index < switchcount; ++index) {
        if (((switches >> index) & 1U) != 0) options.*(conversionswitches[index].option) = true;
    }
    return options;
}

std::string textof(const char* data, std::size_t size) {
    return size == 0 ? std::string() : std::string(data, size);
}

std::span<const std::uint8_t> bytesof(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data, size);
}

} // namespace

// A converted file and, when given, its song, read once for the renders of both sides: the
// page's play buttons, its "listen" and its WAV downloads.
struct Sound {
    ReadPxSong read;
    std::unique_ptr<SourceSong> song;
    std::optional<SongRenders> renders;
};

namespace {

std::optional<RenderSide> sideat(int index) {
    if (index == 0) return RenderSide::song;
    if (index == 1) return RenderSide::file;
    return std::nullopt;
}

bool hasside(const Sound* sound, int s, int side) {
    const std::optional<RenderSide> which = sideat(side);
    return which && sound->renders->has(s, *which);
}

} // namespace

} // namespace kv2px2

using kv2px2::Outputs;
using kv2px2::Sound;
using kv2px2::RenderCursor;

extern "C" {

// The programs by index, as the calls name them: "kv2px2", "kv2px2src", then null.
EMSCRIPTEN_KEEPALIVE const char* kvprogramname(int index) {
    const std::optional<kv2px2::Program> program = kv2px2::programat(index);
    return program ? kv2px2::programsettings(*program).program : nullptr;
}

// The conversion's switches by index, as kvconvert's bits name them ("faithful"), then null.
EMSCRIPTEN_KEEPALIVE const char* kvswitchname(int index) {
    return index >= 0 && index < kv2px2::switchcount ? kv2px2::conversionswitches[index].name
                                                      : nullptr;
}

EMSCRIPTEN_KEEPALIVE int kvlongestduration(int program) {
    const std::optional<kv2px2::Program> which = kv2px2::programat(program);
    return which ? kv2px2::programsettings(*which).longestduration() : 0;
}

EMSCRIPTEN_KEEPALIVE int kvdefaultmaxdur() { return kv2px2::defaultmaxdur; }

EMSCRIPTEN_KEEPALIVE double kvmaxsongfilesize() {
    return static_cast<double>(kv2px2::maxsongfilesize);
}

// A song converted, unreadable when the file could not be read. Its options: the program (an
// index of kvprogramname), maxdur, and switches with the bit of each switch that is on (1 <<
// its index of kvswitchname). Parts: the log, the output (empty unless status is 0).
EMSCRIPTEN_KEEPALIVE Outputs* kvconvert(const std::uint8_t* song, std::size_t songsize,
                                        int unreadable, const char* name, std::size_t namesize,
                                        int program, double maxdur, unsigned switches) {
    kv2px2::ConversionRequest request;
    request.options = kv2px2::optionsof(program, maxdur, switches);
    request.songpath = kv2px2::textof(name, namesize);
    request.songunreadable = unreadable != 0;
    if (!request.songunreadable) request.song = kv2px2::bytesof(song, songsize);
    const kv2px2::ConversionResult result = kv2px2::convertsongfile(request);
    auto* outputs = new Outputs;
    outputs->status = result.status;
    outputs->parts.push_back(result.log);
    outputs->parts.emplace_back(result.output.begin(), result.output.end());
    return outputs;
}

// px2info on a converted file: with a source (hassource) its fidelity report, else its
// listing; svg asks for the pictures (--svg), json for out as JSON (--json), all for every
// change and finding (--all).
// Parts: out, err, then one picture per song.
EMSCRIPTEN_KEEPALIVE Outputs* kvinspect(const std::uint8_t* file, std::size_t filesize,
                                        const char* filename, std::size_t filenamesize,
                                        int hassource, const std::uint8_t* source,
                                        std::size_t sourcesize, const char* sourcename,
                                        std::size_t sourcenamesize, double maxdur, int svg,
                                        int json, int all) {
    kv2px2::Px2InfoRequest request;
    request.file = kv2px2::bytesof(file, filesize);
    request.filename = kv2px2::textof(filename, filenamesize);
    request.hassource = hassource != 0;
    request.json = json != 0;
    if (request.hassource) {
        request.source = kv2px2::bytesof(source, sourcesize);
        request.sourcename = kv2px2::textof(sourcename, sourcenamesize);
        request.conversion.maxdur = kv2px2::maxdurfromnumber(maxdur);
        request.maxdurgiven = !std::isnan(maxdur);
        request.svg = svg != 0;
        request.all = all != 0;
    }
    kv2px2::Px2InfoResult result = kv2px2::inspectpxfile(request);
    auto* outputs = new Outputs;
    outputs->status = result.status;
    outputs->parts.push_back(std::move(result.out));
    outputs->parts.push_back(std::move(result.err));
    for (std::string& picture : result.svgs) outputs->parts.push_back(std::move(picture));
    return outputs;
}

// px2info --source SONG without a file: why the song does not convert (the limit, what passes
// it and by how much, and what to change), or its placed warnings; with the conversion's
// options as kvconvert takes them. Parts: out, err.
EMSCRIPTEN_KEEPALIVE Outputs* kvexplain(const std::uint8_t* song, std::size_t songsize,
                                        const char* name, std::size_t namesize, int program,
                                        double maxdur, unsigned switches) {
    kv2px2::Px2InfoRequest request;
    request.hassource = true;
    request.hasfile = false;
    request.source = kv2px2::bytesof(song, songsize);
    request.sourcename = kv2px2::textof(name, namesize);
    request.conversion = kv2px2::optionsof(program, maxdur, switches);
    kv2px2::Px2InfoResult result = kv2px2::runpx2info(request);
    auto* outputs = new Outputs;
    outputs->status = result.status;
    outputs->parts.push_back(std::move(result.out));
    outputs->parts.push_back(std::move(result.err));
    return outputs;
}

// Which program writes a file like these bytes, told by their content as px2info tells them: an
// index of kvprogramname, or -1 for any other file (a song, for instance).
EMSCRIPTEN_KEEPALIVE int kvconvertedkind(const std::uint8_t* file, std::size_t filesize) {
    const std::optional<kv2px2::PxFileKind> kind = kv2px2::pxfilekind(kv2px2::bytesof(file, filesize));
    if (!kind) return -1;
    return kv2px2::indexof(*kind == kv2px2::PxFileKind::binary ? kv2px2::Program::kv2px2
                                                               : kv2px2::Program::kv2px2src);
}

// A converted file read for its renders, with its song (hassource) when the song's side is
// wanted; null when the file holds no song to play. A song that does not load leaves only the
// file's side. Given back with kvsoundrelease. Songs count from 0 here; a side is 0 for the
// song's, 1 for the file's.
EMSCRIPTEN_KEEPALIVE Sound* kvsound(const std::uint8_t* file, std::size_t filesize, int hassource,
                                    const std::uint8_t* source, std::size_t sourcesize,
                                    const char* sourcename, std::size_t sourcenamesize) {
    std::optional<kv2px2::ReadPxSong> read = kv2px2::readpxsong(kv2px2::bytesof(file, filesize));
    if (!read || !read->px) return nullptr;
    auto* sound = new Sound{std::move(*read), nullptr, std::nullopt};
    if (hassource != 0) {
        auto song = std::make_unique<kv2px2::SourceSong>();
        try {
            kv2px2::loadsong(*song, kv2px2::bytesof(source, sourcesize),
                             kv2px2::textof(sourcename, sourcenamesize));
            sound->song = std::move(song);
        } catch (const kv2px2::FatalError&) {
        }
    }
    sound->renders.emplace(*sound->read.px, sound->read.kind == kv2px2::PxFileKind::binary,
                           sound->read.songs, sound->song.get());
    return sound;
}

EMSCRIPTEN_KEEPALIVE int kvsoundsongs(const Sound* sound) { return sound->renders->songs(); }

EMSCRIPTEN_KEEPALIVE int kvsoundhas(const Sound* sound, int s, int side) {
    return kv2px2::hasside(sound, s, side) ? 1 : 0;
}

// How many frames a side plays as the report counts them (played) and as its render holds them
// (frames: at most ten minutes); 0 for a side there is not.
EMSCRIPTEN_KEEPALIVE int kvsoundplayed(const Sound* sound, int s, int side) {
    return kv2px2::hasside(sound, s, side) ? sound->renders->played(s, *kv2px2::sideat(side)) : 0;
}

EMSCRIPTEN_KEEPALIVE int kvsoundframes(const Sound* sound, int s, int side) {
    return kv2px2::hasside(sound, s, side) ? sound->renders->frames(s, *kv2px2::sideat(side)) : 0;
}

// The WAV file of a side as px2info --wav writes it. Parts: its bytes (empty for a side there
// is not).
EMSCRIPTEN_KEEPALIVE Outputs* kvsoundwav(const Sound* sound, int s, int side) {
    auto* outputs = new Outputs;
    std::string& bytes = outputs->parts.emplace_back();
    if (!kv2px2::hasside(sound, s, side)) return outputs;
    const kv2px2::RenderSide which = *kv2px2::sideat(side);
    bytes.reserve(kv2px2::wavfilesize(sound->renders->frames(s, which)));
    sound->renders->wav(s, which, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return outputs;
}

// A render of a side from frame from on (at most its frames), for kvcursorrender; null for a
// side there is not. Given back with kvcursorrelease, before its Sound.
EMSCRIPTEN_KEEPALIVE RenderCursor* kvcursor(const Sound* sound, int s, int side, int from) {
    if (!kv2px2::hasside(sound, s, side)) return nullptr;
    return new RenderCursor(*sound->renders, s, *kv2px2::sideat(side), from);
}

// The next frames frames' samples (882 a frame, 16-bit), at kvcursorsamples; at most ten
// minutes' worth.
EMSCRIPTEN_KEEPALIVE void kvcursorrender(RenderCursor* cursor, int frames) {
    cursor->render(std::clamp(frames, 0, kv2px2::wavmostframes));
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* kvcursorsamples(const RenderCursor* cursor) {
    return cursor->samples().data();
}

EMSCRIPTEN_KEEPALIVE std::size_t kvcursorsamplecount(const RenderCursor* cursor) {
    return cursor->samples().size();
}

EMSCRIPTEN_KEEPALIVE void kvcursorrelease(RenderCursor* cursor) { delete cursor; }

EMSCRIPTEN_KEEPALIVE void kvsoundrelease(Sound* sound) { delete sound; }

EMSCRIPTEN_KEEPALIVE int kvstatus(const Outputs* outputs) { return outputs->status; }

EMSCRIPTEN_KEEPALIVE std::size_t kvpartcount(const Outputs* outputs) {
    return outputs->parts.size();
}

// A part's bytes and their count; null and 0 past the last part.
EMSCRIPTEN_KEEPALIVE const char* kvpartdata(const Outputs* outputs, std::size_t part) {
    return part < outputs->parts.size() ? outputs->parts[part].data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t kvpartsize(const Outputs* outputs, std::size_t part) {
    return part < outputs->parts.size() ? outputs->parts[part].size() : 0;
}

EMSCRIPTEN_KEEPALIVE void kvrelease(Outputs* outputs) { delete outputs; }

} // extern "C"
