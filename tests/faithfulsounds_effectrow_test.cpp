// The sound of a note that names no instrument after a row that stored a command of its own:
// the faithful file gives the note the command of the sound in effect where the command in
// effect plays otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "format/readpxsong.h"
#include "inspect/pxdecode.h"
#include "px2infotest.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr const char* effectrow = "command-of-effect-row";

// The plain instrument as 1 (09 A0, wave program 1) and a second, 2 (33 C0, wave program 3),
// with speed table entry 1 for vibratos and slides.
SongBuilder twoinstruments() {
    SongBuilder b = plainbuilder();
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x00}};
    b.tables[stbl] = {{0x00, 0x40}};
    b.addinstrument(makeinstrument(0x33, 0xC0, 3));
    return b;
}

SongBuilder onepattern(SongBuilder b, std::vector<PatternRow> rows) {
    b.addpattern(std::move(rows));
    b.addsong({0}, {}, {});
    return b;
}

// The groups of the file's pattern n, as the target reads them.
std::vector<PxRowGroup> groupsof(const Bytes& file, int n) {
    const auto read = readpxsong(file);
    EXPECT_TRUE(read && read->px);
    if (!read || !read->px) return {};
    const auto& slot = read->px->pxpatterns[static_cast<std::size_t>(n)];
    return decodepattern(std::span(slot), 1).groups;
}

int countcause(const json& report, const std::string& cause) {
    int n = 0;
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) n += f["cause"] == cause ? 1 : 0;
    }
    return n;
}

ConversionResult converted(const Bytes& song, bool faithful) {
    ConversionResult r = conversionresult(song, Program::kv2px2, defaultmaxdur, faithful);
    EXPECT_EQ(r.status, 0) << r.log;
    return r;
}

} // namespace

// A note of instrument 1, a row that stores a command of its own, and a note that names no
// instrument, then another: the default file plays both with the row's command, the faithful one
// stores instrument 1's command (1) on the first, the second needing no byte again, and px2info
// finds nothing of the kind there.
TEST(FaithfulSoundsEffectRow, NoteAfterARowWithACommandGetsTheSoundInEffect) {
    const struct {
        const char* what;
        PatternRow setter;
    } cases[] = {
        {"attack/decay on a rest", row(rest, 0, pattcmd::ad, 0x55)},
        {"sustain/release on a rest", row(rest, 0, pattcmd::sr, 0x66)},
        {"wave program on a rest", row(rest, 0, pattcmd::wave, 3)},
        {"vibrato on a rest", row(rest, 0, pattcmd::vibrato, 1)},
        {"slide on a rest", row(rest, 0, pattcmd::slideup, 1)},
        {"toneportamento", row(124, 0, pattcmd::toneporta, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes song =
            onepattern(twoinstruments(), {row(120, 1), c.setter, row(122), row(126), row(rest)})
                .bytes();
        const ConversionResult byrule = converted(song, false);
        // Both notes play the row's command.
        EXPECT_EQ(countcause(jsonreport(byrule.output, song), effectrow), 2);
        const auto bygroups = groupsof(byrule.output, 0);
        ASSERT_GE(bygroups.size(), 4u);
        EXPECT_EQ(bygroups[2].command, 0);

        const ConversionResult faithful = converted(song, true);
        EXPECT_EQ(faithful.log, byrule.log);
        const json report = jsonreport(faithful.output, song);
        EXPECT_EQ(countcause(report, effectrow), 0) << report.dump();
        EXPECT_EQ(countcause(report, "unknown"), 0) << report.dump();
        const auto groups = groupsof(faithful.output, 0);
        ASSERT_GE(groups.size(), 4u);
        EXPECT_EQ(groups[2].kind, GroupEvent::note);
        EXPECT_EQ(groups[2].command, 1);
        EXPECT_EQ(groups[3].command, 0);
    }
}

// Where the command in effect already plays the sound, the note gets no byte, and the faithful
// file is the default one: after a rest without a command, and after a wave program effect on a
// rest whose command has the settings of the instrument (00 00 on wave program 1), so that the
// command in effect is instrument 1's, held without restarting the note.
TEST(FaithfulSoundsEffectRow, NoByteWhereTheCommandInEffectPlaysTheSound) {
    const struct {
        const char* what;
        PatternRow between;
    } cases[] = {
        {"rest", row(rest)},
        {"wave program of the instrument's command", row(rest, 0, pattcmd::wave, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b;
        b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
        b.addinstrument(makeinstrument(0x00, 0x00, 1));
        const Bytes song = onepattern(b, {row(120, 1), c.between, row(122), row(rest)}).bytes();
        const ConversionResult byrule = converted(song, false);
        const ConversionResult faithful = converted(song, true);
        EXPECT_EQ(faithful.output, byrule.output);
        EXPECT_EQ(countcause(jsonreport(faithful.output, song), effectrow), 0);
    }
}

// A pattern whose first note names no instrument takes its sound from the play that enters it,
// which the pattern alone does not tell, nor the command the target has in effect there (the
// last the channel's previous pattern stored). Channel 1 enters pattern 1 after instrument 1
// and an attack/decay effect on a rest, channel 2 after instrument 2 and the same: the faithful
// file converts the two plays apart and stores each its instrument's command (1 and 2) on the
// first note, where the default file stores none and plays the effect's command.
TEST(FaithfulSoundsEffectRow, FirstNoteOfAPatternTakesTheSoundItIsEnteredWith) {
    SongBuilder b = twoinstruments();
    b.addpattern({row(120, 1), row(rest, 0, pattcmd::ad, 0x55)});
    b.addpattern({row(126), row(rest)});
    b.addpattern({row(120, 2), row(rest, 0, pattcmd::ad, 0x55)});
    b.addpattern({row(rest)});
    b.addsong({0, 1}, {2, 1}, {3});
    const Bytes song = b.bytes();
    const ConversionResult byrule = converted(song, false);
    EXPECT_EQ(countcause(jsonreport(byrule.output, song), effectrow), 2);

    const ConversionResult faithful = converted(song, true);
    const json report = jsonreport(faithful.output, song);
    EXPECT_EQ(countcause(report, effectrow), 0) << report.dump();
    EXPECT_EQ(countcause(report, "unknown"), 0) << report.dump();
    // Note 126 is pattern 1's alone.
    std::vector<int> commands;
    for (int n = 0; n < pxmaxpatterns; ++n) {
        for (const PxRowGroup& g : groupsof(faithful.output, n)) {
            if (g.kind == GroupEvent::note && g.note == 126 - firstnote) commands.push_back(g.command);
        }
    }
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<int>{1, 2}));
}

// Before any note of the channel names an instrument or sets a setting the song plays no sound,
// which no command byte says: after an attack/decay effect on the channel's first row, the
// faithful file stores no command on the note either, and the finding stays as it is.
TEST(FaithfulSoundsEffectRow, NoSoundYetStoresNothing) {
    const Bytes song =
        onepattern(twoinstruments(), {row(rest, 0, pattcmd::ad, 0x55), row(122), row(rest)})
            .bytes();
    const ConversionResult byrule = converted(song, false);
    const ConversionResult faithful = converted(song, true);
    const json report = jsonreport(faithful.output, song);
    EXPECT_EQ(countcause(report, effectrow), 1) << report.dump();
    EXPECT_EQ(countcause(report, "unknown"), 0) << report.dump();
    const auto groups = groupsof(faithful.output, 0);
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[1].command, 0);
}

} // namespace kv2px2
