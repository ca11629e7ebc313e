#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "examplesong.h"
#include "format/pximage.h"
#include "format/readpxsong.h"
#include "px2infotest.h"
#include "songfiles.h"
#include "songgenerator.h"
#include "timingsongs.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int tempo = 15;

// Every finding of a JSON report, each with its song's number.
std::vector<json> findingsof(const Px2InfoResult& r) {
    std::vector<json> out;
    const json j = json::parse(r.out);
    for (const auto& song : j["songs"]) {
        for (json f : song["playfindings"]) {
            f["song"] = song["song"];
            out.push_back(f);
        }
    }
    return out;
}

Px2InfoResult fullreport(const Bytes& file, const Bytes& song) {
    Px2InfoRequest request = reportrequest(file, song);
    request.json = true;
    request.all = true;
    return runpx2info(request);
}

TEST(Px2InfoReport, ExampleAgrees) {
    const Bytes song = examplesong();
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        const Px2InfoResult r = reportfile(convertedfile(song, program), song);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string check = program == Program::kv2px2 ? "(kv2px2).\n" : "(kv2px2src).\n";
        EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
                  "song.kvs and song.px2 play alike.\n"
                  "song.px2 is the conversion of song.kvs with maxdur 65 " + check);
        EXPECT_NE(r.out.find("\nsong 1: 1152 frames in song.kvs, 1152 in song.px2; tempo 6 at the "
                             "start\n"),
                  std::string::npos)
            << r.out;
        const json j = json::parse(reportfile(convertedfile(song, program), song, true).out);
        EXPECT_EQ(j["agree"], true);
        EXPECT_EQ(j["verdict"], "song.kvs and song.px2 play alike.");
        EXPECT_EQ(j["conversion"]["matches"], true);
        // Title at tempo 6: 6 + 6 patterns of 32 rows, 192 frames each.
        EXPECT_EQ(j["songs"][0]["channels"][0]["sourceframes"], 1152);
        EXPECT_EQ(j["songs"][0]["channels"][0]["fileframes"], 1152);
        EXPECT_EQ(j["songs"][0]["starttempo"], 6);
        // Song 2 is the fast variation: tempo 4 from its first row on.
        EXPECT_EQ(j["songs"][1]["starttempo"], 4);
    }
}

// Rows of 6 frames at most join into 12 with maxdur 12, and no maxdur below 12 joins two.
TEST(Px2InfoReport, OtherMaxdur) {
    const Bytes song = examplesong();
    const Px2InfoResult r = reportfile(convertedfile(song, Program::kv2px2, 12), song);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nsong.px2 is the conversion of song.kvs with maxdur 12.\n"),
              std::string::npos)
        << r.out;
    const json j = json::parse(reportfile(convertedfile(song, Program::kv2px2, 12), song, true).out);
    EXPECT_EQ(j["conversion"]["matches"], false);
    EXPECT_EQ(j["conversion"]["othermaxdur"], 12);
    const Px2InfoResult asked = reportfile(convertedfile(song, Program::kv2px2, 12), song, false, 12);
    const std::size_t second = asked.out.find('\n') + 1;
    EXPECT_EQ(asked.out.substr(second, asked.out.find('\n', second) - second),
              "song.px2 is the conversion of song.kvs with maxdur 12 (kv2px2).");
}

// A note and three rests with the key on, 6 frames each, on every channel. maxdur 2 to 11 joins
// nothing; 12 to 17 joins them in pairs (12, 12); 18 to 23 joins three (18, 6), which the
// evening-out makes 12, 12 again; from 24 all four become one. So a file made with 12 is the
// conversion with every maxdur from 12 to 23, and the report names them all.
TEST(Px2InfoReport, EveryMaxdurThatGivesTheFile) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(189), row(189), row(189)});
    b.addsong({0}, {0}, {0});
    const Bytes song = b.bytes();
    const Px2InfoResult r = reportfile(convertedfile(song, Program::kv2px2, 12), song);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nsong.px2 is the conversion of song.kvs with maxdur 12.\n"
                         "Every maxdur from 12 to 23 gives the same file.\n"),
              std::string::npos)
        << r.out;
    const json j = json::parse(reportfile(convertedfile(song, Program::kv2px2, 12), song, true).out);
    EXPECT_EQ(j["conversion"]["othermaxdur"], 12);
    EXPECT_EQ(j["conversion"]["othermaxdurlast"], 23);
}

SongBuilder delaylost() {
    SongBuilder b = onepatternsong({row(120, 1), row(rest)});
    b.instruments[0].speedptr() = 1;
    b.instruments[0].vibdelay = 60;
    return b;
}

// A wave program that jumps back to its start loops: no room for the vibrato at its end.
SongBuilder vibratodropped() {
    SongBuilder b = onepatternsong({row(120, 1), row(rest)});
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x01}};
    b.instruments[0].speedptr() = 1;
    return b;
}

// Instrument 2's wave program lies past the wave table: its command (2: 09 A0, no table
// positions) is also what an attack/decay effect of 09 on a rest row of instrument 1 makes.
// Pattern 1's note names no instrument, so it has no command byte: played after pattern 0 it
// has command 2 from instrument 2's note, after pattern 2 from the rest row's effect.
SongBuilder effectcommandacrosspatterns() {
    SongBuilder b = plainbuilder();
    b.addinstrument(makeinstrument(0x09, 0xa0, 5));
    b.addpattern({row(120, 2)});
    b.addpattern({row(124)});
    b.addpattern({row(120, 1), row(rest, 1, 5, 0x09)});
    b.addsong({0, 1, 2, 1}, {}, {});
    return b;
}

SongBuilder slidespeeds(std::vector<TableEntry> speeds, std::vector<PatternRow> rows) {
    SongBuilder b = onepatternsong(std::move(rows));
    b.tables[stbl] = std::move(speeds);
    return b;
}

struct Expected {
    const char* cause;
    const char* kind;
    int song;
    int channel;
    int pattern; // -1: a finding of an instrument
    int row;     // the instrument for one
    int plays;
    int events;
    int frames; // the slip or move; 0 for none
};

struct CauseCase {
    const char* name;
    SongBuilder song;
    std::vector<Expected> findings; // every finding of the song
    bool textonly = false;          // the binary file has none
};

TEST(Px2InfoReport, EveryCauseOnce) {
    const std::vector<CauseCase> cases = {
        {"octave 0", onepatternsong({row(120, 1), row(100, 1), row(rest)}),
         {{"octave-0-note", "missing", 1, 1, 0, 1, 1, 1, 0}}},
        // The note after it names no instrument: the song plays it with the octave-0 note's
        // instrument, the file with the one before.
        {"octave 0 sets the instrument",
         withinstrument2(makeinstrument(0x22, 0x80, 1), {row(120, 1), row(100, 2), row(124)}),
         {{"octave-0-note", "missing", 1, 1, 0, 1, 1, 2, 0}}},
        {"vibrato on a note", onepatternsong({row(120, 1), row(122, 0, 4, 1)}),
         {{"new-note-with-vibrato", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"slide on a note", onepatternsong({row(120, 1), row(122, 0, 1, 1)}),
         {{"slide-on-note-row", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"command 7", onepatternsong({row(120, 1), row(rest, 0, 7, 1)}),
         {{"unsupported-command", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"command B", onepatternsong({row(120, 1), row(rest, 0, 11, 1)}),
         {{"dropped-command", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"command C", onepatternsong({row(120, 1), row(rest, 0, 12, 1)}),
         {{"unsupported-command", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"command D", onepatternsong({row(120, 1), row(rest, 0, 13, 1)}),
         {{"unsupported-command", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        {"command E", onepatternsong({row(120, 1), row(rest, 0, 14, 1)}),
         {{"unsupported-command", "lost", 1, 1, 0, 1, 1, 1, 0}}},
        // The slide takes the row's event; the file closes the key a row later, with the
        // key-off row after it.
        {"slide on a key-off", onepatternsong({row(120, 1), row(keyoff, 0, 1, 1), row(rest)}),
         {{"slide-on-key-row", "moved", 1, 1, 0, 1, 1, 1, 6}}},
        // The second speed is a new slide in the song; the file goes on with the first.
        {"slide changes speed",
         slidespeeds({{0x00, 0x40}, {0x00, 0x80}},
                     {row(120, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 2), row(rest)}),
         {{"slide-speed-change", "missing", 1, 1, 0, 2, 1, 1, 0}}},
        {"slide too fast", slidespeeds({{0x20, 0x00}}, {row(120, 1), row(rest, 0, 1, 1)}),
         {{"slide-speed-cap", "speed", 1, 1, 0, 1, 1, 1, 0}}},
        // The second toneportamento has the first's command, so none is stored: the file plays
        // a note there (an extra note, and the slide missing).
        {"repeated toneportamento", onepatternsong({row(120, 1), row(124, 0, 3, 1), row(127, 0, 3, 1)}),
         {{"repeated-toneportamento", "extra", 1, 1, 0, 2, 1, 2, 0}}},
        {"key-on after a slide", onepatternsong({row(rest, 0, 1, 1), row(keyon), row(rest)}),
         {{"key-on-after-slide", "missing", 1, 1, 0, 1, 1, 1, 0}}},
        // The slid note keeps 3 of its 6 frames: the toneportamento starts 3 frames early.
        {"legato", onepatternsong({row(120, 1, 1, 1), row(124, 0, 3, 1), row(rest)}),
         {{"toneportamento-legato-shift", "timing", 1, 1, 0, 1, 1, 1, -3},
          {"slide-on-note-row", "lost", 1, 1, 0, 0, 1, 1, 0}}},
        {"end marker first", endmarkerfirst(),
         {{"rows-after-end-marker", "timing", 1, 1, 1, 0, 1, 1, -384}}},
        // The copy's first row has no instrument recorded either: its note gets no command.
        {"mid-row tempo", midrow(),
         {{"mid-row-tempo-change", "timing", 1, 1, 0, 0, 1, 2, 2},
          {"untraced-row-tempo", "instrument", 1, 1, 0, 0, 1, 1, 0}}},
        // The row's instrument is not recorded either, so its note gets no command: one more
        // event of the same cause and place.
        {"untraced row", untraced(), {{"untraced-row-tempo", "timing", 2, 1, 0, 0, 1, 3, 3}}},
        {"other play's tempo", othertempo(),
         {{"row-tempo-of-another-play", "timing", 1, 1, 0, 0, 1, 3, -6}}},
        {"key state", keystate(), {{"key-state-of-another-play", "extra", 1, 1, 1, 0, 1, 1, 0}}},
        // Only the play after the rest row plays the note with another sound than the song's.
        {"command of an effect row", effectcommandacrosspatterns(),
         {{"command-of-effect-row", "instrument", 1, 1, 1, 0, 1, 1, 0}}},
        // The toneportamento's slide command stays in effect for the note after it.
        {"command of a toneportamento", onepatternsong({row(120, 1), row(124, 0, 3, 1), row(127)}),
         {{"command-of-effect-row", "instrument", 1, 1, 0, 2, 1, 1, 0}}},
        {"effect without instrument", onepatternsong({row(120, 1), row(124, 0, 5, 0x33)}),
         {{"effect-without-instrument", "instrument", 1, 1, 0, 1, 1, 1, 0}}},
        {"instrument without wave program",
         withinstrument2(makeinstrument(0x09, 0xa0, 0), {row(120, 1), row(124, 2)}),
         {{"no-command-for-instrument", "instrument", 1, 1, -1, 2, 1, 1, 0}}},
        // Command 2 has attack/decay 0, after the last command that has both: the text keeps
        // the channel's 09 for it.
        {"envelope not in the text",
         withinstrument2(makeinstrument(0x00, 0xa0, 1), {row(120, 1), row(124, 2)}),
         {{"envelope-not-in-text", "instrument", 1, 1, 0, 1, 1, 1, 0}},
         true},
        {"vibrato delay", delaylost(), {{"vibrato-delay-lost", "sound", 1, 1, -1, 1, 1, 1, 0}}},
        {"vibrato on a loop", vibratodropped(),
         {{"vibrato-dropped", "sound", 1, 1, -1, 1, 1, 1, 0}}},
    };
    for (const CauseCase& c : cases) {
        const Bytes song = c.song.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(std::string(c.name) + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            const Px2InfoResult r = fullreport(convertedfile(song, program), song);
            const std::vector<json> found = findingsof(r);
            if (c.textonly && program == Program::kv2px2) {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_TRUE(found.empty()) << r.out;
                continue;
            }
            EXPECT_EQ(r.status, 1);
            ASSERT_EQ(found.size(), c.findings.size()) << r.out;
            for (std::size_t i = 0; i < found.size(); ++i) {
                const json& f = found[i];
                const Expected& e = c.findings[i];
                EXPECT_EQ(f["cause"], e.cause) << f.dump();
                EXPECT_EQ(f["kind"], e.kind) << f.dump();
                EXPECT_EQ(f["song"], e.song);
                EXPECT_EQ(f["channel"], e.channel);
                if (e.pattern < 0) {
                    EXPECT_EQ(f["instrument"], e.row) << f.dump();
                } else {
                    EXPECT_EQ(f["source"]["pattern"], e.pattern) << f.dump();
                    EXPECT_EQ(f["source"]["row"], e.row) << f.dump();
                }
                EXPECT_EQ(f["plays"], e.plays) << f.dump();
                EXPECT_EQ(f["events"], e.events) << f.dump();
                EXPECT_EQ(f["frames"], e.frames) << f.dump();
                EXPECT_FALSE(f["text"].get<std::string>().empty());
                EXPECT_FALSE(f["advice"].get<std::string>().empty());
            }
        }
    }
}

// An envelope effect on a rest row whose command is the one of the next note's instrument: that
// note gets no command byte and plays with the rest row's command, as the song plays it.
// Instrument 2's wave program lies past the wave table, so its command (2: 09 A0, no table
// positions) is what the effect makes without a note, keeping the other envelope value of the
// instrument that the rest row names.
TEST(Px2InfoReport, NoteAfterARestRowsCommand) {
    const Instrument nowave = makeinstrument(0x09, 0xa0, 5);
    struct Case {
        const char* name;
        std::vector<PatternRow> rows;
        std::uint8_t firstcommand; // of the first note
    };
    const std::vector<Case> cases = {
        {"attack/decay", {row(120, 1), row(rest, 1, 5, 0x09), row(124, 2)}, 1},
        {"sustain/release", {row(120, 1), row(rest, 1, 6, 0xa0), row(124, 2)}, 1},
        // The first note's own attack/decay makes command 3.
        {"after the instrument's note with an effect",
         {row(120, 2, 5, 0x30), row(rest, 2, 5, 0x09), row(124, 2)}, 3},
    };
    for (const Case& c : cases) {
        const Bytes song = withinstrument2(nowave, c.rows).bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(std::string(c.name) +
                         (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            const Bytes file = convertedfile(song, program);
            // Note C-2 with its command, 6 frames; key on with command 2; note E-2 alone.
            const std::uint8_t six = program == Program::kv2px2 ? 0xfb : 0xfc;
            const auto read = readpxsong(file);
            ASSERT_TRUE(read);
            const auto& slot = read->px->pxpatterns[0];
            EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 7),
                      (Bytes{0x31, c.firstcommand, six, 0x04, 0x02, 0x38, 0x00}));
            const Px2InfoResult r = fullreport(file, song);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(findingsof(r).empty()) << r.out;
        }
    }
}

// One command in one row of a pattern played three times is one finding of three plays.
TEST(Px2InfoReport, OneFindingForEveryPlayOfARow) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(rest, 0, 7, 1)});
    b.addsong({0, 0, firstrepeat + 1, 0}, {}, {});
    const Bytes song = b.bytes();
    const std::vector<json> found = findingsof(fullreport(convertedfile(song), song));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["plays"], 4);
    EXPECT_EQ(found[0]["events"], 4);
    EXPECT_EQ(found[0]["firstframe"], 6);
    EXPECT_EQ(found[0]["lastframe"], 42);
    EXPECT_EQ(found[0]["text"],
              "pattern 0 row 1 holds command 7, which the target has no counterpart for; the file "
              "leaves it out");
}

// A timing slip shifts what follows it: the later note is where the slip puts it, counted as
// shifted and as one of the slip's events, not as missing and extra; a difference of its own
// after the slip still shows.
TEST(Px2InfoReport, EventsAfterASlipShift) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({});
    b.addpattern({row(122, 1), row(rest, 0, 7, 1)});
    b.addsong({0, 1, 2}, {}, {});
    const Bytes song = b.bytes();
    const Px2InfoResult r = fullreport(convertedfile(song), song);
    const json j = json::parse(r.out);
    const json& ch = j["songs"][0]["channels"][0];
    EXPECT_EQ(ch["sourcenotes"], 2);
    EXPECT_EQ(ch["same"], 1);
    EXPECT_EQ(ch["shifted"], 1);
    EXPECT_EQ(ch["missing"], 0);
    EXPECT_EQ(ch["extra"], 0);
    EXPECT_EQ(ch["sourceframes"], 6 + 384 + 12);
    EXPECT_EQ(ch["fileframes"], 6 + 12);
    const std::vector<json> found = findingsof(r);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]["cause"], "rows-after-end-marker");
    EXPECT_EQ(found[0]["text"], "from frame 6 the file runs 384 frames early: the song plays 64 "
                                "rows of pattern 1 from its end marker on (a pattern whose first "
                                "row is its end marker plays its cleared rows), the file none");
    EXPECT_EQ(found[1]["cause"], "unsupported-command");
    EXPECT_EQ(found[1]["firstframe"], 396);
}

// The rows a pattern plays from its end marker on are lost with it: an event there pairs with
// none of the file's, though they fall where the file plays the next pattern, and belongs to
// the slip of those rows. Pattern 1's slide up on row 3 is lost; pattern 2's, 384 frames
// early, pairs.
TEST(Px2InfoReport, RowsAfterAnEndMarkerPairWithNothing) {
    SongBuilder b = plainbuilder();
    b.tables[stbl] = {{0x00, 0x40}};
    b.addpattern({row(120, 1)});
    b.patterns.push_back({row(endpatt), row(rest), row(rest), row(rest, 0, 1, 1)});
    b.addpattern({row(rest, 0, 1, 1)});
    b.addsong({0, 1, 2}, {}, {});
    const Bytes song = b.bytes();
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        const std::vector<json> found = findingsof(fullreport(convertedfile(song, program), song));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["cause"], "rows-after-end-marker");
        EXPECT_EQ(found[0]["source"]["pattern"], 1);
        EXPECT_EQ(found[0]["source"]["row"], 0);
        EXPECT_EQ(found[0]["frames"], -384);
        EXPECT_EQ(found[0]["events"], 2) << "the lost slide, and the next pattern's shifted";
    }
}

// The verdict first, counting the changes to make in the song and the things the target
// cannot play; then the changes, each once however many songs, channels and plays it arises
// in. Pattern 1's first play on channel 1 follows a note, its last a key-off, which the file
// codes: one change at pattern 1 row 0 in both songs, found in each at frame 6 (after
// pattern 0's 6 frames). Pattern 3's D-0 on channel 2 has no octave in the target: one thing
// the target cannot play, at frame 0 of both songs, so each song's first finding.
TEST(Px2InfoReport, VerdictAndChangesOncePerPlaceInTheSong) {
    SongBuilder b = keystate();
    b.songs.clear();
    b.addpattern({row(98, 1)});
    b.addsong({0, 1, 2, 1}, {3}, {});
    b.addsong({0, 1, 2, 1}, {3}, {});
    const Bytes song = b.bytes();
    const Bytes file = convertedfile(song);
    Px2InfoRequest request = reportrequest(file, song);
    const Px2InfoResult r = runpx2info(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "song.px2 plays differently from song.kvs: 1 change to make in the song; 1 thing "
              "the target cannot play.");
    const std::string keychange =
        "\n1 change to make in the song:\n  1. pattern 1 row 0, songs 1 and 2, channel 1; 2 "
        "plays, 2 events\n     The song reaches pattern 1 row 0 with the key on here and off "
        "elsewhere; the file codes the row for the other, so the key goes off there.\n     What "
        "to do: play a copy of pattern 1 (the same rows under a pattern number of its own) where "
        "the order lists enter it with the key on, so that the other plays stay as they are, or "
        "use --faithful.\n";
    EXPECT_NE(r.out.find(keychange + "\n1 thing the target cannot play:\n  1. pattern 3 row 0, "
                                     "songs 1 and 2, channel 2; 2 plays"),
              std::string::npos)
        << r.out;
    // Each advice once.
    int advice = 0;
    for (std::size_t at = r.out.find("What to do"); at != std::string::npos;
         at = r.out.find("What to do", at + 1)) {
        ++advice;
    }
    EXPECT_EQ(advice, 2);
    // --all lists the findings under their change.
    request.all = true;
    EXPECT_NE(runpx2info(request).out.find(
                  keychange +
                  "     - song 1 channel 1, frame 6 (song.px2 pattern 1 group 0); 1 play, 1 event\n"
                  "     - song 2 channel 1, frame 6 (song.px2 pattern 1 group 0); 1 play, 1 event\n"),
              std::string::npos)
        << runpx2info(request).out;
    const json j = jsonreport(file, song);
    EXPECT_EQ(j["changecount"], 1);
    EXPECT_EQ(j["cannotplaycount"], 1);
    ASSERT_EQ(j["changes"].size(), 2u);
    EXPECT_EQ(j["changes"][0]["kind"], "edit");
    EXPECT_EQ(j["changes"][0]["cause"], "key-state-of-another-play");
    EXPECT_EQ(j["changes"][0]["songs"], json::array({1, 2}));
    EXPECT_EQ(j["changes"][0]["findings"],
              json::parse(R"([{"song":1,"finding":2},{"song":2,"finding":2}])"));
    EXPECT_EQ(j["changes"][1]["kind"], "cannot");
    EXPECT_EQ(j["changes"][1]["number"], 1);
    EXPECT_EQ(j["changes"][1]["cause"], "octave-0-note");
    EXPECT_EQ(j["changes"][1]["channels"], json::array({2}));
    EXPECT_EQ(j["changes"][1]["findings"],
              json::parse(R"([{"song":1,"finding":1},{"song":2,"finding":1}])"));
}

// In a file of the default conversion, the timing that --faithful keeps is one more entry,
// naming the changes it makes needless: here the rows after pattern 1's end marker.
TEST(Px2InfoReport, ConvertingWithFaithfulIsOneEntry) {
    const Bytes song = endmarkerfirst().bytes();
    const Px2InfoResult r = reportfile(convertedfile(song), song);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "song.px2 plays differently from song.kvs: 1 change to make in the song.");
    EXPECT_NE(r.out.find("\nOr convert with --faithful, which plays every row for the frames the "
                         "song plays it: it keeps the timing of change 1 (1 finding in song 1).\n"),
              std::string::npos)
        << r.out;
    const json j = jsonreport(convertedfile(song), song);
    ASSERT_EQ(j["changes"].size(), 2u);
    EXPECT_EQ(j["changes"][1]["kind"], "faithful");
    EXPECT_TRUE(j["changes"][1]["cause"].is_null());
    EXPECT_EQ(j["changes"][1]["changes"], json::array({1}));
    EXPECT_EQ(j["changes"][1]["advice"], "convert with --faithful");
}

// The song's tempo commands: the first 8, and with --all every one.
TEST(Px2InfoReport, TempoCommandsWholeWithAll) {
    SongBuilder b = plainbuilder();
    std::vector<PatternRow> rows;
    for (int t = 3; t <= 12; ++t) rows.push_back(row(rest, 0, pattcmd::tempo, t));
    b.addpattern(rows);
    b.addsong({0}, {}, {});
    const Bytes song = b.bytes();
    std::string all;
    for (int t = 3; t <= 12; ++t) {
        all += strprintf("%schannel 1 pattern 0 row %d (tempo %d, all channels)",
                         t == 3 ? "" : ", ", t - 3, t);
    }
    const std::string first8 = all.substr(0, all.find(", channel 1 pattern 0 row 8"));
    const Bytes file = convertedfile(song);
    Px2InfoRequest request = reportrequest(file, song);
    EXPECT_NE(runpx2info(request).out.find("\n  tempo commands: " + first8 + " and 2 more\n"),
              std::string::npos);
    request.all = true;
    EXPECT_NE(runpx2info(request).out.find("\n  tempo commands: " + all + "\n"), std::string::npos)
        << runpx2info(request).out;
}

// Names from the command line or a file are shown as text: the report's lines, its JSON and
// its warnings carry every unprintable byte escaped, so no control byte or line break reaches
// a terminal or a page.
TEST(Px2InfoReport, HostileNamesStayText) {
    const Bytes song = keystate().bytes();
    Px2InfoRequest request;
    const Bytes file = convertedfile(song);
    request.file = file;
    request.filename = "evil\x1b[2J\nfile\xe9.px2";
    request.hassource = true;
    request.source = song;
    request.sourcename = "song\x07.kvs";
    const Px2InfoResult text = runpx2info(request);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "evil\\x1b[2J\\x0afile\\xe9.px2 plays differently from song\\x07.kvs: 1 change "
              "to make in the song.");
    for (const char ch : text.out) {
        EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
    }
    request.json = true;
    const json j = json::parse(runpx2info(request).out);
    EXPECT_EQ(j["file"], "evil\\x1b[2J\\x0afile\\xe9.px2");
    EXPECT_EQ(j["source"], "song\\x07.kvs");
    EXPECT_EQ(j["verdict"], "evil\\x1b[2J\\x0afile\\xe9.px2 plays differently from song\\x07.kvs: "
                            "1 change to make in the song.");
}

TEST(Px2InfoReport, ChangedPatternByte) {
    const Bytes song = examplesong();
    const Bytes file = convertedfile(song);
    // Pattern 3 starts with the bass's A-2 and its command: event (129 - 96) x 2 + 1 = 0x43.
    const std::size_t at = imageblockoffset(ImageBlock::patterns) + 3 * pxpattsize;
    ASSERT_EQ(unpackpximage(file).image.at(at), 0x43);
    const Bytes changed = withimagebyte(file, at, 0x45);
    const Px2InfoResult r = reportfile(changed, song);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nsong.px2 is not the conversion of song.kvs with maxdur 65 (kv2px2): "
                         "it differs first in pattern 3, byte 0 (0x45 where the conversion has "
                         "0x43).\nNo maxdur makes"),
              std::string::npos)
        << r.out;
    const std::vector<json> found = findingsof(fullreport(changed, song));
    ASSERT_FALSE(found.empty());
    for (const json& f : found) EXPECT_EQ(f["cause"], "file-differs") << f.dump();
    EXPECT_EQ(found[0]["channel"], 2);
    EXPECT_EQ(found[0]["firstframe"], 0);
    EXPECT_EQ(listfile(changed).status, 0);

    const Bytes broken = withimagebyte(file, at, 0xc8);
    const Px2InfoResult listed = listfile(broken);
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("\n1 finding\n  pattern 3: duration byte 0xC8 at offset 0 stands "
                              "where an event byte belongs\n"),
              std::string::npos)
        << listed.out;
}

// Every difference has a known cause: on the example, the seed songs and generated songs of
// every profile and version, with both programs and a short and the longest maxdur; and the
// changes do not depend on --all.
TEST(Px2InfoReport, NoUnknownCause) {
    std::vector<std::pair<std::string, Bytes>> songs;
    for (const SongFile& file : examplesandseeds()) songs.emplace_back(file.name, readfile(file.path));
    for (const GeneratedSong& g : generatedsongs(4)) songs.emplace_back(g.name, g.bytes);
    int reported = 0;
    for (const auto& [name, song] : songs) {
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            for (const int maxdur : {12, defaultmaxdur}) {
                ConversionRequest request;
                request.options.program = program;
                request.song = song;
                request.options.maxdur = maxdur;
                const ConversionResult converted = convertsongfile(request);
                if (converted.status != 0) continue;
                SCOPED_TRACE(name + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
                Px2InfoRequest all;
                all.file = converted.output;
                all.hassource = true;
                all.source = song;
                all.conversion.maxdur = maxdur;
                all.json = true;
                all.all = true;
                const Px2InfoResult r = runpx2info(all);
                ASSERT_NE(r.status, 2) << r.err;
                const json j = json::parse(r.out);
                EXPECT_EQ(j["conversion"]["matches"], true);
                // The changes are the same whether every finding is shown or not.
                Px2InfoRequest shown = all;
                shown.all = false;
                EXPECT_EQ(json::parse(runpx2info(shown).out)["changes"], j["changes"]);
                // Each change is one cause at one place: the full text gives each one "What to
                // do" at most, and no two changes share a cause and place.
                std::set<std::string> places;
                for (const auto& c : j["changes"]) {
                    if (c["kind"] == "faithful") continue;
                    const std::string where = c["cause"].dump() + c["source"].dump() +
                                              c["instrument"].dump() + c["songs"].dump();
                    const bool placed = !c["source"].is_null() || !c["instrument"].is_null();
                    EXPECT_TRUE(places.insert(placed ? c["cause"].dump() + c["source"].dump() +
                                                           c["instrument"].dump()
                                                     : where)
                                    .second)
                        << c.dump();
                }
                for (const auto& s : j["songs"]) {
                    for (const auto& d : s["differences"]) {
                        EXPECT_NE(d["cause"], "unknown") << d.dump();
                    }
                }
                all.json = false;
                const std::string text = runpx2info(all).out;
                std::size_t advice = 0;
                for (std::size_t at = text.find("What to do:"); at != std::string::npos;
                     at = text.find("What to do:", at + 1)) {
                    ++advice;
                }
                EXPECT_LE(advice, places.size());
                ++reported;
            }
        }
    }
    EXPECT_GT(reported, 300);
}

// The assembler text writes wave table values 192 and 223 alike: instrument 1's vibrato of
// speed table left value 31 takes the place of its program's stop, at wave table position 2,
// as (31 - 64) mod 256 = 223; the text holds it as $C0 (223 XOR 31 = 192), which reads back
// as 192. The report of the text says so, the JSON lists it, and the binary file has none.
// Pulse speeds merge only where a modulation row's speed is 129, which the conversion never
// makes (its modulation speeds are 0 to 7 and 248 to 255).
TEST(Px2InfoReport, TextSaysWhichWaveValuesItsRecodingMerges) {
    SongBuilder b = onepatternsong({row(120, 1), row(rest)});
    b.tables[stbl] = {{31, 0x04}};
    b.instruments[0].speedptr() = 1;
    const Bytes song = b.bytes();
    const std::string line = "song.px2 holds wave table values 192 and 223 alike, as $C0, which "
                             "reads back as 192: wave table position 2 is 223 in the conversion.\n";
    const Px2InfoResult text = reportfile(convertedfile(song, Program::kv2px2src), song);
    EXPECT_NE(text.out.find("(kv2px2src).\n" + line), std::string::npos) << text.out;
    const json merges =
        json::parse(reportfile(convertedfile(song, Program::kv2px2src), song, true).out)["textmerges"];
    EXPECT_EQ(merges, json::parse(R"([{"table": "wave", "position": 2, "value": 223, "reads": 192,
                                       "code": 192}])"));
    const Px2InfoResult binary = reportfile(convertedfile(song), song);
    EXPECT_EQ(binary.out.find(" alike, as $"), std::string::npos) << binary.out;
    EXPECT_FALSE(json::parse(reportfile(convertedfile(song), song, true).out).contains("textmerges"));
    // The listing of the text alone cannot know which it was, and says both; the binary
    // file's says what it holds.
    const json listed = json::parse(listfile(convertedfile(song, Program::kv2px2src), {}, true).out);
    EXPECT_EQ(listed["tables"]["wave"][1]["meaning"],
              "vibrato, speed 0, depth 4 (the assembler text writes 192 and 223 alike: it may "
              "have been 223)");
    EXPECT_EQ(json::parse(listfile(convertedfile(song), {}, true).out)["tables"]["wave"][1]["meaning"],
              "vibrato, speed 31, depth 4");
    // A text without such values says nothing, and its JSON has an empty list.
    const Bytes plain = onepatternsong({row(120, 1), row(rest)}).bytes();
    const Px2InfoResult none = reportfile(convertedfile(plain, Program::kv2px2src), plain, true);
    EXPECT_EQ(json::parse(none.out)["textmerges"], json::array());
}

TEST(Px2InfoReport, Trouble) {
    const Bytes example = examplesong();
    const Bytes file = convertedfile(example);
    struct Case {
        const char* name;
        Bytes file;
        Bytes song;
        bool report;
        std::string err;
    };
    SongBuilder many = plainbuilder();
    many.addpattern({row(120, 1)});
    for (int s = 0; s < 17; ++s) many.addsong({0}, {}, {});
    const std::vector<Case> cases = {
        {"neither kind", Bytes{'K', 'V', 'S', '5'}, {}, false,
         "px2info: song.px2 is neither a binary song file nor an assembler text of one\n"},
        {"does not unpack", Bytes{'P', '2', 0}, {}, false,
         "px2info: song.px2 cannot be read: packed file: unpacks to 3 bytes, not 31977\n"},
        {"song does not load", file, Bytes{'K', 'V', 'S', '9'}, true,
         "px2info: song.kvs: Unknown song file format in song.kvs\n"},
        {"song does not convert", file, many.bytes(), true,
         "px2info: song.kvs does not convert with kv2px2: More than 16 songs not supported "
         "(px2info --source song.kvs alone explains why)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Px2InfoResult r = c.report ? reportfile(c.file, c.song) : listfile(c.file);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace

} // namespace kv2px2

namespace kv2px2 {
namespace {

// The channel table counts the song's slides and key changes beside its notes, with those the
// file leaves out: a channel whose findings are a lost slide or key-on shows them.
TEST(Px2InfoReport, ChannelTableCountsSlidesAndKeys) {
    struct Case {
        const char* name;
        SongBuilder song;
        int slides, missingslides, keys, missingkeys;
        const char* line; // channel 1's line of the text
    };
    SongBuilder speeds = onepatternsong({row(120, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 2), row(rest)});
    speeds.tables[stbl] = {{0x00, 0x40}, {0x00, 0x80}};
    const std::vector<Case> cases = {
        // The second speed is a new slide in the song, none in the file.
        {"slide changes speed", speeds, 2, 1, 0, 0,
         "        1      1      1        0      0       (0)        0      0       2        1      0     0        0      0  24 / 24\n"},
        // The key-on after the slide played with the key off is joined into the slide's row.
        {"key-on after a slide", onepatternsong({row(rest, 0, 1, 1), row(keyon), row(rest)}), 1, 0, 1, 1,
         "        1      0      0        0      0       (0)        0      0       1        0      0     1        1      0  18 / 18\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes song = c.song.bytes();
        const json j = jsonreport(convertedfile(song), song);
        const json& ch = j["songs"][0]["channels"][0];
        EXPECT_EQ(ch["sourceslides"], c.slides);
        EXPECT_EQ(ch["missingslides"], c.missingslides);
        EXPECT_EQ(ch["extraslides"], 0);
        EXPECT_EQ(ch["sourcekeys"], c.keys);
        EXPECT_EQ(ch["missingkeys"], c.missingkeys);
        EXPECT_EQ(ch["extrakeys"], 0);
        const Px2InfoResult r = reportfile(convertedfile(song), song);
        EXPECT_NE(r.out.find("  channel  notes   same  shifted  moved (at most)  missing  extra  "
                             "slides  missing  extra  keys  missing  extra  frames\n" +
                             std::string(c.line)),
                  std::string::npos)
            << r.out;
    }
}

} // namespace
} // namespace kv2px2
