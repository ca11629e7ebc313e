#pragma once

// The version 1 ("KVS!") import's codes and working state, shared by its reader
// (song/loadv1) and its pattern rebuild (song/rebuildv1).

#include <array>
#include <cstdint>

namespace kv2px2 {

struct SourceSong;

inline constexpr int v1instruments = 31;    // a version 1 file always stores exactly these
inline constexpr int oldfilterentries = 64; // the old fixed filter table

// Codes of the version 1 format.
namespace v1code {
// Left value of a jump in a table, in the old format and in the new.
inline constexpr std::uint8_t jump = 0xff;
// Old wave program commands; they become the new wave commands 0xE8 to 0xEF.
inline constexpr std::uint8_t firstwavecommand = 8;
inline constexpr std::uint8_t lastwavecommand = 15;
inline constexpr std::uint8_t wavecommandbits = 0xe0;
// Old note bytes count from 0; these two are not notes.
inline constexpr std::uint8_t keyoff = 94;
inline constexpr std::uint8_t rest = 95;
// A row's second byte: the instrument above three command bits.
inline constexpr int instrumentshift = 3;
inline constexpr std::uint8_t commandbits = 7;
inline constexpr std::uint8_t filtercommand = 5;
// Tempo, or from firstresonance up the filter resonance in the low 4 bits.
inline constexpr std::uint8_t tempocommand = 7;
inline constexpr std::uint8_t firstresonance = 0xf0;
// Bit 0 of the pulse sweep's start byte: the instrument's gate timer flag.
inline constexpr std::uint8_t sweepflag = 0x01;
} // namespace v1code

// The pulse sweep bytes of a version 1 instrument; s with its flag bit cleared.
struct PulseSweep {
    std::uint8_t s = 0;
    std::uint8_t v = 0;
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    bool operator==(const PulseSweep&) const = default;
};

// Bytes f0 to f3 of an old filter table entry.
using OldFilterEntry = std::array<std::uint8_t, 4>;

// Working state of the version 1 import; the pattern rebuild finishes with it.
struct V1Import {
    // Entries written so far into the wave, pulse and filter tables.
    int wavelen = 0;
    int pulselen = 0;
    int filtlen = 0;
    int highestfilter = 0; // highest old filter entry number in use
    std::array<PulseSweep, v1instruments + 1> sweep{}; // by instrument number
    std::array<OldFilterEntry, oldfilterentries> oldfilter{};
    // 1-based filter table position where each old entry's program begins, 0 for none.
    std::array<std::uint8_t, oldfilterentries> oldfiltmap{};
};

// The filter table position of an old filter entry number; numbers past the old table have none.
std::uint8_t oldfiltpos(const V1Import& v1, int entry);

// Writes (left, right) at entry len of table t and counts it, unless the table is full.
bool appendentry(SourceSong& song, int t, int& len, std::uint8_t left, std::uint8_t right);

} // namespace kv2px2
