#pragma once

#include <cstdint>

namespace kv2px2 {

struct TargetSong;

// Appends a command without looking for an equal one and returns its number (1-based).
// Its name slot is left for the caller. Throws FatalError when the table is full.
int appendcommand(TargetSong& px, std::uint8_t ad, std::uint8_t sr, std::uint8_t wavepos,
                  std::uint8_t pulsepos, std::uint8_t filtpos);

// The number of the first command with these five columns, else a new command named
// prefix followed by the parameter's low 8 bits as two lower-case hex digits. The columns
// are taken as their low 8 bits; table positions are 1-based, 0 for none. The name takes no
// part in the match. Throws FatalError when a new command does not fit.
int getorcreatecommand(TargetSong& px, const char* prefix, int param, int ad, int sr,
                       int wavepos, int pulsepos, int filtpos);

} // namespace kv2px2
