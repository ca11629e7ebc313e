#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fileio.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FileIo, ReadsMoveThroughTheStreamInOrder) {
    const Bytes data{0x01, 0xFF, 0x03};
    ByteReader in(data);
    EXPECT_EQ(in.byte(), 0x01u);
    EXPECT_EQ(in.byte(), 0xFFu);
    EXPECT_EQ(in.position(), 2u);
    EXPECT_EQ(in.remaining(), 1u);
}

// A value that the stream holds only in part is not read at all: the reader stays where it
// was, so the song reader can report the file as truncated.
TEST(FileIo, ShortReadThrowsAndConsumesNothing) {
    const Bytes data{0xAA, 0xBB, 0xCC};
    ByteReader in(data);
    std::array<std::uint8_t, 4> four{};
    EXPECT_THROW(in.readblock(four.data(), 4), ShortRead);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.byte(), 0xAAu);
    EXPECT_EQ(in.byte(), 0xBBu);
    EXPECT_EQ(in.byte(), 0xCCu);
    EXPECT_THROW(in.byte(), ShortRead);

    std::array<std::uint8_t, 4> dest{9, 9, 9, 9};
    ByteReader block(data);
    EXPECT_THROW(block.readblock(dest.data(), 4), ShortRead);
    EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(block.position(), 0u);
    block.readblock(dest.data(), 0);
    block.readblock(dest.data(), 3);
    EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{0xAA, 0xBB, 0xCC, 9}));
}

TEST(FileIo, EmptyStreamHasNothingToRead) {
    ByteReader in(std::span<const std::uint8_t>{});
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_THROW(in.byte(), ShortRead);
}

} // namespace

} // namespace kv2px2
