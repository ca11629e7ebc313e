/*
 * Checks how a song model is reset, how its highest used pattern and instrument numbers are
 * counted, and how the summary line is printed. Most counting tests start from a model whose order
 * lists name no pattern, change a few bytes, call countpatternlengths and read the two numbers
 * back from the model. The numbers are stored, not worked out on reading, so an edit shows only
 * after a recount. The print tests take the longer way, from SongBuilder through loadbytes to the
 * text in a Console.
 */
#include <gtest/gtest.h>

#include <memory>

#include "console.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

std::unique_ptr<SourceSong> clearedsong() {
    auto song = std::make_unique<SourceSong>();
    clearsong(*song);
    return song;
}

// A model with something other than its cleared value in every field.
std::unique_ptr<SourceSong> dirtysong() {
    auto song = std::make_unique<SourceSong>();
    // No list keeps a 255 here, so a reset that wrote only the first bytes would leave sevens
    // behind, and the comparison of whole lists in expectcleared would find them.
    for (auto& lists : song->songorder) {
        for (auto& list : lists) list.fill(7);
    }
    for (auto& patt : song->pattern) {
        for (auto& r : patt) r = row(100, 3, 1, 1);
    }
    for (auto& ins : song->instr) {
        ins.ad = ins.sr = ins.vibdelay = ins.gatetimer = ins.firstwave = 0x55;
        ins.ptr.fill(0x55);
        ins.name.fill('x');
    }
    for (auto& t : song->ltable) t.fill(1);
    for (auto& t : song->rtable) t.fill(2);
    // Four different lengths, so that a reset or a swap of any one of them would show.
    song->tbllen = {10, 20, 30, 40};
    song->songname.fill('s');
    song->authorname.fill('a');
    song->copyrightname.fill('c');
    song->highestusedsong = 5;
    return song;
}

// Compares whole arrays, not just the bytes that playback would reach, so leftovers behind an end
// marker fail too. It needs no recount beforehand: clearsong itself has to leave the two counts
// right.
void expectcleared(const SourceSong& song) {
    for (int c = 0; c < channels; ++c) {
        // In song 0 each channel plays the pattern with its own number and then ends with restart
        // position 0: channel 2 holds 2, 255, 0 and zeros after that. The other songs start with
        // the end marker.
        OrderList first{};
        first[0] = static_cast<std::uint8_t>(c);
        first[1] = 255;
        EXPECT_EQ(song.songorder[0][static_cast<std::size_t>(c)], first) << "song 0 channel " << c;
        OrderList empty{};
        empty[0] = 255;
        for (std::size_t s = 1; s < maxsongs; ++s) {
            EXPECT_EQ(song.songorder[s][static_cast<std::size_t>(c)], empty) << "song " << s;
        }
    }
    for (std::size_t p = 0; p < maxpatterns; ++p) {
        for (std::size_t r = 0; r < patternrows; ++r) {
            const PatternRow expected = r < 64 ? row(189) : row(255);
            // ASSERT stops at the first wrong row instead of reporting thousands. It leaves only
            // this helper, so the caller carries on after it.
            ASSERT_EQ(song.pattern[p][r], expected) << "pattern " << p << " row " << r;
        }
    }
    const Instrument zero{};
    // Slot 0 is the exception to the defaults 2 and 9 that the loop below expects of every other
    // slot.
    EXPECT_EQ(song.instr[0].gatetimer, 0);
    EXPECT_EQ(song.instr[0].firstwave, 0);
    for (std::size_t n = 0; n < maxinstr; ++n) {
        const auto& ins = song.instr[n];
        EXPECT_EQ(ins.ad, 0);
        EXPECT_EQ(ins.sr, 0);
        EXPECT_EQ(ins.ptr, zero.ptr);
        EXPECT_EQ(ins.vibdelay, 0);
        EXPECT_EQ(ins.name, zero.name);
        if (n != 0) {
            EXPECT_EQ(ins.gatetimer, 2) << "instrument " << n;
            EXPECT_EQ(ins.firstwave, 9) << "instrument " << n;
        }
    }
    for (std::size_t t = 0; t < tables; ++t) {
        for (std::size_t i = 0; i < tableentries; ++i) {
            EXPECT_EQ(song.ltable[t][i], 0);
            EXPECT_EQ(song.rtable[t][i], 0);
        }
    }
    const std::array<std::uint8_t, 32> blank{};
    EXPECT_EQ(song.songname, blank);
    EXPECT_EQ(song.authorname, blank);
    EXPECT_EQ(song.copyrightname, blank);
    EXPECT_EQ(song.highestusedpatt, 2); // from song 0's order lists
    EXPECT_EQ(song.highestusedinstr, 0);
}

TEST(ClearSong, FreshModelIsClearedToItsDefaults) {
    expectcleared(*clearedsong());
}

TEST(ClearSong, EveryFieldOfAUsedModelIsReset) {
    auto song = dirtysong();
    clearsong(*song);
    expectcleared(*song);
    // Table lengths belong to the reader, and the song count to it as well.
    EXPECT_EQ(song->tbllen, (std::array<int, 4>{10, 20, 30, 40}));
    EXPECT_EQ(song->highestusedsong, 5);
}

TEST(ClearPattern, RestRowsThenEndMarkers) {
    auto song = dirtysong();
    // 207 is the last pattern. Its neighbour 206 has to keep the dirty row, which shows that only
    // the named pattern was written.
    clearpattern(*song, 207);
    EXPECT_EQ(song->pattern[207][0], row(189));
    EXPECT_EQ(song->pattern[207][63], row(189));
    EXPECT_EQ(song->pattern[207][64], row(255));
    EXPECT_EQ(song->pattern[207][128], row(255));
    EXPECT_EQ(song->pattern[206][0], row(100, 3, 1, 1));
}

TEST(ClearInstr, SlotZeroStaysAllZero) {
    // Clears the first and the last slot, which get different defaults, and leaves slot 62 dirty
    // to show that the neighbour isn't touched.
    auto song = dirtysong();
    clearinstr(*song, 0);
    clearinstr(*song, 63);
    EXPECT_EQ(song->instr[0].gatetimer, 0);
    EXPECT_EQ(song->instr[0].firstwave, 0);
    EXPECT_EQ(song->instr[0].name[15], 0);
    EXPECT_EQ(song->instr[63].gatetimer, 2);
    EXPECT_EQ(song->instr[63].firstwave, 9);
    EXPECT_EQ(song->instr[63].speedptr(), 0);
    EXPECT_EQ(song->instr[62].ad, 0x55);
}

// Clears every order list to an empty one, so that only the patterns count.
std::unique_ptr<SourceSong> emptyorderlists() {
    // clearsong leaves song 0 naming patterns 0 to 2, which would hide any lower result. The
    // recount at the end is needed because the stored count is still 2 after the lists are
    // overwritten.
    auto song = clearedsong();
    for (auto& lists : song->songorder) {
        for (auto& list : lists) {
            list.fill(0);
            list[0] = 255;
        }
    }
    countpatternlengths(*song);
    return song;
}

TEST(CountPatternLengths, EmptyModelCountsZero) {
    auto song = emptyorderlists();
    // Zero is also the result when pattern 0 is the highest in use, so the count can't tell an
    // empty model from that one.
    EXPECT_EQ(song->highestusedpatt, 0);
    EXPECT_EQ(song->highestusedinstr, 0);
}

TEST(CountPatternLengths, PatternEndingAtRowZeroIsNotUsed) {
    auto song = emptyorderlists();
    // The end marker at row 0 carries instrument 9 itself, so the test also shows that the
    // instrument byte of an end row is ignored.
    song->pattern[40][0] = row(255, 9);
    song->pattern[40][1] = row(100, 9);
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 0);
    EXPECT_EQ(song->highestusedinstr, 0);
}

TEST(CountPatternLengths, RestWithInstrumentCountsButNothingAfterTheEnd) {
    auto song = emptyorderlists();
    // 189 alone is an empty row; the instrument 5 beside it is what makes pattern 30 count.
    song->pattern[30][10] = row(189, 5);
    song->pattern[50][65] = row(100, 9); // behind the cleared end marker at row 64
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 30);
    EXPECT_EQ(song->highestusedinstr, 5);
}

TEST(CountPatternLengths, AnyNonEmptyByteMakesARowUsed) {
    for (const PatternRow r : {row(190), row(189, 0, 1), row(189, 0, 0, 1), row(96)}) {
        auto song = emptyorderlists();
        // Row 63 is the last one in front of the cleared end marker at row 64, so a scan that
        // stops one row early would miss it.
        song->pattern[12][63] = r;
        countpatternlengths(*song);
        EXPECT_EQ(song->highestusedpatt, 12);
    }
}

TEST(CountPatternLengths, LastRowSlotAndLastPatternCount) {
    auto song = emptyorderlists();
    // Overwriting the end markers leaves nothing to stop the scan but the size of the pattern. The
    // plain rests don't count, so only the last row slot, 128, can make this pattern used.
    for (auto& r : song->pattern[207]) r = row(189);
    song->pattern[207][128] = row(189, 200);
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 207);
    EXPECT_EQ(song->highestusedinstr, 200); // the byte as it stands, not limited to 63
}

TEST(CountPatternLengths, PatternNamedByNoOrderListStillCounts) {
    auto song = clearedsong();
    song->pattern[100][0] = row(120);
    // Song 0 still names patterns up to 2, and the result is the higher of the two sources: 100
    // from the rows against 2 from the lists.
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 100);
}

TEST(CountPatternLengths, OrderListEntriesOfEverySongCount) {
    auto song = clearedsong();
    song->songorder[31][2] = {0, 150, 255, 0};
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 150);
}

TEST(CountPatternLengths, RepeatAndTransposeEntriesAreNoPatterns) {
    auto song = emptyorderlists();
    // 207 is the highest byte that names a pattern. If 208, 223, 224 or 254 were taken for one,
    // the result would be higher than 207, and in the second round higher than 5.
    song->songorder[0][0] = {207, 208, 223, 224, 254, 255, 0};
    song->songorder[0][1] = {208, 223, 224, 254, 255, 0};
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 207);
    song->songorder[0][0] = {5, 208, 223, 224, 254, 255, 0};
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 5);
}

TEST(CountPatternLengths, RestartByteAndBytesAfterTheEndAreNotLookedAt) {
    auto song = emptyorderlists();
    // 200 is the restart position after the end marker and 201 lies behind it; taking either for a
    // pattern would raise the result above 3.
    song->songorder[1][0] = {3, 255, 200, 201};
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 3);
}

// Without an end marker a list is read to its last byte: playback can reach positions 254 and
// 255, so the pattern limit has to see them.
TEST(CountPatternLengths, ListWithoutEndMarkerIsExaminedToItsLastPosition) {
    auto song = emptyorderlists();
    auto& list = song->songorder[2][1];
    // 224 is neither a pattern nor an end marker, so the list has no end and only the three bytes
    // set next can count.
    list.fill(224);
    list[253] = 150;
    list[254] = 170;
    list[255] = 160;
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 170);

    // With 170 gone, the highest number left is 160 in the very last byte.
    list[254] = 224;
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 160);

    list[254] = 255; // now position 255 is the restart byte
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 150);
}

TEST(CountPatternLengths, RecountLowersTheCounts) {
    auto song = emptyorderlists();
    song->pattern[80][0] = row(100, 40);
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 80);
    // The clearing removes the note and the recount then starts from zero; a count that only ever
    // rose would stay at 80 and 40.
    clearpattern(*song, 80);
    countpatternlengths(*song);
    EXPECT_EQ(song->highestusedpatt, 0);
    EXPECT_EQ(song->highestusedinstr, 0);
}

TEST(PrintSongInfo, PrintsSongCountAndHighestNumbersPlusOne) {
    SongBuilder b;
    b.addsong({0, 9}, {1}, {2});
    // Patterns 0 to 3 use instruments 1 to 4 and the others use none, so the highest numbers are 9
    // and 4, printed as 10 and 5.
    for (int p = 0; p < 10; ++p) b.addpattern({row(100 + p, p < 4 ? p + 1 : 0)});
    const auto song = loadbytes(b.bytes());
    Console console;
    printsonginfo(*song, console);
    EXPECT_EQ(console.text(), "Songs: 1 Patterns: 10 Instruments: 5\n");
}

TEST(PrintSongInfo, CountsAreNotFilledSlots) {
    // One song naming pattern 20 only, one instrument used in pattern 20 but 30 stored.
    SongBuilder b;
    b.addsong({20}, {20}, {20});
    for (int n = 0; n < 30; ++n) b.addinstrument(makeinstrument(0, 0, 0));
    for (int p = 0; p < 20; ++p) b.addpattern({});
    // Only this pattern has a used row: 20 gives 21 patterns, and instrument 7 gives 8, whatever
    // the 30 stored ones.
    b.addpattern({row(100, 7)});
    const auto song = loadbytes(b.bytes());
    Console console;
    printsonginfo(*song, console);
    EXPECT_EQ(console.text(), "Songs: 1 Patterns: 21 Instruments: 8\n");
}

TEST(PrintSongInfo, NoSongs) {
    SongBuilder b;
    const auto song = loadbytes(b.bytes());
    Console console;
    printsonginfo(*song, console);
    // With no song stored, the cleared order lists of song 0 still name pattern 2, hence 3
    // patterns.
    EXPECT_EQ(console.text(), "Songs: 0 Patterns: 3 Instruments: 1\n");
}

} // namespace

} // namespace kv2px2
