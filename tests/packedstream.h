#pragma once

// Reading the binary song file back in tests: the packing undone, and the image's block
// offsets.

#include <gtest/gtest.h>

#include <cstddef>

#include "format/pximage.h"
#include "songbuilder.h"

namespace kv2px2 {

// The unpacked image; every finding of the unpacking fails the test.
inline Bytes unpack(const Bytes& packed) {
    UnpackedImage unpacked = unpackpximage(packed);
    for (const auto& finding : unpacked.findings) ADD_FAILURE() << finding;
    return unpacked.image;
}

inline constexpr std::size_t pxwavetbloffset = imageblockoffset(ImageBlock::wavetbl);
inline constexpr std::size_t pxnotetbloffset = imageblockoffset(ImageBlock::notetbl);
inline constexpr std::size_t pxcmdadoffset = imageblockoffset(ImageBlock::cmdad);
inline constexpr std::size_t pxcmdnamesoffset = imageblockoffset(ImageBlock::cmdnames);
inline constexpr std::size_t pxtbllenoffset = imageblockoffset(ImageBlock::tbllen);
inline constexpr std::size_t pxcmdlenoffset = imageblockoffset(ImageBlock::cmdlen);

inline Bytes streambytes(const Bytes& stream, std::size_t offset, std::size_t count) {
    return {stream.begin() + static_cast<std::ptrdiff_t>(offset),
            stream.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

} // namespace kv2px2
