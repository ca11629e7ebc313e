#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fileio.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FileIo, WritersPutTheLowestByteFirstAndKeepOnlyTheirWidth) {
    ByteWriter out;
    EXPECT_EQ(fwrite8(out, 0x1FF), 1);
    EXPECT_EQ(fwritele16(out, 0x1234), 1);
    EXPECT_EQ(fwritele16(out, 0xABCDE), 1);
    EXPECT_EQ(fwritele32(out, 0x12345678), 1);
    EXPECT_EQ(fwritele32(out, 0xFFFFFFFE), 1);
    EXPECT_EQ(
        out, (Bytes{0xFF, 0x34, 0x12, 0xDE, 0xBC, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(FileIo, SixteenBitReadsInBothByteOrders) {
    const Bytes data{0x12, 0x34};
    ByteReader le(data);
    EXPECT_EQ(freadle16(le), 0x3412u);
    ByteReader he(data);
    EXPECT_EQ(freadhe16(he), 0x1234u);
}

TEST(FileIo, ThirtyTwoBitReadsStandInOppositeOrder) {
    const Bytes data{0x12, 0x34, 0x56, 0x78};
    ByteReader le(data);
    EXPECT_EQ(freadle32(le), 0x78563412u);
    ByteReader he(data);
    EXPECT_EQ(freadhe32(he), 0x12345678u);
}

TEST(FileIo, ReadsNeverSignExtend) {
    const Bytes data(11, 0xFF);
    ByteReader in(data);
    EXPECT_EQ(fread8(in), 255u);
    EXPECT_EQ(freadle16(in), 0xFFFFu);
    EXPECT_EQ(freadhe16(in), 0xFFFFu);
    EXPECT_EQ(freadle32(in), 0xFFFFFFFFu);
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_EQ(fread8(in), 255u);
}

TEST(FileIo, ReadsMoveThroughTheStreamInOrder) {
    const Bytes data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader in(data);
    EXPECT_EQ(fread8(in), 0x01u);
    EXPECT_EQ(freadhe16(in), 0x0203u);
    EXPECT_EQ(freadle32(in), 0x07060504u);
    EXPECT_EQ(in.position(), 7u);
    EXPECT_EQ(in.remaining(), 0u);
}

// A value that the stream holds only in part is not read at all: the reader stays where it
// was, so the song reader can report the file as truncated.
TEST(FileIo, ShortReadThrowsAndConsumesNothing) {
    const Bytes data{0xAA, 0xBB, 0xCC};
    ByteReader in(data);
    EXPECT_THROW(freadle32(in), ShortRead);
    EXPECT_THROW(freadhe32(in), ShortRead);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(freadhe16(in), 0xAABBu);
    EXPECT_THROW(freadle16(in), ShortRead);
    EXPECT_THROW(freadhe16(in), ShortRead);
    EXPECT_EQ(fread8(in), 0xCCu);
    EXPECT_THROW(fread8(in), ShortRead);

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
    EXPECT_THROW(fread8(in), ShortRead);
}

} // namespace

} // namespace kv2px2
