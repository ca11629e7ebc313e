#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/patternplay.h"
#include "convert/trace.h"
#include "fatal.h"
#include "songbuilder.h"
#include "traceoutcome.h"

namespace kv2px2 {

// The tracer against the frame-by-frame reference, on songs made by a seeded generator:
// every result, every copy, every order list and every printed line must agree, also when
// the run ends at the remap limit.

namespace {

// Traces one model both ways and returns the tracer's outcome.
std::unique_ptr<TraceOutcome> expectsametrace(const SourceSong& input) {
    auto fast = tracecopy(Tracer::rowdriven, input);
    auto reference = tracecopy(Tracer::byframe, input);
    EXPECT_EQ(tracedifferences(*fast, *reference), std::vector<std::string>{});
    return fast;
}

constexpr int tempocmd = 15;
constexpr int toneporta = 3;

// Songs that share a small pool of patterns, so that patterns are met at several tempos,
// with tempo commands for all channels and for one at random rows.
class SongGenerator {
public:
    explicit SongGenerator(unsigned seed) : rng_(seed) {}

    SongBuilder songfile() {
        SongBuilder b;
        commandrate_ = std::array<int, 4>{2, 8, 15, 35}[std::size_t(pick(0, 3))];
        const int patterns = pick(1, 20);
        for (int p = 0; p < patterns; ++p) addpattern(b);
        const int songs = pick(1, 10);
        for (int s = 0; s < songs; ++s) {
            std::array<Bytes, 3> lists{orderlist(patterns), orderlist(patterns),
                                       orderlist(patterns)};
            // A high pattern number brings the copies close to the last target pattern.
            if (chance(8)) {
                Bytes& list = lists[std::size_t(pick(0, 2))];
                list.insert(list.begin(), std::uint8_t(pick(110, 126)));
                if (list.size() > orderlistlen) list.resize(orderlistlen);
            }
            b.songs.push_back(lists);
        }
        return b;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

private:
    int tempo() {
        const int r = pick(0, 99);
        if (r < 10) return 0;
        if (r < 20) return 1;
        if (r < 35) return 2;
        if (r < 85) return pick(3, 8);
        if (r < 95) return pick(9, 24);
        return pick(25, 127);
    }

    // Mostly rests and notes; some end markers inside the pattern and bytes of no meaning.
    int note() {
        const int r = pick(0, 99);
        if (r < 30) return pick(firstnote, lastnote);
        if (r < 37) return keyoff;
        if (r < 43) return keyon;
        if (r < 46) return pick(0, firstnote - 1);
        if (r < 48) return endpatt;
        if (r < 50) return pick(keyon + 1, endpatt - 1);
        return rest;
    }

    PatternRow patternrow() {
        const int note = this->note();
        const int instrument = chance(30) ? pick(0, 255) : 0;
        if (chance(commandrate_)) {
            return row(note, instrument, tempocmd, chance(50) ? tempo() : 128 + tempo());
        }
        if (chance(10)) return row(note, instrument, toneporta, pick(0, 255));
        if (chance(10)) return row(note, instrument, pick(0, 255), pick(0, 255));
        return row(note, instrument);
    }

    void addpattern(SongBuilder& b) {
        const int r = pick(0, 99);
        std::vector<PatternRow> rows;
        if (r < 3) {
            // No end marker in any of its row slots.
            for (int i = 0; i < patternrows; ++i) rows.push_back(patternrow());
            b.patterns.push_back(rows);
            return;
        }
        if (r < 6) {
            b.patterns.push_back({}); // the cleared rests up to the default length
            return;
        }
        const int length = r < 9 ? 0 : r < 12 ? patternrows - 1 : pick(1, 12);
        for (int i = 0; i < length; ++i) rows.push_back(patternrow());
        b.addpattern(rows);
    }

    std::uint8_t steppart() {
        if (chance(50)) return std::uint8_t(pick(firsttranspose, orderend - 1));
        return std::uint8_t(chance(70) ? pick(firstrepeat, firstrepeat + 3)
                                       : pick(firstrepeat + 4, firsttranspose - 1));
    }

    // Steps of transposes and repeats in any order before a pattern entry; some lists end
    // in the middle of a step, some have no end marker at all.
    Bytes orderlist(int patterns) {
        Bytes list;
        const int r = pick(0, 99);
        const bool noend = r < 4;
        const int entries = noend ? orderlistlen : pick(0, 16);
        while (static_cast<int>(list.size()) < entries) {
            const int parts = chance(60) ? 0 : pick(1, 3);
            for (int i = 0; i < parts; ++i) list.push_back(steppart());
            list.push_back(std::uint8_t(pick(0, patterns - 1)));
        }
        if (noend) {
            list.resize(orderlistlen);
            return list;
        }
        if (r < 12) list.push_back(steppart());
        list.push_back(orderend);
        list.push_back(std::uint8_t(pick(0, 255)));
        return list;
    }

    std::mt19937 rng_;
    int commandrate_ = 0;
};

} // namespace

// Blocks of seeds, so that the suite runs them side by side.
constexpr int seedblock = 250;

class TraceCompare : public testing::TestWithParam<int> {};

TEST_P(TraceCompare, GeneratedSongsTraceAsFrameByFrame) {
    int remapped = 0;
    int limited = 0;
    int midrow = 0;
    TraceCounts counts;
    const int first = GetParam() * seedblock + 1;
    for (int seed = first; seed < first + seedblock; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SongGenerator gen(static_cast<unsigned>(seed));
        auto song = loadbytes(gen.songfile().bytes());
        // A model filled by hand may name patterns above highestusedpatt; copies then land
        // on patterns that are played and recorded.
        if (gen.chance(15)) song->highestusedpatt = gen.pick(0, song->highestusedpatt);
        const auto outcome = expectsametrace(*song);
        if (testing::Test::HasFailure()) return;
        const Conversion& conv = *outcome->conv;
        remapped += conv.remappedpatterns > 0;
        // Songs in which plays were replayed, repeats collapsed, and replays went back to
        // row by row tracing for each reason.
        counts.replays += outcome->counts.replays > 0;
        counts.collapsedrepeats += outcome->counts.collapsedrepeats > 0;
        counts.lefttempo += outcome->counts.lefttempo > 0;
        counts.leftchange += outcome->counts.leftchange > 0;
        limited += outcome->fatal.has_value();
        for (int i = 0; i < conv.remappedpatterns; ++i) {
            const auto& copy = conv.patttempo[conv.pattremapdest[std::size_t(i)]];
            midrow += copy[0] == 0 && copy[1] != 0;
        }
    }
    // The generator keeps reaching the paths that matter.
    EXPECT_GT(remapped, seedblock / 2);
    EXPECT_GT(limited, seedblock / 25);
    EXPECT_GT(midrow, seedblock / 25);
    EXPECT_GT(counts.replays, seedblock / 4);
    EXPECT_GT(counts.collapsedrepeats, seedblock / 4);
    EXPECT_GT(counts.lefttempo, seedblock / 10);
    EXPECT_GT(counts.leftchange, seedblock / 25);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TraceCompare, testing::Range(0, 6));

// A play of three rows at tempos 2, 0 and 3: rows start at frames 0, 2 and 3, and the
// next play at 6.
TEST(PatternPlay, ChannelStateAtEveryPointOfThePlay) {
    PatternPlay play;
    play.pattnum = 4;
    play.rows = 3;
    play.rowstart = {0, 2, 3, 6};
    play.rowtempo = {2, 0, 3};
    play.rowkeyon = {1, 0, 1};
    play.rowinstr = {7, 8, 9};
    ChannelTrace entry;
    entry.pattnum = 4;
    entry.orderpos = 5;
    entry.repeatcount = 2;
    using Point = PatternPlay::Point;
    struct Case {
        int offset;
        Point point;
        int row, tick, tempo, keyon, instr;
    };
    const Case cases[] = {
        {0, Point::beforetiming, 0, 0, 2, 1, 7},
        {1, Point::beforetiming, 0, 1, 2, 1, 7},
        {1, Point::beforerowstart, 0, 1, 2, 1, 7},
        {2, Point::beforerowstart, 1, 0, 2, 1, 7}, // row 0 has run out, row 1 not read yet
        {2, Point::beforetiming, 1, 0, 0, 0, 8},
        {3, Point::beforerowstart, 2, 0, 0, 0, 8},
        {5, Point::beforetiming, 2, 2, 3, 1, 9},
        {6, Point::beforerowstart, 3, 0, 3, 1, 9}, // the end: the row after the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        const ChannelTrace ch = play.channelat(entry, c.offset, c.point);
        EXPECT_EQ(ch.pattrow, c.row);
        EXPECT_EQ(ch.tick, c.tick);
        EXPECT_EQ(ch.tempo, c.tempo);
        EXPECT_EQ(ch.keyon, c.keyon);
        EXPECT_EQ(ch.rowinstr, c.instr);
        EXPECT_EQ(ch.pattnum, 4);
        EXPECT_EQ(ch.orderpos, 5);
        EXPECT_EQ(ch.repeatcount, 2);
    }
    EXPECT_EQ(play.frames(), 6);
    EXPECT_EQ(play.rowframes(1), 1);
    play.entrytempo = 3;
    play.entrykeyon = 1;
    EXPECT_TRUE(play.endsasentered());
    play.entrykeyon = 0;
    EXPECT_FALSE(play.endsasentered());
}

namespace {

// Channel 0 plays pattern 0, four note rows at tempo 6, 16 times: its first play begins
// with the key off and ends with it on, the second is traced row by row and stored, and
// the third, in the same state, is replayed together with the 13 repeats after it.
SongBuilder sixteenplays() {
    SongBuilder b;
    b.addpattern(std::vector<PatternRow>(4, row(120, 1)));
    b.addsong({223, 0}, {}, {});
    return b;
}

// Pattern 1 on channel 1: rows at its own tempo 4, and in row `at` a tempo command for
// every channel.
std::vector<PatternRow> sharedtempoat(int at, int tempo) {
    std::vector<PatternRow> rows(std::size_t(at) + 1, row(rest));
    rows[0] = row(rest, 0, tempocmd, 128 + 4);
    rows.back() = row(rest, 0, tempocmd, tempo);
    return rows;
}

} // namespace

TEST(TracePlays, RepeatsOfAPlayInTheStateItBeganInAreReplayedAtOnce) {
    const auto song = loadbytes(sixteenplays().bytes());
    const auto outcome = expectsametrace(*song);
    EXPECT_EQ(outcome->counts.replays, 1);
    EXPECT_EQ(outcome->counts.collapsedrepeats, 13);
    EXPECT_EQ(outcome->console.text(), "Determining tempo & instruments for song 1\n");
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(outcome->conv->patttempo[0][std::size_t(r)], 6);
        EXPECT_EQ(outcome->conv->pattkeyon[0][std::size_t(r)], 1);
        EXPECT_EQ(outcome->conv->pattinstr[0][std::size_t(r)], 1);
    }
    EXPECT_EQ(outcome->conv->patttempo[0][4], 0);
}

// Channel 1's command for every channel falls in frame 64: channel 0 is in its third play,
// in row 2 (from frame 60) at tick 4. Its tempo 3 meets the row recorded at 6, so pattern
// 0 is copied to 2 in mid-row and the remaining plays play the copy at tempo 3; channel 1
// records its rows 0 to 15 at its own tempo 4 and row 16 at 3.
TEST(TracePlays, AnotherChannelsTempoCommandInsideAReplayTracesTheRestRowByRow) {
    SongBuilder b = sixteenplays();
    b.addpattern(sharedtempoat(16, 3));
    b.songs[0][1] = {1, 255, 0};
    const auto song = loadbytes(b.bytes());
    const auto outcome = expectsametrace(*song);
    EXPECT_EQ(outcome->counts.lefttempo, 1);
    EXPECT_EQ(outcome->console.text(),
              "Determining tempo & instruments for song 1\n"
              "Remapping pattern 0 to 2 as it's played at multiple tempos\n");
    const Conversion& conv = *outcome->conv;
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(conv.patttempo[0][std::size_t(r)], 6);
        EXPECT_EQ(conv.patttempo[2][std::size_t(r)], 3);
    }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(conv.patttempo[1][std::size_t(r)], 4);
    EXPECT_EQ(conv.patttempo[1][16], 3);
    EXPECT_EQ(outcome->song->songorder[0][0][1], 2);
}

// Each case is held to the reference, and shows by its counts that it took the way named.
TEST(TracePlays, EveryWayBackToRowByRowTracingAgreesWithTheReference) {
    struct Case {
        std::string name;
        SongBuilder song;
        int lefttempo, leftchange; // at least
        int replays;               // at least
    };
    std::vector<Case> cases;
    {
        // The same tempo as the replay's: nothing changes, the replay goes on.
        SongBuilder b = sixteenplays();
        b.addpattern(sharedtempoat(16, 6));
        b.songs[0][1] = {1, 255, 0};
        cases.push_back({"a command for every channel that keeps the tempo", b, 0, 0, 1});
    }
    // Channel 0's third play, replayed, starts in frame 48 with rows at 48, 54, 60 and 66,
    // and its fourth in frame 72: the command falls at a row start or in mid-row, with the
    // replaying channel before or after the one that gives it. At its first row start, a
    // command from an earlier channel comes before the play begins, so it begins in
    // another state instead.
    for (int at : {12, 13, 14, 15, 17, 21}) {
        for (int replaying : {0, 1, 2}) {
            for (int commanding : {0, 1, 2}) {
                if (commanding == replaying) continue;
                SongBuilder b = sixteenplays();
                b.addpattern(sharedtempoat(at, 5));
                b.songs[0] = {Bytes{255, 0}, Bytes{255, 0}, Bytes{255, 0}};
                b.songs[0][std::size_t(replaying)] = {223, 0, 255, 0};
                b.songs[0][std::size_t(commanding)] = {1, 255, 0};
                const bool atentry = at == 12 && commanding < replaying;
                cases.push_back({"a command for every channel in frame " + std::to_string(4 * at) +
                                     " from channel " + std::to_string(commanding) +
                                     " to channel " + std::to_string(replaying),
                                 b, atentry ? 0 : 1, 0, atentry ? 0 : 1});
            }
        }
    }
    {
        // Channel 0's replay sets every channel's tempo to 5 at each repeat: channel 1,
        // traced row by row at its own tempo 3, is changed, and channel 2, replaying at
        // its own tempo 5, goes on.
        SongBuilder b;
        b.addpattern({row(120, 1, tempocmd, 5), row(120), row(121)});
        std::vector<PatternRow> rows(40, row(rest, 2));
        rows[0] = row(rest, 2, tempocmd, 128 + 3);
        b.addpattern(rows);
        b.addpattern({row(120), row(rest)});
        b.addpattern({row(122, 0, tempocmd, 128 + 5), row(rest), row(rest), row(rest), row(rest)});
        b.addsong({223, 0}, {1}, {223, 3});
        cases.push_back({"a replay's own commands for every channel", b, 0, 0, 2});
    }
    {
        // Channel 1 plays pattern 0 with the key on while channel 0 replays it with the key
        // off: the key-on state recorded for its rows changes.
        SongBuilder b;
        b.addpattern(std::vector<PatternRow>(4, row(rest, 1)));
        std::vector<PatternRow> rows(9, row(rest));
        rows[0] = row(120);
        b.addpattern(rows);
        b.addsong({223, 0}, {1, 0}, {});
        cases.push_back({"a recorded row that changes", b, 0, 1, 1});
    }
    {
        // Key state at entry: pattern 0 after a note and after a key off are two plays.
        SongBuilder b;
        b.addpattern(std::vector<PatternRow>(3, row(rest, 1)));
        b.addpattern({row(120)});
        b.addpattern({row(190)});
        b.addsong({1, 0, 2, 0, 1, 0, 2, 0, 1, 0}, {}, {});
        cases.push_back({"plays that begin in another key state", b, 0, 0, 3});
    }
    {
        // Without end markers: the pattern plays its 129 rows, the list its 256 entries.
        SongBuilder b;
        b.patterns.push_back(std::vector<PatternRow>(patternrows, row(120, 1, tempocmd, 129)));
        Bytes list(orderlistlen, 0);
        for (std::size_t i = 0; i < list.size(); i += 2) list[i] = 211;
        b.songs.push_back({list, Bytes{255, 0}, Bytes{255, 0}});
        cases.push_back({"a pattern and a list without an end marker", b, 0, 0, 100});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = expectsametrace(*loadbytes(c.song.bytes()));
        EXPECT_GE(outcome->counts.lefttempo, c.lefttempo);
        EXPECT_GE(outcome->counts.leftchange, c.leftchange);
        EXPECT_GE(outcome->counts.replays, c.replays);
    }
}

// A model filled by hand names patterns above highestusedpatt. In song 1 channel 0 plays
// pattern 0 at its own tempo 4 and channel 1's play of pattern 1 is stored. In song 2
// channel 1 replays that play from frame 0, and in the same frame channel 0, at tempo 6,
// copies pattern 0 over pattern 1 and records the copy's row 0. Channel 1 has read its row
// 0 before the copy, so it records that row's instrument 2, and then the copy's rows.
TEST(TracePlays, ACopyOverAReplayedPatternTracesItRowByRow) {
    SongBuilder b;
    b.addpattern(std::vector<PatternRow>(4, row(120, 1)));
    b.addpattern(std::vector<PatternRow>(3, row(121, 2)));
    b.addpattern({row(rest, 0, tempocmd, 128 + 4)});
    b.addsong({2, 0}, {1}, {});
    b.addsong({0}, {1}, {});
    auto song = loadbytes(b.bytes());
    song->highestusedpatt = 0;
    const auto outcome = expectsametrace(*song);
    EXPECT_EQ(outcome->counts.leftchange, 1);
    EXPECT_EQ(outcome->console.text(),
              "Determining tempo & instruments for song 1\n"
              "Determining tempo & instruments for song 2\n"
              "Remapping pattern 0 to 1 as it's played at multiple tempos\n");
    const Conversion& conv = *outcome->conv;
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(conv.patttempo[1][std::size_t(r)], 6);
        EXPECT_EQ(conv.pattinstr[1][std::size_t(r)], r == 0 ? 2 : 1);
        EXPECT_EQ(conv.pattkeyon[1][std::size_t(r)], 1);
    }
}

} // namespace kv2px2
