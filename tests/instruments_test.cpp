/*
 * Checks how instruments become player commands and how their vibratos are worked into the wave
 * table. Most tests set up the song, the converted tables and the conversion maps by hand, run the
 * instrument step or one of its helpers, and compare the table, the command columns, the position
 * map and the vibrato registry together, because an insertion has to keep them in agreement.
 * Command positions, map values and jump targets count from 1 with 0 for none, while registry
 * positions and the helpers' position arguments count from 0. The last tests send song files
 * through both converters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "convert/instruments.h"
#include "packedstream.h"
#include "programrun.h"
#include "stepfixture.h"

namespace kv2px2 {

namespace {

using Table = std::vector<TableEntry>;
using Commands = std::vector<StoredCommand>;
using Names = std::array<std::uint8_t, pxcmdnamelen>;
// The vibrato registry as (delay, parameter, position) triples.
using Registry = std::vector<std::array<int, 3>>;

// The same message is expected when the vibrato registry is full, even if the table itself still
// has room.
constexpr const char* wavetablefull = "Wavetable does not fit in 255 entries\n";

// A program of plain entries ending in a stop, then filler up to count entries.
Table filledtable(int count) {
    // The program is the first two entries, with its stop at position 2. The filler behind it only
    // uses up room, and a count below 2 still gives these two entries.
    Table table{{0x41, 0x00}, {0xff, 0x00}};
    while (static_cast<int>(table.size()) < count) table.push_back({0x41, 0x00});
    return table;
}

// Kept apart from the gtest fixture so that tests looping over cases can build a fresh state for
// each one; InstrumentStep below adds the fixture for the rest.
struct InstrumentState : StepState {
    // The converted wave table with every source position mapping to its own entry, and
    // speed table slot 1 holding the vibrato parameters (05, 20).
    void prepare(const Table& table) {
        setwavetable(table);
        std::vector<int> identity(table.size());
        // Element i describes source position i + 1, so the map starts with the value 1.
        for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<int>(i) + 1;
        setwavemap(identity);
        setspeed(1, 0x05, 0x20);
    }
    // Instrument i with envelope 1i/2i, the given source wave pointer and, when param is not
    // 0, a vibrato of that speed table position and delay.
    Instrument& addinstrument(int i, int wave, int param = 0, int delay = 0) {
        // For instrument 1 the envelope bytes are 11 and 21, which makes the origin of a command
        // easy to see in the expected columns.
        instrument(i) = makeinstrument(0x10 + i, 0x20 + i, wave, 0, 0, param);
        instrument(i).vibdelay = static_cast<std::uint8_t>(delay);
        // Instruments above this number get no command, so it has to grow with every instrument
        // added.
        song->highestusedinstr = std::max(song->highestusedinstr, i);
        return instrument(i);
    }
    void run() { convertinstruments(*song, *px, *conv, console); }
    // Finds or creates a vibrato and returns its table position, counted from 0. A pos inside the
    // table is where a new one is written; 0 or a pos past the end appends it.
    int vibrato(int delay, int param, int pos) {
        return getorcreatevibrato(*px, *conv, *song, static_cast<std::uint8_t>(delay),
                                  static_cast<std::uint8_t>(param), pos, console);
    }
    Registry registry() const {
        Registry entries;
        // Only the first vibratos elements of the three arrays are in use, so the rest is left
        // out.
        for (std::size_t j = 0; j < static_cast<std::size_t>(conv->vibratos); ++j) {
            entries.push_back({conv->vibdelay[j], conv->vibparam[j], conv->vibwavepos[j]});
        }
        return entries;
    }
    std::vector<int> wavemap(int count) const {
        // Element 0 stands for no wave pointer and is skipped.
        return {conv->wavetblmap.begin() + 1, conv->wavetblmap.begin() + 1 + count};
    }
};

class InstrumentStep : public ::testing::Test, public InstrumentState {};

// Instrument 1 needs a delay entry in front of its stop: delay 4 gives 92, and the stop becomes C5
// 20. Everything from position 2 on moves up by one, so instrument 2 starts at 4 instead of 3 and
// its loop target changes from 3 to 4 as well. The registry holds 1 for the delay entry because it
// counts from 0.
TEST_F(InstrumentStep, DelayInsertionShiftsEveryPositionBehindIt) {
    prepare({{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x03}});
    addinstrument(1, 1, 1, 4);
    addinstrument(2, 3, 1, 0);
    run();

    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0x92, 0x00}, {0xc5, 0x20}, {0x21, 0x00},
                                  {0xff, 0x04}}));
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x11, 0x21, 1, 0, 0}, {0x12, 0x22, 4, 0, 0}}));
    EXPECT_EQ(wavemap(5), (std::vector<int>{1, 3, 4, 5, 0}));
    EXPECT_EQ(registry(), (Registry{{4, 1, 1}}));
    // Instrument 2's program loops; the warning names instrument 2 itself.
    EXPECT_EQ(console.text(),
              "Warning: instrument 2 has both vibrato and a looping arpeggio, skipping vibrato\n");
}

// Both instruments start at position 1 but only the first has a vibrato. Writing it over the
// common stop would make instrument 2 vibrate too, so the program is copied to positions 3 and 4
// and only instrument 1's command points there. The map keeps naming the original.
TEST_F(InstrumentStep, SharedProgramGetsAPrivateCopy) {
    prepare({{0x41, 0x00}, {0xff, 0x00}});
    addinstrument(1, 1, 1, 0);
    addinstrument(2, 1);
    run();

    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xff, 0x00}, {0x41, 0x00}, {0xc5, 0x20}}));
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x11, 0x21, 3, 0, 0}, {0x12, 0x22, 1, 0, 0}}));
    EXPECT_EQ(wavemap(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 3}}));
    EXPECT_EQ(console.text(), "");
}

// Commands are numbered without gaps, so instruments 2 and 4 become commands 1 and 2 and instrmap
// holds 0 for the others. Instrument 2 also shows the translation of pointers: wave 1 becomes 3
// through the map, filter 2 becomes 5, and pulse 7 is kept because the pulse table has 7 entries.
TEST_F(InstrumentStep, InstrumentsWithoutWavePointerGetNoCommand) {
    setwavemap({3, 1});
    conv->filttblmap[2] = 5;
    px->pulselen() = 7;
    instrument(1) = makeinstrument(0x11, 0x21, 0, 4, 2, 0, "none");
    instrument(2) = makeinstrument(0x12, 0x22, 1, 7, 2, 0, "two");
    instrument(3) = makeinstrument(0x13, 0x23, 0, 0, 0, 0, "none");
    instrument(4) = makeinstrument(0x14, 0x24, 2, 0, 0, 0, "four");
    // Above the highest instrument the patterns use.
    instrument(5) = makeinstrument(0x15, 0x25, 1, 0, 0, 0, "five");
    song->highestusedinstr = 4;
    run();

    EXPECT_EQ(commandcolumns(*px), (Commands{{0x12, 0x22, 3, 7, 5}, {0x14, 0x24, 1, 0, 0}}));
    EXPECT_EQ(commandname(*px, 1), "two");
    EXPECT_EQ(commandname(*px, 2), "four");
    EXPECT_EQ(std::vector<int>(conv->instrmap.begin(), conv->instrmap.begin() + 6),
              (std::vector<int>{0, 0, 1, 0, 2, 0}));
}

// The highest used number comes from pattern bytes and can reach 255, while 63 is the last
// instrument. The loop has to end there and still convert number 63.
TEST_F(InstrumentStep, InstrumentBytesAbove63NameNoInstrument) {
    setwavemap({1});
    instrument(63) = makeinstrument(0x11, 0x22, 1, 0, 0, 0, "last");
    song->highestusedinstr = 255;
    run();
    EXPECT_EQ(px->pxcmdlen, 1);
    EXPECT_EQ(conv->instrmap[63], 1);
    EXPECT_EQ(commandname(*px, 1), "last");
}

// Equal instruments are not merged, so each number keeps a command of its own in instrmap.
TEST_F(InstrumentStep, EqualInstrumentsGetTwoCommands) {
    setwavemap({1});
    px->pulselen() = 2;
    instrument(1) = makeinstrument(0x55, 0x66, 1, 2, 0, 0, "same");
    instrument(2) = instrument(1);
    song->highestusedinstr = 2;
    run();
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x55, 0x66, 1, 2, 0}, {0x55, 0x66, 1, 2, 0}}));
    EXPECT_EQ(conv->instrmap[1], 1);
    EXPECT_EQ(conv->instrmap[2], 2);
    EXPECT_EQ(commandname(*px, 2), "same");
}

// With three pulse entries, pointer 3 is the last one kept and 4 becomes 0.
TEST_F(InstrumentStep, PulsePointerPastThePulseTableNamesNone) {
    setwavemap({1});
    px->pulselen() = 3;
    instrument(1) = makeinstrument(0x11, 0x22, 1, 3, 0, 0, "last");
    instrument(2) = makeinstrument(0x11, 0x22, 1, 4, 0, 0, "past");
    song->highestusedinstr = 2;
    run();
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x11, 0x22, 1, 3, 0}, {0x11, 0x22, 1, 0, 0}}));
}

// The tenth byte stays zero. Only A to Z change: the neighbours @ and [ are kept, and so is C1,
// which is an A with its high bit set.
TEST_F(InstrumentStep, NamesAreLowerCasedAndCutToNineBytes) {
    const std::array<std::array<std::uint8_t, 16>, 3> names{{
        {'B', 'a', 's', 's', 'L', 'e', 'a', 'd', '1', '2', 'X', 'Y'},
        {'@', 'A', 'Z', '[', 'a', 'z', '0', '9', '`', '{'},
        // Bytes after a zero within the nine are lower-cased too.
        {'A', 'b', 0, 'C', 'D', 0xc1, 'E', 'F', 'G', 'H'},
    }};
    setwavemap({1});
    for (int i = 1; i <= 3; ++i) {
        addinstrument(i, 1).name = names[static_cast<std::size_t>(i - 1)];
    }
    run();
    EXPECT_EQ(px->pxcmdnames[0], (Names{'b', 'a', 's', 's', 'l', 'e', 'a', 'd', '1', 0}));
    EXPECT_EQ(px->pxcmdnames[1], (Names{'@', 'a', 'z', '[', 'a', 'z', '0', '9', '`', 0}));
    EXPECT_EQ(px->pxcmdnames[2], (Names{'a', 'b', 0, 'c', 'd', 0xc1, 'e', 'f', 'g', 0}));
}

// The delay entry is 90 plus the delay minus 2, so 2 gives 90 and 47 gives BD. Outside that range
// the vibrato simply replaces the stop and the table does not grow, but the registry still records
// the delay that was asked for.
TEST(InstrumentVibrato, OnlyDelaysTwoTo47HaveADelayEntry) {
    struct Case {
        int delay;
        Table table;
    };
    const std::vector<Case> cases{
        {0, {{0x41, 0x00}, {0xc5, 0x20}}},
        {1, {{0x41, 0x00}, {0xc5, 0x20}}},
        {2, {{0x41, 0x00}, {0x90, 0x00}, {0xc5, 0x20}}},
        {47, {{0x41, 0x00}, {0xbd, 0x00}, {0xc5, 0x20}}},
        {48, {{0x41, 0x00}, {0xc5, 0x20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        InstrumentState s;
        s.prepare({{0x41, 0x00}, {0xff, 0x00}});
        s.addinstrument(1, 1, 1, c.delay);
        s.run();
        EXPECT_EQ(s.wavetable(), c.table);
        EXPECT_EQ(s.px->pxcmdwavepos[0], 1);
        EXPECT_EQ(s.conv->vibratos, 1);
        EXPECT_EQ(s.conv->vibdelay[0], c.delay);
        EXPECT_EQ(s.conv->vibwavepos[0], 1);
    }
}

// The second instrument creates nothing: its stop becomes a jump to the vibrato already there. The
// registry's 1 counts from 0, so the jump is written as 2.
TEST_F(InstrumentStep, EqualVibratosShareOneEntryThroughTheStopJump) {
    prepare({{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x00}});
    addinstrument(1, 1, 1, 4);
    addinstrument(2, 3, 1, 4);
    run();

    // Instrument 2's stop (shifted to 4) now continues at the delay entry, position 2.
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0x92, 0x00}, {0xc5, 0x20}, {0x21, 0x00},
                                  {0xff, 0x02}}));
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x11, 0x21, 1, 0, 0}, {0x12, 0x22, 4, 0, 0}}));
    EXPECT_EQ(registry(), (Registry{{4, 1, 1}}));
}

// Delays 0 and 1 both produce a plain C5 20 without a delay entry, yet the registry compares the
// delay as well, so two vibratos are made.
TEST_F(InstrumentStep, DifferentDelaysAreDifferentVibratos) {
    prepare({{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x00}});
    addinstrument(1, 1, 1, 0);
    addinstrument(2, 3, 1, 1);
    run();
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xc5, 0x20}, {0x21, 0x00}, {0xc5, 0x20}}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 1}, {1, 1, 3}}));

    // A pattern's vibrato effect (delay 0) finds the instrument's.
    EXPECT_EQ(vibrato(0, 1, 0), 1);
    EXPECT_EQ(px->wavelen(), 4);
}

// The stop is at position 0, a value that makes a direct call of the helper append. The instrument
// step has to replace the stop all the same, leaving one entry, and the command names it as 1.
TEST_F(InstrumentStep, ProgramEndingAtPositionZeroGetsItsVibratoThere) {
    prepare({{0xff, 0x00}});
    addinstrument(1, 1, 1, 0);
    run();
    EXPECT_EQ(wavetable(), (Table{{0xc5, 0x20}}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 0}}));
    EXPECT_EQ(px->pxcmdwavepos[0], 1);
}

// Instrument 1 comes first and turns the last stop into the vibrato at 2, counted from 0.
// Instrument 2 then finds it, and the stop at position 0 becomes a jump to 3.
TEST_F(InstrumentStep, ProgramEndingAtPositionZeroIsLinkedToAnEqualVibrato) {
    prepare({{0xff, 0x00}, {0x41, 0x00}, {0xff, 0x00}});
    addinstrument(1, 2, 1, 0);
    addinstrument(2, 1, 1, 0);
    run();
    EXPECT_EQ(wavetable(), (Table{{0xff, 0x03}, {0x41, 0x00}, {0xc5, 0x20}}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 2}}));
}

// Instrument 2's program runs on into instrument 1's, whose stop has already become C5 20. A
// different vibrato cannot go there without changing instrument 1, so all three entries are copied
// to 4 to 6 and the copy ends in C6 30.
TEST_F(InstrumentStep, ProgramRunningIntoAnotherVibratoIsCopied) {
    prepare({{0x21, 0x00}, {0x41, 0x00}, {0xff, 0x00}});
    setspeed(2, 0x06, 0x30);
    addinstrument(1, 2, 1, 0);
    addinstrument(2, 1, 2, 0);
    run();
    EXPECT_EQ(wavetable(), (Table{{0x21, 0x00}, {0x41, 0x00}, {0xc5, 0x20}, {0x21, 0x00},
                                  {0x41, 0x00}, {0xc6, 0x30}}));
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x11, 0x21, 2, 0, 0}, {0x12, 0x22, 4, 0, 0}}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 2}, {0, 2, 5}}));
}

TEST_F(InstrumentStep, WavePositionMappedToZeroGetsNoVibrato) {
    prepare({{0x41, 0x00}, {0xff, 0x00}});
    addinstrument(1, 5, 1, 0); // past the source wave table: wavetblmap element 5 is 0
    run();
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xff, 0x00}}));
    EXPECT_EQ(px->pxcmdwavepos[0], 0);
    EXPECT_EQ(conv->vibratos, 0);
    EXPECT_EQ(console.text(), "");
}

// Instrument 3 is only command 2 here, since instrument 1 gets none, so a warning built from the
// command number would be wrong.
TEST_F(InstrumentStep, LoopingProgramWarningNamesTheInstrument) {
    prepare({{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x03}});
    addinstrument(1, 0, 1, 0); // no wave pointer: no command and no vibrato
    addinstrument(2, 1, 1, 0);
    addinstrument(3, 3, 1, 0);
    addinstrument(4, 3); // loops too, but has no vibrato
    run();
    EXPECT_EQ(console.text(),
              "Warning: instrument 3 has both vibrato and a looping arpeggio, skipping vibrato\n");
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xc5, 0x20}, {0x21, 0x00}, {0xff, 0x03}}));
    EXPECT_EQ(commandcolumns(*px), (Commands{{0x12, 0x22, 1, 0, 0}, {0x13, 0x23, 3, 0, 0},
                                             {0x14, 0x24, 3, 0, 0}}));
}

// Inserts at position 1, counted from 0. Values counted from 1 move when they are 2 or more, so
// jump 3 becomes 4 while jump 1 and the stop's 0 stay. Registry values move from 1 on: 1 becomes 2
// and 3 becomes 4. The new place holds a copy of the entry that was there.
TEST_F(InstrumentStep, InsertionKeepsEveryStoredPositionOnItsEntry) {
    setwavetable({{0xff, 0x03}, {0x41, 0x00}, {0xff, 0x01}, {0xff, 0x00}});
    setwavemap({1, 2, 3, 4, 5});
    px->pxcmdlen = 3;
    px->pxcmdwavepos[0] = 1;
    px->pxcmdwavepos[1] = 2;
    px->pxcmdwavepos[2] = 0;
    px->pxcmdwavepos[3] = 2; // past pxcmdlen: not a command
    conv->vibratos = 3;
    conv->vibwavepos[0] = 0;
    conv->vibwavepos[1] = 1;
    conv->vibwavepos[2] = 3;
    insertwavetable(*px, *conv, 1);

    EXPECT_EQ(wavetable(), (Table{{0xff, 0x04}, {0x41, 0x00}, {0x41, 0x00}, {0xff, 0x01},
                                  {0xff, 0x00}}));
    EXPECT_EQ(wavemap(5), (std::vector<int>{1, 3, 4, 5, 6}));
    EXPECT_EQ(conv->wavetblmap[0], 0);
    EXPECT_EQ((std::vector<int>(px->pxcmdwavepos.begin(), px->pxcmdwavepos.begin() + 4)),
              (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(registry(), (Registry{{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}));
}

TEST_F(InstrumentStep, InsertionIntoAFullTableEndsTheRun) {
    setwavetable(filledtable(254));
    // Naming the place past the last entry, which a table of 255 entries cannot name.
    conv->wavetblmap[1] = 255;
    conv->wavetblmap[2] = 254;
    insertwavetable(*px, *conv, 10);
    EXPECT_EQ(px->wavelen(), 255);
    // Moving 255 up would give 256, which is no table position, so the map entry falls back to 0,
    // meaning none.
    EXPECT_EQ(conv->wavetblmap[1], 0);
    EXPECT_EQ(conv->wavetblmap[2], 255);
    EXPECT_EQ(fatalmessage([&] { insertwavetable(*px, *conv, 10); }), wavetablefull);
}

// Position 0 appends at 2, and asking again returns the same place. Position 99 lies past the end,
// so the delayed vibrato is appended as two entries, 92 at 3 and F0 at 4, and the delay's place is
// returned. Position 1 is inside the table, so the stop there is overwritten.
TEST_F(InstrumentStep, NewVibratoPlacement) {
    setwavetable({{0x41, 0x00}, {0xff, 0x00}});
    setspeed(1, 0x05, 0x20);
    setspeed(2, 0x30, 0x01);
    EXPECT_EQ(vibrato(0, 1, 0), 2);
    EXPECT_EQ(vibrato(0, 1, 0), 2);
    EXPECT_EQ(vibrato(4, 2, 99), 3);
    EXPECT_EQ(vibrato(0, 2, 1), 1);
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xf0, 0x01}, {0xc5, 0x20}, {0x92, 0x00},
                                  {0xf0, 0x01}}));
    EXPECT_EQ(registry(), (Registry{{0, 1, 2}, {4, 2, 3}, {0, 2, 1}}));
}

// The entry is C0 plus the speed, so 3E gives FE and 3F would give FF, the jump code. Limited
// vibratos are still told apart by their speed table position, so each keeps its own entry.
TEST_F(InstrumentStep, VibratoSpeedBeyondTheTargetsRangeIsLimited) {
    setwavetable({{0x41, 0x00}, {0xff, 0x00}});
    setspeed(1, 0x3e, 0x11); // the highest the target holds
    setspeed(2, 0x3f, 0x22); // would make a jump entry
    setspeed(3, 0x90, 0x33); // would make a waveform entry
    vibrato(0, 1, 0);
    vibrato(0, 2, 0);
    vibrato(0, 3, 0);
    vibrato(0, 3, 0); // the existing one: no second warning
    EXPECT_EQ(wavetable(), (Table{{0x41, 0x00}, {0xff, 0x00}, {0xfe, 0x11}, {0xfe, 0x22},
                                  {0xfe, 0x33}}));
    EXPECT_EQ(console.text(),
              "Warning: vibrato speed 3F at speed table position 2 is out of range, using 3E\n"
              "Warning: vibrato speed 90 at speed table position 3 is out of range, using 3E\n");
}

// One place is free. A delay of 4 needs two entries and fails without using that place, which the
// next call then fills at 254.
TEST_F(InstrumentStep, VibratoThatDoesNotFitEndsTheRun) {
    setwavetable(filledtable(254));
    setspeed(1, 0x05, 0x20);
    EXPECT_EQ(fatalmessage([&] { vibrato(4, 1, 0); }), wavetablefull);
    EXPECT_EQ(vibrato(0, 1, 0), 254);
    EXPECT_EQ(px->wavelen(), 255);
    EXPECT_EQ(fatalmessage([&] { vibrato(0, 2, 0); }), wavetablefull);
    // In place of an entry a vibrato without delay needs no room.
    EXPECT_EQ(vibrato(0, 3, 7), 7);
    // An existing vibrato is found in a full table.
    EXPECT_EQ(vibrato(0, 1, 0), 254);
}

TEST_F(InstrumentStep, A257thVibratoEndsTheRun) {
    setwavetable(filledtable(2));
    // The registry holds 256 vibratos, so slot 255 is the last. The lookup has to cover it and
    // come before the check for room: the matching vibrato is still returned, and only a new one
    // ends the run.
    conv->vibratos = 256; // all (0, 0, 0) but the last
    conv->vibdelay[255] = 3;
    conv->vibparam[255] = 1;
    conv->vibwavepos[255] = 1;
    EXPECT_EQ(vibrato(3, 1, 0), 1);
    EXPECT_EQ(fatalmessage([&] { vibrato(0, 1, 0); }), wavetablefull);
    EXPECT_EQ(px->wavelen(), 2);
}

// The copy takes two entries, so 253 grows to exactly 255 while 254 would need 256.
TEST(InstrumentVibrato, SharedCopyNeedsRoom) {
    for (const int length : {253, 254}) {
        SCOPED_TRACE(length);
        InstrumentState s;
        s.prepare(filledtable(length));
        s.addinstrument(1, 1, 1);
        s.addinstrument(2, 1);
        const std::string message = fatalmessage([&] { s.run(); });
        // The text "no error" is what fatalmessage returns when the call ends normally.
        if (length == 253) {
            EXPECT_EQ(message, "no error");
            EXPECT_EQ(s.px->wavelen(), 255);
            EXPECT_EQ(s.wavetable()[254], (TableEntry{0xc5, 0x20}));
        } else {
            EXPECT_EQ(message, wavetablefull);
        }
    }
}

// In a table of 255 entries a vibrato without delay still fits because it replaces the stop, while
// delay 4 needs one entry more.
TEST(InstrumentVibrato, DelayInsertionNeedsRoom) {
    for (const int delay : {0, 4}) {
        SCOPED_TRACE(delay);
        InstrumentState s;
        s.prepare(filledtable(255));
        s.addinstrument(1, 1, 1, delay);
        const std::string message = fatalmessage([&] { s.run(); });
        if (delay == 0) {
            EXPECT_EQ(message, "no error");
            EXPECT_EQ(s.wavetable()[1], (TableEntry{0xc5, 0x20}));
        } else {
            EXPECT_EQ(message, wavetablefull);
        }
    }
}

// The delay insertion example as a song file: instrument 1's delayed vibrato goes in front
// of instrument 2's program.
SongBuilder vibratosong() {
    SongBuilder b;
    b.addsong({0}, {0}, {0});
    // The rows name instruments 1 and 2, which makes both count as used and gives each a command.
    b.addpattern({row(rest, 1), row(rest, 2)});
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x03}};
    b.tables[stbl] = {{0x05, 0x20}};
    Instrument lead = makeinstrument(0x11, 0x21, 1, 0, 0, 1, "Lead");
    lead.vibdelay = 4;
    b.addinstrument(lead);
    b.addinstrument(makeinstrument(0x12, 0x22, 3, 0, 0, 0, "BASS drum kit"));
    return b;
}

// An ASSERT cannot be used in a function that returns a value, so a failed run is only recorded
// and a missing output comes back as empty bytes.
Bytes runsong(bool binary, const SongBuilder& b) {
    TempDir dir;
    writefile(dir.path("in.kvs"), b.bytes());
    const auto result = runinprocess(binary, {dir.path("in.kvs"), dir.path("out")});
    EXPECT_EQ(result.status, 0) << result.output;
    return fileexists(dir.path("out")) ? readfile(dir.path("out")) : Bytes{};
}

TEST(InstrumentsProgram, BinaryFileCarriesCommandsNamesAndVibratos) {
    const Bytes stream = unpack(runsong(true, vibratosong()));
    ASSERT_EQ(stream.size(), 31977u);
    // The two bytes of an entry are stored in separate tables. The sixth byte is read too, to show
    // that nothing follows the five entries.
    EXPECT_EQ(streambytes(stream, pxwavetbloffset, 6), (Bytes{0x41, 0x92, 0xc5, 0x21, 0xff, 0}));
    EXPECT_EQ(streambytes(stream, pxnotetbloffset, 6), (Bytes{0x00, 0x00, 0x20, 0x00, 0x04, 0}));
    const std::vector<Bytes> columns{{0x11, 0x12, 0}, {0x21, 0x22, 0}, {1, 4, 0}, {0, 0, 0},
                                     {0, 0, 0}};
    // The five command columns lie one after another, 127 bytes each.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(streambytes(stream, pxcmdadoffset + c * 127, 3), columns[c]) << "column " << c;
    }
    const Bytes names = streambytes(stream, pxcmdnamesoffset, 30);
    // Names are padded with spaces to nine bytes and end in a zero, and the unused third name is
    // blank. The length 30 is given because the zeros would otherwise end the text early.
    EXPECT_EQ(std::string(names.begin(), names.end()),
              std::string("lead     \0bass drum\0         \0", 30));
    // The 5 counts the wave table after the delay entry went in, and the 2 counts the commands.
    EXPECT_EQ(streambytes(stream, pxtbllenoffset, 4), (Bytes{5, 0, 0, 2}));
}

// Unlike the binary file, the source lists only the entries in use, so the columns are two values
// long.
TEST(InstrumentsProgram, AssemblerSourceCarriesCommandsAndVibratos) {
    const Bytes file = runsong(false, vibratosong());
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.rfind("songheader:\n  dc.b 5\n  dc.b 0\n  dc.b 0\n  dc.b 2\n  dc.b 2\n", 0), 0u)
        << text;
    // The writer recodes the vibrato value C5 for the player.
    EXPECT_NE(text.find("wavetbl:\n  dc.b $41,$92,$da,$21,$ff\n\n"
                        "notetbl:\n  dc.b $00,$00,$20,$00,$04\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cmdad:\n  dc.b $11,$12\n\ncmdsr:\n  dc.b $21,$22\n\n"
                        "cmdwavepos:\n  dc.b $01,$04\n\ncmdpulsepos:\n  dc.b $00,$00\n\n"
                        "cmdfiltpos:\n  dc.b $00,$00\n\n"),
              std::string::npos)
        << text;
}

TEST(InstrumentsProgram, WavetableFullEndsTheRun) {
    SongBuilder b;
    b.addsong({0}, {0}, {0});
    b.addpattern({row(rest, 1)});
    b.tables[wtbl] = filledtable(255);
    b.tables[stbl] = {{0x05, 0x20}};
    Instrument ins = makeinstrument(0x11, 0x21, 1, 0, 0, 1);
    ins.vibdelay = 4; // its delay entry would be the 256th
    b.addinstrument(ins);

    TempDir dir;
    writefile(dir.path("in.kvs"), b.bytes());
    // The input is written once and shared; both converters must fail and leave no output behind.
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const auto result = runinprocess(binary, {dir.path("in.kvs"), dir.path("out")});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.output.ends_with(wavetablefull)) << result.output;
        EXPECT_FALSE(fileexists(dir.path("out")));
    }
    const auto result = runexecutable(true, {dir.path("in.kvs"), dir.path("out")});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.ends_with(wavetablefull)) << result.output;
    EXPECT_FALSE(fileexists(dir.path("out")));
}

} // namespace

} // namespace kv2px2
