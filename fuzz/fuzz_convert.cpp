// libFuzzer front end: any bytes go through the whole run of both programs, in memory.
// A FatalError is an ordinary outcome; anything else the sanitizers see is a fault.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/convertsong.h"
#include "convert/targetsong.h"
#include "fatal.h"
#include "inspect/validate.h"
#include "kv2px2/binarywriter.h"
#include "kv2px2src/sourcewriter.h"
#include "run.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"

using namespace kv2px2;

namespace {

// 100 stands for any larger value: the front end lowers it to the longest storable duration.
constexpr std::array<int, 4> maxdurs{0, 30, defaultmaxdur, 100};

// The reader ignores bytes after the song, so the fuzzer reaches every maxdur by appending.
int maxdurfor(std::size_t size, const ProgramSettings& settings) {
    const int maxdur = maxdurs[size % maxdurs.size()];
    return std::min(maxdur, settings.longestduration());
}

// A successful conversion must write a file the player reads correctly.
void checkbinary(const std::vector<std::uint8_t>& bytes) {
    const std::vector<std::string> findings = validatepxsong(bytes);
    for (const auto& finding : findings) std::fprintf(stderr, "validator: %s\n", finding.c_str());
    if (!findings.empty()) std::abort();
}

// The tracing rewrites the model it reads, so each program converts its own copy.
void convertwith(const SourceSong& loaded, const ProgramSettings& settings, SongWriter writer,
                 int maxdur) {
    auto song = std::make_unique<SourceSong>(loaded);
    auto px = std::make_unique<TargetSong>();
    auto conv = std::make_unique<Conversion>(settings, maxdur);
    Console console;
    try {
        printsonginfo(*song, console);
        clearpxsong(*px, settings);
        convertsong(*song, *px, *conv, console);
        const std::vector<std::uint8_t> bytes = writer(*px, *song, console);
        if (writer == &writepxbinary) checkbinary(bytes);
    } catch (const FatalError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The front end reads no more of a file than this.
    size = std::min(size, maxsongfilesize);
    auto loaded = std::make_unique<SourceSong>();
    try {
        loadsong(*loaded, std::span<const std::uint8_t>(data, size), "fuzz.kvs");
    } catch (const FatalError&) {
        return 0;
    }
    convertwith(*loaded, binarysettings, &writepxbinary, maxdurfor(size, binarysettings));
    convertwith(*loaded, sourcesettings, &writepxsource, maxdurfor(size, sourcesettings));
    return 0;
}
