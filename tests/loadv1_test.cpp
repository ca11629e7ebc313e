/*
 * Builds version 1 song files in memory and checks what importing them produces: the pulse, wave,
 * filter and speed tables, the instruments that point into them, and the converted pattern rows.
 * Most tests set fields on a V1Builder, pass it to importv1, and compare table entries and rows
 * with values worked out by hand. Others go through loadbytes, where the later upgrades also
 * apply, or run the converter programs on files. The sections of the body are read from one
 * stream, so several tests plant a value in a later section to show that odd or dropped data
 * earlier on did not put the reader out of step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fatal.h"
#include "fileio.h"
#include "programrun.h"
#include "song/loadsong.h"
#include "song/loadv1.h"
#include "song/songreading.h"
#include "song/v1import.h"
#include "song/sourcesong.h"
#include "v1builder.h"

namespace kv2px2 {

namespace {

using Entries = std::vector<std::pair<int, int>>;

// The version 1 body as read, without the upgrades that loadsong applies afterwards.
std::unique_ptr<SourceSong> importv1(const V1Builder& b) {
    // The bytes need a name of their own, because the reader works on a span over them and they
    // must live until both read calls are done. The reader starts behind the first four bytes, and
    // the common start has to be read before the body since both calls advance the same reader.
    const Bytes bytes = b.bytes();
    auto song = std::make_unique<SourceSong>();
    ByteReader in(std::span<const std::uint8_t>(bytes).subspan(4));
    readcommonstart(*song, in, "v1.kvs");
    readv1body(*song, in, "v1.kvs");
    return song;
}

// The index from counts from 0, while pointers and jump targets in the song count from 1, with 0
// for none. The program at waveptr 11 is therefore fetched with from = 10. The range is not held
// to tbllen, so a test can also look at cleared entries past the used part; it must stay inside
// the table arrays.
Entries entries(const SourceSong& song, int t, int from, int count) {
    Entries out;
    for (int i = from; i < from + count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        out.emplace_back(song.ltable[static_cast<std::size_t>(t)][at],
                         song.rtable[static_cast<std::size_t>(t)][at]);
    }
    return out;
}

// The used part of a table, as the import set its length.
Entries used(const SourceSong& song, int t) {
    return entries(song, t, 0, song.tbllen[static_cast<std::size_t>(t)]);
}

// Long runs are split into entries of at most 127 frames, so expected tables hold many equal
// entries; this spells them out by count.
Entries repeated(int count, std::pair<int, int> e) {
    return Entries(static_cast<std::size_t>(count), e);
}

// The left side is taken by value and extended, so a chain of sums builds up one vector and leaves
// named operands unchanged.
Entries operator+(Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reference points into the song, so the song must outlive it. An instrument number outside
// the array throws instead of reading past it.
const Instrument& instr(const SourceSong& song, int n) {
    return song.instr.at(static_cast<std::size_t>(n));
}

// Returns a copy of the row, counted from 0 for both pattern and row; a number out of range
// throws.
PatternRow patternrow(const SourceSong& song, int p, int r) {
    return song.pattern.at(static_cast<std::size_t>(p)).at(static_cast<std::size_t>(r));
}

// Takes the whole field, zero bytes included, so a comparison also covers the padding and whatever
// stands behind the first zero.
std::string name(const Instrument& ins) { return std::string(ins.name.begin(), ins.name.end()); }

// A name field as 16 bytes, zero-padded.
std::string field16(const std::string& text) { return text + std::string(16 - text.size(), '\0'); }

// The start s and the limits lo and hi are in units of 16 pulse width steps, and v is the change
// per frame. Bit 0 of s is a flag and not part of the width, so 0x41 starts at 0x400 just as 0x40
// does.
void setsweep(V1Instrument& ins, int s, int v, int lo, int hi) {
    ins.s = s;
    ins.v = v;
    ins.lo = lo;
    ins.hi = hi;
}

} // namespace

// ---------------------------------------------------------------- pulse programs

TEST(V1Pulse, SweepsBecomeWholePulsePrograms) {
    // First case: from 0x40 × 16 = 1024 up to 2048 at 32 a frame is 32 frames (0x20), down to 512
    // is 48 (0x30), and back to 1024 is 16 (0x10). The speed is stored as V / 2, so 16 up and 0xF0
    // down. The jump goes to position 2, behind the entry that sets the width, so the width is set
    // once and not on each round.
    const struct {
        const char* what;
        int s, v, lo, hi;
        Entries table;
    } cases[] = {
        {"up, down and back to the start", 0x40, 0x20, 0x20, 0x80,
         {{0x84, 0x00}, {0x20, 0x10}, {0x30, 0xF0}, {0x10, 0x10}, {0xFF, 0x02}}},
        {"high limit below the start", 0x40, 0x20, 0x20, 0x30,
         {{0x84, 0x00}, {0x10, 0xF0}, {0x08, 0x10}, {0xFF, 0x02}}},
        // 1024 / 48 = 21 steps up to 2032, 31 down to 544, 480 / 48 = 10 back.
        {"steps that do not divide the range", 0x40, 0x30, 0x20, 0x80,
         {{0x84, 0x00}, {21, 0x18}, {31, 0xE8}, {10, 0x18}, {0xFF, 0x02}}},
        {"V = 0", 0x40, 0, 0x20, 0x80, {{0x84, 0x00}, {0xFF, 0x00}}},
        {"V = 1 has speed 0", 0x40, 1, 0x40, 0x41,
         {{0x84, 0x00}, {16, 0}, {16, 0}, {16, 0}, {0xFF, 3}}},
        // 300 frames each way, from 256 to 1456 and down and up again.
        {"300 frames", 0x10, 4, 0x10, 0x5B,
         {{0x81, 0x00}, {127, 2}, {127, 2}, {46, 2}, {127, 0xFE}, {127, 0xFE}, {46, 0xFE},
          {127, 2}, {127, 2}, {46, 2}, {0xFF, 5}}},
    };
    // In the cases where the start equals the low limit, the last upward run goes to the high
    // limit, not back to the start, and the jump leads to the downward run. That is why the
    // 300-frame case jumps to 5: one entry sets the width, three go up at 2 to 4, and the descent
    // begins at 5.
    for (const auto& c : cases) {
        V1Builder b;
        setsweep(b.instrument(1), c.s, c.v, c.lo, c.hi);
        const auto song = importv1(b);
        EXPECT_EQ(instr(*song, 1).pulseptr(), 1) << c.what;
        EXPECT_EQ(used(*song, ptbl), c.table) << c.what;
    }
}

// The import alone stores V / 2, here 0x10 and 0xF0. The full load then gives 0x20 and 0xE0, while
// frame counts, the width entry and the jump stay as they were.
TEST(V1Pulse, ReadingDoublesTheSpeedsAfterwards) {
    V1Builder b;
    setsweep(b.instrument(1), 0x40, 0x20, 0x20, 0x80);
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(used(*song, ptbl),
              (Entries{{0x84, 0x00}, {0x20, 0x20}, {0x30, 0xE0}, {0x10, 0x20}, {0xFF, 0x02}}));
}

TEST(V1Pulse, EqualSweepsShareOneProgramAndTheFlagBitIsNoWidth) {
    V1Builder b;
    setsweep(b.instrument(1), 0x40, 0x20, 0x20, 0x80);
    setsweep(b.instrument(2), 0, 0x20, 0x20, 0x80);
    setsweep(b.instrument(3), 1, 0x20, 0x20, 0x80);
    setsweep(b.instrument(4), 0x41, 0x20, 0x20, 0x30);
    setsweep(b.instrument(5), 0x41, 0x20, 0x20, 0x80); // equal to 1 once the flag is cleared
    setsweep(b.instrument(6), 0x40, 0x20, 0x20, 0x30);
    const auto song = importv1(b);
    // A start of 0 gives no program, and so does a start of 1, which is 0 once the flag is
    // cleared. The first program fills positions 1 to 5, so the other distinct sweep begins at 6,
    // and its jump becomes 7, its own second entry. The flag ends up as bit 7 of the gate timer: 2
    // becomes 0x82.
    const int pulse[] = {1, 0, 0, 6, 1, 6};
    const int gatetimer[] = {2, 2, 0x82, 0x82, 0x82, 2};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(instr(*song, n).pulseptr(), pulse[n - 1]) << n;
        EXPECT_EQ(instr(*song, n).gatetimer, gatetimer[n - 1]) << n;
    }
    EXPECT_EQ(song->tbllen[ptbl], 9);
    EXPECT_EQ(entries(*song, ptbl, 5, 4),
              (Entries{{0x84, 0x00}, {0x10, 0xF0}, {0x08, 0x10}, {0xFF, 0x07}}));
}

TEST(V1Pulse, AFullTableEndsTheProgramWithoutItsJump) {
    // Each sweep from S × 16 up to 4080, down to 0 and back at one step a frame makes 68
    // entries, so the fourth program meets the end of the table.
    V1Builder b;
    for (int n = 1; n <= 5; ++n) setsweep(b.instrument(n), 2 * n, 1, 0, 0xFF);
    setsweep(b.instrument(6), 2, 1, 0, 0xFF);
    const auto song = importv1(b);
    // Instrument 5 finds no room and gets pointer 0. Instrument 6 has the same sweep as instrument
    // 1 and still gets position 1, so the search for an equal sweep works even when the table is
    // full.
    const int pulse[] = {1, 69, 137, 205, 0, 1};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(instr(*song, n).pulseptr(), pulse[n - 1]) << n;
    EXPECT_EQ(song->tbllen[ptbl], 255);
    // 4048 frames up, 4080 down, 32 back.
    const Entries first = Entries{{0x80, 0x20}} + repeated(31, {127, 0}) + Entries{{111, 0}} +
                          repeated(32, {127, 0}) + Entries{{16, 0}, {32, 0}, {0xFF, 2}};
    EXPECT_EQ(entries(*song, ptbl, 0, 68), first);
    // Jumps are moved by the start of their program: the second begins at 69, so its jump to its
    // own second entry is 70, and the third's is 138.
    EXPECT_EQ(entries(*song, ptbl, 135, 1), (Entries{{0xFF, 70}}));
    EXPECT_EQ(entries(*song, ptbl, 203, 1), (Entries{{0xFF, 138}}));
    // 3952 frames up, then the downward run is cut off after 18 entries.
    const Entries cut = Entries{{0x80, 0x80}} + repeated(31, {127, 0}) + Entries{{15, 0}} +
                        repeated(18, {127, 0});
    EXPECT_EQ(entries(*song, ptbl, 204, 51), cut);
}

// ---------------------------------------------------------------- wave programs

TEST(V1Wave, JumpsBecomeTablePositionsAndLeftBytesAreRecoded) {
    V1Builder b;
    b.instrument(1).wave = waveentries(10, 0x41);
    // Left bytes 8 to 15 move up by 224, to 232 to 239; the neighbours 7 and 16 stay, which pins
    // both ends of the range. A jump to 0 means stop and stays 0, while a jump to 2 counts from
    // the program's start and becomes 2 + 10 = 12.
    b.instrument(2).wave = {{7, 1}, {8, 2}, {15, 3}, {16, 4}, {0xFF, 0}, {0xFF, 2}};
    const auto song = importv1(b);
    EXPECT_EQ(instr(*song, 1).waveptr(), 1);
    EXPECT_EQ(instr(*song, 2).waveptr(), 11);
    EXPECT_EQ(song->tbllen[wtbl], 16);
    EXPECT_EQ(entries(*song, wtbl, 10, 6),
              (Entries{{7, 1}, {232, 2}, {239, 3}, {16, 4}, {0xFF, 0}, {0xFF, 12}}));
}

TEST(V1Wave, EmptyProgramsTakenBackAndKept) {
    V1Builder b;
    b.instrument(1).wave = {{0, 1}, {0x41, 0}}; // kept: its first entry is not (0, 0)
    b.instrument(2).size = 0;
    b.instrument(3).wave = {{0, 0}, {0x41, 5}};
    b.instrument(3).size = 5; // the odd byte is not part of the program
    b.instrument(4).wave = {{0, 0}, {0x42, 0}, {0xFF, 0}}; // three entries are kept
    b.instrument(4).ad = 0x44;
    b.instrument(5).wave = {{0, 0}, {0x43, 7}};
    const auto song = importv1(b);
    // A program of exactly two entries that starts with (0, 0) is taken back and its pointer is 0.
    // One with no entries stores nothing but keeps the next free position, so instrument 2 points
    // at 3, where instrument 4's program then lands.
    const int wave[] = {1, 3, 0, 3, 0, 6};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(instr(*song, n).waveptr(), wave[n - 1]) << n;
    EXPECT_EQ(instr(*song, 4).ad, 0x44);
    EXPECT_EQ(song->tbllen[wtbl], 5);
    // The last program taken back leaves its entries cleared.
    EXPECT_EQ(entries(*song, wtbl, 0, 7),
              (Entries{{0, 1}, {0x41, 0}, {0, 0}, {0x42, 0}, {0xFF, 0}, {0, 0}, {0, 0}}));
}

TEST(V1Wave, AFullTableDropsTheRest) {
    V1Builder b;
    b.instrument(1).wave = waveentries(127, 0x11, 1);
    b.instrument(2).wave = waveentries(126, 0x21, 2);
    b.instrument(2).wave.push_back({0, 0});
    // Two-entry programs starting with (0, 0) that were not stored in full are not taken
    // back: the first one fits one entry, the second none.
    b.instrument(3).wave = {{0, 0}, {0x31, 3}};
    b.instrument(4).wave = {{0, 0}, {0x41, 4}};
    b.instrument(5).wave = {{0x51, 5}};
    b.instrument(6).ad = 0x12;
    setsweep(b.instrument(6), 0x40, 0, 0, 0);
    const auto song = importv1(b);
    const int wave[] = {1, 128, 255, 0, 0, 0};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(instr(*song, n).waveptr(), wave[n - 1]) << n;
    EXPECT_EQ(song->tbllen[wtbl], 255);
    EXPECT_EQ(entries(*song, wtbl, 126, 2), (Entries{{0x11, 1}, {0x21, 2}}));
    // Instrument 2 fills the table up to position 254, the last of these being its own (0, 0).
    // Position 255 takes the first entry of instrument 3, whose second entry no longer fits, and
    // instrument 3 keeps its pointer to 255.
    EXPECT_EQ(entries(*song, wtbl, 252, 3), (Entries{{0x21, 2}, {0, 0}, {0, 0}}));
    // The dropped bytes were still read: instrument 6 is in place.
    EXPECT_EQ(instr(*song, 6).ad, 0x12);
    EXPECT_EQ(used(*song, ptbl), (Entries{{0x84, 0}, {0xFF, 0}}));
}

// ---------------------------------------------------------------- pattern rows

TEST(V1Rows, NotesAndStoredRowCounts) {
    V1Builder b;
    // Old notes 0 to 94 gain 96, so 93 becomes the rest value 189 and 94 the key off value 190.
    // The range 95 to 159 becomes a rest, 160 to 254 lose 160, and 255 stays the end mark.
    const int oldnotes[] = {0, 92, 93, 94, 95, 96, 159, 160, 200, 254, 100, 255, 0};
    const int notes[] = {96, 188, 189, 190, 189, 189, 189, 0, 40, 94, 189, 255, 96};
    // Stored as given, the row after the end row too.
    Bytes stored{3 * std::size(oldnotes)};
    for (const int n : oldnotes) {
        const Bytes r = v1row(n);
        stored.insert(stored.end(), r.begin(), r.end());
    }
    b.patterns.push_back(stored);
    // K = 4 holds one row; the byte left over is the next pattern's K (two rows). K = 0: none.
    b.patterns.push_back({4, 12, 0, 0, 6, 13, 0, 0, 14, 0, 0});
    b.patterns.push_back({0});
    // Three blocks are stored but four patterns are counted, because the second block holds two of
    // them: its byte 6 is the count for rows 13 and 14.
    b.patterncount = 4;
    b.filter[1] = {0x31, 0x50, 0x20, 2};
    b.instrument(1).filter = 1;
    const auto song = importv1(b);
    for (std::size_t r = 0; r < std::size(notes); ++r) {
        EXPECT_EQ(patternrow(*song, 0, static_cast<int>(r)), row(notes[r])) << r;
    }
    EXPECT_EQ(patternrow(*song, 0, 13), row(rest));
    EXPECT_EQ(patternrow(*song, 1, 0), row(108));
    EXPECT_EQ(patternrow(*song, 1, 1), row(rest));
    EXPECT_EQ(patternrow(*song, 2, 0), row(109));
    EXPECT_EQ(patternrow(*song, 2, 1), row(110));
    EXPECT_EQ(patternrow(*song, 2, 2), row(rest));
    // A pattern without stored rows is still 64 rests long, followed by end marks up to the end of
    // the array.
    for (int r = 0; r < patternrows; ++r) {
        EXPECT_EQ(patternrow(*song, 3, r), row(r < 64 ? rest : endpatt)) << r;
    }
    // Reading stayed in step up to the filter table.
    EXPECT_EQ(used(*song, ftbl), (Entries{{0xD0, 0x31}, {0x00, 0x20}}));
    EXPECT_EQ(instr(*song, 1).filtptr(), 1);
}

TEST(V1Rows, CommandsAndTheirData) {
    V1Builder b;
    b.filter[0] = {0, 0, 0x12, 0x02}; // never played; the values of command 14
    b.filter[1] = {0x31, 0x50, 0x20, 2};
    b.filter[2] = {0, 200, 3, 3}; // plays on into entry 3, which only this names
    b.filter[3] = {0x11, 0, 0, 0};
    b.filter[4] = {0x22, 0x30, 0, 0}; // named only by a command
    b.addpattern({
        v1row(12, 5, 5, 4), // row byte 0x2D: instrument 5, old command 5
        v1row(12, 0, 7, 0xF3),
        v1row(12, 0, 7, 0xEF),
        v1row(12, 0, 7, 0),
        v1row(12, 0, 1, 0x40),
        v1row(12, 0, 4, 0x12),
        v1row(12, 0, 2, 0x40),
        v1row(12, 0, 7, 0),
        v1row(12, 0, 3, 0),
        v1row(12, 0, 5, 0),
        v1row(12, 0, 6, 0x55),
    });
    // The row byte holds the instrument above three bits of command: 5 × 8 + 5 = 45 = 0x2D.
    ASSERT_EQ(b.patterns[0][2], 0x2D);
    const auto song = importv1(b);
    // Old command 7 splits by its data: 0 becomes command 14 with a speed table entry, 0xF3
    // becomes 13 with the low four bits, and 0xEF becomes 15 unchanged. Commands 1, 2 and 4 now
    // carry a speed table position in place of their value, with 0 staying 0.
    const PatternRow expected[] = {
        row(108, 5, 10, 7), // old entry 4 starts at filter table position 7
        row(108, 0, 13, 3),  row(108, 0, 15, 0xEF), row(108, 0, 14, 1), row(108, 0, 1, 2),
        row(108, 0, 4, 3),   row(108, 0, 2, 2),     row(108, 0, 14, 1), row(108, 0, 3, 0),
        row(108, 0, 10, 0),  row(108, 0, 6, 0x55),
    };
    for (std::size_t r = 0; r < std::size(expected); ++r) {
        EXPECT_EQ(patternrow(*song, 0, static_cast<int>(r)), expected[r]) << r;
    }
    // Entry 1 holds the low four bits of the two values in old filter entry 0. Entry 2 is 0x40 × 4
    // = 0x100, split into high and low byte and shared by commands 1 and 2. Entry 3 is 0x12 taken
    // apart, 1 on the left and 2 × 16 = 0x20 on the right. Equal values share an entry, so both
    // rows with command 14 name entry 1.
    EXPECT_EQ(entries(*song, stbl, 0, 4), (Entries{{2, 2}, {1, 0x00}, {1, 0x20}, {0, 0}}));
    EXPECT_EQ(song->highestusedinstr, 5);
    // Old command 5's data and the next-entry bytes count towards the old entries converted.
    EXPECT_EQ(used(*song, ftbl), (Entries{{0xD0, 0x31}, {0x00, 0x20}, {127, 3}, {73, 3},
                                          {0x80, 0x11}, {0xFF, 0}, {0xB0, 0x22}, {0xFF, 0}}));
}

TEST(V1Rows, FilterSettingWithTwoZeroValuesNamesNoSpeedEntry) {
    // 0x10 × 16 does not fit a byte; its 4-bit value is 0 like that of 0x20.
    V1Builder b;
    b.filter[0] = {0, 0, 0x10, 0x20};
    b.addpattern({v1row(12, 0, 7, 0)});
    const auto song = importv1(b);
    // An entry of two zeros is not stored; the command keeps its number and carries 0.
    EXPECT_EQ(patternrow(*song, 0, 0), row(108, 0, 14, 0));
    EXPECT_EQ(entries(*song, stbl, 0, 1), (Entries{{0, 0}}));
}

// ---------------------------------------------------------------- the old filter table

TEST(V1Filter, OldEntriesBecomeFilterPrograms) {
    V1Builder b;
    b.filter[1] = {0x31, 0x50, 0x20, 2};  // setting and cutoff, plays on into entry 2
    b.filter[2] = {0, 200, 3, 0};         // 200 frames of modulation, then stop
    b.filter[3] = {0, 0, 0, 0};           // adds nothing: its position is entry 4's
    b.filter[4] = {0x42, 0x15, 0, 1};     // setting only, jumps back to entry 1
    b.filter[5] = {0, 0, 7, 200};         // no frames; a jump past the old table
    const int oldentry[] = {2, 3, 64, 0, 63};
    // Entry 1 takes positions 1 and 2, entry 2 takes 3 to 5. Its 200 frames split into 127 and 73,
    // and then comes the stop. Number 64 lies past the old table and gives 0. Number 63 is still
    // inside but empty, so it gets the position after the last stored entry, 9.
    const int position[] = {3, 6, 0, 0, 9};
    for (int n = 1; n <= 5; ++n) b.instrument(n).filter = oldentry[n - 1];
    b.addpattern({v1row(12, 1, 5, 4), v1row(12, 1, 5, 200), v1row(12, 1, 5, 0)});
    const auto song = importv1(b);
    // Of the setting byte 0x15 only the upper part survives: 0x10 with 0x80 added makes 0x90. The
    // jump of entry 4 is translated to entry 1's new position, while entry 5's target of 200 does
    // not exist and turns into a stop.
    EXPECT_EQ(used(*song, ftbl), (Entries{{0xD0, 0x31},
                                          {0x00, 0x20},
                                          {127, 3},
                                          {73, 3},
                                          {0xFF, 0},
                                          {0x90, 0x42},
                                          {0xFF, 1},
                                          {0xFF, 0}}));
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(instr(*song, n).filtptr(), position[n - 1]) << n;
    EXPECT_EQ(patternrow(*song, 0, 0), row(108, 1, 10, 6));
    EXPECT_EQ(patternrow(*song, 0, 1), row(108, 1, 10, 0));
    EXPECT_EQ(patternrow(*song, 0, 2), row(108, 1, 10, 0));
}

// ---------------------------------------------------------------- arpeggios

namespace {

// Instruments 1 to 4 with wave programs at 1-2, 3-4, 5-7 and 8-20; rows in pattern 1 use
// instrument 8, so the arpeggio instruments start at 9.
V1Builder workedexample() {
    V1Builder b;
    b.instrument(1).wave = {{0x11, 0}, {0x12, 0}};
    b.instrument(2).wave = {{0x21, 0}, {0x22, 0}};
    auto& three = b.instrument(3);
    three.wave = {{0x81, 0xC0}, {0x41, 0x00}, {0xFF, 0x02}}; // the jump goes to position 6
    three.ad = 0x12;
    three.sr = 0x34;
    setsweep(three, 0x41, 0x20, 0x20, 0x80);
    three.name = "lead";
    b.instrument(4).wave = waveentries(13, 0x51);
    b.addpattern({v1row(12, 3, 0, 0x37), v1row(12, 3, 0, 0xB7), v1row(12, 3, 0, 0x37)});
    // This rest stands in a later pattern than the arpeggios, yet it moves their instruments to 9
    // and up. The highest instrument in use must therefore be known over all patterns before the
    // first arpeggio instrument is given out.
    b.addpattern({v1row(95, 8)});
    return b;
}

} // namespace

TEST(V1Arpeggio, WorkedExample) {
    const auto song = importv1(workedexample());
    EXPECT_EQ(entries(*song, wtbl, 4, 3), (Entries{{0x81, 0xC0}, {0x41, 0x00}, {0xFF, 0x06}}));
    // Each copy takes the steps before the jump, then adds the two offsets, a 0 and a jump to the
    // first offset: 21 and 22 are copied, so the loop starts at 23 = 0x17. For data 0xB7, bit 7
    // puts 1 instead of 0 in the left bytes of the offsets, so it needs a program of its own
    // although its notes are the same.
    EXPECT_EQ(entries(*song, wtbl, 20, 12), (Entries{{0x81, 0xC0},
                                                     {0x41, 0x00},
                                                     {0x00, 0x03},
                                                     {0x00, 0x07},
                                                     {0x00, 0x00},
                                                     {0xFF, 0x17},
                                                     {0x81, 0xC0},
                                                     {0x41, 0x00},
                                                     {0x01, 0x03},
                                                     {0x01, 0x07},
                                                     {0x01, 0x00},
                                                     {0xFF, 0x1D}}));
    EXPECT_EQ(song->tbllen[wtbl], 32);
    EXPECT_EQ(patternrow(*song, 0, 0), row(108, 9));
    EXPECT_EQ(patternrow(*song, 0, 1), row(108, 10));
    EXPECT_EQ(patternrow(*song, 0, 2), row(108, 9));
    const Instrument& three = instr(*song, 3);
    for (const int n : {9, 10}) {
        const Instrument& clone = instr(*song, n);
        EXPECT_EQ(clone.ad, three.ad);
        EXPECT_EQ(clone.sr, three.sr);
        EXPECT_EQ(clone.pulseptr(), three.pulseptr());
        EXPECT_EQ(clone.filtptr(), three.filtptr());
        EXPECT_EQ(clone.speedptr(), three.speedptr());
        EXPECT_EQ(clone.gatetimer, 0x82);
        EXPECT_EQ(clone.firstwave, 9);
        EXPECT_EQ(name(clone), field16("lead037"));
    }
    EXPECT_EQ(instr(*song, 9).waveptr(), 21);
    EXPECT_EQ(instr(*song, 10).waveptr(), 27);
    EXPECT_EQ(name(three), field16("lead"));
    EXPECT_EQ(song->highestusedinstr, 10);
}

TEST(V1Arpeggio, TheStatisticsLineCountsArpeggioInstruments) {
    const RunResult r = [] {
        TempDir dir;
        writefile(dir.path("in.kvs"), workedexample().bytes());
        return runinprocess(true, {dir.path("in.kvs"), dir.path("out.px2")});
    }();
    // The count printed is the highest used instrument plus one, 10 + 1 here. Searching backwards
    // from position 0 matches only at the very start of the output.
    EXPECT_EQ(r.output.rfind("Songs: 1 Patterns: 3 Instruments: 11\n", 0), 0u) << r.output;
}

TEST(V1Arpeggio, NameSuffix) {
    // The suffix needs three characters and a zero byte within 16. Twelve characters just fit, 12
    // + 3 + 1 = 16; with thirteen the name stays as it was. The explicit length 7 keeps the text
    // behind the embedded zero, which a plain literal would lose.
    const std::string names[] = {"ABCDEFGHIJKL", "ABCDEFGHIJKLM", "ABCDEFGHIJKLMNOP",
                                 std::string("AB\0XYZW", 7), ""};
    const std::string expected[] = {
        std::string("ABCDEFGHIJKL037\0", 16),
        field16("ABCDEFGHIJKLM"),
        "ABCDEFGHIJKLMNOP",
        // Appended at the first zero byte, with its own terminating zero.
        field16(std::string("AB037\0W", 7)),
        field16("037"),
    };
    V1Builder b;
    std::vector<Bytes> rows;
    for (int n = 1; n <= 5; ++n) {
        b.instrument(n).name = names[n - 1];
        b.instrument(n).wave = {{0x41, 0}, {0xFF, 0}};
        rows.push_back(v1row(12, n, 0, 0xB7)); // bit 7 does not show in the name
    }
    b.addpattern(rows);
    const auto song = importv1(b);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(patternrow(*song, 0, n - 1), row(108, n + 5)) << n;
        EXPECT_EQ(name(instr(*song, n + 5)), expected[n - 1]) << n;
    }
}

TEST(V1Arpeggio, DroppedWithoutANoteOrAnInstrument) {
    V1Builder b;
    b.instrument(1).wave = {{0x41, 0}, {0xFF, 0}};
    b.addpattern({
        v1row(12, 0, 0, 0x37),  // before any instrument
        v1row(95, 1, 0, 0x37),  // rest
        v1row(94, 0, 0, 0x37),  // key off
        v1row(160, 0, 0, 0x37), // note 0, below the playable notes
    });
    b.addpattern({v1row(12, 0, 0, 0x37)}); // each pattern starts without an instrument
    // In the dropped cases the data vanishes without using a table entry or an instrument number,
    // while the row keeps its note and any instrument it names.
    const auto song = importv1(b);
    EXPECT_EQ(patternrow(*song, 0, 0), row(108));
    EXPECT_EQ(patternrow(*song, 0, 1), row(rest, 1));
    EXPECT_EQ(patternrow(*song, 0, 2), row(keyoff));
    EXPECT_EQ(patternrow(*song, 0, 3), row(0));
    EXPECT_EQ(patternrow(*song, 1, 0), row(108));
    EXPECT_EQ(song->tbllen[wtbl], 2);
    EXPECT_EQ(song->highestusedinstr, 1);
}

TEST(V1Arpeggio, LaterRowsReuseTheProgramAndKeepTheirOwnInstrument) {
    V1Builder b;
    b.instrument(1).wave = {{0x41, 0}, {0xFF, 0}};
    b.instrument(2).wave = {{0x42, 0}, {0xFF, 0}};
    b.addpattern({
        v1row(12, 1, 0, 0x37),
        v1row(13, 0, 0, 0x37), // instrument 1 still current: the same program
        v1row(14, 0, 0, 0x12), // instrument 1, not the arpeggio instrument 3, is current
        v1row(12, 2, 0, 0x37),
    });
    b.addpattern({v1row(12, 1, 0, 0x37)});
    // Programs are shared by the pair of source instrument and data, across patterns too.
    // Instruments 1 and 2 with 0x37 therefore get 3 and 5, while the row in pattern 1 gets 3
    // again. If an arpeggio instrument became the current one, the third row would copy instrument
    // 3's program instead of instrument 1's.
    const auto song = importv1(b);
    EXPECT_EQ(patternrow(*song, 0, 0), row(108, 3));
    EXPECT_EQ(patternrow(*song, 0, 1), row(109, 3));
    EXPECT_EQ(patternrow(*song, 0, 2), row(110, 4));
    EXPECT_EQ(patternrow(*song, 0, 3), row(108, 5));
    EXPECT_EQ(patternrow(*song, 1, 0), row(108, 3));
    EXPECT_EQ(used(*song, wtbl), (Entries{{0x41, 0}, {0xFF, 0}, {0x42, 0}, {0xFF, 0},
                                          {0x41, 0}, {0, 3}, {0, 7}, {0, 0}, {0xFF, 6},
                                          {0x41, 0}, {0, 1}, {0, 2}, {0, 0}, {0xFF, 11},
                                          {0x42, 0}, {0, 3}, {0, 7}, {0, 0}, {0xFF, 16}}));
    const int wave[] = {5, 10, 15};
    for (int n = 3; n <= 5; ++n) EXPECT_EQ(instr(*song, n).waveptr(), wave[n - 3]) << n;
    EXPECT_EQ(song->highestusedinstr, 5);
}

TEST(V1Arpeggio, CommandEightOnceNoInstrumentIsFree) {
    V1Builder b;
    b.instrument(1).wave = {{0x11, 0}, {0xFF, 0}};
    // This row comes first, so the row index below equals the arpeggio data d.
    std::vector<Bytes> rows{v1row(95, 31)}; // instruments up to 31 in use: 32 to 63 are free
    for (int d = 1; d <= 33; ++d) rows.push_back(v1row(12, 1, 0, d));
    rows.push_back(v1row(12, 1, 0, 33));
    b.addpattern(rows);
    const auto song = importv1(b);
    for (int d = 1; d <= 32; ++d) {
        EXPECT_EQ(patternrow(*song, 0, d), row(108, 31 + d)) << d;
        EXPECT_EQ(instr(*song, 31 + d).waveptr(), 3 + 5 * (d - 1)) << d;
    }
    // Five entries for each arpeggio: the copied step and the four of the arpeggio.
    EXPECT_EQ(patternrow(*song, 0, 33), row(108, 1, 8, 163));
    EXPECT_EQ(patternrow(*song, 0, 34), row(108, 1, 8, 163));
    EXPECT_EQ(entries(*song, wtbl, 162, 5),
              (Entries{{0x11, 0}, {0, 2}, {0, 1}, {0, 0}, {0xFF, 164}}));
    EXPECT_EQ(song->tbllen[wtbl], 167);
    EXPECT_EQ(song->highestusedinstr, 63);
}

TEST(V1Arpeggio, CopyOfAProgramWithoutAJumpEndsAtTheUsedTable) {
    V1Builder b;
    b.instrument(1).wave = {{1, 0x10}, {2, 0x20}, {3, 0x30}};
    b.addpattern({v1row(12, 1, 0, 0x12)});
    const auto song = importv1(b);
    // With no jump to end it, the copy stops where the used table ended before copying began. A
    // limit that moved along with the growing table would make the copy run into its own output.
    EXPECT_EQ(used(*song, wtbl), (Entries{{1, 0x10}, {2, 0x20}, {3, 0x30},
                                          {1, 0x10}, {2, 0x20}, {3, 0x30},
                                          {0, 1}, {0, 2}, {0, 0}, {0xFF, 7}}));
    EXPECT_EQ(patternrow(*song, 0, 0), row(108, 2));
    EXPECT_EQ(instr(*song, 2).waveptr(), 4);
}

TEST(V1Arpeggio, AFullWaveTableDropsTheArpeggio) {
    {
        // Room for the four arpeggio entries and no more.
        V1Builder b;
        b.instrument(1).wave = waveentries(127, 0x11);
        b.instrument(2).wave = waveentries(124, 0x21);
        b.instrument(3).wave = {{0, 0}, {0, 0}}; // taken back: nothing to copy
        b.addpattern({v1row(12, 3, 0, 0x37), v1row(12, 3, 0, 0x12)});
        const auto song = importv1(b);
        // The first two programs leave 255 - 127 - 124 = 4 entries, exactly one arpeggio without
        // copied steps. The second row finds none left: it keeps instrument 3, loses its data and
        // takes no instrument number.
        EXPECT_EQ(entries(*song, wtbl, 251, 4), (Entries{{0, 3}, {0, 7}, {0, 0}, {0xFF, 252}}));
        EXPECT_EQ(song->tbllen[wtbl], 255);
        EXPECT_EQ(patternrow(*song, 0, 0), row(108, 4));
        EXPECT_EQ(instr(*song, 4).waveptr(), 252);
        EXPECT_EQ(patternrow(*song, 0, 1), row(108, 3));
        EXPECT_EQ(song->highestusedinstr, 4);
    }
    {
        // The copy fills the table and stops; then there is no room for the arpeggio.
        V1Builder b;
        b.instrument(1).wave = waveentries(127, 0x11, 1);
        b.instrument(2).wave = waveentries(127, 0x21, 2);
        b.addpattern({v1row(12, 1, 0, 0x37), v1row(12, 1, 0, 0x37)});
        const auto song = importv1(b);
        // The copied entry stays in the last position although the arpeggio was given up, so the
        // table counts as full and the second row fails as well.
        EXPECT_EQ(entries(*song, wtbl, 253, 2), (Entries{{0x21, 2}, {0x11, 1}}));
        EXPECT_EQ(song->tbllen[wtbl], 255);
        EXPECT_EQ(patternrow(*song, 0, 0), row(108, 1));
        EXPECT_EQ(patternrow(*song, 0, 1), row(108, 1));
        EXPECT_EQ(song->highestusedinstr, 1);
    }
}

// ---------------------------------------------------------------- damaged files

namespace {

// Something in every section of the body.
V1Builder everysection() {
    V1Builder b;
    b.instrument(1).wave = {{0x41, 0}, {0x21, 0}, {0xFF, 1}};
    b.instrument(1).name = "lead";
    setsweep(b.instrument(1), 0x40, 0x20, 0x20, 0x80);
    b.instrument(1).filter = 1;
    b.instrument(31).wave = {{0x81, 0}, {0xFF, 0}};
    b.addpattern({v1row(12, 1, 0, 0x37), v1row(24, 31, 1, 0x10)});
    b.addpattern({v1row(95)});
    b.filter[1] = {0x31, 0x50, 0x20, 0};
    return b;
}

// An empty result means the song loaded. Other kinds of exception are not caught here and fail the
// test that called.
std::string fatalmessage(const Bytes& bytes) {
    try {
        loadbytes(bytes);
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(V1Damaged, EveryCutInsideTheBodyIsTruncation) {
    const V1Builder b = everysection();
    const Bytes full = b.bytes();
    // Without this check a builder that made a faulty file could let the cuts below pass for the
    // wrong reason.
    ASSERT_EQ(fatalmessage(full), "");
    // The body is the last part of the file, so its size gives the place where it begins. Cuts run
    // from no body at all to a single missing byte.
    const std::size_t start = full.size() - b.body().size();
    for (std::size_t cut = start; cut < full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_EQ(fatalmessage(part), "Input song test.kvs is truncated\n") << cut;
    }
}

TEST(V1Damaged, CountsBeyondTheModel) {
    V1Builder patterns = everysection();
    // The count is checked before any pattern is read: 209 is refused as damage, although the file
    // is also far too short for that many.
    patterns.patterncount = 209;
    EXPECT_EQ(fatalmessage(patterns.bytes()),
              "Input song test.kvs is damaged: 209 patterns, at most 208 are possible\n");
    patterns.patterncount = 208; // allowed, and then the file ends too soon
    EXPECT_EQ(fatalmessage(patterns.bytes()), "Input song test.kvs is truncated\n");
    V1Builder songs = everysection();
    // The builder already holds one song, so 32 more make 33, one above the limit.
    for (int s = 0; s < 32; ++s) songs.start.addsong({0}, {1}, {2});
    EXPECT_EQ(fatalmessage(songs.bytes()),
              "Input song test.kvs is damaged: 33 songs, at most 32 are possible\n");
}

TEST(V1Damaged, BothProgramsStopWithStatusOneAndNoOutput) {
    V1Builder damaged = everysection();
    damaged.patterncount = 209;
    Bytes truncated = everysection().bytes();
    truncated.pop_back();
    const struct {
        Bytes song;
        std::string message; // after the input path
    } cases[] = {
        {truncated, " is truncated\n"},
        {damaged.bytes(), " is damaged: 209 patterns, at most 208 are possible\n"},
    };
    // Both programs must print the same message, with the path as it was given to them, and must
    // not leave an output file behind.
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            TempDir dir;
            const std::string in = dir.path("in.kvs");
            const std::string out = dir.path("out");
            writefile(in, c.song);
            const RunResult r = runexecutable(binary, {in, out});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, "Input song " + in + c.message);
            EXPECT_FALSE(fileexists(out));
        }
    }
}

TEST(V1File, RunsThroughBothPrograms) {
    for (const bool binary : {true, false}) {
        TempDir dir;
        const std::string in = dir.path("in.kvs");
        const std::string out = dir.path("out");
        writefile(in, everysection().bytes());
        const RunResult r = runexecutable(binary, {in, out});
        EXPECT_EQ(r.status, 0) << r.output;
        // Instrument 31 is in use, so the arpeggio instrument is 32.
        EXPECT_EQ(r.output.rfind("Songs: 1 Patterns: 3 Instruments: 33\n", 0), 0u) << r.output;
        EXPECT_TRUE(fileexists(out));
    }
}

} // namespace kv2px2
