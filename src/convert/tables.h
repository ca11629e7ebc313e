#pragma once

#include <cstdint>

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
struct Conversion;
class Console;

// Converts the source wave, pulse and filter tables into the target's three tables and
// builds wavetblmap and filttblmap. The filter state in conv runs on from its current value.
void converttables(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console);

// Pulse entries keep their positions, but a source position past the converted table would
// name no entry the player should read: it becomes none.
std::uint8_t pulsetblpos(const TargetSong& px, std::uint8_t pos);

} // namespace kv2px2
