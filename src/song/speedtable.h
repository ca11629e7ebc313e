#pragma once

#include <cstdint>

namespace kv2px2 {

struct SourceSong;

// Turns an old one-byte parameter into a speed table pair, finds an equal entry or fills the
// first free one, and returns its index; -1 for value 0 or a full table.
int makespeedtable(SourceSong& song, std::uint32_t value, std::uint32_t mode);

// The same as a 1-based speed table position, as commands and instruments hold it; 0 for
// none.
std::uint8_t speedtablepos(SourceSong& song, std::uint32_t value, std::uint32_t mode);

} // namespace kv2px2
