#pragma once

// Reading the binary song file back: its run-length records undone, and its block offsets.

#include <gtest/gtest.h>

#include <cstddef>

#include "songbuilder.h"

namespace kv2px2 {

// Reverses the packing: literals, and records of 191, value, count.
inline Bytes unpack(const Bytes& packed) {
    Bytes out;
    std::size_t i = 0;
    while (i < packed.size()) {
        if (packed[i] != 191) {
            out.push_back(packed[i++]);
            continue;
        }
        if (i + 3 > packed.size()) {
            ADD_FAILURE() << "run record cut off at " << i;
            break;
        }
        EXPECT_NE(packed[i + 2], 0) << "run record of count 0 at " << i;
        out.insert(out.end(), packed[i + 2], packed[i + 1]);
        i += 3;
    }
    return out;
}

// Offsets in the unpacked stream: the magic, six table columns, patterns, tracks, then five
// command columns, the names, the song lengths, the table lengths and the command count.
inline constexpr std::size_t pxwavetbloffset = 2;
inline constexpr std::size_t pxnotetbloffset = pxwavetbloffset + 256;
inline constexpr std::size_t pxcmdadoffset = 2 + 6 * 256 + 127 * 192 + 16 * 256;
inline constexpr std::size_t pxcmdnamesoffset = pxcmdadoffset + 5 * 127;
inline constexpr std::size_t pxtbllenoffset = pxcmdnamesoffset + 127 * 10 + 16 * 3;
inline constexpr std::size_t pxcmdlenoffset = pxtbllenoffset + 3;

inline Bytes streambytes(const Bytes& stream, std::size_t offset, std::size_t count) {
    return {stream.begin() + static_cast<std::ptrdiff_t>(offset),
            stream.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

} // namespace kv2px2
