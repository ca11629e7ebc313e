// The instruments' sounds that a faithful file keeps in the songs that keep the faithful timing,
// and the words px2info finds for those the target cannot hold.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "format/readpxsong.h"
#include "px2infotest.h"
#include "convert/rowrules.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr const char* nocommand = "no-command-for-instrument";

// Instrument 1 (attack/decay 12, sustain/release 34, pulse program 1) has no wave program;
// instrument 2 plays wave program 1. Channel 0 plays a note of instrument 2 between two rows
// that name instrument 1, on a note or (played false) on a rest.
SongBuilder wavelessbuilder(bool played) {
    const int note = played ? 120 : rest;
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.tables[ptbl] = {{0x88, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x12, 0x34, 0, 1, 0, 0, "Breath"));
    b.addinstrument(makeinstrument(0x09, 0xA0, 1, 0, 0, 0, "Lead"));
    b.addpattern({row(note, 1), row(rest), row(122, 2), row(rest), row(note, 1), row(rest)});
    b.addpattern({row(rest)});
    b.addpattern({row(rest)});
    b.addsong({0}, {1}, {2});
    return b;
}

// The one finding of the cause in the report; null when there is none or more than one.
json onlyfinding(const json& report, const std::string& cause) {
    json found;
    int count = 0;
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) {
            if (f["cause"] == cause && ++count == 1) found = f;
        }
    }
    return count == 1 ? found : json();
}

// Instrument 1 plays wave program 1 with a vibrato of the given delay from speed table entry
// 1 (05 20); channel 0 plays two of its notes.
SongBuilder vibratobuilder(int delay) {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.tables[stbl] = {{0x05, 0x20}};
    Instrument ins = makeinstrument(0x09, 0xA0, 1, 0, 0, 1, "Vib");
    ins.vibdelay = static_cast<std::uint8_t>(delay);
    b.addinstrument(ins);
    b.addpattern({row(120, 1), row(rest), row(122, 1), row(rest)});
    b.addpattern({row(rest)});
    b.addpattern({row(rest)});
    b.addsong({0}, {1}, {2});
    return b;
}

json faithfulreport(const Bytes& song, ConversionResult& faithful) {
    faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
    EXPECT_EQ(faithful.status, 0) << faithful.log;
    return jsonreport(faithful.output, song);
}

} // namespace

// The faithful file gives the instrument without a wave program a command of its own, in
// instrument order (so command 1, and the other instrument's becomes 2): its envelope and
// pulse program, and wave position 0, which starts no program, as the instrument starts none.
// The default file keeps no command for it, and px2info finds so there only.
TEST(FaithfulSoundsInstruments, InstrumentWithoutWaveProgramGetsACommand) {
    const Bytes song = wavelessbuilder(true).bytes();
    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    ASSERT_EQ(byrule.status, 0);
    EXPECT_TRUE(hascause(jsonreport(byrule.output, song), nocommand));

    ConversionResult faithful;
    const json report = faithfulreport(song, faithful);
    EXPECT_FALSE(hascause(report, nocommand)) << report.dump();
    for (const auto& s : report["songs"]) EXPECT_TRUE(s["playfindings"].empty()) << s.dump();

    const auto byruleread = readpxsong(byrule.output);
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px && byruleread && byruleread->px);
    EXPECT_EQ(byruleread->px->pxcmdlen, 1);
    EXPECT_EQ(commandcolumns(*byruleread->px, 1), (CommandColumns{0x09, 0xA0, 1, 0, 0}));
    ASSERT_EQ(read->px->pxcmdlen, 2);
    EXPECT_EQ(commandcolumns(*read->px, 1), (CommandColumns{0x12, 0x34, 0, 1, 0}));
    EXPECT_EQ(commandcolumns(*read->px, 2), (CommandColumns{0x09, 0xA0, 1, 0, 0}));
}

// Where no note names the instrument (only rests do), no command is needed: the
// faithful file is the default one, byte for byte.
TEST(FaithfulSoundsInstruments, UnplayedInstrumentWithoutWaveProgramChangesNothing) {
    const Bytes song = wavelessbuilder(false).bytes();
    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
    ASSERT_EQ(byrule.status, 0);
    EXPECT_EQ(faithful.output, byrule.output);
    EXPECT_EQ(faithful.log, byrule.log);
}

// Notes that name no instrument and set its attack/decay, then its sustain/release: where a
// note of the pattern named instrument 1 before them (09 A0 on wave program 1), the faithful
// file builds their commands on its settings and those set since, 55 A0 and then 55 66 on
// wave position 1, where the default file has 55 00 and 00 66 on none. The next pattern's
// first note sets the attack/decay too, on the sound its play enters with, 55 66 on wave
// position 1: the faithful file plays it with the command of the note before, and has no
// finding left, where the default file has one for each of the three notes.
TEST(FaithfulSoundsInstruments, EffectOnANoteWithoutInstrument) {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x09, 0xA0, 1, 0, 0, 0, "Lead"));
    b.addpattern({row(120, 1), row(rest), row(122, 0, pattcmd::ad, 0x55), row(rest),
                  row(124, 0, pattcmd::sr, 0x66), row(rest)});
    b.addpattern({row(126, 0, pattcmd::ad, 0x55), row(rest)});
    b.addpattern({row(rest)});
    b.addsong({0, 1}, {2}, {2});
    const Bytes song = b.bytes();
    const auto patternsof = [](const json& report) {
        std::vector<int> out;
        for (const auto& s : report["songs"]) {
            for (const auto& f : s["playfindings"]) {
                if (f["cause"] != "effect-without-instrument") continue;
                out.push_back(f["source"]["pattern"]);
            }
        }
        return out;
    };
    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    ASSERT_EQ(byrule.status, 0);
    EXPECT_EQ(patternsof(jsonreport(byrule.output, song)), (std::vector<int>{0, 0, 1}));
    ConversionResult faithful;
    EXPECT_EQ(patternsof(faithfulreport(song, faithful)), (std::vector<int>{}));

    const auto byruleread = readpxsong(byrule.output);
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px && byruleread && byruleread->px);
    const auto columns = [](const TargetSong& px) {
        std::vector<CommandColumns> out;
        for (int n = 1; n <= px.pxcmdlen; ++n) out.push_back(commandcolumns(px, n));
        return out;
    };
    EXPECT_EQ(columns(*byruleread->px),
              (std::vector<CommandColumns>{
                  {0x09, 0xA0, 1, 0, 0}, {0x55, 0, 0, 0, 0}, {0, 0x66, 0, 0, 0}}));
    EXPECT_EQ(columns(*read->px),
              (std::vector<CommandColumns>{
                  {0x09, 0xA0, 1, 0, 0}, {0x55, 0xA0, 1, 0, 0}, {0x55, 0x66, 1, 0, 0}}));
}

// A vibrato delay longer than any the target holds is made the longest it holds, 47 frames: a
// delay entry (47 + 142 = BD) in front of the vibrato entry (05 - 40 = C5, 20) that the
// default file has alone. The finding stays, and says what the target's delay entry holds and
// when the file's vibrato starts; a delay of 1 frame the target cannot come nearer to than
// starting at once, in both files.
TEST(FaithfulSoundsInstruments, VibratoDelayTheTargetCannotHold) {
    struct Case {
        int delay;
        std::vector<TableEntry> faithfulwave;
        std::string faithfulstart;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {250, {{0x41, 0x00}, {0xBD, 0x00}, {0xC5, 0x20}}, "after 47 frames",
         "the target cannot delay a vibrato by 250 frames; the nearest it can are 47 frames, its "
         "longest, and 0 (at once): give the instrument one of them"},
        {1, {{0x41, 0x00}, {0xC5, 0x20}}, "at once",
         "the target cannot delay a vibrato by 1 frame; the nearest it can are 0 (at once) and 2 "
         "frames: give the instrument one of them"},
    };
    const auto wave = [](const TargetSong& px) {
        std::vector<TableEntry> out;
        for (int k = 0; k < px.wavelen(); ++k) {
            out.push_back({px.pxwavetbl[static_cast<std::size_t>(k)],
                           px.pxnotetbl[static_cast<std::size_t>(k)]});
        }
        return out;
    };
    const std::string held = " cannot be held by the target: the delay entry of its wave table "
                             "holds 2 to 47 frames; its command starts the vibrato ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        const Bytes song = vibratobuilder(c.delay).bytes();
        const ConversionResult byrule =
            conversionresult(song, Program::kv2px2, defaultmaxdur, false);
        ASSERT_EQ(byrule.status, 0);
        const json before = onlyfinding(jsonreport(byrule.output, song), "vibrato-delay-lost");
        ASSERT_FALSE(before.is_null());
        const std::string delay = c.delay == 1 ? "1 frame" : std::to_string(c.delay) + " frames";
        EXPECT_EQ(before["text"], "instrument 1's vibrato delay of " + delay + held + "at once");
        const auto byruleread = readpxsong(byrule.output);
        ASSERT_TRUE(byruleread && byruleread->px);
        EXPECT_EQ(wave(*byruleread->px), (std::vector<TableEntry>{{0x41, 0x00}, {0xC5, 0x20}}));

        ConversionResult faithful;
        const json after = onlyfinding(faithfulreport(song, faithful), "vibrato-delay-lost");
        ASSERT_FALSE(after.is_null());
        EXPECT_EQ(after["text"],
                  "instrument 1's vibrato delay of " + delay + held + c.faithfulstart);
        EXPECT_EQ(after["advice"], c.advice);
        const auto read = readpxsong(faithful.output);
        ASSERT_TRUE(read && read->px);
        EXPECT_EQ(wave(*read->px), c.faithfulwave);
    }
}

// Pattern 2's first note sets the attack/decay and names no instrument: channel 1 plays it
// after a note of instrument 1 (09 A0 on wave program 1) and after one of instrument 2 (0A B0
// on it too). The faithful file gives each play a pattern of its own, whose note takes the
// sound the play enters with, 55 A0 and 55 B0 on wave position 1, and plays the song as it
// is; the default file has one pattern, whose 55 00 on none px2info finds in both plays, one
// finding in the words of the first.
TEST(FaithfulSoundsInstruments, EffectOnAPatternsFirstNoteTakesTheSoundItIsEnteredWith) {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x09, 0xA0, 1, 0, 0, 0, "One"));
    b.addinstrument(makeinstrument(0x0A, 0xB0, 1, 0, 0, 0, "Two"));
    b.addpattern({row(120, 1), row(rest)});
    b.addpattern({row(120, 2), row(rest)});
    b.addpattern({row(122, 0, pattcmd::ad, 0x55), row(rest)});
    b.addpattern({row(rest)});
    b.addsong({0, 2, 1, 2}, {3}, {3});
    const Bytes song = b.bytes();
    const auto findingsof = [](const json& report) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& s : report["songs"]) {
            for (const auto& f : s["playfindings"]) {
                if (f["cause"] != "effect-without-instrument") continue;
                out.emplace_back(f["text"], f["plays"]);
            }
        }
        return out;
    };
    const auto columns = [](const Bytes& file) {
        std::vector<CommandColumns> out;
        const auto read = readpxsong(file);
        EXPECT_TRUE(read && read->px);
        if (!read || !read->px) return out;
        for (int n = 1; n <= read->px->pxcmdlen; ++n) out.push_back(commandcolumns(*read->px, n));
        return out;
    };

    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    ASSERT_EQ(byrule.status, 0);
    EXPECT_EQ(findingsof(jsonreport(byrule.output, song)),
              (std::vector<std::pair<std::string, int>>{
                  {"pattern 2 row 0 sets the command 5 (attack/decay) of a note that names no "
                   "instrument; the file's command for it takes none of instrument 1's other "
                   "settings",
                   2}}));
    EXPECT_EQ(columns(byrule.output),
              (std::vector<CommandColumns>{
                  {0x09, 0xA0, 1, 0, 0}, {0x0A, 0xB0, 1, 0, 0}, {0x55, 0, 0, 0, 0}}));

    ConversionResult faithful;
    const json report = faithfulreport(song, faithful);
    for (const auto& s : report["songs"]) EXPECT_TRUE(s["playfindings"].empty()) << s.dump();
    EXPECT_EQ(columns(faithful.output),
              (std::vector<CommandColumns>{{0x09, 0xA0, 1, 0, 0},
                                           {0x0A, 0xB0, 1, 0, 0},
                                           {0x55, 0xA0, 1, 0, 0},
                                           {0x55, 0xB0, 1, 0, 0}}));
}

} // namespace kv2px2
