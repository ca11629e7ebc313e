// The slides that a faithful file keeps in the songs that keep the faithful timing, where the
// default conversion plays them otherwise, and the one the target's patterns cannot hold.

#include <gtest/gtest.h>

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
