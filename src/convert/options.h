#pragma once

// What a conversion is asked to do, as one value that the command line or the page fills in and
// the engine reads: an option is named where it is parsed and where it is used, and every layer
// between hands the whole value on.

#include <string_view>

#include "convert/conversion.h"

namespace kv2px2 {

enum class Program { kv2px2, kv2px2src };

inline const ProgramSettings& programsettings(Program program) {
    return program == Program::kv2px2 ? binarysettings : sourcesettings;
}

struct ConversionOptions {
    Program program = Program::kv2px2;
    // As given; above the program's longest storable duration it is limited, with a warning,
    // before the engine sees it.
    int maxdur = defaultmaxdur;
    Tracer tracer = Tracer::rowdriven;
    // The faithful conversion (--faithful): the file keeps the song's timing wherever the
    // target can hold it, with a target pattern for each way the songs play a pattern
    // (convert/faithful.h).
    bool faithful = false;
};

// The options that are turned on by their name alone: "--NAME" on the command line, { NAME: true }
// in the page's calls. A switch added here is known to both without a change to either.
struct ConversionSwitch {
    const char* name;
    bool ConversionOptions::*option;
    const char* help; // what it does, in the few words of a program's --help
};

inline constexpr ConversionSwitch conversionswitches[] = {
    {"faithful", &ConversionOptions::faithful,
     "keep the song's timing wherever the target can hold it"},
};

// The switch of that name, or null.
inline const ConversionSwitch* conversionswitch(std::string_view name) {
    for (const ConversionSwitch& s : conversionswitches) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

} // namespace kv2px2
