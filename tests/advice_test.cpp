// The report's advice, followed: for every cause a song that has it, the same song changed as
// the advice says, converted and reported again. The finding goes, and no other comes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "inspect/causes.h"
#include "px2infotest.h"
#include "timingsongs.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int tempo = pattcmd::tempo;

// A finding by its cause and place.
using Key = std::tuple<std::string, int, int, int, int, int>;

std::set<Key> findingkeys(const json& report, std::vector<std::string>* advice = nullptr) {
    std::set<Key> out;
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) {
            const bool placed = f["source"].is_object();
            out.insert({f["cause"].get<std::string>(), s["song"].get<int>(), f["channel"].get<int>(),
                        placed ? f["source"]["pattern"].get<int>() : -1,
                        placed ? f["source"]["row"].get<int>() : -1,
                        f["instrument"].is_number() ? f["instrument"].get<int>() : 0});
            if (advice != nullptr) advice->push_back(f["advice"].get<std::string>());
        }
    }
    return out;
}

SongBuilder withspeeds(std::vector<TableEntry> speeds, std::vector<PatternRow> rows) {
    SongBuilder b = onepatternsong(std::move(rows));
    b.tables[stbl] = std::move(speeds);
    return b;
}

SongBuilder vibratodelay(int frames) {
    SongBuilder b = onepatternsong({row(120, 1), row(rest)});
    b.instruments[0].speedptr() = 1;
    b.instruments[0].vibdelay = static_cast<std::uint8_t>(frames);
    return b;
}

// A wave program that jumps back to its start loops (an arpeggio's): no room for the vibrato.
SongBuilder loopingwave(bool vibrato, std::vector<PatternRow> rows) {
    SongBuilder b = onepatternsong(std::move(rows));
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x01}};
    if (vibrato) b.instruments[0].speedptr() = 1;
    return b;
}

SongBuilder withpattern(SongBuilder b, int p, std::vector<PatternRow> rows) {
    rows.push_back(row(endpatt));
    b.patterns[static_cast<std::size_t>(p)] = std::move(rows);
    return b;
}

SongBuilder withorder(SongBuilder b, int song, int channel, Bytes list) {
    list.push_back(orderend);
    list.push_back(0);
    b.songs[static_cast<std::size_t>(song)][static_cast<std::size_t>(channel)] = std::move(list);
    return b;
}

// A copy of pattern p as a new pattern at the end.
SongBuilder withcopy(SongBuilder b, int p) {
    b.patterns.push_back(b.patterns[static_cast<std::size_t>(p)]);
    return b;
}

struct AdviceCase {
    Cause cause;
    const char* name;
    SongBuilder song;
    SongBuilder followed;       // the song changed as the advice says
    const char* advice;         // what the finding's advice says to do
    bool faithful = false;      // the advice followed is to convert with --faithful
    bool textonly = false;      // only the assembler text has the finding
};

std::vector<AdviceCase> advicecases() {
    std::vector<AdviceCase> c;
    c.push_back({Cause::effectcommand, "command of a toneportamento",
                 onepatternsong({row(120, 1), row(124, 0, 3, 1), row(127)}),
                 onepatternsong({row(120, 1), row(124, 0, 3, 1), row(127, 1)}),
                 "name the instrument (1) on the note"});
    c.push_back({Cause::octave0, "octave 0", onepatternsong({row(120, 1), row(100, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(112, 1), row(rest)}), "move the note up an octave"});
    c.push_back({Cause::vibratoonnote, "vibrato on a note",
                 onepatternsong({row(120, 1), row(122, 0, 4, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(122), row(rest, 0, 4, 1)}),
                 "put the vibrato on the row after the note"});
    c.push_back({Cause::slideonnote, "slide on a note",
                 onepatternsong({row(120, 1), row(122, 0, 1, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(122), row(rest, 0, 1, 1)}),
                 "put the slide on the row after the note"});
    // The slide's command stays in effect for a later note that names no instrument.
    c.push_back({Cause::slideonnote, "slide on a note, a note after",
                 onepatternsong({row(120, 1), row(122, 0, 1, 1), row(rest), row(124), row(rest)}),
                 onepatternsong({row(120, 1), row(122), row(rest, 0, 1, 1), row(124, 1), row(rest)}),
                 "and name the instrument on the next note that names none"});
    c.push_back({Cause::slideonnote, "slide on a note, a note next",
                 onepatternsong({row(120, 1), row(122, 0, 1, 1), row(124, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(122, 0, 3, 1), row(124, 1), row(rest)}),
                 "the row after the note holds a note, so the slide has no row of its own after "
                 "it: use a toneportamento (command 3) to slide into the note"});
    c.push_back({Cause::vibratoonnote, "vibrato on a note, a note next",
                 onepatternsong({row(120, 1), row(122, 0, 4, 1), row(124, 1), row(rest)}),
                 [] {
                     SongBuilder b = onepatternsong({row(120, 1), row(122), row(124, 1), row(rest)});
                     b.instruments[0].speedptr() = 1;
                     return b;
                 }(),
                 "the row after the note holds a note, so the vibrato has no row of its own after "
                 "it: give the instrument its vibrato"});
    c.push_back({Cause::droppedcommand, "command B", onepatternsong({row(120, 1), row(rest, 0, 11, 1)}),
                 onepatternsong({row(120, 1), row(rest)}), "remove command B from the row"});
    c.push_back({Cause::unsupportedcommand, "command 7",
                 onepatternsong({row(120, 1), row(rest, 0, 7, 1)}), onepatternsong({row(120, 1), row(rest)}),
                 "remove command 7 from the row"});
    // A rest after the key-off takes it; where a note follows, the rest before takes the slide.
    c.push_back({Cause::slideonkeyrow, "slide on a key-off, a rest after",
                 onepatternsong({row(120, 1), row(keyoff, 0, 1, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(rest, 0, 1, 1), row(keyoff)}),
                 "move the key-off to row 2, which holds a rest, and keep the slide on row 1"});
    c.push_back({Cause::slideonkeyrow, "slide on a key-off, a note after",
                 onepatternsong({row(120, 1), row(rest), row(keyoff, 0, 1, 1), row(124, 1)}),
                 onepatternsong({row(120, 1), row(rest, 0, 1, 1), row(keyoff), row(124, 1)}),
                 "start the slide a row earlier, on row 1"});
    c.push_back({Cause::slidespeedchange, "slide changes speed",
                 withspeeds({{0x00, 0x40}, {0x00, 0x80}},
                            {row(120, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 2), row(rest)}),
                 withspeeds({{0x00, 0x40}, {0x00, 0x80}},
                            {row(120, 1), row(rest, 0, 1, 1), row(rest), row(rest, 0, 1, 2)}),
                 "leave a row without the slide before the new speed"});
    c.push_back({Cause::slidespeedcap, "slide too fast",
                 withspeeds({{0x20, 0x00}}, {row(120, 1), row(rest, 0, 1, 1)}),
                 withspeeds({{0x1e, 0xff}}, {row(120, 1), row(rest, 0, 1, 1)}),
                 "give the slide a speed table entry of at most $1EFF"});
    c.push_back({Cause::repeatedtoneporta, "repeated toneportamento",
                 onepatternsong({row(120, 1), row(124, 0, 3, 1), row(127, 0, 3, 1)}),
                 withspeeds({{0x00, 0x40}, {0x00, 0x40}},
                            {row(120, 1), row(124, 0, 3, 1), row(127, 0, 3, 2)}),
                 "give the toneportamento another speed table entry"});
    c.push_back({Cause::repeatedtoneporta, "toneportamento after a slide",
                 onepatternsong({row(120, 1), row(rest, 0, 1, 1), row(124, 0, 3, 1), row(rest)}),
                 withspeeds({{0x00, 0x40}, {0x00, 0x40}},
                            {row(120, 1), row(rest, 0, 1, 1), row(124, 0, 3, 2), row(rest)}),
                 "give the toneportamento another speed table entry"});
    c.push_back({Cause::keyonafterslide, "key-on after a slide",
                 onepatternsong({row(rest, 0, 1, 1), row(keyon), row(rest)}),
                 onepatternsong({row(keyon), row(rest, 0, 1, 1), row(rest)}),
                 "put the key-on before the slide"});
    c.push_back({Cause::legato, "legato", onepatternsong({row(120, 1, 1, 1), row(124, 0, 3, 1), row(rest)}),
                 onepatternsong({row(120, 1), row(124, 0, 3, 1), row(rest)}),
                 "take the slide off the slid note at pattern 0 row 0"});
    c.push_back({Cause::emptypattern, "end marker first", endmarkerfirst(),
                 withorder(endmarkerfirst(), 0, 0, {0, 0}),
                 "take pattern 1 out of the order list here"});
    c.push_back({Cause::emptypattern, "end marker first, faithfully", endmarkerfirst(),
                 endmarkerfirst(), "; --faithful keeps these rows", true});
    // Channel 2's rows of 3 frames start together with channel 1's rows of 6 at its row 2.
    c.push_back({Cause::midrowtempo, "mid-row tempo", midrow(),
                 withpattern(midrow(), 1, {row(rest, 0, tempo, 0x83), row(rest), row(rest, 0, tempo, 4)}),
                 "move channel 2's tempo command at pattern 1 row 1 to a row that starts together"});
    c.push_back({Cause::midrowtempo, "mid-row tempo, faithfully", midrow(), midrow(),
                 ", or use --faithful", true});
    c.push_back({Cause::untracedtempo, "untraced row", untraced(), untraced(), ", or use --faithful",
                 true});
    c.push_back({Cause::othertempo, "other play's tempo", othertempo(),
                 withorder(withcopy(othertempo(), 0), 0, 0, {0, 2}),
                 "play a copy of pattern 0 (the same rows under a pattern number of its own) where"});
    c.push_back({Cause::othertempo, "other play's tempo, faithfully", othertempo(), othertempo(),
                 ", or use --faithful", true});
    // Pattern 1 is entered with the key on at position 1, with it off at position 3.
    c.push_back({Cause::keystate, "key state", keystate(),
                 withorder(withcopy(keystate(), 1), 0, 0, {0, 3, 2, 1}),
                 "play a copy of pattern 1 (the same rows under a pattern number of its own) "
                 "where the order lists enter it with the key on"});
    c.push_back({Cause::effectwithoutinstrument, "effect without instrument",
                 onepatternsong({row(120, 1), row(124, 0, 5, 0x33)}),
                 onepatternsong({row(120, 1), row(124, 1, 5, 0x33)}),
                 "name the instrument (1) on the row with the effect"});
    c.push_back({Cause::noinstrument, "instrument without wave program",
                 withinstrument2(makeinstrument(0x09, 0xa0, 0), {row(120, 1), row(124, 2)}),
                 withinstrument2(makeinstrument(0x09, 0xa0, 1), {row(120, 1), row(124, 2)}),
                 "give the instrument a wave program"});
    c.push_back({Cause::envelopenotstored, "envelope not in the text",
                 withinstrument2(makeinstrument(0x00, 0xa0, 1), {row(120, 1), row(124, 2)}),
                 withinstrument2(makeinstrument(0x01, 0xa0, 1), {row(120, 1), row(124, 2)}),
                 "non-zero attack/decay and sustain/release", false, true});
    c.push_back({Cause::vibratodelaylost, "vibrato delay past the longest", vibratodelay(250),
                 vibratodelay(47),
                 "the target cannot delay a vibrato by 250 frames; the nearest it can are 47"});
    c.push_back({Cause::vibratodelaylost, "vibrato delay of 1 frame", vibratodelay(1),
                 vibratodelay(2), "the nearest it can are 0 (at once) and 2 frames"});
    c.push_back({Cause::vibratodropped, "vibrato on a loop",
                 loopingwave(true, {row(120, 1), row(rest)}),
                 loopingwave(false, {row(120, 1), row(rest, 0, 4, 1)}),
                 "take the vibrato out of instrument 1 (no vibrato speed) and put it in the pattern"});
    return c;
}

TEST(Advice, FollowedItRemovesTheFindingAndAddsNone) {
    std::set<Cause> covered;
    for (AdviceCase& c : advicecases()) {
        covered.insert(c.cause);
        const Bytes song = c.song.bytes();
        const Bytes followed = c.followed.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            if (c.textonly && program == Program::kv2px2) continue;
            SCOPED_TRACE(std::string(c.name) + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            std::vector<std::string> advice;
            const std::set<Key> before = findingkeys(jsonreport(convertedfile(song, program), song), &advice);
            bool found = false;
            for (const Key& k : before) found = found || std::get<0>(k) == causename(c.cause);
            ASSERT_TRUE(found) << causename(c.cause);
            bool said = false;
            for (const std::string& a : advice) said = said || a.find(c.advice) != std::string::npos;
            EXPECT_TRUE(said) << ::testing::PrintToString(advice);
            const ConversionResult after =
                conversionresult(followed, program, defaultmaxdur, c.faithful);
            ASSERT_EQ(after.status, 0) << after.log;
            const std::set<Key> now = findingkeys(jsonreport(after.output, followed));
            for (const Key& k : now) {
                EXPECT_NE(std::get<0>(k), causename(c.cause));
                EXPECT_EQ(before.count(k), 1u) << "new finding " << std::get<0>(k) << " at "
                                               << std::get<3>(k) << ":" << std::get<4>(k);
            }
        }
    }
    // The stale file's advice: convert the song again.
    covered.insert(Cause::filediffers);
    for (const Cause cause : knowncauses()) EXPECT_EQ(covered.count(cause), 1u) << causename(cause);
}

// A file made from an earlier form of the song: converting the song again makes it current.
TEST(Advice, ConvertTheSongAgain) {
    const Bytes old = onepatternsong({row(120, 1), row(124, 1)}).bytes();
    const Bytes song = onepatternsong({row(120, 1), row(127, 1)}).bytes();
    std::vector<std::string> advice;
    const std::set<Key> before = findingkeys(jsonreport(convertedfile(old), song), &advice);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(std::get<0>(*before.begin()), "file-differs");
    EXPECT_NE(advice.front().find("convert the song again"), std::string::npos);
    EXPECT_TRUE(findingkeys(jsonreport(convertedfile(song), song)).empty());
}

} // namespace

} // namespace kv2px2

namespace kv2px2 {
namespace {

// A finding says what to move: the tempo command that cuts the row, the copy whose row was
// never measured, the plays that share the file's pattern, the command a toneportamento repeats.
TEST(Advice, FindingsNameWhatToMove) {
    struct Case {
        const char* name;
        SongBuilder song;
        const char* cause;
        int song1;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"mid-row tempo", midrow(), "mid-row-tempo-change", 1,
         "from frame 0 the file runs 2 frames late: channel 2's tempo command at pattern 1 row 1 "
         "changes the tempo in the middle of pattern 0 row 0: the song plays the row for 4 frames, "
         "the file for 6"},
        // Song 2's copy of pattern 0 is the file's pattern 3; song 2 plays its row 0 at tempo 3.
        {"untraced row", untraced(), "untraced-row-tempo", 2,
         "from frame 0 the file runs 3 frames late: the file plays pattern 0 here as a copy of its "
         "own (its pattern 3), whose row 0 the conversion never measured (only a tempo change in "
         "the middle of a row leads a play there), so the file plays it for 6 frames, the song "
         "for 3"},
        // One entry at position 1, after the repeat, plays pattern 0 twice as the copy 2.
        {"other play's tempo", othertempo(), "row-tempo-of-another-play", 1,
         "from frame 0 the file runs 6 frames early: pattern 0 is played at another tempo "
         "elsewhere, in one of the plays that share the file's pattern 2 (song 1 channel 1 at "
         "position 1 of its order list, 2 times by a repeat): here the song plays pattern 0 rows "
         "0 to 1 otherwise, row 0 for 6 frames, the file for 3, as it plays there"},
        {"toneportamento after a slide",
         onepatternsong({row(120, 1), row(rest, 0, 1, 1), row(124, 0, 3, 1), row(rest)}),
         "repeated-toneportamento", 1,
         "the toneportamento at pattern 0 row 2 makes the same command as the slide up at row 1; "
         "the conversion stores no command for it, so the file plays a new note there instead of "
         "sliding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes song = c.song.bytes();
        const json j = jsonreport(convertedfile(song), song);
        bool found = false;
        for (const auto& s : j["songs"]) {
            for (const auto& f : s["playfindings"]) {
                if (f["cause"] != c.cause || s["song"] != c.song1) continue;
                found = true;
                EXPECT_EQ(f["text"], c.words);
            }
        }
        EXPECT_TRUE(found);
    }
}

} // namespace
} // namespace kv2px2

namespace kv2px2 {
namespace {

// A default file's advice points at --faithful only where the faithful file does not have the
// finding. Alike rests: the faithful conversion gives the plays after the note patterns of their
// own. Rests told apart, with song 3 playing the rest behind pattern 65's end marker: it would
// need 129 patterns for the key states too, so it leaves them out and keeps the findings, in a
// file of its own that converts song 3's rows.
TEST(Advice, UseFaithfulOnlyWhereItKeepsTheFinding) {
    for (const bool toldapart : {false, true}) {
        SCOPED_TRACE(toldapart ? "told apart" : "alike");
        SongBuilder b = restsafterkeystates(toldapart);
        if (toldapart) {
            b.patterns.push_back({row(endpatt), row(rest), row(endpatt)});
            b.addsong({65}, {}, {});
        }
        const Bytes song = b.bytes();
        const Bytes file = convertedfile(song);
        const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
        ASSERT_EQ(faithful.status, 0);
        ASSERT_NE(faithful.output, file);
        const bool kept = hascause(jsonreport(faithful.output, song), "key-state-of-another-play");
        EXPECT_EQ(kept, toldapart);
        const json report = jsonreport(file, song);
        EXPECT_FALSE(report["conversion"]["faithful"]);
        int keystates = 0;
        for (const auto& s : report["songs"]) {
            for (const auto& f : s["playfindings"]) {
                if (f["cause"] != "key-state-of-another-play") continue;
                ++keystates;
                const std::string advice = f["advice"];
                EXPECT_EQ(advice.find("--faithful") != std::string::npos, !toldapart) << advice;
            }
        }
        EXPECT_GT(keystates, 0);
    }
}

} // namespace
} // namespace kv2px2

namespace kv2px2 {
namespace {

// A song that keeps the default timing for the pattern limit, moved into a file of its own as
// its line says: all three songs faithful take 5 + 3 x 50 = 155 patterns, song 1 alone
// 5 + 3 x 30 = 95, songs 2 and 3 5 + 3 x 20 = 65. Both files convert with every song's timing.
TEST(Advice, ASongMovedIntoAFileOfItsOwn) {
    const SongBuilder all = tempochanges({30, 10, 10});
    const Bytes song = all.bytes();
    const ConversionResult faithful = conversionresult(song, Program::kv2px2, defaultmaxdur, true);
    ASSERT_EQ(faithful.status, 0);
    const json report = jsonreport(faithful.output, song);
    ASSERT_TRUE(report["songs"][0]["fallback"].is_object());
    EXPECT_NE(report["songs"][0]["fallback"]["advice"].get<std::string>().find(
                  "convert the song from a file of its own, where its faithful form takes 95 "
                  "patterns"),
              std::string::npos)
        << report["songs"][0]["fallback"].dump();
    SongBuilder alone = all, others = all;
    alone.songs = {all.songs[0]};
    others.songs = {all.songs[1], all.songs[2]};
    for (const SongBuilder* b : {&alone, &others}) {
        const Bytes part = b->bytes();
        const ConversionResult r = conversionresult(part, Program::kv2px2, defaultmaxdur, true);
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.log.find("keeps the default timing"), std::string::npos) << r.log;
        EXPECT_TRUE(findingkeys(jsonreport(r.output, part)).empty());
    }
}

} // namespace
} // namespace kv2px2
