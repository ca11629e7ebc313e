#include "cli/runprogram.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "cli/savefile.h"
#include "cli/songfile.h"
#include "console.h"
#include "fatal.h"

namespace kv2px2 {

int parsemaxdur(const char* text, int fallback) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;

    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > highest + 1) value = highest + 1; // enough to saturate either way
    }
    if (negative) value = -value;
    if (value < lowest) value = lowest;
    if (value > highest) value = highest;
    return static_cast<int>(value);
}

int runprogram(int argc, const char* const* argv, Program program, ProgramOutput& output,
               Tracer tracer) {
    if (argc <= 2) {
        output.out += strprintf("Usage: %s <input> <output> [maxdur]",
                                programsettings(program).program);
        return 1;
    }
    // Before anything is read, so that the song is never replaced by its own conversion.
    if (samefile(argv[1], argv[2])) {
        output.out += strprintf("Input and output are the same file %s\n", argv[2]);
        return 1;
    }
    ConversionRequest request;
    request.program = program;
    request.songpath = argv[1];
    request.tracer = tracer;
    if (argc >= 4) request.maxdur = parsemaxdur(argv[3], defaultmaxdur);

    std::optional<std::vector<std::uint8_t>> song = readsongfile(request.songpath);
    request.songunreadable = !song;
    ConversionResult result = convertsongfile(request, song ? std::move(*song) : std::vector<std::uint8_t>{});
    output.out += result.log;
    if (result.status != 0) return result.status;
    try {
        savefile(argv[2], result.output);
    } catch (const SaveError& error) {
        output.out += error.what();
        output.err += error.reason() + "\n";
        return 1;
    }
    return 0;
}

int programmain(int argc, const char* const* argv, Program program, Tracer tracer) {
    ProgramOutput output;
    const int status = runprogram(argc, argv, program, output, tracer);
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    return status;
}

} // namespace kv2px2
