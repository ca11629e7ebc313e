/*
 * Checks how the wave, pulse and filter tables of a source song become the paired byte tables of
 * the target song, including the position maps, the running filter state and the exact warning
 * text. The table tests build a source model in memory, pass it through converttables and compare
 * entries, maps and console output. The program tests write a song file instead, run the whole
 * converter on it and look for the same tables in the binary stream and in the assembler text.
 * Positions in jumps and maps count from 1, and 0 stands for a stop or no entry, while the tables
 * themselves are indexed from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/tables.h"
#include "target/targetsong.h"
#include "packedstream.h"
#include "programrun.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

using Entries = std::vector<std::pair<int, int>>;
using Table = std::vector<TableEntry>;

// The table tests compare the whole console text, so the wording, the order and the number of
// these messages all matter.
const std::string header = "Converting tables\n";
const std::string keepfrequency =
    "Warning: 'keep frequency unchanged' in wavetable is unsupported\n";
const std::string octavezero = "Warning: wavetable has octave 0, can not be converted correctly\n";
const std::string wavecommands = "Warning: wavetable commands are unsupported\n";
const std::string pulseprecision = "Warning: pulse modulation loses precision\n";

// What one conversion leaves behind. The running filter setting and value live in conv, so a fresh
// instance is needed for each conversion that should not inherit them.
struct Converted {
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    std::unique_ptr<Conversion> conv = std::make_unique<Conversion>(binarysettings);
    Console console;
};

// Fills only the slots it is given and sets the used length; later slots keep what they held, so
// the song has to be cleared beforehand.
void settable(SourceSong& song, int t, const Table& entries) {
    const auto slot = static_cast<std::size_t>(t);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        song.ltable[slot][i] = entries[i].left;
        song.rtable[slot][i] = entries[i].right;
    }
    song.tbllen[slot] = static_cast<int>(entries.size());
}

// A cleared source model holding the given tables, converted.
Converted convert(const Table& wave, const Table& pulse = {}, const Table& filter = {}) {
    // Clearing comes before the tables are set. The filter conversion can read the slot just after
    // the used length, and SettingAtTheEndConsumesTheZeroSlotAfterIt depends on finding zeros
    // there.
    auto song = std::make_unique<SourceSong>();
    clearsong(*song);
    settable(*song, wtbl, wave);
    settable(*song, ptbl, pulse);
    settable(*song, ftbl, filter);
    Converted c;
    converttables(*song, *c.px, *c.conv, c.console);
    return c;
}

// Zips two parallel byte tables into pairs of ints, so a mismatch prints as numbers. Only the
// first len elements are read, so bytes beyond the stored length go unchecked here.
Entries entries(const PxTable& left, const PxTable& right, int len) {
    Entries out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(len); ++i) {
        out.emplace_back(left[i], right[i]);
    }
    return out;
}

Entries wave(const Converted& c) {
    return entries(c.px->pxwavetbl, c.px->pxnotetbl, c.px->wavelen());
}
Entries pulse(const Converted& c) {
    return entries(c.px->pxpulsetimetbl, c.px->pxpulsespdtbl, c.px->pulselen());
}
Entries filter(const Converted& c) {
    return entries(c.px->pxfilttimetbl, c.px->pxfiltspdtbl, c.px->filtlen());
}

// Both ends are included. Map indices are source positions counted from 1, so a call with first =
// 1 lists the target position of source entry 1 first.
std::vector<int> mapelements(const std::array<std::uint8_t, 256>& map, int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(map[static_cast<std::size_t>(i)]);
    return out;
}

// Low left values 00 to 0F move up by 90 (01 becomes 91) and E1 to EF move down to 01 to 0F (E1
// becomes 01). F0 is dropped with a warning.
TEST(WaveTable, WorkedExample) {
    const auto c = convert({{0x41, 0x00}, {0x01, 0x80}, {0xF0, 0x00}, {0xE1, 0x0C}, {0x00, 0x8B},
                            {0xFF, 0x03}});
    EXPECT_EQ(wave(c), (Entries{{0x41, 0x00}, {0x91, 0x80}, {0x01, 0x0C}, {0x90, 0x8B},
                                {0xFF, 0x03}}));
    // Source entry 3 is dropped and takes the position of the next kept entry, so entries 3 and 4
    // both map to 3. The final jump to 3 therefore still reads 3, but now reaches the former entry
    // 4.
    EXPECT_EQ(mapelements(c.conv->wavetblmap, 0, 8), (std::vector<int>{0, 1, 2, 3, 3, 4, 5, 0, 0}));
    // Warnings come in entry order: 80 in entry 2, the command F0 in entry 3, then 8B in entry 5.
    EXPECT_EQ(c.console.text(), header + keepfrequency + wavecommands + octavezero);
}

TEST(WaveTable, LeftValueBoundariesAndWarnings) {
    struct Case {
        int left, right;
        int code; // -1: dropped
        std::string warning;
    };
    // The left values sit on both sides of each range limit. The right value is checked even when
    // the entry is dropped, as 90 with 128 shows, but a command gives only its own warning: FE
    // with 80 does not add the keep frequency one.
    const std::vector<Case> cases = {
        {0x00, 0x30, 144, ""},          {0x0F, 0x30, 159, ""},
        {0x10, 0x30, 0x10, ""},         {0x8F, 0x30, 0x8F, ""},
        {0x90, 0x30, -1, ""},           {0xE0, 0x30, -1, ""},
        {0xE1, 0x30, 1, ""},            {0xEF, 0x30, 15, ""},
        {0xF0, 0x30, -1, wavecommands}, {0xFE, 0x80, -1, wavecommands},
        {0x20, 127, 0x20, ""},          {0x20, 128, 0x20, keepfrequency},
        {0x20, 129, 0x20, octavezero},  {0x20, 139, 0x20, octavezero},
        {0x20, 140, 0x20, ""},          {0x90, 128, -1, keepfrequency},
        {0xE0, 139, -1, octavezero},    {0xEF, 128, 15, keepfrequency},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(strprintf("L %d R %d", k.left, k.right));
        const auto c =
            convert({{static_cast<std::uint8_t>(k.left), static_cast<std::uint8_t>(k.right)}});
        const Entries expected = k.code < 0 ? Entries{} : Entries{{k.code, k.right}};
        EXPECT_EQ(wave(c), expected);
        // A lone dropped entry leaves nothing to point at.
        EXPECT_EQ(c.conv->wavetblmap[1], k.code < 0 ? 0 : 1);
        EXPECT_EQ(c.console.text(), header + k.warning);
    }
}

TEST(WaveTable, JumpsAreTranslatedThroughTheMap) {
    // A stop, a jump past the used length, a jump to a dropped entry that ends the table,
    // and a jump to a dropped entry in front of a kept one.
    const auto c = convert({{0x41, 0x00}, {0xFF, 0x00}, {0xFF, 0x09}, {0xFF, 0x08}, {0xFF, 0x06},
                            {0x90, 0x00}, {0x21, 0x00}, {0x95, 0x00}});
    // The last jump keeps its 06 for a different reason than it seems: source entry 6 is dropped,
    // and entry 7, the next one kept, moves into position 6.
    EXPECT_EQ(wave(c), (Entries{{0x41, 0x00}, {0xFF, 0x00}, {0xFF, 0x00}, {0xFF, 0x00},
                                {0xFF, 0x06}, {0x21, 0x00}}));
    // The dropped last entry has no kept entry after it: it maps to none, so the jump to it
    // stops rather than naming the place past the table.
    EXPECT_EQ(mapelements(c.conv->wavetblmap, 1, 9), (std::vector<int>{1, 2, 3, 4, 5, 6, 6, 0, 0}));
    EXPECT_EQ(c.console.text(), header);
}

// Speeds are signed and divided by 16, rounding down: F0 (-16) becomes FF (-1), and F8 (-8) also
// becomes FF. A left value from 80 to FE sets a width instead; its low digit and the right byte
// form 12 bits, of which the top 8 are kept, so 8A, BC gives ABC and then AB. As no entry is
// dropped, jump targets stay as they are.
TEST(PulseTable, OneEntryPerSourceEntry) {
    const auto c = convert({}, {{0x20, 0x10}, {0x20, 0x18}, {0x20, 0xF0}, {0x20, 0x80},
                                {0x7F, 0x30}, {0x00, 0xF8}, {0x8A, 0xBC}, {0x80, 0xFF},
                                {0xFE, 0x12}, {0xFF, 0x40}});
    EXPECT_EQ(pulse(c), (Entries{{0x20, 0x01}, {0x20, 0x01}, {0x20, 0xFF}, {0x20, 0xF8},
                                 {0x7F, 0x03}, {0x00, 0xFF}, {0x80, 0xAB}, {0x80, 0x0F},
                                 {0x80, 0xE1}, {0xFF, 0x40}}));
    // 0x18 and 0xF8 lose their low bits; widths (0xBC, 0xFF, 0x12) and jumps warn never.
    EXPECT_EQ(c.console.text(), header + pulseprecision + pulseprecision);
}

// A setting joins the high digit of its left byte to the low digit of its right one, and takes its
// value from a following entry with left 00: 90, F1 and 00, 40 merge into 91, 40. The next entry
// adds 10 x 02, giving 60, which the second setting stores because no value entry follows it.
TEST(FilterTable, WorkedExample) {
    const auto c = convert({}, {}, {{0x90, 0xF1}, {0x00, 0x40}, {0x10, 0x02}, {0xA0, 0x02},
                                    {0xFF, 0x03}});
    EXPECT_EQ(filter(c), (Entries{{0x91, 0x40}, {0x10, 0x02}, {0xA2, 0x60}, {0xFF, 0x02}}));
    // Source entry 2 was absorbed into entry 1 and maps to 0, unlike a dropped wave entry, which
    // maps to the next kept one. The jump to 3 becomes a jump to 2.
    EXPECT_EQ(mapelements(c.conv->filttblmap, 0, 6), (std::vector<int>{0, 1, 0, 2, 3, 4, 0}));
    EXPECT_EQ(c.conv->filtsetting, 0xA2);
    EXPECT_EQ(c.conv->filtvalue, 0x60);
    EXPECT_EQ(c.console.text(), header);
}

TEST(FilterTable, RunningValueFollowsSlotOrderAndWrapsInEightBits) {
    const auto c = convert({}, {}, {
                                       {0x00, 0xF0}, // value before any setting: setting 0
                                       {0x10, 0x02}, // F0 + 20 wraps to 10
                                       {0xFF, 0x06}, // jumps are not followed
                                       {0x85, 0x3C}, // setting 8C, no value entry follows
                                       {0x7F, 0xFF}, // 10 + 7F x FF wraps to 91
                                       {0x00, 0x33}, // a lone value repeats the setting
                                       {0x20, 0x01},
                                   });
    EXPECT_EQ(filter(c), (Entries{{0x00, 0xF0}, {0x10, 0x02}, {0xFF, 0x06}, {0x8C, 0x10},
                                  {0x7F, 0xFF}, {0x8C, 0x33}, {0x20, 0x01}}));
    EXPECT_EQ(c.conv->filtsetting, 0x8C);
    EXPECT_EQ(c.conv->filtvalue, 0x53);
}

// The conversion does not reset the filter state at its start, so the lone value entry is written
// with the setting 55 that was put in beforehand. The value 22 replaces the running value,
// whatever the first entry made of it.
TEST(FilterTable, RunningStateCarriesOverFromTheConversion) {
    auto song = std::make_unique<SourceSong>();
    clearsong(*song);
    settable(*song, ftbl, {{0x10, 0x01}, {0x00, 0x22}});
    Converted c;
    c.conv->filtsetting = 0x55;
    c.conv->filtvalue = 0xFF;
    converttables(*song, *c.px, *c.conv, c.console);
    EXPECT_EQ(filter(c), (Entries{{0x10, 0x01}, {0x55, 0x22}}));
    EXPECT_EQ(c.conv->filtsetting, 0x55);
    EXPECT_EQ(c.conv->filtvalue, 0x22);
}

TEST(FilterTable, SettingAtTheEndConsumesTheZeroSlotAfterIt) {
    const auto c = convert({}, {}, {{0x00, 0x40}, {0x90, 0x05}});
    // The stored value is 00, read from the slot after the table, and not the running 40.
    EXPECT_EQ(filter(c), (Entries{{0x00, 0x40}, {0x95, 0x00}}));
    EXPECT_EQ(mapelements(c.conv->filttblmap, 1, 3), (std::vector<int>{1, 2, 0}));
}

// Entry 2 is merged into the setting before it and maps to 0, so the jump to it turns into a stop,
// while the jump to entry 1 is kept.
TEST(FilterTable, JumpToAConsumedValueStops) {
    const auto c = convert({}, {}, {{0x90, 0x00}, {0x00, 0x40}, {0xFF, 0x02}, {0xFF, 0x01}});
    EXPECT_EQ(filter(c), (Entries{{0x90, 0x40}, {0xFF, 0x00}, {0xFF, 0x01}}));
}

TEST(Tables, FullSourceTables) {
    Table wavesrc;
    Table pulsesrc;
    Table filtsrc;
    // Left values stay within 10 to 8F, so no wave entry is dropped and source and target
    // positions match right up to 255.
    for (int i = 0; i < tableentries - 1; ++i) {
        wavesrc.push_back(
            {static_cast<std::uint8_t>(0x10 + i % 0x80), static_cast<std::uint8_t>(i)});
        pulsesrc.push_back({0x10, 0x10});
        filtsrc.push_back({0x01, 0x01});
    }
    wavesrc.push_back({0xFF, 0xFF});
    pulsesrc.push_back({0xFF, 0xFF});
    // A setting in the very last slot has no slot after it: it keeps the running value,
    // 254 time entries of 1 x 1.
    filtsrc.push_back({0xF0, 0x0F});
    const auto c = convert(wavesrc, pulsesrc, filtsrc);

    EXPECT_EQ(c.px->wavelen(), 255);
    EXPECT_EQ(c.px->pulselen(), 255);
    EXPECT_EQ(c.px->filtlen(), 255);
    EXPECT_EQ(c.conv->wavetblmap[255], 255);
    EXPECT_EQ(c.conv->filttblmap[255], 255);
    EXPECT_EQ(wave(c)[253], (std::pair<int, int>{0x10 + 253 % 0x80, 253}));
    EXPECT_EQ(wave(c)[254], (std::pair<int, int>{0xFF, 0xFF}));
    EXPECT_EQ(pulse(c)[254], (std::pair<int, int>{0xFF, 0xFF}));
    EXPECT_EQ(filter(c)[253], (std::pair<int, int>{0x01, 0x01}));
    EXPECT_EQ(filter(c)[254], (std::pair<int, int>{0xFF, 0xFE}));
    EXPECT_EQ(c.conv->filtvalue, 0xFE);
}

// Two dropped wave entries (one named by the jump), every pulse entry kind and the worked
// filter example.
SongBuilder tablesong() {
    // The wave jump names entry 6, which is dropped; entry 7 is the next one kept and lands at
    // position 5, so the converted jump reads 05.
    SongBuilder b;
    b.addsong({0}, {0}, {0});
    b.addpattern({row(rest)});
    b.tables[wtbl] = {{0x41, 0x00}, {0x01, 0x80}, {0xF0, 0x00}, {0xE1, 0x0C},
                      {0x00, 0x8B}, {0xC5, 0x30}, {0x8F, 0x3C}, {0xFF, 0x06}};
    b.tables[ptbl] = {{0x88, 0x40}, {0x20, 0xF0}, {0x10, 0x18}, {0xFF, 0x01}};
    b.tables[ftbl] = {{0x90, 0xF1}, {0x00, 0x40}, {0x10, 0x02}, {0xA0, 0x02}, {0xFF, 0x03}};
    return b;
}

// Built from the strings above, which works because globals in one source file are initialized in
// the order they are defined.
const std::string tablewarnings =
    header + keepfrequency + wavecommands + octavezero + pulseprecision;

// Runs one program on tablesong and returns its output file.
Bytes runtablesong(bool binary) {
    TempDir dir;
    writefile(dir.path("in.kvs"), tablesong().bytes());
    const auto result = runinprocess(binary, {dir.path("in.kvs"), dir.path("out")});
    EXPECT_EQ(result.status, 0) << result.output;
    // A search and not an exact match, since the program may print other text around the table
    // messages.
    EXPECT_NE(result.output.find(tablewarnings), std::string::npos) << result.output;
    if (binary) {
    }
    return readfile(dir.path("out"));
}

TEST(TablesProgram, BinaryFileCarriesTheTables) {
    const Bytes stream = unpack(runtablesong(true));
    ASSERT_EQ(stream.size(), 31977u);
    EXPECT_EQ(stream[0], 'P');
    EXPECT_EQ(stream[1], '2');

    // Six blocks of 256 bytes in the order wave, note, pulse time, pulse speed, filter time,
    // filter speed. Starting from zeros means the comparison also requires the unused rest of each
    // block to be zero.
    Bytes tables(6 * 256, 0);
    const auto put = [&](int block, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), tables.begin() + block * 256);
    };
    put(0, {0x41, 0x91, 0x01, 0x90, 0x8F, 0xFF});
    put(1, {0x00, 0x80, 0x0C, 0x8B, 0x3C, 0x05});
    put(2, {0x80, 0x20, 0x10, 0xFF});
    put(3, {0x84, 0xFF, 0x01, 0x01});
    put(4, {0x91, 0x10, 0xA2, 0xFF});
    put(5, {0x40, 0x02, 0x60, 0x02});
    // The tables follow the two leading bytes and end at 2 + 6 * 256 = 1538. The three used
    // lengths are stored near the end of the stream, in the order wave, pulse, filter.
    EXPECT_EQ(Bytes(stream.begin() + 2, stream.begin() + 1538), tables);
    EXPECT_EQ(Bytes(stream.begin() + 31971, stream.begin() + 31974), (Bytes{6, 4, 4}));
}

TEST(TablesProgram, AssemblerSourceCarriesTheTables) {
    const Bytes file = runtablesong(false);
    const std::string text(file.begin(), file.end());
    // Searching backwards from position 0 can match only at the very start, so the text must begin
    // with the three table lengths.
    EXPECT_EQ(text.rfind("songheader:\n  dc.b 6\n  dc.b 4\n  dc.b 4\n", 0), 0u) << text;
    const auto start = text.find("wavetbl:\n");
    const auto end = text.find("cmdad:\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // No converted wave value lies in 193..223, so the writer's wave recoding leaves the
    // table alone; the pulse speeds are lowered (time below 128, speed above 128) and
    // nibble-swapped, except on the jump row.
    EXPECT_EQ(text.substr(start, end - start),
              "wavetbl:\n  dc.b $41,$91,$01,$90,$8f,$ff\n\n"
              "notetbl:\n  dc.b $00,$80,$0c,$8b,$3c,$05\n\n"
              "pulsetimetbl:\n  dc.b $80,$20,$10,$ff\n\n"
              "pulsespdtbl:\n  dc.b $48,$ef,$10,$01\n\n"
              "filttimetbl:\n  dc.b $91,$10,$a2,$ff\n\n"
              "filtspdtbl:\n  dc.b $40,$02,$60,$02\n\n");
}

} // namespace

} // namespace kv2px2
