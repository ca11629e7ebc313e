// The slides that a faithful file keeps in the songs that keep the faithful timing, where the
// default conversion plays them otherwise, and the one the target's patterns cannot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "px2infotest.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int slideup = pattcmd::slideup;
constexpr int toneporta = pattcmd::toneporta;

// The plain instrument and three slide speeds, at speed table positions 1 to 3; the third is
// faster than the target's fastest.
SongBuilder slidebuilder() {
    SongBuilder b = plainbuilder();
    b.tables[3] = {{0x00, 0x40}, {0x01, 0x00}, {0x24, 0x00}};
    return b;
}

SongBuilder onepattern(std::vector<PatternRow> rows) {
    SongBuilder b = slidebuilder();
    b.addpattern(std::move(rows));
    b.addsong({0}, {}, {});
    return b;
}

// The causes of the report's findings, by name.
std::set<std::string> causes(const json& report) {
    std::set<std::string> out;
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) out.insert(f["cause"].get<std::string>());
    }
    return out;
}

// The words of the findings of the cause.
std::vector<std::string> wordsof(const json& report, const std::string& cause) {
    std::vector<std::string> out;
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) {
            if (f["cause"] == cause) out.push_back(f["text"]);
        }
    }
    return out;
}

const char* programname(Program program) {
    return program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
}

} // namespace

// Each song loses a slide's sound in the default file; its faithful file, with the default's
// log and its timing, plays it as the song does.
TEST(FaithfulSlides, KeptWhereTheDefaultLosesThem) {
    const struct {
        const char* cause;
        SongBuilder song;
    } cases[] = {
        // The second toneportamento has the first's command: stored again, it slides.
        {"repeated-toneportamento",
         onepattern({row(120, 1), row(124, 0, toneporta, 1), row(127, 0, toneporta, 1), row(rest)})},
        // After the slid note the toneportamento starts at its own row, not 3 frames early.
        {"toneportamento-legato-shift",
         onepattern({row(120, 1), row(122, 1, slideup, 1), row(126, 0, toneporta, 1), row(rest)})},
        // The second speed starts a slide of its own.
        {"slide-speed-change",
         onepattern({row(120, 1), row(rest, 0, slideup, 1), row(rest, 0, slideup, 2), row(rest)})},
        // The key-on after the slide with the key off stays an entry of its own.
        {"key-on-after-slide",
         onepattern({row(120, 1), row(keyoff), row(rest, 0, slideup, 1), row(keyon), row(rest)})},
    };
    for (const auto& c : cases) {
        const Bytes song = c.song.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(std::string(c.cause) + " " + programname(program));
            const ConversionResult byrule = conversionresult(song, program, defaultmaxdur, false);
            const ConversionResult faithful = conversionresult(song, program, defaultmaxdur, true);
            ASSERT_EQ(byrule.status, 0) << byrule.log;
            ASSERT_EQ(faithful.status, 0) << faithful.log;
            std::set<std::string> kept = causes(jsonreport(byrule.output, song));
            EXPECT_EQ(kept.erase(c.cause), 1u);
            EXPECT_EQ(faithful.log, byrule.log);
            const json report = jsonreport(faithful.output, song);
            EXPECT_TRUE(report["conversion"]["faithful"]) << report["conversion"].dump();
            // Nothing else is lost for it.
            EXPECT_EQ(causes(report), kept) << report.dump(1);
        }
    }
}

// A new slide at a speed faster than the target's is capped: that is what the faithful file
// loses, not the change of speed.
TEST(FaithfulSlides, NewSpeedOverTheCap) {
    const Bytes song =
        onepattern({row(120, 1), row(rest, 0, slideup, 1), row(rest, 0, slideup, 3), row(rest)})
            .bytes();
    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    EXPECT_EQ(causes(jsonreport(byrule.output, song)), std::set<std::string>{"slide-speed-change"});
    EXPECT_EQ(causes(jsonreport(faithful.output, song)), std::set<std::string>{"slide-speed-cap"});
}

// Songs whose slides the default file plays as the song does: the faithful file is the same.
TEST(FaithfulSlides, NothingToKeepLeavesTheDefaultFile) {
    const struct {
        std::vector<PatternRow> rows;
        std::set<std::string> lost; // by the default file and so by the faithful one
    } cases[] = {
        // A slide that goes on at its speed, and a row without a speed, go on in one slide.
        {{row(120, 1), row(rest, 0, slideup, 1), row(rest, 0, slideup, 1), row(rest, 0, slideup, 0),
          row(rest)},
         {}},
        // A new speed on a key-off row: the slide goes on, and the key-off is kept.
        {{row(120, 1), row(rest, 0, slideup, 1), row(keyoff, 0, slideup, 2), row(rest)},
         {"slide-speed-change"}},
        // Toneportamentos of other speeds each have their command; a note's own is not stored
        // again.
        {{row(120, 1), row(124, 0, toneporta, 1), row(127, 0, toneporta, 2), row(122, 1),
          row(124, 1)},
         {}},
        // A key-on after a key-off, and a rest after a slide with the key on, change nothing.
        {{row(120, 1), row(rest, 0, slideup, 1), row(rest), row(keyoff), row(keyon), row(rest)}, {}},
    };
    for (const auto& c : cases) {
        const Bytes song = onepattern(c.rows).bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(programname(program));
            const ConversionResult byrule = conversionresult(song, program, defaultmaxdur, false);
            const ConversionResult faithful = conversionresult(song, program, defaultmaxdur, true);
            ASSERT_EQ(byrule.status, 0) << byrule.log;
            EXPECT_EQ(faithful.output, byrule.output);
            EXPECT_EQ(faithful.log, byrule.log);
            EXPECT_EQ(causes(jsonreport(faithful.output, song)), c.lost);
        }
    }
}

// A key change on the row where a slide starts: the file's row has one event byte, and a slide
// neither closes nor opens the key, so the faithful file is the default one, which loses the
// key change, and px2info says why.
TEST(FaithfulSlides, KeyChangeWithASlideStaysAFinding) {
    const struct {
        const char* key;
        SongBuilder song;
    } cases[] = {
        {"off", onepattern({row(120, 1), row(keyoff, 0, slideup, 1), row(rest), row(120, 1)})},
        {"on", onepattern({row(120, 1), row(keyoff), row(keyon, 0, slideup, 1), row(rest),
                           row(120, 1)})},
    };
    for (const auto& c : cases) {
        const Bytes song = c.song.bytes();
        const std::string words = std::string("pattern 0 row ") + (c.key[1] == 'f' ? "1" : "2") +
                                  " has a key-" + c.key +
                                  " and starts a slide; the target's pattern gives a row one event "
                                  "byte, which the slide takes (a slide neither closes nor opens "
                                  "the key), so the file leaves the key-" + c.key + " out";
        SCOPED_TRACE(c.key);
        const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
        const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
        ASSERT_EQ(byrule.status, 0) << byrule.log;
        EXPECT_EQ(faithful.output, byrule.output);
        const json report = jsonreport(faithful.output, song);
        EXPECT_EQ(wordsof(report, "slide-on-key-row"), std::vector<std::string>{words})
            << report.dump(1);
    }
}

} // namespace kv2px2

namespace kv2px2 {

// Timing comes first, and the sounds a limit leaves no room for go song by song. Song 1 keeps
// a repeated toneportamento's slide, which needs no new command. Song 2 plays instrument 2,
// which has no wave program, and 125 rests with attack/decay effects of 125 values: with
// instrument 1's and the slide's, 127 commands, the target's limit, by default. Keeping instrument 2's sound
// would make it a command too, the 128th; so song 2 keeps the faithful timing without it, and
// px2info says which limit left its finding.
TEST(FaithfulSounds, LeftOutWhereTheyWouldPassALimit) {
    SongBuilder b = slidebuilder();
    b.addinstrument(makeinstrument(0x12, 0x34, 0));
    b.addpattern({row(120, 1), row(124, 0, toneporta, 1), row(127, 0, toneporta, 1), row(rest)});
    for (const int first : {1, 64}) {
        std::vector<PatternRow> rows;
        if (first == 1) rows.push_back(row(120, 2));
        for (int d = first; d < std::min(first + 63, 126); ++d) {
            rows.push_back(row(rest, 0, pattcmd::ad, d));
        }
        b.addpattern(rows);
    }
    b.addsong({0}, {}, {});
    b.addsong({1, 2}, {}, {});
    const Bytes song = b.bytes();
    const ConversionResult byrule = conversionresult(song, Program::kv2px2, defaultmaxdur, false);
    const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
    ASSERT_EQ(byrule.status, 0) << byrule.log;
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    EXPECT_EQ(faithful.log, byrule.log);
    EXPECT_NE(faithful.output, byrule.output);
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px);
    EXPECT_EQ(read->px->pxcmdlen, pxmaxcmds);
    const json report = jsonreport(faithful.output, song);
    EXPECT_EQ(report["conversion"]["faithful"], true);
    EXPECT_TRUE(report["songs"][0]["playfindings"].empty()) << report["songs"][0].dump();
    bool found = false;
    for (const auto& f : report["songs"][1]["playfindings"]) {
        if (f["cause"] != "no-command-for-instrument") continue;
        found = true;
        EXPECT_EQ(f["advice"],
                  "give the instrument a wave program, or play the notes with another instrument; "
                  "the faithful conversion keeps this where the target can, but not in this song, "
                  "where it would pass the limit of 127 commands (128 needed)");
    }
    EXPECT_TRUE(found) << report["songs"][1].dump();
}

} // namespace kv2px2
