// px2info on a file made from another version of the song: the conversion it is held to, the
// rows of the song that changed since, and nothing filed against the rows that did not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "examplesong.h"
#include "format/pximage.h"
#include "px2infotest.h"
#include "timingsongs.h"

namespace kv2px2 {
namespace {

using nlohmann::json;

json fulljson(const Bytes& file, const Bytes& song, int maxdur = defaultmaxdur,
              bool maxdurgiven = false) {
    Px2InfoRequest request = reportrequest(file, song);
    request.json = true;
    request.all = true;
    request.conversion.maxdur = maxdur;
    request.maxdurgiven = maxdurgiven;
    return json::parse(runpx2info(request).out);
}

json rows(std::initializer_list<std::pair<int, int>> places) {
    json out = json::array();
    for (const auto& [pattern, row] : places) out.push_back({{"pattern", pattern}, {"row", row}});
    return out;
}

json heldto(int maxdur, bool faithful, int patterns, int held) {
    return {{"maxdur", maxdur}, {"faithful", faithful}, {"patterns", patterns},
            {"patternsheld", held}};
}

// Every finding of song 1 is the file's difference, the changed row's or (in no row) the
// channel's; returns the channel's, each checked with check.
template <typename Check>
int expectrowsorchannel(const json& report, int pattern, int row, Check check) {
    int channel = 0;
    for (const json& f : report["songs"][0]["playfindings"]) {
        EXPECT_EQ(f["cause"], "file-differs") << f.dump();
        if (f["source"].is_null()) {
            ++channel;
            check(f);
        } else {
            EXPECT_EQ(f["source"], json({{"pattern", pattern}, {"row", row}})) << f.dump();
        }
    }
    return channel;
}

// Every finding is the changed row's, filed as the file's difference.
void expectonlyat(const json& report, int pattern, int row) {
    int findings = 0;
    for (const json& s : report["songs"]) {
        for (const json& f : s["playfindings"]) {
            ++findings;
            EXPECT_EQ(f["cause"], "file-differs") << f.dump();
            EXPECT_EQ(f["source"], json({{"pattern", pattern}, {"row", row}})) << f.dump();
        }
    }
    EXPECT_GT(findings, 0);
}

// The second note of the lead's pattern 7 a tone higher. Pattern 7 plays in the title at
// tempo 6 and, as its tempo copy, in the fast variation at tempo 4: of the 21 patterns
// converted, FILE holds the 19 others, and the note's row alone differs.
TEST(Px2InfoStale, EditedExampleAgainstItsOldFile) {
    const Bytes edited = editedexamplesong();
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        const Bytes file = convertedfile(examplesong(), program);
        const json j = fulljson(file, edited);
        EXPECT_EQ(j["changedrows"], rows({{7, 3}}));
        EXPECT_EQ(j["conversion"]["heldto"], heldto(65, false, 21, 19));
        EXPECT_EQ(j["conversion"]["matches"], false);
        EXPECT_TRUE(j["conversion"]["othermaxdur"].is_null());
        EXPECT_EQ(j["conversion"]["maxdurgiven"], false);
        expectonlyat(j, 7, 3);

        const Px2InfoResult text = reportfile(file, edited);
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.out.find("\nNo maxdur makes song.px2 the conversion of song.kvs: it was made "
                                "from another version of the song, or changed since.\n"
                                "song.px2 holds 19 of the 21 patterns of the conversion with "
                                "maxdur 65, to which it is held here.\n"
                                "Rows of song.kvs that song.px2 holds otherwise, changed since it "
                                "was made: pattern 7 row 3.\n"),
                  std::string::npos)
            << text.out;

        // The file against the song it was made from is held to nothing.
        const json current = fulljson(file, examplesong());
        EXPECT_EQ(current["changedrows"], json::array());
        EXPECT_TRUE(current["conversion"]["heldto"].is_null());
    }
}

// The jingle's bass opens the filter on its G with a command made for bass and filter. With the
// lead's instrument on that row the command of the same number sets the lead's sound: the
// pattern's bytes stay as they were and only what the command sets differs. Commands are told
// by what they set, so that row is the one that changed.
TEST(Px2InfoStale, CommandsMatchedByContent) {
    SongBuilder b = examplebuilder();
    b.patterns.at(11).at(16)[1] = 1;
    const Bytes edited = b.bytes();
    const json j = fulljson(convertedfile(examplesong()), edited);
    EXPECT_EQ(j["changedrows"], rows({{11, 16}}));
    expectonlyat(j, 11, 16);
}

// Two patterns of a note and three rests at tempo 6. maxdur 12 to 23 makes each two groups of
// 12 frames, from 24 on one of 24. The file is made with 12; then pattern 1's note changes.
SongBuilder twonotes(int secondnote) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(rest), row(rest), row(rest)});
    b.addpattern({row(secondnote, 1), row(rest), row(rest), row(rest)});
    b.addsong({0, 1}, {}, {});
    return b;
}

// A tempo changed since the file was made moves where the channel ends: that too is the
// file's difference, not one of unknown cause. A note every 4 rows of 16, tempo 6 set again
// on row 8, which the edit makes 3 (the song 24 frames shorter) or 8 (16 frames longer).
TEST(Px2InfoStale, ChangedTempoEndsTheChannelElsewhere) {
    const auto song = [](int tempo) {
        std::vector<PatternRow> rows;
        for (int i = 0; i < 16; ++i) {
            rows.push_back(row(i % 4 == 0 ? firstnote + 36 + i : rest, i == 0 ? 1 : 0,
                               i == 8 ? pattcmd::tempo : 0, i == 8 ? tempo : 0));
        }
        return onepatternsong(rows).bytes();
    };
    const Bytes file = convertedfile(song(6));
    for (const int tempo : {3, 8}) {
        SCOPED_TRACE(tempo);
        const json j = fulljson(file, song(tempo));
        // Only row 8 changed: the note of row 12 falls elsewhere and lasts otherwise only as
        // it follows from it, and row 15 only takes what is left of the pattern.
        EXPECT_EQ(j["changedrows"], rows({{0, 8}}));
        const int lengths = expectrowsorchannel(j, 0, 8, [](const json& f) {
            EXPECT_EQ(f["text"], "the file's patterns for song 1 channel 1 are not what "
                                 "converting the song gives now");
        });
        EXPECT_EQ(lengths, 1);
        for (const json& f : j["songs"][0]["playfindings"]) {
            if (f["source"].is_null()) continue;
            EXPECT_EQ(f["text"], "the file's pattern 0 is not what converting pattern 0 row 8 "
                                 "gives now");
        }
        EXPECT_EQ(j["changes"].size(), 2u) << j["changes"].dump();
    }
}

// A tempo changed on a row without a note is the change, not the row of the note that it
// makes last otherwise: row 0's note lasts 18 frames now (two rows at 6, two at 3) against
// the file's 24, and row 4's note starts at frame 18 against 24.
TEST(Px2InfoStale, TempoChangedOnARestIsItsRow) {
    const auto song = [](int tempo) {
        return onepatternsong({row(firstnote + 36, 1), row(rest), row(rest, 0, pattcmd::tempo, tempo),
                               row(rest), row(firstnote + 40), row(rest), row(rest), row(rest)})
            .bytes();
    };
    const json j = fulljson(convertedfile(song(6)), song(3));
    EXPECT_EQ(j["changedrows"], rows({{0, 2}}));
    expectrowsorchannel(j, 0, 2, [](const json&) {});
}

// A tempo changed in the pattern that sets it plays every pattern after it at that tempo:
// those that set none did not change, and their differences are the channel's, not any row's.
TEST(Px2InfoStale, PatternsAfterAChangedTempoDidNotChange) {
    const auto song = [](int tempo) {
        SongBuilder b = plainbuilder();
        b.addpattern({row(firstnote + 36, 1, pattcmd::tempo, tempo), row(rest), row(firstnote + 38),
                      row(rest)});
        b.addpattern({row(firstnote + 40), row(rest), row(firstnote + 41), row(firstnote + 43)});
        b.addsong({0, 1}, {}, {});
        return b.bytes();
    };
    const Bytes file = convertedfile(song(6));
    const json j = fulljson(file, song(3));
    EXPECT_EQ(j["changedrows"], rows({{0, 0}}));
    EXPECT_GT(expectrowsorchannel(j, 0, 0,
                                  [](const json& f) { EXPECT_EQ(f["channel"], 1) << f.dump(); }),
              0);
    // One change for the tempo's row, one for what the channel plays otherwise after it.
    EXPECT_EQ(j["changes"].size(), 2u) << j["changes"].dump();
}

TEST(Px2InfoStale, HeldToTheMaxdurItWasMadeWith) {
    const Bytes file = convertedfile(twonotes(122).bytes(), Program::kv2px2, 12);
    const Bytes edited = twonotes(124).bytes();
    // Pattern 0 is found with 12 to 23, the smallest first; pattern 1 with none.
    const json j = fulljson(file, edited);
    EXPECT_EQ(j["conversion"]["heldto"], heldto(12, false, 2, 1));
    EXPECT_EQ(j["changedrows"], rows({{1, 0}}));
    expectonlyat(j, 1, 0);

    // With --maxdur 65 no other value is tried: the conversion's one group of 24 frames a
    // pattern meets FILE's groups at frames 0 and 12 in rows 0 and 2 of both. In pattern 0 the
    // note of row 0 is FILE's but for its length, and FILE's group at frame 12 only goes on
    // with it: row 0 changed, and row 2 follows from it. In pattern 1 the note itself changed,
    // so row 2 is a change of its own.
    const json given = fulljson(file, edited, 65, true);
    EXPECT_EQ(given["conversion"]["maxdurgiven"], true);
    EXPECT_EQ(given["conversion"]["heldto"], heldto(65, false, 2, 0));
    EXPECT_EQ(given["changedrows"], rows({{0, 0}, {1, 0}, {1, 2}}));
    Px2InfoRequest request = reportrequest(file, edited);
    request.maxdurgiven = true;
    const Px2InfoResult text = runpx2info(request);
    EXPECT_NE(text.out.find("\nNeither conversion with maxdur 65 makes song.px2 (with --maxdur no "
                            "other is tried): it was made from another version of the song, or "
                            "changed since.\n"
                            "song.px2 holds 0 of the 2 patterns of the conversion with maxdur 65, "
                            "to which it is held here.\n"
                            "Rows of song.kvs that song.px2 holds otherwise, changed since it was "
                            "made: pattern 0 row 0; pattern 1 row 0; pattern 1 row 2.\n"),
              std::string::npos)
        << text.out;

    // The file the song makes with 12 is found without --maxdur, and with it only as asked.
    const Bytes current = twonotes(122).bytes();
    EXPECT_EQ(fulljson(file, current)["conversion"]["othermaxdur"], 12);
    const json asked = fulljson(file, current, 65, true);
    EXPECT_TRUE(asked["conversion"]["othermaxdur"].is_null());
    EXPECT_EQ(asked["conversion"]["heldto"], heldto(65, false, 2, 0));
    EXPECT_EQ(fulljson(file, current, 12, true)["conversion"]["matches"], true);
}

// The file of twonotes with its two patterns in each other's slots, and its order list naming
// them there: it plays as the conversion does.
Bytes swappedpatterns(const Bytes& file) {
    Bytes out = file;
    const std::vector<std::uint8_t> image = unpackpximage(file).image;
    const std::size_t patterns = imageblockoffset(ImageBlock::patterns);
    for (std::size_t i = 0; i < pxpattsize; ++i) {
        out = withimagebyte(out, patterns + i, image.at(patterns + pxpattsize + i));
        out = withimagebyte(out, patterns + pxpattsize + i, image.at(patterns + i));
    }
    // Song 1's first channel: track entries 1 and 2 name patterns 0 and 1.
    const std::size_t tracks = imageblockoffset(ImageBlock::tracks);
    EXPECT_EQ(image.at(tracks), 1);
    EXPECT_EQ(image.at(tracks + 1), 2);
    out = withimagebyte(out, tracks, 2);
    return withimagebyte(out, tracks + 1, 1);
}

std::vector<json> wordsof(const json& report) {
    std::vector<json> out;
    for (const json& s : report["songs"]) {
        for (const json& f : s["playfindings"]) out.push_back({f["cause"], f["source"], f["text"]});
    }
    return out;
}

// Patterns and order lists are matched by content: the renumbered file is held to the same
// rows, with the same findings, as the file itself.
TEST(Px2InfoStale, RenumberedPatternsMatchedByContent) {
    const Bytes file = convertedfile(twonotes(122).bytes());
    const Bytes swapped = swappedpatterns(file);
    const json alike = fulljson(swapped, twonotes(122).bytes());
    EXPECT_EQ(alike["agree"], true);
    EXPECT_EQ(alike["conversion"]["heldto"], heldto(65, false, 2, 2));
    EXPECT_EQ(alike["changedrows"], json::array());

    const Bytes edited = twonotes(124).bytes();
    const json plain = fulljson(file, edited);
    const json renumbered = fulljson(swapped, edited);
    EXPECT_EQ(renumbered["changedrows"], rows({{1, 0}}));
    EXPECT_EQ(renumbered["changedrows"], plain["changedrows"]);
    EXPECT_EQ(wordsof(renumbered), wordsof(plain));
    expectonlyat(renumbered, 1, 0);
}

// The faithful layout gives pattern 1's two plays (after a note, after a key-off) a pattern
// each and numbers them afresh: FILE's patterns are found by their content. Pattern 0's note
// changes.
TEST(Px2InfoStale, FaithfulLayoutMatchedByContent) {
    const Bytes file = conversionresult(keystate().bytes(), Program::kv2px2, 65, true).output;
    ASSERT_FALSE(file.empty());
    SongBuilder b = keystate();
    b.patterns.at(0).at(0) = row(124, 1);
    const json j = fulljson(file, b.bytes());
    EXPECT_EQ(j["conversion"]["heldto"]["faithful"], true);
    EXPECT_EQ(j["conversion"]["heldto"]["patternsheld"],
              j["conversion"]["heldto"]["patterns"].get<int>() - 1);
    EXPECT_EQ(j["changedrows"], rows({{0, 0}}));
    expectonlyat(j, 0, 0);
}

} // namespace
} // namespace kv2px2
