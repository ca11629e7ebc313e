#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
class Console;

// One labelled block of bytes, eight to a "dc.b" line.
void writeblock(std::string& out, const char* label, const std::uint8_t* data, int count);

// Recodes the model for the player (wave values, pulse speeds, the split command count)
// and writes it as assembler source. Prints "Saving destination".
std::vector<std::uint8_t> writepxsource(TargetSong& px, const SourceSong& song, Console& console);

} // namespace kv2px2
