#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv2px2 {

struct SourceSong;
class ByteReader;

inline constexpr int v1instruments = 31;    // a version 1 file always stores exactly these
inline constexpr int oldfilterentries = 64; // the old fixed filter table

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

// The body of a version 1 ("KVS!") file, after the common start.
void readv1body(SourceSong& song, ByteReader& in, const std::string& path);

// The filter table position of an old filter entry number; numbers past the old table have none.
std::uint8_t oldfiltpos(const V1Import& v1, int entry);

// Writes (left, right) at entry len of table t and counts it, unless the table is full.
bool appendentry(SourceSong& song, int t, int& len, std::uint8_t left, std::uint8_t right);

} // namespace kv2px2
