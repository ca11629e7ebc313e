#pragma once

// Builds version 1 ("KVS!") song files in memory, for tests. The common start comes from
// SongBuilder; this writes the body that follows it, every field as the file holds it.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "songbuilder.h"

namespace kv2px2 {

// An old pattern row: note, instrument × 8 + old command, data.
inline Bytes v1row(int note, int instrument = 0, int command = 0, int data = 0) {
    return {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument * 8 + command),
            static_cast<std::uint8_t>(data)};
}

struct V1Instrument {
    int ad = 0;
    int sr = 0;
    int s = 0; // pulse start, bit 0 the flag
    int v = 0;
    int lo = 0;
    int hi = 0;
    int filter = 0; // old filter entry number
    std::string name; // up to 16 bytes, zero bytes included
    std::vector<TableEntry> wave;
    int size = -1; // the stored size byte; -1 stores two bytes per wave entry
};

struct V1Builder {
    SongBuilder start; // its songs, names and version '!'; the body goes into its tail
    std::array<V1Instrument, 31> instruments; // instrument n is instruments[n - 1]
    std::vector<Bytes> patterns;              // each as stored: its count byte K, then its rows
    int patterncount = -1;                    // the stored P; -1 stores patterns.size()
    std::array<std::array<std::uint8_t, 4>, 64> filter{};

    V1Builder();
    V1Instrument& instrument(int n) { return instruments.at(static_cast<std::size_t>(n - 1)); }
    // A pattern of the given rows followed by the end row.
    V1Builder& addpattern(const std::vector<Bytes>& rows);

    Bytes body() const;
    Bytes bytes() const;
};

// count wave entries, all (left, right).
std::vector<TableEntry> waveentries(int count, int left, int right = 0);

} // namespace kv2px2
