// The instruments' sounds that a faithful file keeps in the songs that keep the faithful timing,
// and the words px2info finds for those the target cannot hold.

#include <gtest/gtest.h>

#include <string>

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

} // namespace kv2px2
