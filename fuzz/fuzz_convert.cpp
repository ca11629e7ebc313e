// libFuzzer front end: any bytes go through the whole run of both programs, in memory.
// A fatal message is an ordinary outcome; anything else the sanitizers see is a fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "convertsongfile.h"
#include "format/validate.h"
#include "renderstretch.h"

using namespace kv2px2;

namespace {

// 100 stands for any larger value: the conversion lowers it to the longest storable duration.
constexpr std::array<int, 4> maxdurs{0, 30, defaultmaxdur, 100};

// A successful conversion must write a file the player reads correctly.
void checkbinary(const std::vector<std::uint8_t>& bytes) {
    const std::vector<std::string> findings = validatepxsong(bytes);
    for (const auto& finding : findings) std::fprintf(stderr, "validator: %s\n", finding.c_str());
    if (!findings.empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        ConversionRequest request;
        request.options.program = program;
        request.song = std::span<const std::uint8_t>(data, size);
        request.songpath = "fuzz.kvs";
        // The reader ignores bytes after the song, so the fuzzer reaches every maxdur by
        // appending.
        request.options.maxdur = maxdurs[size % maxdurs.size()];
        const ConversionResult result = convertsongfile(request);
        if (program == Program::kv2px2 && result.status == 0) checkbinary(result.output);
        if (result.status == 0) renderbothsides(request.song, result.output);
    }
    return 0;
}
