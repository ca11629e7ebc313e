/*
 * Checks makespeedtable, which turns a value and a mode into a pair of bytes and returns the index
 * of the speed table entry that holds it, or -1. Value 0 is turned away first, then the whole
 * table is searched for an equal pair, and only then is the first free entry filled. An entry is
 * free when both its bytes are 0, so no real speed may form that pair. The tests set up the two
 * columns by hand and look at the index and at what was stored.
 */
#include <gtest/gtest.h>

#include <memory>

#include "song/sourcesong.h"
#include "song/speedtable.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

std::unique_ptr<SourceSong> emptysong() {
    auto song = std::make_unique<SourceSong>();
    clearsong(*song);
    return song;
}

TableEntry speedentry(const SourceSong& song, std::size_t i) {
    return {song.ltable[stbl][i], song.rtable[stbl][i]};
}

bool speedtableempty(const SourceSong& song) {
    for (std::size_t i = 0; i < tableentries; ++i) {
        if (speedentry(song, i) != TableEntry{0, 0}) return false;
    }
    return true;
}

// The mode is kept as a number and cast to SpeedMode at the call, so tests can also loop over
// modes 0 to 3.
struct ModeCase {
    std::uint32_t value;
    std::uint32_t mode;
    TableEntry pair;
};

// Pairs worked out by hand from the bit layout of each mode.
const ModeCase modecases[] = {
    {0x12, 0, {0x01, 0x20}}, {0xFF, 0, {0x0F, 0xF0}}, {0x80, 0, {0x08, 0x00}},
    {0x01, 0, {0x00, 0x10}}, {0x25, 1, {0x02, 0x50}}, {0x9A, 1, {0x01, 0xA8}},
    {0xFF, 1, {0x07, 0xF8}}, {0x80, 1, {0x00, 0x08}}, {0x70, 1, {0x07, 0x00}},
    {0x12, 2, {0x01, 0x02}}, {0xFF, 2, {0x0F, 0x0F}}, {0x40, 3, {0x01, 0x00}},
    {0xFF, 3, {0x03, 0xFC}}, {0x01, 3, {0x00, 0x04}}, {0x3F, 3, {0x00, 0xFC}},
    {0x41, 3, {0x01, 0x04}},
};

TEST(MakeSpeedTable, ModesFormTheirPairs) {
    for (const auto& c : modecases) {
        auto song = emptysong();
        // In mode 1 the top bit of the value moves to bit 3 of the right byte: 0x9A gives 1 on the
        // left, and 0xA0 plus 8 on the right. Mode 0 keeps that bit on the left, so 0x80 gives (8,
        // 0) there and (0, 8) in mode 1.
        EXPECT_EQ(makespeedtable(*song, c.value, static_cast<SpeedMode>(c.mode)), 0) << c.value << " mode " << c.mode;
        EXPECT_EQ(speedentry(*song, 0), c.pair) << c.value << " mode " << c.mode;
        EXPECT_EQ(speedentry(*song, 1), (TableEntry{0, 0}));
    }
}

TEST(MakeSpeedTable, ModeThreeIsFourTimesTheValue) {
    auto song = emptysong();
    for (std::uint32_t v = 1; v < 256; ++v) {
        const int i = makespeedtable(*song, v, SpeedMode::slide);
        // The returned index may be -1, which the cast below would turn into a huge one. The 255
        // values form 255 different pairs, which just fit in the table.
        ASSERT_GE(i, 0);
        const auto e = speedentry(*song, static_cast<std::size_t>(i));
        EXPECT_EQ(e.left * 256 + e.right, static_cast<int>(4 * v));
    }
}

TEST(MakeSpeedTable, NoByteValueMakesAFreeLookingPair) {
    auto song = emptysong();
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (std::uint32_t v = 1; v < 256; ++v) {
            // Emptying the table each round makes entry 0 the expected one every time and keeps an
            // earlier equal pair from being shared.
            song->ltable[stbl].fill(0);
            song->rtable[stbl].fill(0);
            ASSERT_EQ(makespeedtable(*song, v, static_cast<SpeedMode>(mode)), 0);
            EXPECT_NE(speedentry(*song, 0), (TableEntry{0, 0})) << v << " mode " << mode;
        }
    }
}

TEST(MakeSpeedTable, ValueZeroGivesNoneInEveryModeAndStoresNothing) {
    auto song = emptysong();
    for (std::uint32_t mode = 0; mode < 4; ++mode) EXPECT_EQ(makespeedtable(*song, 0, static_cast<SpeedMode>(mode)), -1);
    EXPECT_TRUE(speedtableempty(*song));

    // Even on a full table the value test comes first.
    song->ltable[stbl].fill(5);
    EXPECT_EQ(makespeedtable(*song, 0, SpeedMode::slide), -1);
}

TEST(MakeSpeedTable, EqualPairIsShared) {
    auto song = emptysong();
    EXPECT_EQ(makespeedtable(*song, 0x25, SpeedMode::vibrato), 0);
    EXPECT_EQ(makespeedtable(*song, 0x25, SpeedMode::vibrato), 0);
    EXPECT_EQ(speedentry(*song, 0), (TableEntry{0x02, 0x50}));
    EXPECT_EQ(speedentry(*song, 1), (TableEntry{0, 0}));
    // Another value or mode giving the same pair shares it too: 0x25 in mode 0 is (2, 0x50).
    EXPECT_EQ(makespeedtable(*song, 0x25, SpeedMode::oldvibrato), 0);
    // Mode 2 puts the low digit in the low half of the right byte, so 0x25 gives (2, 5), a new
    // pair that needs an entry of its own.
    EXPECT_EQ(makespeedtable(*song, 0x25, SpeedMode::nibbles), 1);
    EXPECT_EQ(speedentry(*song, 1), (TableEntry{0x02, 0x05}));
}

TEST(MakeSpeedTable, LowestEqualEntryWinsEvenOverAnEarlierFreeOne) {
    auto song = emptysong();
    song->ltable[stbl][200] = 1;
    song->ltable[stbl][120] = 1;
    song->ltable[stbl][3] = 9;
    // 0x40 as a slide is 256, the pair (1, 0), which stands in entries 120 and 200. Stopping at
    // the free entry 0 would store it a third time.
    EXPECT_EQ(makespeedtable(*song, 0x40, SpeedMode::slide), 120);
    EXPECT_EQ(speedentry(*song, 0), (TableEntry{0, 0}));
}

TEST(MakeSpeedTable, FirstFreeEntryIsFilledAndAHoleIsReused) {
    auto song = emptysong();
    EXPECT_EQ(makespeedtable(*song, 1, SpeedMode::slide), 0);
    EXPECT_EQ(makespeedtable(*song, 2, SpeedMode::slide), 1);
    EXPECT_EQ(makespeedtable(*song, 3, SpeedMode::slide), 2);
    song->ltable[stbl][1] = 0;
    song->rtable[stbl][1] = 0;
    // Entry 1 was emptied by hand, so 4 goes there as (0, 16), and the next new pair continues at
    // 3 behind the filled ones.
    EXPECT_EQ(makespeedtable(*song, 4, SpeedMode::slide), 1);
    EXPECT_EQ(speedentry(*song, 1), (TableEntry{0, 16}));
    EXPECT_EQ(makespeedtable(*song, 5, SpeedMode::slide), 3);
    // An entry with only one column set is in use.
    song->rtable[stbl][4] = 1;
    EXPECT_EQ(makespeedtable(*song, 6, SpeedMode::slide), 5);
}

TEST(MakeSpeedTable, FullTableGivesNoneAndStoresNothing) {
    auto song = emptysong();
    for (std::size_t i = 0; i < tableentries; ++i) {
        // Every entry is in use and none equals (1, 0), so neither sharing nor filling is
        // possible.
        song->ltable[stbl][i] = 0xEE;
        song->rtable[stbl][i] = static_cast<std::uint8_t>(i);
    }
    const auto before = *song;
    EXPECT_EQ(makespeedtable(*song, 0x40, SpeedMode::slide), -1);
    EXPECT_EQ(song->ltable, before.ltable);
    EXPECT_EQ(song->rtable, before.rtable);
    // An equal entry is still found in a full table, the last one included.
    song->ltable[stbl][254] = 0x01;
    song->rtable[stbl][254] = 0x00;
    EXPECT_EQ(makespeedtable(*song, 0x40, SpeedMode::slide), 254);
}

TEST(MakeSpeedTable, LastFreeEntryIsUsedBeforeTheTableIsFull) {
    auto song = emptysong();
    for (std::uint32_t v = 1; v < 256; ++v) {
        // Each value needs a new entry, so value v lands at index v - 1 and 255 takes the last
        // one, 254.
        EXPECT_EQ(makespeedtable(*song, v, SpeedMode::slide), static_cast<int>(v - 1));
    }
    EXPECT_EQ(speedentry(*song, 254), (TableEntry{0x03, 0xFC}));
    // (4, 0x50) lies beyond every slide speed 4 to 1020.
    EXPECT_EQ(makespeedtable(*song, 0x45, SpeedMode::vibrato), -1);
    // Filling entries doesn't change the stored table length; it's still 0 with every entry in
    // use.
    EXPECT_EQ(song->tbllen[stbl], 0);
}

} // namespace

} // namespace kv2px2
