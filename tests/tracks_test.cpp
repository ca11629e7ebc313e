/*
 * Checks how order lists become a song's 256-byte track block, first by calling converttracks on a
 * model built in memory, then by running both whole programs on a song file. In a block the three
 * channels follow each other, each as its entries, a zero and a restart offset, so the length of
 * one channel shifts the start of the next and the offsets stored there. The expected blocks are
 * written out in full, and comparing all 256 bytes also catches stray bytes after the used part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "convert/tracks.h"
#include "fatal.h"
#include "packedstream.h"
#include "programrun.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

Bytes repeated(int count, std::uint8_t value) {
    return Bytes(static_cast<std::size_t>(count), value);
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A song's whole 256-byte block: the used part, then zeros.
Bytes block(const Bytes& used) {
    Bytes out = used;
    out.resize(pxtracksize, 0);
    return out;
}

// Copies the whole block, unused tail included; at() throws for a song number out of range.
Bytes songblock(const TargetSong& px, int s) {
    const auto& slot = px.pxtracks.at(static_cast<std::size_t>(s));
    return Bytes(slot.begin(), slot.end());
}

std::vector<int> songlens(const TargetSong& px, int s) {
    const auto& lens = px.pxsonglen.at(static_cast<std::size_t>(s));
    return {lens[0], lens[1], lens[2]};
}

// The fixture holds the model, the target and the console between calls. A test that converts
// several times must itself renew what the next round should not inherit.
class Tracks : public ::testing::Test {
  protected:
    void SetUp() override { clearsong(*song); }

    void setlist(int s, int c, const Bytes& list) {
        auto& dest =
            song->songorder.at(static_cast<std::size_t>(s)).at(static_cast<std::size_t>(c));
        // A failed ASSERT leaves just this helper, not the calling test, which goes on with the
        // old list.
        ASSERT_LE(list.size(), dest.size());
        // Lists vary in length, so the rest of a longer earlier one must go.
        dest.fill(0);
        std::copy(list.begin(), list.end(), dest.begin());
    }

    void setsong(int s, const Bytes& ch0, const Bytes& ch1, const Bytes& ch2) {
        setlist(s, 0, ch0);
        setlist(s, 1, ch1);
        setlist(s, 2, ch2);
    }

    // Each call gets a new Conversion, while song, px and console carry over; console text
    // therefore adds up over repeated calls.
    void convert(const ProgramSettings& settings = sourcesettings) {
        const auto conv = std::make_unique<Conversion>(settings);
        converttracks(*song, *px, *conv, console);
    }

    std::unique_ptr<SourceSong> song = std::make_unique<SourceSong>();
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    Console console;
};

TEST_F(Tracks, OrderListWorkedExample) {
    setsong(0, {0x00, 0xd1, 0x01, 0xf3, 0x02, 0xff, 0x01}, {0x03, 0xff, 0x00}, {0x04, 0xff, 0x00});
    convert();
    // Pattern numbers gain 1, as 0 marks the end. D1 writes the next pattern twice (02 02), F3
    // becomes 82, and restart 1 names the repeat, whose first copy is at offset 1. Channel 1 takes
    // 7 bytes, so channel 2 starts at 07 and channel 3 at 0A.
    EXPECT_EQ(songblock(*px, 0), block({0x01, 0x02, 0x02, 0x82, 0x03, 0x00, 0x01, 0x04, 0x00, 0x07,
                                        0x05, 0x00, 0x0a}));
    EXPECT_EQ(songlens(*px, 0), (std::vector<int>{7, 3, 3}));
    EXPECT_EQ(px->pxtracklen[0], 13);
    EXPECT_EQ(console.text(), "Converting trackdata for song 1\n");
}

TEST_F(Tracks, RepeatEntriesWriteThePatternOnceToSixteenTimes) {
    struct Case {
        std::uint8_t repeat;
        int copies;
    };
    // The count is the byte minus 207, so these are the two ends of the repeat range.
    for (const Case& c : {Case{223, 16}, Case{208, 1}}) {
        SCOPED_TRACE(c.repeat);
        SetUp();
        px = std::make_unique<TargetSong>();
        setsong(0, {c.repeat, 0x05, 0xff, 0x00}, {0xff, 0x00}, {0xff, 0x00});
        convert();
        // The empty channels restart at their own first byte.
        const auto ch2start = static_cast<std::uint8_t>(c.copies + 2);
        // With 16 copies, channel 1 ends with its zero and restart at 16 and 17, channel 2 takes
        // 18 and 19, and channel 3 starts at 20.
        const auto ch3start = static_cast<std::uint8_t>(c.copies + 4);
        EXPECT_EQ(songblock(*px, 0), block(joined({repeated(c.copies, 0x06),
                                                   {0x00, 0x00, 0x00, ch2start, 0x00, ch3start}})));
        EXPECT_EQ(songlens(*px, 0), (std::vector<int>{c.copies + 2, 2, 2}));
    }
}

TEST_F(Tracks, TransposeCoding) {
    setsong(0, {0xe0, 0xf0, 0xf1, 0xf3, 0xfe, 0x00, 0xff, 0x00}, {0xff, 0x00}, {0xff, 0x00});
    convert();
    // Of the values tried, E0 and F0 gain 0F, while F1, F3 and FE lose 71 (F3 becomes 82). A
    // transpose takes one byte, so channel 1 is 8 bytes long and channel 2 starts at 08.
    EXPECT_EQ(songblock(*px, 0),
              block({0xef, 0xff, 0x80, 0x82, 0x8d, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0a}));
}

// Channel 2 starts at offset 3 and holds 01 EF 02 02 00, then its restart offset.
TEST_F(Tracks, RestartOffsetCountsFromTheSongsBlock) {
    // restart is an index into the source list, offset the byte expected in the block. They drift
    // apart because a repeat has no byte of its own and a repeated pattern has several.
    struct Case {
        std::uint8_t restart;
        std::uint8_t offset;
        const char* names;
    };
    // D1 at index 2 and its pattern at index 3 together make the two bytes at 5 and 6, so the two
    // indexes name different copies. From the end marker on, an index falls back to the channel's
    // start, 3.
    const Case cases[] = {
        {0, 3, "the first pattern"},
        {1, 4, "the transpose"},
        {2, 5, "the repeat, so the first copy"},
        {3, 6, "the pattern entry, so its last copy"},
        {4, 3, "the end marker itself"},
        {5, 3, "the restart byte"},
        {200, 3, "nothing in the list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        px = std::make_unique<TargetSong>();
        setsong(0, {0x00, 0xff, 0x00}, {0x00, 0xe0, 0xd1, 0x01, 0xff, c.restart}, {0xff, 0x00});
        convert();
        EXPECT_EQ(songblock(*px, 0),
                  block({0x01, 0x00, 0x00, 0x01, 0xef, 0x02, 0x02, 0x00, c.offset, 0x00, 0x09}));
    }
}

// 15 times 16 copies and 8 more make channel 1 248 entries and 250 bytes.
Bytes longlist(std::uint8_t lastrepeat) {
    Bytes list;
    for (int i = 0; i < 15; ++i) list.insert(list.end(), {0xdf, 0x00});
    // D7 adds 8 copies to the 240, D8 adds 9. With two more channels of 3 bytes each, the song
    // comes to 256 or 257 bytes.
    list.insert(list.end(), {lastrepeat, 0x00, 0xff, 0x00});
    return list;
}

TEST_F(Tracks, ASongOfExactly256BytesIsAccepted) {
    setsong(0, longlist(0xd7), {0x01, 0xff, 0x00}, {0x02, 0xff, 0x00});
    convert();
    // No padding is left: 250 bytes, then 3 and 3. The last channel starts at FD, so its restart
    // offset still fits in a byte.
    EXPECT_EQ(songblock(*px, 0),
              joined({repeated(248, 0x01), {0x00, 0x00, 0x02, 0x00, 0xfa, 0x03, 0x00, 0xfd}}));
    EXPECT_EQ(songlens(*px, 0), (std::vector<int>{250, 3, 3}));
    EXPECT_EQ(px->pxtracklen[0], 256);
}

TEST_F(Tracks, ASongOf257BytesIsRefusedWithItsNumber) {
    // Song 0 fails at once; for song 2 the converter must first get through the two cleared songs
    // before it.
    for (const int s : {0, 2}) {
        SCOPED_TRACE(s);
        SetUp();
        px = std::make_unique<TargetSong>();
        console = Console();
        // The converter stops at the highest used song, so this has to reach s.
        song->highestusedsong = s;
        setsong(s, longlist(0xd8), {0x01, 0xff, 0x00}, {0x02, 0xff, 0x00});
        // Caught by hand because the message is checked as well as the type.
        try {
            convert();
            ADD_FAILURE() << "no error";
        } catch (const FatalError& error) {
            EXPECT_EQ(std::string(error.what()),
                      strprintf("Song %d's trackdata does not fit in 256 bytes\n", s + 1));
        }
        // The line of the refused song comes first.
        EXPECT_TRUE(
            console.text().ends_with(strprintf("Converting trackdata for song %d\n", s + 1)));
        // Its 257th byte, the last restart offset, is not stored in the next song's block.
        EXPECT_EQ(px->pxtracks[static_cast<std::size_t>(s) + 1][0], 0);
        // Channel 1 takes 251 bytes and channel 2 the next 3, so channel 3 has its pattern at 254
        // and its end marker here at 255; its restart offset would be byte 256.
        EXPECT_EQ(px->pxtracks[static_cast<std::size_t>(s)][255], 0x00);
    }
}

// Lists the source tracker would not write. Each stands in channel 2, which starts at
// offset 3 after channel 1's 01 00 00.
TEST_F(Tracks, MalformedOrderLists) {
    // channel is what channel 2 should become, with its end marker and restart offset, which
    // counts from the block and so is 3 for a restart at the beginning.
    struct Case {
        const char* what;
        Bytes list;
        Bytes channel;
    };
    // A repeat waits for the next pattern entry: transposes in between are written without using
    // it up, a later repeat replaces it, and the end of the list discards it. In D3 E0 D1 00 the
    // result is EF 01 01, two copies from D1, and restart 2 names the first of them, at offset 4.
    const Case cases[] = {
        {"a transpose right before the end marker is written",
         {0x00, 0xe0, 0xff, 0x01},
         {0x01, 0xef, 0x00, 0x04}},
        {"a repeat right before the end marker is dropped",
         {0x00, 0xd3, 0xff, 0x00},
         {0x01, 0x00, 0x03}},
        {"a restart on that repeat names the end marker's byte",
         {0x00, 0xd3, 0xff, 0x01},
         {0x01, 0x00, 0x04}},
        {"a transpose after a repeat stands where it is",
         {0xd1, 0xe0, 0x00, 0xff, 0x00},
         {0xef, 0x01, 0x01, 0x00, 0x03}},
        {"of repeats around a transpose the last counts",
         {0xd3, 0xe0, 0xd1, 0x00, 0xff, 0x02},
         {0xef, 0x01, 0x01, 0x00, 0x04}},
        {"an empty list restarts at its end marker", {0xff, 0x05}, {0x00, 0x03}},
        {"a list without an end marker ends after its 256 bytes, restart 0",
         joined({{0x01}, repeated(255, 0xd2)}),
         {0x02, 0x00, 0x03}},
        {"an end marker in the last byte has restart 0",
         joined({{0x01}, repeated(254, 0xd2), {0xff}}),
         {0x02, 0x00, 0x03}},
        {"a transpose in the last byte is followed by the end",
         joined({{0x01}, repeated(200, 0xd2), repeated(55, 0xe0)}),
         joined({{0x02}, repeated(55, 0xef), {0x00, 0x03}})},
        {"a pattern entry in the last byte is followed by the end",
         joined({repeated(255, 0xd2), {0x01}}),
         {0x02, 0x02, 0x02, 0x00, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        px = std::make_unique<TargetSong>();
        setsong(0, {0x00, 0xff, 0x00}, c.list, {0xff, 0x00});
        convert();
        const Bytes all = songblock(*px, 0);
        // Compares just as many bytes as expected; the length check below catches a channel that
        // runs longer.
        EXPECT_EQ(Bytes(all.begin() + 3, all.begin() + 3 + static_cast<long>(c.channel.size())),
                  c.channel);
        EXPECT_EQ(px->pxsonglen[0][1], c.channel.size());
    }
}

TEST_F(Tracks, SongLengthsAreKeptByTheSourceProgramOnly) {
    for (const ProgramSettings* settings : {&binarysettings, &sourcesettings}) {
        SCOPED_TRACE(settings->program);
        px = std::make_unique<TargetSong>();
        // A value no song here produces, so that an untouched length can be told from one written
        // as 0.
        px->pxtracklen.fill(77);
        console = Console();
        song->highestusedsong = 1;
        setsong(0, {0x00, 0xff, 0x00}, {0x01, 0xff, 0x00}, {0x02, 0xff, 0x00});
        setsong(1, {0x03, 0x04, 0xff, 0x01}, {0xff, 0x00}, {0xe0, 0x05, 0xff, 0x00});
        convert(*settings);

        EXPECT_EQ(songblock(*px, 0), block({0x01, 0x00, 0x00, 0x02, 0x00, 0x03, 0x03, 0x00, 0x06}));
        EXPECT_EQ(songblock(*px, 1),
                  block({0x04, 0x05, 0x00, 0x01, 0x00, 0x04, 0xef, 0x06, 0x00, 0x06}));
        EXPECT_EQ(songlens(*px, 1), (std::vector<int>{4, 2, 4}));
        // The lengths are the sums of the channels: 3 + 3 + 3 for the first song, 4 + 2 + 4 for
        // the second.
        const int kept0 = settings->keeplengths ? 9 : 77;
        const int kept1 = settings->keeplengths ? 10 : 77;
        EXPECT_EQ(px->pxtracklen[0], kept0);
        EXPECT_EQ(px->pxtracklen[1], kept1);
        // Songs above the highest used one stay untouched, in both programs.
        for (int s = 2; s < pxmaxsongs; ++s) {
            EXPECT_EQ(songblock(*px, s), block({}));
            EXPECT_EQ(songlens(*px, s), (std::vector<int>{0, 0, 0}));
            EXPECT_EQ(px->pxtracklen[static_cast<std::size_t>(s)], 77);
        }
        EXPECT_EQ(console.text(),
                  "Converting trackdata for song 1\nConverting trackdata for song 2\n");
    }
}

// Offsets into the unpacked image, where the binary program's test cuts out the blocks.
constexpr std::size_t tracksoffset = imageblockoffset(ImageBlock::tracks);
constexpr std::size_t songlenoffset = imageblockoffset(ImageBlock::songlen);

// The label line and the indented lines that follow it.
std::string labelled(const std::string& text, const std::string& label) {
    // The newline in front keeps the label from matching inside a longer word or an operand; a
    // label on the very first line is not found.
    const auto start = text.find("\n" + label + ":\n");
    if (start == std::string::npos) return "";
    // The 3 counts the newline before the label, its colon and the newline after it.
    auto end = start + label.size() + 3;
    while (text.compare(end, 2, "  ") == 0) {
        const auto lineend = text.find('\n', end);
        // An indented line that the text breaks off gives an empty result, which fails the
        // caller's comparison.
        if (lineend == std::string::npos) return "";
        end = lineend + 1;
    }
    return text.substr(start + 1, end - start - 1);
}

// Patterns of one tempo each, so that no song remaps and the lists stay as built.
SongBuilder twosongs() {
    SongBuilder b;
    // The songs name patterns 0 to 4, so all five must exist.
    for (int p = 0; p < 5; ++p) b.addpattern({row(120), row(rest)});
    // These lists carry their own end markers and restart bytes. They are the ones of
    // OrderListWorkedExample, so both levels of test expect the same block.
    b.songs.push_back({Bytes{0x00, 0xd1, 0x01, 0xf3, 0x02, 0xff, 0x01}, Bytes{0x03, 0xff, 0x00},
                       Bytes{0x04, 0xff, 0x00}});
    b.songs.push_back({Bytes{0xe0, 0xd2, 0x03, 0xff, 0x00}, Bytes{0x02, 0xff, 0x00},
                       Bytes{0x01, 0x00, 0x04, 0xff, 0x02}});
    return b;
}

const Bytes song0 = {0x01, 0x02, 0x02, 0x82, 0x03, 0x00, 0x01, 0x04, 0x00, 0x07, 0x05, 0x00, 0x0a};
// D2 writes pattern 3 three times, so channel 1 is EF 04 04 04 00 00 and channel 2 starts at 06.
// Channel 3 starts at 09, and its restart 2 names the third entry, at 0B.
const Bytes song1 = {0xef, 0x04, 0x04, 0x04, 0x00, 0x00, 0x03,
                     0x00, 0x06, 0x02, 0x01, 0x05, 0x00, 0x0b};

TEST(TracksProgram, BinaryFileCarriesTheTrackBlocksAndChannelLengths) {
    TempDir dir;
    writefile(dir.path("in.kvs"), twosongs().bytes());
    const RunResult run = runinprocess(true, {dir.path("in.kvs"), dir.path("out.bin")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Converting trackdata for song 1\nConverting trackdata for song 2\n"),
              std::string::npos);

    const Bytes image = unpack(readfile(dir.path("out.bin")));
    // The size has to be right before the iterators below reach into the image, hence ASSERT.
    ASSERT_EQ(image.size(), 31977u);
    const Bytes tracks(image.begin() + tracksoffset, image.begin() + tracksoffset + 16 * 256);
    EXPECT_EQ(tracks, joined({block(song0), block(song1), repeated(14 * 256, 0)}));
    // Three channel lengths for each of 16 songs, one byte each; the 14 unused songs stay 0.
    const Bytes lens(image.begin() + songlenoffset, image.begin() + songlenoffset + 48);
    EXPECT_EQ(lens, joined({{7, 3, 3, 6, 3, 5}, repeated(42, 0)}));
}

TEST(TracksProgram, SourceTextCarriesTheSongTableAndTrackBlocks) {
    TempDir dir;
    writefile(dir.path("in.kvs"), twosongs().bytes());
    const RunResult run = runinprocess(false, {dir.path("in.kvs"), dir.path("out.s")});
    ASSERT_EQ(run.status, 0) << run.output;

    const Bytes file = readfile(dir.path("out.s"));
    const std::string text(file.begin(), file.end());
    // The three bytes of a song are its channels' start offsets, not lengths: channel 1 is 7 bytes
    // and channel 2 is 3, giving 0, 7 and 10.
    EXPECT_EQ(labelled(text, "tracks"), "tracks:\n"
                                        "  dc.w track0\n"
                                        "  dc.b 0\n"
                                        "  dc.b 7\n"
                                        "  dc.b 10\n"
                                        "  dc.w track1\n"
                                        "  dc.b 0\n"
                                        "  dc.b 6\n"
                                        "  dc.b 9\n");
    const auto tracks = text.find("\ntrack0:\n");
    ASSERT_NE(tracks, std::string::npos);
    // Taken to the end of the text, so this also checks that nothing follows the track blocks and
    // that unused songs get none.
    EXPECT_EQ(text.substr(tracks + 1), "track0:\n"
                                       "  dc.b $01,$02,$02,$82,$03,$00,$01,$04\n"
                                       "  dc.b $00,$07,$05,$00,$0a\n"
                                       "\n"
                                       "track1:\n"
                                       "  dc.b $ef,$04,$04,$04,$00,$00,$03,$00\n"
                                       "  dc.b $06,$02,$01,$05,$00,$0b\n"
                                       "\n");
}

TEST(TracksProgram, OversizedSongEndsTheRunWithoutOutput) {
    SongBuilder b;
    for (int p = 0; p < 3; ++p) b.addpattern({row(120)});
    // A valid first song shows that the error comes midway, after one song has been converted.
    b.addsong({0x00}, {0x00}, {0x00});
    b.songs.push_back({longlist(0xd8), Bytes{0x01, 0xff, 0x00}, Bytes{0x02, 0xff, 0x00}});
    TempDir dir;
    writefile(dir.path("in.kvs"), b.bytes());
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const RunResult run = runinprocess(binary, {dir.path("in.kvs"), dir.path("out")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output.ends_with("Converting trackdata for song 2\n"
                                         "Song 2's trackdata does not fit in 256 bytes\n"))
            << run.output;
        // Both rounds use the same output path, so a file left by the first would also fail the
        // second.
        EXPECT_FALSE(fileexists(dir.path("out")));
    }
}

} // namespace

} // namespace kv2px2
