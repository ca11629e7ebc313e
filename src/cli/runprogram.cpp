#include "cli/runprogram.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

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

namespace {

// The usage text of the arguments without options stays as it always was; a command line with
// options is shown the form that has them.
std::string usage(Program program, bool options) {
    std::string switches;
    if (options) {
        for (const ConversionSwitch& s : conversionswitches) {
            switches += strprintf("[--%s] ", s.name);
        }
    }
    return strprintf("Usage: %s %s<input> <output> [maxdur]", programsettings(program).program,
                     switches.c_str());
}

// The switch that arg turns on ("--faithful"), or null.
const ConversionSwitch* switchof(const std::string& arg) {
    return arg.rfind("--", 0) == 0 ? conversionswitch(std::string_view(arg).substr(2)) : nullptr;
}

} // namespace

int runprogram(int argc, const char* const* argv, Program program, ProgramOutput& output,
               Tracer tracer) {
    ConversionRequest request;
    request.options.program = program;
    request.options.tracer = tracer;
    // Options come before the file names; "--" ends them, for a song whose name begins with
    // "-". A lone "-" is a name.
    int first = 1;
    bool options = false;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg.size() < 2 || arg[0] != '-') break;
        options = true;
        if (arg == "--") {
            ++first;
            break;
        }
        const ConversionSwitch* on = switchof(arg);
        if (on == nullptr) {
            output.out += usage(program, true);
            return 1;
        }
        request.options.*(on->option) = true;
    }
    if (argc - first < 2) {
        output.out += usage(program, options);
        return 1;
    }
    const char* input = argv[first];
    const char* target = argv[first + 1];
    // Before anything is read, so that the song is never replaced by its own conversion.
    if (samefile(input, target)) {
        output.out += strprintf("Input and output are the same file %s\n", target);
        return 1;
    }
    request.songpath = input;
    if (argc - first >= 3) request.options.maxdur = parsemaxdur(argv[first + 2], defaultmaxdur);

    std::optional<std::vector<std::uint8_t>> song = readsongfile(request.songpath);
    request.songunreadable = !song;
    ConversionResult result = convertsongfile(request, song ? std::move(*song) : std::vector<std::uint8_t>{});
    output.out += result.log;
    if (result.status != 0) return result.status;
    try {
        savefile(target, result.output);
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
