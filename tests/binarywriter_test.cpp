/*
 * Pins down the packed binary format byte by byte, from the run-length packer up to the whole
 * file. The Packer tests feed small blocks and compare the packed bytes. The Binary tests fill a
 * TargetSong, write it, and look either at the packed bytes or at the stream that unpack restores,
 * where each part of the model has a fixed offset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "console.h"
#include "target/targetsong.h"
#include "format/pximage.h"
#include "format/binarywriter.h"
#include "packedstream.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(int count, std::uint8_t value) {
    return Bytes(static_cast<std::size_t>(count), value);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Does not flush, so a run still pending at the end of the input is missing from the result.
Bytes pack(const Bytes& input) {
    Packer packer;
    packer.writepackedblock(input);
    return packer.bytes();
}

// Both models are value-initialized on the heap for each test, so a test starts from zeros and
// pxfirstwave 9, and sets only what it checks.
struct Binary : ::testing::Test {
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    std::unique_ptr<SourceSong> song = std::make_unique<SourceSong>();

    Bytes write() { return writepxbinary(*px); }
};

} // namespace

struct PackCase {
    const char* name;
    Bytes input;
    Bytes packed; // before the stream's end is flushed
};

// A run is its first byte as itself, then 191, the value and the number of repeats, at most 255.
// So 300 sevens give 7 and 299 repeats, split into 255 and 44. A literal 191 would look like the
// start of a run, so it is written as 191, 191, 1. After 257 zeros one repeat is still pending,
// and it appears only once another byte follows.
TEST(Packer, CasesAfterAnotherByte) {
    // Every input follows the byte 1, which comes out as itself.
    const PackCase cases[] = {
        {"worked example",
         concat({{5, 5, 5, 191, 191, 0}, repeat(300, 7), {9}}),
         {5, 191, 5, 2, 191, 191, 1, 191, 191, 1, 0, 7, 191, 7, 255, 191, 7, 44, 9}},
        {"256 zeros leave nothing pending", concat({repeat(256, 0), {3}}), {0, 191, 0, 255, 3}},
        {"257 zeros", repeat(257, 0), {0, 191, 0, 255}},
        {"257 zeros, then a new byte",
         concat({repeat(257, 0), {3}}),
         {0, 191, 0, 255, 191, 0, 1, 3}},
        {"511 zeros", concat({repeat(511, 0), {3}}), {0, 191, 0, 255, 191, 0, 255, 3}},
        {"single 191", {191, 2}, {191, 191, 1, 2}},
        {"two 191", {191, 191, 2}, {191, 191, 1, 191, 191, 1, 2}},
        {"two equal bytes", {4, 4, 2}, {4, 191, 4, 1, 2}},
        {"a repeat of the byte before", {1, 1, 2}, {191, 1, 2, 2}},
    };
    for (const PackCase& c : cases) {
        EXPECT_EQ(pack(concat({{1}, c.input})), concat({{1}, c.packed})) << c.name;
    }
}

// The first byte has no predecessor, so it must come out as a literal whatever its value. A packer
// that began with 0 or 255 as its previous byte would count it as a repeat and fail here.
TEST(Packer, FirstByteOfTheStreamIsNeverARepeat) {
    EXPECT_EQ(pack({0, 0, 1}), (Bytes{0, 191, 0, 1, 1}));
    EXPECT_EQ(pack({191}), (Bytes{191, 191, 1}));
    EXPECT_EQ(pack({255, 255, 255, 1}), (Bytes{255, 191, 255, 2, 1}));
}

// The four sixes on both sides of the block border form one run, a literal and 3 repeats. The
// empty block at the end must change nothing.
TEST(Packer, RunGoesOnAcrossBlocks) {
    Packer packer;
    const Bytes first{1, 6, 6};
    const Bytes second{6, 6, 2};
    packer.writepackedblock(first);
    packer.writepackedblock(second);
    packer.writepackedblock(std::span(second).first(0));
    EXPECT_EQ(packer.bytes(), (Bytes{1, 6, 191, 6, 3, 2}));
}

// Until the flush only the literal 8 is out. The second flush must find nothing pending, or the
// run would appear twice.
TEST(Packer, FlushWritesThePendingRunOnce) {
    Packer packer;
    const Bytes input{8, 8, 8};
    packer.writepackedblock(input);
    EXPECT_EQ(packer.bytes(), (Bytes{8}));
    packer.flush();
    packer.flush();
    EXPECT_EQ(packer.bytes(), (Bytes{8, 191, 8, 2}));
}

TEST_F(Binary, EmptyModelPacksToItsWholeFile) {
    // 30651 zeros from the wave table to the end of the command columns, 127 names of nine
    // spaces and a zero, then 53 zeros (song lengths, table lengths, pxcmdlen, pxhrparam)
    // that only the final 9 flushes.
    Bytes expected{'P', '2', 0};
    // The zero in the line above is the literal that opens the run; 120 times 255 plus 50 repeats
    // make up the other 30650 zeros.
    for (int i = 0; i < 120; ++i) expected.insert(expected.end(), {191, 0, 255});
    expected.insert(expected.end(), {191, 0, 50});
    for (int i = 0; i < 126; ++i) expected.insert(expected.end(), {32, 191, 32, 8, 0});
    // The last name stands apart because its closing zero is the literal that the 53 zeros after
    // it repeat.
    expected.insert(expected.end(), {32, 191, 32, 8, 0, 191, 0, 53, 9});
    EXPECT_EQ(write(), expected);
}

TEST_F(Binary, StreamEndsWithCountsAndHeaderValues) {
    px->pxcmdlen = 3;
    const Bytes packed = write();
    const Bytes tail(packed.end() - 8, packed.end());
    // With pxcmdlen at 3 the zeros after the last name stop at 51, 48 song length bytes and 3
    // table lengths. Then come pxcmdlen, the zero pxhrparam and pxfirstwave.
    EXPECT_EQ(tail, (Bytes{8, 0, 191, 0, 51, 3, 0, 9}));
}

// The last three bytes of the table and the first three of the pattern must pack as one literal
// with 5 repeats, which shows that the run is not cut where one block of the model ends.
TEST_F(Binary, RunSpansTheFilterTableAndTheFirstPattern) {
    for (std::size_t i = 253; i < 256; ++i) px->pxfiltspdtbl[i] = 0x55;
    for (std::size_t i = 0; i < 3; ++i) px->pxpatterns[0][i] = 0x55;
    // 1533 zeros from offset 2 up to the six bytes 0x55, then zeros again.
    Bytes expected{'P', '2', 0};
    // One literal, 6 times 255 repeats and 2 more make the 1533 zeros.
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {191, 0, 255});
    expected.insert(expected.end(), {191, 0, 2, 0x55, 191, 0x55, 5, 0});
    const Bytes packed = write();
    ASSERT_GE(packed.size(), expected.size());
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + static_cast<long>(expected.size())), expected);
}

// Lists each block of the model with its expected offset, fills them all with markers and looks
// for the markers in the unpacked stream. A block that is moved, swapped or cut short shows up at
// its own offset.
TEST_F(Binary, EveryBlockAtItsOffset) {
    struct Block {
        int offset;
        std::uint8_t* data;
        int size;
    };
    std::vector<Block> blocks;
    int offset = 2;
    for (auto* table : {&px->pxwavetbl, &px->pxnotetbl, &px->pxpulsetimetbl, &px->pxpulsespdtbl,
                        &px->pxfilttimetbl, &px->pxfiltspdtbl}) {
        blocks.push_back({offset, table->data(), 256});
        offset += 256;
    }
    // The pattern offsets below are written as plain numbers, so the six tables have to end
    // exactly here.
    ASSERT_EQ(offset, 1538);
    for (int p = 0; p < 127; ++p) {
        blocks.push_back({1538 + 192 * p, px->pxpatterns[static_cast<std::size_t>(p)].data(), 192});
    }
    for (int s = 0; s < 16; ++s) {
        blocks.push_back({25922 + 256 * s, px->pxtracks[static_cast<std::size_t>(s)].data(), 256});
    }
    const int columnoffsets[] = {30018, 30145, 30272, 30399, 30526};
    int c = 0;
    for (auto* column :
         {&px->pxcmdad, &px->pxcmdsr, &px->pxcmdwavepos, &px->pxcmdpulsepos, &px->pxcmdfiltpos}) {
        blocks.push_back({columnoffsets[c++], column->data(), 127});
    }
    for (int i = 0; i < 127; ++i) {
        blocks.push_back({30653 + 10 * i, px->pxcmdnames[static_cast<std::size_t>(i)].data(), 10});
    }
    for (int s = 0; s < 16; ++s) {
        blocks.push_back({31923 + 3 * s, px->pxsonglen[static_cast<std::size_t>(s)].data(), 3});
    }
    blocks.push_back({31971, px->pxtbllen.data(), 3});
    blocks.push_back({31974, &px->pxcmdlen, 1});

    // A marker that differs from block to block and from byte to byte, never zero (a zero
    // name byte would become a space), and that takes in 191 and the recoded wave values.
    const auto marker = [](std::size_t block, int i) {
        // The remainder is 0 to 254, so the marker lies between 1 and 255.
        return static_cast<std::uint8_t>(1 + (block * 31 + static_cast<std::size_t>(i) * 7) % 255);
    };
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (int i = 0; i < blocks[k].size; ++i) blocks[k].data[i] = marker(k, i);
    }
    // Both values are wider than a byte; only their low bytes, 0x34 and 0xa9, may reach the
    // stream.
    px->pxhrparam = 0x1234;
    px->pxfirstwave = 0x7a9;
    // Pattern and track lengths have no place in the stream, and the exact size checked below
    // would change if they were written.
    px->pxpattlen.fill(77);
    px->pxtracklen.fill(77);

    const Bytes stream = unpack(write());
    // Stops the test on a wrong size, before the indexing below could run past the end.
    ASSERT_EQ(stream.size(), 31977u);
    EXPECT_EQ(stream[0], 'P');
    EXPECT_EQ(stream[1], '2');
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (int i = 0; i < blocks[k].size; ++i) {
            const auto at = static_cast<std::size_t>(blocks[k].offset + i);
            ASSERT_EQ(stream[at], marker(k, i))
                << "block at " << blocks[k].offset << ", byte " << i;
        }
    }
    EXPECT_EQ(stream[31975], 0x34);
    EXPECT_EQ(stream[31976], 0xa9);
}

// Looks at an empty name, a six-letter name and the last of the 127 slots, which starts at 30653 +
// 126 * 10 = 31913. Padding fills nine places and leaves the tenth byte zero.
TEST_F(Binary, NamesPaddedWithSpaces) {
    const char name[] = "ABCDEF";
    std::copy(name, name + 6, px->pxcmdnames[1].begin());
    const Bytes stream = unpack(write());
    ASSERT_EQ(stream.size(), 31977u);
    const Bytes unused(stream.begin() + 30653, stream.begin() + 30663);
    const Bytes six(stream.begin() + 30663, stream.begin() + 30673);
    const Bytes last(stream.begin() + 31913, stream.begin() + 31923);
    EXPECT_EQ(unused, (Bytes{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0}));
    EXPECT_EQ(six, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', ' ', ' ', ' ', 0}));
    EXPECT_EQ(last, unused);
}

// Contents and counts must not change the layout. Patterns full of 191 also exercise the escape on
// a large scale, and offsets 25921 and 25922 are the last pattern byte and the first track byte.
TEST_F(Binary, StreamIsTheSameSizeForAFullModel) {
    for (auto& slot : px->pxpatterns) slot.fill(191);
    for (auto& slot : px->pxtracks) slot.fill(255);
    px->pxcmdlen = 255;
    px->pxtbllen.fill(255);
    const Bytes stream = unpack(write());
    ASSERT_EQ(stream.size(), 31977u);
    EXPECT_EQ(stream[1538], 191);
    EXPECT_EQ(stream[25921], 191);
    EXPECT_EQ(stream[25922], 255);
    EXPECT_EQ(stream[31974], 255);
}

} // namespace kv2px2
