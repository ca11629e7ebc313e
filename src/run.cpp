/*
 * Carries one conversion from the command line to the saved file. runprogram checks the arguments,
 * loads the source song, converts it into a cleared target model and lets the given writer turn
 * that into bytes for savefile. Settings and writer are parameters, so different programs can
 * share this sequence.
 */
#include "run.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "console.h"
#include "convert/conversion.h"
#include "convert/convertsong.h"
#include "convert/targetsong.h"
#include "fatal.h"
#include "savefile.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"

int parsemaxdur(const char* text, int fallback) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A sign without a digit after it, like an empty text, counts as no number.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;

    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Capping at each digit keeps the 64-bit product from overflowing, however many digits
        // follow. The cap 2147483648 is one above the largest int, so that its negative is exactly
        // the smallest.
        if (value > highest + 1) value = highest + 1; // enough to saturate either way
    }
    if (negative) value = -value;
    if (value < lowest) value = lowest;
    if (value > highest) value = highest;
    return static_cast<int>(value);
}

int runprogram(int argc, const char* const* argv, const ProgramSettings& settings,
               SongWriter writer, Console& console) {
    if (argc <= 2) {
        console.print("Usage: %s <input> <output> [maxdur]", settings.program);
        return 1;
    }
    // Checked before anything is read or written, so that the output cannot replace the input
    // song.
    if (kv2px2::samefile(argv[1], argv[2])) {
        console.print("Input and output are the same file %s\n", argv[2]);
        return 1;
    }
    int maxdur = defaultmaxdur;
    if (argc >= 4) {
        maxdur = parsemaxdur(argv[3], defaultmaxdur);
        if (maxdur > settings.longestduration()) {
            maxdur = settings.longestduration();
            console.print("Warning: maxdur limited to %d\n", maxdur);
        }
    }

    try {
        // The models live on the heap, not the stack, and are freed on the error paths too.
        auto song = std::make_unique<SourceSong>();
        auto px = std::make_unique<TargetSong>();
        auto conv = std::make_unique<Conversion>(settings, maxdur);
        loadsongfile(*song, argv[1]);
        printsonginfo(*song, console);
        clearpxsong(*px, settings);
        convertsong(*song, *px, *conv, console);
        // The whole output exists in memory before savefile is called, so an error in loading or
        // converting leaves the destination untouched.
        const std::vector<std::uint8_t> bytes = writer(*px, *song, console);
        kv2px2::savefile(argv[2], bytes);
    } catch (const kv2px2::SaveError& error) {
        // Handlers are tried in order; this one stands first so that a failed save also reports
        // its reason on stderr.
        console.write(error.what());
        std::fprintf(stderr, "%s\n", error.reason().c_str());
        return 1;
    } catch (const FatalError& error) {
        console.write(error.what());
        return 1;
    }
    return 0;
}
