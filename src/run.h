#pragma once

#include <cstdint>
#include <vector>

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
struct ProgramSettings;
class Console;

// Turns the converted model into the bytes of the output file.
using SongWriter = std::vector<std::uint8_t> (*)(TargetSong& px, const SourceSong& song,
                                                 Console& console);

// Reads a number as "%d" does: leading white space, an optional sign, then digits up to the
// first other character. Values beyond 32 bits saturate. No number: fallback.
int parsemaxdur(const char* text, int fallback);

// The whole run of one program: arguments, read, statistics, clear, convert, write.
// Returns the exit status; every fatal message ends up on the console.
int runprogram(int argc, const char* const* argv, const ProgramSettings& settings,
               SongWriter writer, Console& console);

} // namespace kv2px2
