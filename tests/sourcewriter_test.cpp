/*
 * Checks the assembler text that writepxsource builds from a target model: one small model is
 * compared as a whole, the others block by block. A test fills arrays of the TargetSong together
 * with their lengths, and the lengths decide how much is written. The numbers of patterns and
 * songs come from the source model instead. The fixture's write() joins the two, and block() and
 * count() then pick out the part of the text that a test is about.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "target/targetsong.h"
#include "format/sourcewriter.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Source : ::testing::Test {
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    std::unique_ptr<SourceSong> song = std::make_unique<SourceSong>();

    // The counts of patterns and songs listed, as the conversion hands them over.
    std::string write() {
        // The source model keeps highest numbers counted from zero, so one is added to make
        // counts. A model left at 0 for both therefore writes one pattern and one song.
        return writepxsource(*px, song->highestusedpatt + 1, song->highestusedsong + 1);
    }
};

// The text of one labelled block, from its label line up to and including the empty line
// after it; empty when the label is missing.
std::string block(const std::string& text, const std::string& label) {
    const std::string start = label + ":\n";
    // The label has to stand at the start of the text or right after a line break, so that a
    // longer name ending in the same letters doesn't match. Passing 0 to rfind tests the start of
    // the text only.
    const std::size_t at = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
    if (at == std::string::npos) return {};
    const std::size_t from = at == 0 ? 0 : at + 1;
    // The search begins on the character after the label line. For an empty block, "x:" and three
    // line breaks, that finds the last two, and the whole block is returned.
    const std::size_t end = text.find("\n\n", from + start.size());
    return text.substr(from, end == std::string::npos ? std::string::npos : end + 2 - from);
}

std::string writeblocktext(const Bytes& data) {
    std::string out;
    writeblock(out, "x", data.data(), static_cast<int>(data.size()));
    return out;
}

// Writes only the front of the column and leaves the rest as it was. Nothing checks the size, so
// values must not be longer than the column.
template <std::size_t N> void setall(std::array<std::uint8_t, N>& column, const Bytes& values) {
    std::copy(values.begin(), values.end(), column.begin());
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST_F(Source, WorkedExample) {
    // Lengths of the wave, pulse and filter tables; they are also the first three numbers of the
    // header.
    px->pxtbllen = {2, 3, 0};
    setall(px->pxwavetbl, {9, 193});
    setall(px->pxnotetbl, {128, 0});
    setall(px->pxpulsetimetbl, {136, 32, 255});
    // The time decides how each speed is written. 64 beside 136 only has its hex digits swapped,
    // giving $04. 240 beside 32 is first lowered to 239, $ef, and then swapped to $fe. The 0
    // beside 255 is kept.
    setall(px->pxpulsespdtbl, {64, 240, 0});
    px->pxcmdlen = 2;
    // The second command has neither value, so cmdad and cmdsr are cut to one entry while the
    // three position columns keep both. The header gives the two counts as 1 and 2.
    setall(px->pxcmdad, {9, 0});
    setall(px->pxcmdsr, {160, 0});
    setall(px->pxcmdwavepos, {1, 2});
    setall(px->pxcmdpulsepos, {1, 0});
    setall(px->pxcmdfiltpos, {0, 0});
    setall(px->pxpatterns[0], {17, 18, 19, 20, 21, 22, 23, 24, 25});
    px->pxpattlen[0] = 9;
    setall(px->pxtracks[0], {1, 0, 0, 1, 0, 3, 1, 0, 6});
    // The text holds the start of each channel within the track, not its length: 0, then 3, then 3
    // + 3 = 6. The third length isn't written.
    px->pxsonglen[0] = {3, 3, 3};
    px->pxtracklen[0] = 9;
    song->highestusedpatt = 0;
    song->highestusedsong = 0;

    const std::string expected = R"(songheader:
  dc.b 2
  dc.b 3
  dc.b 0
  dc.b 1
  dc.b 2
  dc.b 1

wavetbl:
  dc.b $09,$de

notetbl:
  dc.b $80,$00

pulsetimetbl:
  dc.b $88,$20,$ff

pulsespdtbl:
  dc.b $04,$fe,$00

filttimetbl:


filtspdtbl:


cmdad:
  dc.b $09

cmdsr:
  dc.b $a0

cmdwavepos:
  dc.b $01,$02

cmdpulsepos:
  dc.b $01,$00

cmdfiltpos:
  dc.b $00,$00

patttbllo:
  dc.b <patt1
patttblhi:
  dc.b >patt1
tracks:
  dc.w track0
  dc.b 0
  dc.b 3
  dc.b 6
patt1:
  dc.b $11,$12,$13,$14,$15,$16,$17,$18
  dc.b $19

track0:
  dc.b $01,$00,$00,$01,$00,$03,$01,$00
  dc.b $06

)";
    EXPECT_EQ(write(), expected);
    // The recoding happens as the text is written; the model stays as it was.
    EXPECT_EQ(px->pxcmdlen, 2);
    EXPECT_EQ(px->pxwavetbl[1], 193);
}

TEST(WriteBlock, LineLayout) {
    // A block without data still gets its label and then two empty lines, one more than follows a
    // block with data.
    EXPECT_EQ(writeblocktext({}), "x:\n\n\n");
    EXPECT_EQ(writeblocktext({0, 1, 2, 3, 4, 5, 6, 0xff}),
              "x:\n  dc.b $00,$01,$02,$03,$04,$05,$06,$ff\n\n");
    EXPECT_EQ(writeblocktext({0, 1, 2, 3, 4, 5, 6, 7, 0xab}),
              "x:\n  dc.b $00,$01,$02,$03,$04,$05,$06,$07\n  dc.b $ab\n\n");
    std::string out;
    // A negative length writes the same text as an empty block, and the null pointer isn't read.
    writeblock(out, "neg", nullptr, -1);
    EXPECT_EQ(out, "neg:\n\n\n");
}

TEST_F(Source, WaveValuesRecodedWithinTheTableOnly) {
    px->wavelen() = 6;
    // Values from 193 to 223 are mirrored, written as 415 minus the value: 193 becomes 222 ($de)
    // and 223 becomes 192 ($c0). 192 and 224 lie just outside and stay. The seventh value is
    // beyond the length of 6, so it isn't written.
    setall(px->pxwavetbl, {192, 193, 194, 223, 224, 0xbf, 193});
    // The same value 193 in the note column has to come out unchanged as $c1, since the recoding
    // is for the wave column alone.
    setall(px->pxnotetbl, {193, 193, 193, 193, 193, 193});
    const std::string text = write();
    EXPECT_EQ(block(text, "wavetbl"), "wavetbl:\n  dc.b $c0,$de,$dd,$c0,$e0,$bf\n\n");
    EXPECT_EQ(block(text, "notetbl"), "notetbl:\n  dc.b $c1,$c1,$c1,$c1,$c1,$c1\n\n");
    EXPECT_EQ(px->pxwavetbl[6], 193);
}

TEST_F(Source, PulseSpeedsRecoded) {
    struct Row {
        std::uint8_t time, speed, written;
    };
    // The hex digits of a speed are swapped unless its time is 255. A speed above 128 is first
    // lowered by one if its time is below 128: 129 gives $08 at time 0, but $18 at time 128.
    const Row rows[] = {
        {0, 128, 0x08},   // top bit of the time clear, speed 128: only swapped
        {0, 129, 0x08},   // lowered to 128, then swapped
        {127, 255, 0xef}, // lowered to 254
        {32, 240, 0xfe},   {5, 0x12, 0x21},
        {128, 129, 0x18},                    // time with its top bit set: not lowered
        {254, 0xf0, 0x0f}, {255, 129, 0x81}, // time 255: kept
        {255, 0x12, 0x12},
    };
    std::string expected = "pulsespdtbl:\n  dc.b ";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        px->pxpulsetimetbl[i] = rows[i].time;
        px->pxpulsespdtbl[i] = rows[i].speed;
        expected +=
            strprintf(i == 0 ? "$%02x" : (i == 8 ? "\n  dc.b $%02x" : ",$%02x"), rows[i].written);
    }
    px->pulselen() = static_cast<std::uint8_t>(std::size(rows));
    // One value just past the length, to show that it is neither written nor changed.
    px->pxpulsespdtbl[std::size(rows)] = 0x12;
    const std::string text = write();
    EXPECT_EQ(block(text, "pulsespdtbl"), expected + "\n\n");
    EXPECT_EQ(px->pxpulsespdtbl[std::size(rows)], 0x12);
}

TEST_F(Source, CommandCountSplit) {
    struct Case {
        const char* name;
        Bytes ad, sr;
        int trimmed;
    };
    // The last number is how many entries cmdad and cmdsr keep: up to the last command with both
    // values set, or all of them if no command has both. In the third case command 1 is the last
    // with 2 and 2, so two of the four stay.
    const Case cases[] = {
        {"no commands", {}, {}, 0},
        {"none has both values", {0, 5, 0}, {7, 0, 0}, 3},
        {"last ones lack a value", {1, 2, 3, 0}, {1, 2, 0, 4}, 2},
        {"a gap before the last", {1, 0, 3}, {1, 0, 3}, 3},
        {"only the first has both", {1, 0, 0}, {1, 9, 0}, 1},
    };
    for (const Case& c : cases) {
        px = std::make_unique<TargetSong>();
        const auto full = static_cast<std::uint8_t>(c.ad.size());
        px->pxcmdlen = full;
        setall(px->pxcmdad, c.ad);
        setall(px->pxcmdsr, c.sr);
        for (std::uint8_t i = 0; i < full; ++i)
            px->pxcmdwavepos[i] = static_cast<std::uint8_t>(i + 1);
        const std::string text = write();

        Bytes adwritten(c.ad.begin(), c.ad.begin() + c.trimmed);
        Bytes positions;
        for (int i = 1; i <= full; ++i) positions.push_back(static_cast<std::uint8_t>(i));
        std::string ad, wavepos;
        writeblock(ad, "cmdad", adwritten.data(), c.trimmed);
        writeblock(wavepos, "cmdwavepos", positions.data(), full);
        EXPECT_EQ(block(text, "cmdad"), ad) << c.name;
        // Every written byte has one $ and the labels have none, so counting that sign counts the
        // entries.
        EXPECT_EQ(count(block(text, "cmdsr"), "$"), c.trimmed) << c.name;
        EXPECT_EQ(block(text, "cmdwavepos"), wavepos) << c.name;
        EXPECT_EQ(count(block(text, "cmdpulsepos"), "$"), full) << c.name;
        EXPECT_EQ(count(block(text, "cmdfiltpos"), "$"), full) << c.name;
        // The last three header lines are the shortened command count, the full one and the number
        // of patterns. The empty line at the end ties the match to the end of the header.
        const std::string header = strprintf("  dc.b %d\n  dc.b %d\n  dc.b 1\n\n", c.trimmed, full);
        EXPECT_NE(text.find(header), std::string::npos) << c.name;
    }
}

TEST_F(Source, FullTrackBlock) {
    for (std::size_t i = 0; i < 256; ++i) px->pxtracks[0][i] = static_cast<std::uint8_t>(i);
    // 256 doesn't fit in a byte, so a length narrowed to one on the way would write an empty
    // track. At eight values a line the full track takes 32 lines.
    px->pxtracklen[0] = 256;
    const std::string track = block(write(), "track0");
    EXPECT_EQ(count(track, "  dc.b "), 32);
    EXPECT_EQ(count(track, "$"), 256);
    EXPECT_EQ(track.rfind("track0:\n  dc.b $00,$01,$02,$03,$04,$05,$06,$07\n  dc.b $08,", 0), 0u);
    EXPECT_NE(track.find("\n  dc.b $f8,$f9,$fa,$fb,$fc,$fd,$fe,$ff\n\n"), std::string::npos);
}

TEST_F(Source, PatternsNumberedFromOneSongsFromZero) {
    song->highestusedpatt = 11;
    song->highestusedsong = 2;
    for (std::size_t p = 0; p < 12; ++p) {
        px->pxpatterns[p][0] = static_cast<std::uint8_t>(0xa0 + p);
        px->pxpattlen[p] = 1;
    }
    for (std::size_t s = 0; s < 3; ++s) {
        // A different first length for each song shows that each gets its own channel starts: song
        // 2 has 3, 2, 3, which gives 0, 3 and 5.
        px->pxsonglen[s] = {static_cast<std::uint8_t>(s + 1), 2, 3};
        px->pxtracks[s][0] = static_cast<std::uint8_t>(0xb0 + s);
        px->pxtracklen[s] = 1;
    }
    const std::string text = write();

    std::string lo = "patttbllo:\n", hi = "patttblhi:\n", tracks = "tracks:\n", patterns,
                tracksdata;
    // The label is one higher than the index of the pattern: patt1 holds pxpatterns[0] with $a0,
    // patt12 holds index 11 with $ab.
    for (int p = 1; p <= 12; ++p) {
        lo += "  dc.b <patt" + std::to_string(p) + "\n";
        hi += "  dc.b >patt" + std::to_string(p) + "\n";
        patterns += strprintf("patt%d:\n  dc.b $%02x\n\n", p, 0xa0 + p - 1);
    }
    for (int s = 0; s < 3; ++s) {
        tracks += strprintf("  dc.w track%d\n  dc.b 0\n  dc.b %d\n  dc.b %d\n", s, s + 1, s + 3);
        tracksdata += strprintf("track%d:\n  dc.b $%02x\n\n", s, 0xb0 + s);
    }
    const std::string tail = lo + hi + tracks + patterns + tracksdata;
    // Has to stop the test here: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("  dc.b 0\n  dc.b 0\n  dc.b 12\n\n"), std::string::npos);
}

TEST_F(Source, CountersBeyondTheTargetStayInsideIt) {
    // Tempo remapping may leave pattern numbers up to 207, and nothing in the model itself
    // keeps the counts within their arrays.
    song->highestusedpatt = 207;
    song->highestusedsong = 31;
    px->pxcmdlen = 200;
    // Both values set in every command, so the shortened count equals the full one and the limit
    // of 127 shows in all five columns.
    px->pxcmdad.fill(1);
    px->pxcmdsr.fill(1);
    // Lengths beyond what is written for one pattern or track: 255 is cut to 192 and 300 to 256.
    px->pxpattlen.fill(255);
    px->pxtracklen.fill(300);
    const std::string text = write();

    EXPECT_EQ(count(text, "  dc.b <patt"), 127);
    // The last label has to be there exactly once, so the limit drops no pattern below it.
    EXPECT_EQ(count(text, "\npatt127:\n"), 1);
    EXPECT_EQ(count(text, "patt128"), 0);
    EXPECT_EQ(count(text, "  dc.w track"), 16);
    EXPECT_EQ(count(text, "track16"), 0);
    EXPECT_EQ(count(block(text, "patt127"), "$"), 192);
    EXPECT_EQ(count(block(text, "track15"), "$"), 256);
    for (const char* column : {"cmdad", "cmdsr", "cmdwavepos", "cmdpulsepos", "cmdfiltpos"}) {
        EXPECT_EQ(count(block(text, column), "$"), 127) << column;
    }
    // The header counts say what the blocks hold.
    EXPECT_EQ(text.rfind("songheader:\n  dc.b 0\n  dc.b 0\n  dc.b 0\n  dc.b 127\n  dc.b 127\n"
                         "  dc.b 127\n\n",
                         0),
              0u);
}

} // namespace kv2px2
