/*
 * Converts small songs built in memory, and the example song, then checks which warnings come out
 * and where each one is placed: a pattern row with its players, a table position, an instrument,
 * or no place at all. One helper runs the conversion and returns the placed warnings; two builders
 * supply songs whose warnings are known in advance, and the tests compare the result as
 * structures, as a text section, and as the text or JSON report of explainsong. The expected
 * positions and counts are tied to the builders' data, so a change to a builder's rows, tables or
 * orders must be carried into several tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "inspect/conversionwarnings.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int slideupcmd = 1;
constexpr int vibratocmd = 4;
constexpr int command7 = 7;
constexpr int tempocmd = 15;
// Added to a tempo, this makes the command apply to its own channel alone: 0x80 + 3 gives 0x83,
// while values of 127 or less set all three channels.
constexpr int ownchanneltempo = 0x80;

// Uses EXPECT rather than ASSERT because an ASSERT cannot be used in a function that returns a
// value. A failed conversion is therefore recorded with its log, and the function goes on to
// return an empty list if there are no models to place the warnings in.
std::vector<PlacedWarning> placedwarnings(const Bytes& song, int maxdur = defaultmaxdur) {
    ConversionRequest request;
    request.song = song;
    request.songpath = "song.kvs";
    request.options.maxdur = maxdur;
    request.keepmodels = true;
    const ConversionResult result = convertsongfile(request);
    EXPECT_EQ(result.status, 0) << result.log;
    if (!result.models) return {};
    return placewarnings(*result.models);
}

// Sets just the fields that belong to a row. The others keep their defaults, which matters because
// expectplaces compares them too.
PlacedWarningPlace rowat(int pattern, int row, int count, std::vector<SongChannel> players) {
    PlacedWarningPlace p;
    p.kind = WarningPlaceKind::row;
    p.pattern = pattern;
    p.row = row;
    p.count = count;
    p.players = std::move(players);
    return p;
}

PlacedWarningPlace tableat(int table, int position) {
    PlacedWarningPlace p;
    p.kind = WarningPlaceKind::table;
    p.table = table;
    p.position = position;
    p.count = 1;
    return p;
}

PlacedWarningPlace instrumentat(int instrument) {
    PlacedWarningPlace p;
    p.kind = WarningPlaceKind::instrument;
    p.instrument = instrument;
    p.count = 1;
    return p;
}

// Compares field by field so that a failure names the warning line, the place index and the
// differing value. Fields a kind does not use must also match their defaults.
void expectplaces(const PlacedWarning& w, const std::vector<PlacedWarningPlace>& places) {
    // Guards the indexing below. ASSERT leaves this helper only, so the calling test carries on
    // with its next check.
    ASSERT_EQ(w.places.size(), places.size()) << w.line;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const PlacedWarningPlace& a = w.places[i];
        const PlacedWarningPlace& b = places[i];
        EXPECT_EQ(a.kind, b.kind) << w.line << " place " << i;
        EXPECT_EQ(a.pattern, b.pattern) << w.line << " place " << i;
        EXPECT_EQ(a.row, b.row) << w.line << " place " << i;
        EXPECT_EQ(a.instrument, b.instrument) << w.line << " place " << i;
        EXPECT_EQ(a.table, b.table) << w.line << " place " << i;
        EXPECT_EQ(a.position, b.position) << w.line << " place " << i;
        EXPECT_EQ(a.count, b.count) << w.line << " place " << i;
        EXPECT_EQ(a.players, b.players) << w.line << " place " << i;
    }
}

// Song 1 plays pattern 0 at tempo 6 on channel 1; song 2's channel 1 first sets its own tempo
// to 3 in pattern 1, so pattern 0 is copied to pattern 3 for tempo 3 and its rows are
// converted, and warned about, twice. The other channels play the rests of pattern 2.
SongBuilder rowwarnings() {
    SongBuilder b = plainbuilder();
    // Rows 0, 1 and 2 each cause one warning, in that order, and row 3 causes none. The tests use
    // a warning's index as its row number, so keep this order.
    b.addpattern({row(100, 1), row(189, 0, command7, 0), row(120, 1, vibratocmd, 1), row(189)});
    b.addpattern({row(120, 1, tempocmd, ownchanneltempo + 3)});
    b.addpattern({row(189)});
    // The vibrato command in row 2 of pattern 0 names position 1 of this table.
    b.tables[stbl] = {{0x02, 0x30}};
    b.addsong({0x00}, {0x02}, {0x02});
    b.addsong({0x01, 0x00}, {0x02}, {0x02});
    return b;
}

// The wave table's entries 3 to 5 cannot be converted; pulse entries 1 and 3 lose their low
// speed bits; instrument 2 loops (entries 7 and 8) and has a vibrato; instrument 3's vibrato
// speed and that of the vibrato command in pattern 0 row 1 are too fast.
SongBuilder tablewarnings() {
    SongBuilder b;
    // Positions count from 1, so {0x41, 0x80} is position 3. The entry {0xff, 0x07} at position 8
    // jumps back to 7, which is the loop instrument 2 starts in.
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}, {0x41, 0x80}, {0x41, 0x81},
                      {0xf0, 0x00}, {0xff, 0x00}, {0x21, 0x00}, {0xff, 0x07}};
    // The target keeps the upper four bits of a speed: 0x41 and 0x13 lose their low digit, while
    // 0x40 at position 2 is unchanged and gives no warning.
    b.tables[ptbl] = {{0x20, 0x41}, {0x10, 0x40}, {0x20, 0x13}};
    b.tables[stbl] = {{0x3f, 0x10}, {0x90, 0x20}};
    b.addinstrument(makeinstrument(0x09, 0xa0, 1));
    // Instruments 2 and 3 both name speed table position 1. The vibrato of instrument 2 is skipped
    // because of its loop, so the out-of-range warning for that speed is placed at instrument 3
    // alone.
    b.addinstrument(makeinstrument(0x09, 0xa0, 7, 0, 0, 1));
    b.addinstrument(makeinstrument(0x09, 0xa0, 3, 0, 0, 1));
    // The vibrato command sits on a rest, since on a new note it would bring a further warning
    // about note and vibrato sharing a row.
    b.addpattern({row(120, 1), row(189, 0, vibratocmd, 2), row(120, 3)});
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

} // namespace

TEST(PlacedWarnings, RowsNamePatternAsWrittenAndEverySongAndChannelThatPlaysIt) {
    const auto warnings = placedwarnings(rowwarnings().bytes());
    const std::vector<SongChannel> players{{1, 1}, {2, 1}};
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].line, "Warning: octave 0 note can not be played");
    EXPECT_EQ(warnings[1].line, "Warning: pattern command 7 is unsupported");
    EXPECT_EQ(warnings[2].line, "Warning: new note + vibrato on same row is unsupported");
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // One printing for each tempo at which pattern 0 is converted, so 2, although each warning
        // still has a single place.
        EXPECT_EQ(warnings[i].count, 2) << warnings[i].line;
        expectplaces(warnings[i], {rowat(0, static_cast<int>(i), 2, players)});
    }
}

TEST(PlacedWarnings, TablesInstrumentsAndTheMaxdurLimit) {
    // A maxdur of 70 is above the limit of 65 and brings the first of the eight warnings; the
    // default would leave seven and shift the indexes below.
    const auto warnings = placedwarnings(tablewarnings().bytes(), 70);
    const std::vector<SongChannel> everychannel{{1, 1}, {1, 2}, {1, 3}};
    ASSERT_EQ(warnings.size(), 8u);
    const std::vector<std::string> lines{
        "Warning: maxdur limited to 65",
        "Warning: 'keep frequency unchanged' in wavetable is unsupported",
        "Warning: wavetable has octave 0, can not be converted correctly",
        "Warning: wavetable commands are unsupported",
        "Warning: pulse modulation loses precision",
        "Warning: instrument 2 has both vibrato and a looping arpeggio, skipping vibrato",
        "Warning: vibrato speed 3F at speed table position 1 is out of range, using 3E",
        "Warning: vibrato speed 90 at speed table position 2 is out of range, using 3E"};
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(warnings[i].line, lines[i]);
    // The limit concerns the whole song, so its place keeps the default kind and has nothing but a
    // count.
    PlacedWarningPlace nowhere;
    nowhere.count = 1;
    expectplaces(warnings[0], {nowhere});
    expectplaces(warnings[1], {tableat(wtbl, 3)});
    expectplaces(warnings[2], {tableat(wtbl, 4)});
    expectplaces(warnings[3], {tableat(wtbl, 5)});
    // Equal lines are merged: the warning counts 2, and each of its two places counts 1.
    EXPECT_EQ(warnings[4].count, 2);
    expectplaces(warnings[4], {tableat(ptbl, 1), tableat(ptbl, 3)});
    expectplaces(warnings[5], {instrumentat(2)});
    expectplaces(warnings[6], {instrumentat(3)});
    // The count is 1 although three channels play the row, because the pattern is converted once
    // at a single tempo. Players are listed separately and do not multiply the count.
    expectplaces(warnings[7], {rowat(0, 1, 1, everychannel)});
}

TEST(PlacedWarnings, ExampleHasNone) {
    EXPECT_TRUE(placedwarnings(readfile(KV_SOURCE_DIR "/examples/example.kvs")).empty());
}

TEST(PlacedWarnings, SectionGivesEachLineAsPrintedThenItsPlaces) {
    EXPECT_EQ(renderwarnings(placedwarnings(rowwarnings().bytes())),
              "warnings of the conversion: 3 lines, printed 6 times\n"
              "  Warning: octave 0 note can not be played\n"
              "    printed twice, at pattern 0 row 0 (song 1 channel 1, song 2 channel 1)\n"
              "  Warning: pattern command 7 is unsupported\n"
              "    printed twice, at pattern 0 row 1 (song 1 channel 1, song 2 channel 1)\n"
              "  Warning: new note + vibrato on same row is unsupported\n"
              "    printed twice, at pattern 0 row 2 (song 1 channel 1, song 2 channel 1)\n");
    // Eight lines make nine printings, as the pulse line is printed twice and the other seven
    // once.
    EXPECT_EQ(renderwarnings(placedwarnings(tablewarnings().bytes(), 70)),
              "warnings of the conversion: 8 lines, printed 9 times\n"
              "  Warning: maxdur limited to 65\n"
              "    printed once, for the whole song\n"
              "  Warning: 'keep frequency unchanged' in wavetable is unsupported\n"
              "    printed once, at wave table position 3\n"
              "  Warning: wavetable has octave 0, can not be converted correctly\n"
              "    printed once, at wave table position 4\n"
              "  Warning: wavetable commands are unsupported\n"
              "    printed once, at wave table position 5\n"
              "  Warning: pulse modulation loses precision\n"
              "    printed twice, at pulse table positions 1 and 3\n"
              "  Warning: instrument 2 has both vibrato and a looping arpeggio, skipping vibrato\n"
              "    printed once, at instrument 2\n"
              "  Warning: vibrato speed 3F at speed table position 1 is out of range, using 3E\n"
              "    printed once, at instrument 3\n"
              "  Warning: vibrato speed 90 at speed table position 2 is out of range, using 3E\n"
              "    printed once, at pattern 0 row 1 (song 1 channel 1, song 1 channel 2, song 1 "
              "channel 3)\n");
}

// Seven patterns of ten rows with command 7 each, and a copy of pattern 0: the section names
// the first eight rows of the first four patterns, and counts the rest.
TEST(PlacedWarnings, SectionIsBoundedForThousandsOfPlaces) {
    SongBuilder b = plainbuilder();
    for (int p = 0; p < 7; ++p) {
        std::vector<PatternRow> rows;
        for (int r = 0; r < 10; ++r) rows.push_back(row(189, 0, command7, 0));
        b.addpattern(rows);
    }
    // Becomes pattern 7. It gives channel 1 of song 2 tempo 3, so pattern 0, which follows it
    // there, needs a second copy.
    b.addpattern({row(120, 1, tempocmd, ownchanneltempo + 3)});
    b.addsong({0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, {0x00}, {0x00});
    b.addsong({0x07, 0x00}, {0x06}, {0x06});
    const auto warnings = placedwarnings(b.bytes());
    ASSERT_EQ(warnings.size(), 1u);
    // Seven patterns of ten rows give 70, and the copy of pattern 0 adds 10 more.
    EXPECT_EQ(warnings[0].count, 80);
    // Rows 8 and 9 are the "2 more rows" and patterns 4 to 6 the "3 more patterns". Only pattern 0
    // is marked "twice each".
    EXPECT_EQ(renderwarnings(warnings),
              "warnings of the conversion: 1 line, printed 80 times\n"
              "  Warning: pattern command 7 is unsupported\n"
              "    printed 80 times, at:\n"
              "      pattern 0 rows 0, 1, 2, 3, 4, 5, 6, 7 and 2 more rows (song 1 channel 1, "
              "song 1 channel 2, song 1 channel 3, song 2 channel 1), twice each\n"
              "      pattern 1 rows 0, 1, 2, 3, 4, 5, 6, 7 and 2 more rows (song 1 channel 1)\n"
              "      pattern 2 rows 0, 1, 2, 3, 4, 5, 6, 7 and 2 more rows (song 1 channel 1)\n"
              "      pattern 3 rows 0, 1, 2, 3, 4, 5, 6, 7 and 2 more rows (song 1 channel 1)\n"
              "      and 3 more patterns\n");
}

TEST(SongConversion, ConvertingSongGivesItsWarningsPlaced) {
    const Px2InfoResult r = explainsong(rowwarnings().bytes());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The headline counts printings, not distinct lines: 3 lines printed twice make 6. The + 1
    // keeps the newline in the compared text.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "song.kvs converts with kv2px2 (maxdur 65) with 6 warnings.\n");
    // The headroom of the conversion, as the listing of its file gives it, comes first.
    const std::string listed = listfile(convertedfile(rowwarnings().bytes())).out;
    const std::size_t headroom = listed.find("headroom");
    // Cuts the block out up to the blank line after it; the + 1 keeps the newline that ends its
    // last row.
    const std::string headroomlines =
        listed.substr(headroom, listed.find("\n\n", headroom) + 1 - headroom);
    // Compares all the rest of the output, so any extra text between or after the two sections
    // fails the test.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "\n" + headroomlines + "\n" + renderwarnings(placedwarnings(rowwarnings().bytes())));

    // The same request of 70 is limited to 66 for this program, against 65 for kv2px2.
    const Px2InfoResult plain = explainsong(readfile(KV_SOURCE_DIR "/examples/example.kvs"),
                                            Program::kv2px2src, false, 70);
    EXPECT_EQ(plain.status, 0);
    const std::string plaintext = plain.out;
    // Has to stop the test here, because the offset computed from this position below would be
    // meaningless if the section were absent.
    ASSERT_NE(plaintext.find("\n\nwarnings"), std::string::npos);
    EXPECT_EQ(plaintext.substr(0, plaintext.find("\n  patterns")),
              "song.kvs converts with kv2px2src (maxdur 66) with 1 warning.\n\n"
              "headroom (used of the target's limits)");
    EXPECT_EQ(plaintext.substr(plaintext.find("\n\nwarnings") + 2),
                         "warnings of the conversion: 1 line, printed once\n"
                         "  Warning: maxdur limited to 66\n"
                         "    printed once, for the whole song\n");
    // The example's 21 patterns (see the README).
    const std::string example = explainsong(readfile(KV_SOURCE_DIR "/examples/example.kvs")).out;
    // The 21 patterns are the song's 12 and the 9 copies made for other tempos.
    EXPECT_EQ(example.substr(0, example.find("\n  commands")),
              "song.kvs converts with kv2px2 (maxdur 65) with no warnings.\n\n"
              "headroom (used of the target's limits)\n"
              "  patterns         21 of 127");
    // With no warnings the section is left out altogether, heading included.
    EXPECT_EQ(example.find("\nwarnings"), std::string::npos);
}

TEST(SongConversion, JsonHoldsEachLineWithItsPlaces) {
    const Px2InfoResult r = explainsong(rowwarnings().bytes(), Program::kv2px2, true);
    EXPECT_EQ(r.status, 0);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["source"], "song.kvs");
    EXPECT_EQ(j["program"], "kv2px2");
    EXPECT_EQ(j["maxdur"], 65);
    EXPECT_EQ(j["converts"], true);
    // Counts printings, while the array checked below holds one element for each distinct line.
    EXPECT_EQ(j["warningcount"], 6);
    EXPECT_TRUE(j["fatal"].is_null());
    ASSERT_EQ(j["warnings"].size(), 3u);
    // Parsed values are compared, so spacing and key order do not matter, but an added or missing
    // key does: a row place must not carry table or instrument keys.
    EXPECT_EQ(j["warnings"][1],
              json::parse(R"({"line": "Warning: pattern command 7 is unsupported", "count": 2,
                "places": [{"kind": "row", "pattern": 0, "row": 1, "count": 2,
                  "players": [{"song": 1, "channel": 1}, {"song": 2, "channel": 1}]}]})"));
    // Passes 70 again so that the limit warning takes index 0 and the pulse and instrument
    // warnings fall at 4 and 5.
    const json fromtables = json::parse(explainsong(tablewarnings().bytes(), Program::kv2px2, true, 70).out);
    EXPECT_EQ(fromtables["warnings"][0]["places"][0], json::parse(R"({"kind": "none", "count": 1})"));
    EXPECT_EQ(fromtables["warnings"][4]["places"][1],
              json::parse(R"({"kind": "table", "table": "pulse table", "position": 3, "count": 1})"));
    EXPECT_EQ(fromtables["warnings"][5]["places"][0],
              json::parse(R"({"kind": "instrument", "instrument": 2, "count": 1})"));
}

TEST(SongConversion, SongThatDoesNotLoadIsTrouble) {
    Bytes song = minimalsong();
    // Changing the fourth byte is enough for the loader to reject the format. The report then
    // stays empty, and the message goes to err with its own status.
    song[3] = '9';
    const Px2InfoResult r = explainsong(song);
    EXPECT_EQ(r.status, px2infotrouble);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "px2info: song.kvs: Unknown song file format in song.kvs\n");
}

} // namespace kv2px2
