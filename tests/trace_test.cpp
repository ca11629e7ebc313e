#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/trace.h"
#include "fatal.h"
#include "programrun.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

constexpr int tempocmd = 15;
constexpr int toneporta = 3;

// One traced song: the model after tracing, the results and what was printed.
struct Traced {
    std::unique_ptr<SourceSong> song;
    std::unique_ptr<Conversion> conv = std::make_unique<Conversion>(binarysettings);
    Console console;

    explicit Traced(const SongBuilder& b) : song(loadbytes(b.bytes())) {}
    void run() { getpatttemposandremap(*song, *conv, console); }

    int tempo(int p, int r) const { return conv->patttempo[std::size_t(p)][std::size_t(r)]; }
    int instr(int p, int r) const { return conv->pattinstr[std::size_t(p)][std::size_t(r)]; }
    int keyon(int p, int r) const { return conv->pattkeyon[std::size_t(p)][std::size_t(r)]; }
    int order(int s, int c, int pos) const {
        return song->songorder[std::size_t(s)][std::size_t(c)][std::size_t(pos)];
    }
    std::vector<int> tempos(int p, int rows) const {
        std::vector<int> out;
        for (int r = 0; r < rows; ++r) out.push_back(tempo(p, r));
        return out;
    }
};

std::string determining(int songs) {
    std::string out;
    for (int s = 1; s <= songs; ++s) {
        out += strprintf("Determining tempo & instruments for song %d\n", s);
    }
    return out;
}

// Patterns 0 to count - 1, each one plain note row.
SongBuilder withplainpatterns(int count) {
    SongBuilder b;
    for (int p = 0; p < count; ++p) b.addpattern({row(120)});
    return b;
}

} // namespace

TEST(Trace, PatternPlayedAtTwoTemposIsCopiedOnceAndTheCopyReused) {
    SongBuilder b = withplainpatterns(10); // highest used pattern 9
    b.patterns[2] = {row(120, 1), row(121), row(122, 2), row(255)};
    b.patterns[3] = {row(120, 0, tempocmd, 4), row(255)};
    b.addsong({2}, {0}, {0}); // pattern 2 at tempo 6
    b.addsong({2}, {3}, {});  // channel 1 sets tempo 4 for all: remap
    b.addsong({2}, {3}, {});  // tempo 4 again: the copy, silently
    b.addsong({2}, {}, {});   // tempo 6: the original
    Traced t(b);
    t.run();

    EXPECT_EQ(t.console.text(),
              determining(2) + "Remapping pattern 2 to 10 as it's played at multiple tempos\n" +
                  "Determining tempo & instruments for song 3\n"
                  "Determining tempo & instruments for song 4\n");
    EXPECT_EQ(t.song->highestusedpatt, 10);
    ASSERT_EQ(t.conv->remappedpatterns, 1);
    EXPECT_EQ(t.conv->pattremaptempo[0], 4);
    EXPECT_EQ(t.conv->pattremapsrc[0], 2);
    EXPECT_EQ(t.conv->pattremapdest[0], 10);
    EXPECT_EQ(t.song->pattern[10], t.song->pattern[2]);
    EXPECT_EQ(t.order(0, 0, 0), 2);
    EXPECT_EQ(t.order(1, 0, 0), 10);
    EXPECT_EQ(t.order(2, 0, 0), 10);
    EXPECT_EQ(t.order(3, 0, 0), 2);
    EXPECT_EQ(t.order(1, 0, 1), 255);

    EXPECT_EQ(t.tempos(2, 4), (std::vector<int>{6, 6, 6, 0}));
    EXPECT_EQ(t.tempos(10, 4), (std::vector<int>{4, 4, 4, 0}));
    for (int p : {2, 10}) {
        EXPECT_EQ(t.instr(p, 0), 1);
        EXPECT_EQ(t.instr(p, 1), 0);
        EXPECT_EQ(t.instr(p, 2), 2);
        EXPECT_EQ(t.keyon(p, 2), 1);
    }
    EXPECT_EQ(t.tempo(3, 0), 4);
    // Rows of patterns no song reaches.
    EXPECT_EQ(t.tempos(9, 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(t.instr(9, 0), 0);
    EXPECT_EQ(t.keyon(9, 0), 0);
}

TEST(Trace, TempoCommandSetsAllChannelsUpTo127AndOnlyItsOwnFrom128) {
    struct Case {
        int channel; // that holds the command in its first row
        int data;
        std::array<int, 3> expected; // tempo of each channel's two rows
    };
    const Case cases[] = {
        {0, 3, {3, 3, 3}},
        {0, 131, {3, 6, 6}},
        {1, 131, {6, 3, 6}},
        {2, 2, {2, 2, 2}}, // channels 0 and 1 meet it in the same frame
        {2, 127, {127, 127, 127}},
        {1, 255, {6, 127, 6}},
        {1, 128, {6, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " data " << c.data);
        SongBuilder b;
        for (int ch = 0; ch < 3; ++ch) {
            const int cmd = ch == c.channel ? tempocmd : 0;
            b.addpattern({row(120, 1, cmd, cmd ? c.data : 0), row(121, 2)});
        }
        b.addsong({0}, {1}, {2});
        Traced t(b);
        t.run();
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(t.tempos(ch, 3), (std::vector<int>{c.expected[std::size_t(ch)],
                                                         c.expected[std::size_t(ch)], 0}));
            // A row reached at tempo 0 is recorded all the same.
            EXPECT_EQ(t.instr(ch, 1), 2);
        }
        EXPECT_EQ(t.console.text(), determining(1));
    }
}

TEST(Trace, KeyOnFollowsNotesKeyOffAndKeyOnButNotToneportamento) {
    SongBuilder b;
    b.addpattern({
        row(189),                  // 0: nothing played yet
        row(120, 0, toneporta, 1), // 0: slides, gate stays off
        row(120),                  // 1
        row(189, 5),               // 1
        row(190),                  // 0: key off
        row(189),                  // 0
        row(120, 0, toneporta),    // 0
        row(95),                   // 0: below the notes
        row(191),                  // 1: key on
        row(190),                  // 0
        row(96, 0, 1, 1),          // 1: lowest note, another command
        row(190),                  // 0
        row(188),                  // 1: highest note
        row(121, 0, toneporta),    // 1: slide with the gate on
    });
    b.addpattern({row(189), row(190)});           // carries channel 0's state across patterns
    b.addpattern({row(189), row(189), row(189)}); // channel 1 has its own state
    b.addsong({0, 1}, {2}, {});
    b.addsong({1}, {}, {}); // the state starts afresh in every song
    Traced t(b);
    t.run();
    const std::vector<int> expected{0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1};
    for (int r = 0; r < int(expected.size()); ++r) {
        EXPECT_EQ(t.keyon(0, r), expected[std::size_t(r)]) << "row " << r;
    }
    EXPECT_EQ(t.instr(0, 3), 5);
    EXPECT_EQ(t.keyon(1, 0), 0);
    EXPECT_EQ(t.keyon(1, 1), 0);
    // Read in frame 12, right after channel 0 has played its note row 2.
    EXPECT_EQ(t.keyon(2, 2), 0);
}

// Channel 0 plays pattern 5 (one row at tempo 6) as often as its list says, then pattern 6,
// whose tempo command for all channels shows in channel 1's long pattern 7: the first row
// there recorded at tempo 2 is the number of plays of pattern 5.
TEST(Trace, RepeatEntriesPlayThePatternEntryThatFollows) {
    struct Case {
        Bytes list;
        int plays;
    };
    const Case cases[] = {
        {{5, 6}, 1},
        {{208, 5, 6}, 1},
        {{210, 5, 6}, 3},
        {{223, 5, 6}, 16},
        {{230, 210, 5, 6}, 3},
        {{209, 212, 5, 6}, 5}, // of several repeats the last counts
        {{212, 230, 5, 6}, 5}, // a transpose after a repeat
        {{209, 230, 212, 231, 5, 6}, 5},
        {{210, 5, 208, 6}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plays " << c.plays);
        SongBuilder b = withplainpatterns(5);
        b.addpattern({row(120, 3)});
        b.addpattern({row(120, 0, tempocmd, 2)});
        b.addpattern(std::vector<PatternRow>(20, row(120)));
        b.addsong(c.list, {7}, {});
        Traced t(b);
        t.run();
        for (int r = 0; r < 20; ++r) {
            EXPECT_EQ(t.tempo(7, r), r < c.plays ? 6 : 2) << "row " << r;
        }
        EXPECT_EQ(t.tempo(5, 0), 6);
        EXPECT_EQ(t.tempo(6, 0), 2);
        EXPECT_EQ(t.console.text(), determining(1));
    }
}

TEST(Trace, OrderListsThatStartWithTheEndMarkerRecordNothing) {
    SongBuilder b;
    b.addpattern({row(120, 1)});
    b.addsong({}, {}, {});
    b.addsong({}, {1}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(), determining(2));
    // The channels' start pattern number 0 is never recorded.
    EXPECT_EQ(t.tempo(0, 0), 0);
    EXPECT_EQ(t.instr(0, 0), 0);
    EXPECT_EQ(t.tempo(1, 0), 6);
    EXPECT_EQ(t.conv->remappedpatterns, 0);
}

// Song 1 records pattern 0's row 0 at tempo 6 and, after channel 1's command, its rows 1
// and 2 at tempo 2. In song 2 channel 1 sets its own tempo to 3, so its second row starts in
// frame 3, in the middle of channel 0's row 0; there it sets every tempo to 2, and channel
// 0's next timing test, in that same row, finds it recorded at 6.
TEST(Trace, RemapInTheMiddleOfARowLeavesTheCopysEarlierRowsUnrecorded) {
    SongBuilder b;
    b.addpattern({row(120, 1), row(121, 2), row(122, 3)});
    b.addpattern({row(120, 0, tempocmd, 131), row(120, 0, tempocmd, 2)});
    b.addpattern({row(189), row(189, 0, tempocmd, 2)});
    b.addsong({0}, {2}, {});
    b.addsong({0}, {1}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(),
              determining(2) + "Remapping pattern 0 to 3 as it's played at multiple tempos\n");
    EXPECT_EQ(t.tempos(0, 3), (std::vector<int>{6, 2, 2}));
    EXPECT_EQ(t.tempos(3, 4), (std::vector<int>{0, 2, 2, 0}));
    EXPECT_EQ(t.instr(3, 0), 0);
    EXPECT_EQ(t.keyon(3, 0), 0);
    EXPECT_EQ(t.instr(3, 1), 2);
    EXPECT_EQ(t.keyon(3, 1), 1);
    EXPECT_EQ(t.tempos(1, 2), (std::vector<int>{3, 2}));
    EXPECT_EQ(t.order(1, 0, 0), 3);
    EXPECT_EQ(t.order(0, 0, 0), 0);
}

// A remap at the start of row 1; the repeat of the rewritten entry plays the copy and
// records the row that the first pass skipped.
TEST(Trace, RemapAtALaterRowServesTheEntrysRemainingRepeats) {
    SongBuilder b;
    b.addpattern({row(120), row(121), row(122)});
    b.addpattern({row(189), row(189, 0, tempocmd, 3)});
    b.addsong({0}, {}, {});
    b.addsong({209, 0}, {1}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(),
              determining(2) + "Remapping pattern 0 to 2 as it's played at multiple tempos\n");
    EXPECT_EQ(t.order(1, 0, 0), 209);
    EXPECT_EQ(t.order(1, 0, 1), 2);
    EXPECT_EQ(t.tempos(0, 3), (std::vector<int>{6, 6, 6}));
    // The second play of the entry reaches the copy's row 0 at tempo 3.
    EXPECT_EQ(t.tempos(2, 3), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(t.conv->remappedpatterns, 1);
}

TEST(Trace, RemapOfAnotherEntryForTheSamePatternAndTempoReusesTheCopy) {
    SongBuilder b;
    b.addpattern({row(120)});
    b.addpattern({row(189, 0, tempocmd, 4)});
    b.addsong({0}, {}, {});
    b.addsong({0, 0}, {1}, {}); // both entries at tempo 4
    b.addsong({0}, {}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(), determining(2) +
                                    "Remapping pattern 0 to 2 as it's played at multiple tempos\n" +
                                    "Determining tempo & instruments for song 3\n");
    EXPECT_EQ(t.order(1, 0, 0), 2);
    EXPECT_EQ(t.order(1, 0, 1), 2);
    EXPECT_EQ(t.order(2, 0, 0), 0);
    EXPECT_EQ(t.conv->remappedpatterns, 1);
    EXPECT_EQ(t.song->highestusedpatt, 2);
}

// Song 2 makes copy 3 of pattern 0 for tempo 4 at row 1, then plays the copy again from
// row 0 at tempo 5 (and copies it for that tempo at row 1). In song 3 channel 1 sets every
// tempo to 4 in frame 2, in the middle of channel 0's row 0 of pattern 0: the switch to copy
// 3 meets a row recorded at 5, so in frame 3, when no channel starts a row, the copy is
// copied again.
TEST(Trace, RemapOntoACopyRecordedAtAnotherTempoRemapsAgainInTheNextFrame) {
    SongBuilder b;
    b.addpattern({row(120), row(121)});
    b.addpattern({row(189), row(189, 0, tempocmd, 4), row(189, 0, tempocmd, 5)});
    b.addpattern({row(189, 0, tempocmd, 130), row(189, 0, tempocmd, 4)});
    b.addsong({0}, {}, {});
    b.addsong({209, 0}, {1}, {});
    b.addsong({0}, {2}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(),
              determining(2) + "Remapping pattern 0 to 3 as it's played at multiple tempos\n" +
                  "Remapping pattern 3 to 4 as it's played at multiple tempos\n" +
                  "Determining tempo & instruments for song 3\n" +
                  "Remapping pattern 3 to 5 as it's played at multiple tempos\n");
    ASSERT_EQ(t.conv->remappedpatterns, 3);
    const std::array<std::array<int, 3>, 3> entries{{{4, 0, 3}, {5, 3, 4}, {4, 3, 5}}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(t.conv->pattremaptempo[i], entries[i][0]);
        EXPECT_EQ(t.conv->pattremapsrc[i], entries[i][1]);
        EXPECT_EQ(t.conv->pattremapdest[i], entries[i][2]);
    }
    EXPECT_EQ(t.order(1, 0, 1), 4); // rewritten by both of song 2's remaps
    EXPECT_EQ(t.order(2, 0, 0), 5);
    EXPECT_EQ(t.tempos(0, 2), (std::vector<int>{6, 6}));
    EXPECT_EQ(t.tempos(3, 2), (std::vector<int>{5, 4}));
    EXPECT_EQ(t.tempos(4, 2), (std::vector<int>{0, 5}));
    EXPECT_EQ(t.tempos(5, 2), (std::vector<int>{0, 4}));
    EXPECT_EQ(t.song->pattern[5], t.song->pattern[0]);
}

namespace {

// Song 2 plays patterns 0 and 1, each recorded at tempo 6 in song 1, at tempo 4: two copies
// wanted. Pattern highest is named in song 1 so that it is the highest used pattern.
SongBuilder twocopieswanted(int highest) {
    SongBuilder b;
    b.addpattern({row(120)});
    b.addpattern({row(121)});
    b.addpattern({row(189, 0, tempocmd, 4), row(189)});
    b.addsong({0, 1}, {}, {static_cast<std::uint8_t>(highest)});
    b.addsong({0, 1}, {2}, {});
    return b;
}

} // namespace

TEST(Trace, RemapStopsWhenTheCopyWouldBePattern127) {
    {
        Traced t(twocopieswanted(125));
        EXPECT_THROW(
            {
                try {
                    t.run();
                } catch (const FatalError& e) {
                    EXPECT_STREQ(e.what(), "Not enough patterns free to perform tempo remapping");
                    throw;
                }
            },
            FatalError);
        EXPECT_EQ(t.console.text(),
                  determining(2) +
                      "Remapping pattern 0 to 126 as it's played at multiple tempos\n");
        EXPECT_EQ(t.song->highestusedpatt, 126);
    }
    {
        Traced t(twocopieswanted(126));
        EXPECT_THROW(t.run(), FatalError);
        EXPECT_EQ(t.console.text(), determining(2));
    }
}

TEST(Trace, RemapLimitEndsTheProgramWithoutLineEndAndWithoutOutput) {
    TempDir dir;
    writefile(dir.path("in.kvs"), twocopieswanted(126).bytes());
    for (bool binary : {true, false}) {
        const RunResult r = runinprocess(binary, {dir.path("in.kvs"), dir.path("out")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "Songs: 2 Patterns: 127 Instruments: 1\n" + determining(2) +
                                "Not enough patterns free to perform tempo remapping");
        EXPECT_FALSE(fileexists(dir.path("out")));
    }
}

TEST(Trace, OrderListWithoutEndMarkerEndsAfterItsLastByte) {
    SongBuilder b;
    b.addpattern({row(120, 1)});
    b.addpattern({row(120, 2)});
    Bytes full(256, 0);
    full[255] = 1; // played: the list's last byte is a pattern entry
    Bytes endsonrepeat(256, 0);
    endsonrepeat[254] = 230; // the step runs into the list's end: the channel stops
    endsonrepeat[255] = 215;
    b.songs.push_back({full, endsonrepeat, Bytes{230, 210, 255, 0}});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(), determining(1));
    EXPECT_EQ(t.tempo(0, 0), 6);
    EXPECT_EQ(t.instr(1, 0), 2);
    EXPECT_EQ(t.tempo(0, 1), 0);
}

TEST(Trace, PatternWithoutEndMarkerEndsAfterItsLastRowSlot) {
    SongBuilder b;
    b.patterns.push_back(std::vector<PatternRow>(129, row(120, 4)));
    b.patterns.back()[128] = row(120, 9);
    b.addpattern({row(121, 7)});
    b.addsong({0, 1}, {}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.console.text(), determining(1));
    EXPECT_EQ(t.tempo(0, 0), 6);
    EXPECT_EQ(t.instr(0, 128), 9);
    EXPECT_EQ(t.tempo(0, 128), 6);
    EXPECT_EQ(t.instr(1, 0), 7);
}

TEST(Trace, PatternWithEndMarkerInRowZeroPlaysOnToItsNextEndMarker) {
    SongBuilder b;
    // Row 0 is the end marker; rows 1 to 63 keep the cleared rests.
    b.patterns.push_back({row(255, 3)});
    b.addsong({0}, {}, {});
    Traced t(b);
    t.run();
    EXPECT_EQ(t.tempo(0, 0), 6);
    EXPECT_EQ(t.instr(0, 0), 3);
    EXPECT_EQ(t.tempo(0, 63), 6);
    EXPECT_EQ(t.tempo(0, 64), 0);
}

// A model filled by hand: every order list and pattern of every song slot without an end
// marker, and more songs than a file can name; the tracing stays inside its arrays.
TEST(Trace, ModelWithoutAnyEndMarkerStaysInBounds) {
    auto song = std::make_unique<SourceSong>();
    for (auto& lists : song->songorder) {
        for (auto& list : lists) list.fill(223);
        lists[0][255] = 0;
    }
    for (auto& patt : song->pattern) patt.fill(row(120, 1, tempocmd, 128));
    song->highestusedsong = 40;
    auto conv = std::make_unique<Conversion>(binarysettings);
    Console console;
    getpatttemposandremap(*song, *conv, console);
    EXPECT_EQ(console.text(), determining(32));
    EXPECT_EQ(conv->pattinstr[0][128], 1);
    EXPECT_EQ(conv->pattkeyon[0][128], 1);
}

} // namespace kv2px2
