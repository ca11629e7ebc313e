#pragma once

#include <cstdint>
#include <string>

namespace kv2px2 {

struct TargetSong;

// One labelled block of bytes, eight to a "dc.b" line.
void writeblock(std::string& out, const char* label, const std::uint8_t* data, int count);

// The model as assembler source, recoded for the player as it is written (wave values, pulse
// speeds, the split command count). patterns and songs are the counts of patterns and songs
// listed, at most the model's slots.
std::string writepxsource(const TargetSong& px, int patterns, int songs);

} // namespace kv2px2
