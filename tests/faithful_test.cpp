// The faithful conversion: the plays it is built from, the order lists it writes, the timing
// its files keep, the songs that keep the default timing at a limit, and the option in both
// programs and in px2info.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "convert/faithful.h"
#include "convert/songplays.h"
#include "convert/trace.h"
#include "fatal.h"
#include "format/readpxsong.h"
#include "format/validate.h"
#include "inspect/causes.h"
#include "programrun.h"
#include "px2infotest.h"
#include "songfiles.h"
#include "songgenerator.h"
#include "timingsongs.h"

namespace kv2px2 {

namespace {

using nlohmann::json;


ConversionResult convert(const Bytes& song, Program program, bool faithful) {
    return conversionresult(song, program, defaultmaxdur, faithful);
}

// What a faithful file must keep in every song that does not keep the default timing: no
// finding of a timing cause, and every channel ending at the song's frame.
void expecttimingkept(const json& report, const std::string& log) {
    for (const auto& s : report["songs"]) {
        const int n = s["song"];
        if (log.find(strprintf("Warning: song %d keeps the default timing", n)) != std::string::npos) {
            continue;
        }
        for (const auto& f : s["playfindings"]) {
            EXPECT_NE(faithfulkeeps(f["cause"].get<std::string>()), FaithfulKeeps::timing)
                << "song " << n << ": " << f.dump();
        }
        for (const auto& c : s["channels"]) {
            EXPECT_EQ(c["fileframes"], c["sourceframes"]) << "song " << n << ": " << c.dump();
        }
    }
    // A faithful file has the option's timing already.
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) {
            EXPECT_EQ(f["advice"].get<std::string>().find("--faithful"), std::string::npos)
                << f.dump();
        }
    }
}

// The log with line inserted in front of the first line that begins with before.
std::string withlinebefore(const std::string& log, const std::string& line, const std::string& before) {
    const std::size_t at = log.find("\n" + before);
    EXPECT_NE(at, std::string::npos);
    return log.substr(0, at + 1) + line + log.substr(at + 1);
}

std::vector<std::vector<PlayedPattern>> playsof(const SongPlays& plays, int s) {
    std::vector<std::vector<PlayedPattern>> out(channels);
    for (int c = 0; c < channels; ++c) {
        for (const int id : plays.plays(s, c)) out[static_cast<std::size_t>(c)].push_back(plays.distinct()[static_cast<std::size_t>(id)]);
    }
    return out;
}

// Pattern 1's first note sets the attack/decay without naming an instrument, and its second
// names instrument 2, so each play of it is entered with a sound of its own: channel 1 plays
// it first with no instrument named, then after pattern 0 with instrument 1 and the
// sustain/release 66 that pattern 0 sets, then once more after pattern 0 and right after that
// again, with instrument 2. The tracer replays the last two at once from its record of the
// second play, and leaves the replay at row 1 of the last, frame 66, where channel 2 sets
// every channel's tempo to 5.
SongBuilder entrysounds() {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x09, 0xA0, 1, 0, 0, 0, "One"));
    b.addinstrument(makeinstrument(0x0A, 0xB0, 1, 0, 0, 0, "Two"));
    b.addpattern({row(120, 1), row(126, 0, pattcmd::sr, 0x66)});
    b.addpattern({row(122, 0, pattcmd::ad, 0x55), row(124, 2)});
    std::vector<PatternRow> rests(11, row(rest));
    rests.push_back(row(rest, 0, pattcmd::tempo, 5));
    b.addpattern(rests);
    b.addsong({1, 0, 1, 0, firstrepeat + 1, 1}, {2}, {});
    return b;
}

} // namespace

// The tracer's plays, replays and repeats counted at once included, are those of playing
// every frame of the song.
TEST(FaithfulPlays, TracerFindsThePlaysOfEveryFrame) {
    std::vector<Bytes> songs;
    for (const GeneratedSong& g : generatedsongs(3)) songs.push_back(g.bytes);
    for (const SongBuilder& b :
         {midrow(), untraced(), othertempo(), keystate(), endmarkerfirst(), entrysounds()}) {
        songs.push_back(b.bytes());
    }
    TraceCounts total;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto loaded = loadbytes(songs[i]);
        if (loaded->highestusedsong >= pxmaxsongs || loaded->highestusedpatt >= pxmaxpatterns) continue;
        auto played = std::make_unique<SourceSong>(*loaded);
        auto conv = std::make_unique<Conversion>(binarysettings);
        Console console;
        SongPlays plays;
        try {
            const TraceCounts counts = getpatttemposandremap(*played, *conv, console, &plays);
            total.replays += counts.replays;
            total.collapsedrepeats += counts.collapsedrepeats;
            total.lefttempo += counts.lefttempo;
            total.leftchange += counts.leftchange;
        } catch (const FatalError&) {
            continue;
        }
        const SongPlays reference = songplaysbyframe(*loaded);
        for (int s = 0; s <= loaded->highestusedsong; ++s) {
            EXPECT_TRUE(playsof(plays, s) == playsof(reference, s)) << "song " << s + 1;
        }
    }
    // Every way of the tracer was taken.
    EXPECT_GT(total.replays, 0);
    EXPECT_GT(total.collapsedrepeats, 0);
    EXPECT_GT(total.lefttempo, 0);
    EXPECT_GT(total.leftchange, 0);
}

// A play of a pattern whose first note with an effect comes before any note that names an
// instrument holds the sound the channel enters it with: the instrument last named and the
// settings put in effect since, by setting; other plays hold none, and stay one play.
TEST(FaithfulPlays, APlayHoldsTheSoundItEntersWith) {
    const auto loaded = loadbytes(entrysounds().bytes());
    auto played = std::make_unique<SourceSong>(*loaded);
    Conversion conv(binarysettings);
    Console console;
    SongPlays traced;
    getpatttemposandremap(*played, conv, console, &traced);
    const SoundInEffect none;
    const SoundInEffect one{1, 0b10, {0, 0x66, 0, 0, 0}};
    const SoundInEffect two{2, 0, {}};
    const SongPlays reference = songplaysbyframe(*loaded);
    for (const SongPlays* plays : {&std::as_const(traced), &reference}) {
        const std::vector<PlayedPattern> channel = playsof(*plays, 0)[0];
        std::vector<SoundInEffect> entries;
        for (const PlayedPattern& p : channel) entries.push_back(p.entrysound);
        EXPECT_EQ(entries, (std::vector<SoundInEffect>{none, none, one, none, one, two}));
    }
}

// Repeats become runs of one pattern, at most 16 long; a restart keeps its place in the track
// data: on a repeat entry the first play, on the pattern entry the last, on a transpose that
// transpose, past the end marker the channel's start.
TEST(FaithfulOrderList, RunsAndRestarts) {
    const struct {
        const char* name;
        Bytes list;
        std::vector<int> targets;
        Bytes expected;
    } cases[] = {
        {"one play each", {3, 4, 255, 1}, {7, 8}, {7, 8, 255, 1}},
        {"a repeat split", {210, 3, 255, 0}, {7, 7, 9}, {208 + 1, 7, 9, 255, 0}},
        {"restart on the pattern entry", {210, 3, 255, 1}, {7, 7, 9}, {208 + 1, 7, 9, 255, 2}},
        {"restart on the repeat, a transpose first", {243, 210, 3, 255, 1}, {9, 7, 7},
         {243, 9, 208 + 1, 7, 255, 1}},
        {"restart on a transpose", {2, 243, 3, 255, 1}, {5, 6}, {5, 243, 6, 255, 1}},
        {"restart past the end marker", {2, 255, 9}, {5}, {5, 255, 1}},
        {"a run longer than a repeat holds", {223, 2, 208, 2, 255, 0},
         std::vector<int>(17, 4), {223, 4, 4, 255, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrderList list{};
        std::copy(c.list.begin(), c.list.end(), list.begin());
        OrderList out{};
        ASSERT_TRUE(faithfulorderlist(list, c.targets, out));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.expected.size())), c.expected);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.expected.size()), out.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
    OrderList list{};
    list[0] = 210;
    list[1] = 3;
    list[2] = 255;
    OrderList out{};
    EXPECT_FALSE(faithfulorderlist(list, {7, 7}, out)) << "fewer plays than the list";
    EXPECT_FALSE(faithfulorderlist(list, {7, 7, 7, 7}, out)) << "more plays than the list";
}

// Each song that the default conversion plays with another timing, for the cause it shows:
// its faithful file plays like the song, in both programs.
TEST(FaithfulConversion, KeepsTheTimingOfEveryCause) {
    const struct {
        const char* cause;
        SongBuilder song;
    } cases[] = {
        {"rows-after-end-marker", endmarkerfirst()},  {"row-tempo-of-another-play", othertempo()},
        {"untraced-row-tempo", untraced()},           {"mid-row-tempo-change", midrow()},
        {"key-state-of-another-play", keystate()},
    };
    for (const auto& c : cases) {
        const Bytes song = c.song.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(std::string(c.cause) + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            const ConversionResult byrule = convert(song, program, false);
            const ConversionResult faithful = convert(song, program, true);
            ASSERT_EQ(byrule.status, 0);
            ASSERT_EQ(faithful.status, 0) << faithful.log;
            EXPECT_TRUE(hascause(jsonreport(byrule.output, song), c.cause));
            // Nothing is over a limit: the log is the default's.
            EXPECT_EQ(faithful.log, byrule.log);
            const Px2InfoResult r = reportfile(faithful.output, song);
            EXPECT_EQ(r.status, 0) << r.out;
            const std::string program_name = program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
            EXPECT_NE(r.out.find("\nsong.px2 is the faithful conversion of song.kvs with maxdur 65 (" +
                                 program_name + ").\n"),
                      std::string::npos)
                << r.out;
            const auto read = readpxsong(faithful.output);
            ASSERT_TRUE(read && read->px);
            EXPECT_TRUE(read->findings.empty());
        }
    }
}

// On the example, the seed corpus and generated songs of every profile and version: a faithful
// file where the default one is written, sound and readable, keeping the timing of every song
// that does not keep the default one, with the default's progress lines in the default's order
// and every line of warning the default prints (each row of a pattern as written warns once,
// where a tempo copy of the default warns again).
TEST(FaithfulConversion, GeneratedSongs) {
    int fellback = 0, songs = 0;
    std::vector<GeneratedSong> inputs = generatedsongs(2);
    // 16 songs, 2 of which keep the default timing, with more patterns given to the plays of
    // all songs than the file holds: once laid two plays in one pattern.
    inputs.push_back(generatedsong(5, SongProfile::manysongs, '4'));
    for (const SongFile& f : examplesandseeds()) inputs.push_back({f.name, readfile(f.path)});
    const auto lines = [](const std::string& log, bool warnings) {
        std::vector<std::string> out;
        for (std::size_t from = 0; from < log.size();) {
            const std::size_t end = std::min(log.find('\n', from), log.size());
            const std::string line = log.substr(from, end - from);
            const bool warning = line.rfind("Warning: ", 0) == 0;
            if (warning == warnings && line.find("keeps the default timing") == std::string::npos) {
                out.push_back(line);
            }
            from = end + 1;
        }
        return out;
    };
    for (const GeneratedSong& g : inputs) {
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(g.name + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            const ConversionResult byrule = convert(g.bytes, program, false);
            const ConversionResult faithful = convert(g.bytes, program, true);
            ASSERT_EQ(faithful.status, byrule.status) << faithful.log;
            if (byrule.status != 0) {
                EXPECT_EQ(faithful.log, byrule.log);
                continue;
            }
            ++songs;
            EXPECT_EQ(lines(faithful.log, false), lines(byrule.log, false));
            const std::vector<std::string> warned = lines(faithful.log, true);
            for (const std::string& line : lines(byrule.log, true)) {
                EXPECT_NE(std::find(warned.begin(), warned.end(), line), warned.end()) << line;
            }
            fellback += faithful.log.find("keeps the default timing") != std::string::npos;
            if (program == Program::kv2px2) {
                EXPECT_TRUE(validatepxsong(faithful.output).empty());
            }
            const auto read = readpxsong(faithful.output);
            ASSERT_TRUE(read && read->px);
            EXPECT_TRUE(read->findings.empty());
            expecttimingkept(jsonreport(faithful.output, g.bytes), faithful.log);
        }
    }
    // Most of them keep every song's timing.
    EXPECT_LT(fellback * 4, songs);
}


// Alike plays share a pattern, and a song falls back only for its timing. Song 1 plays 63
// one-rest patterns after pattern 0 (a note), then after pattern 1 (a key-off); song 2 plays
// the first of them, pattern 2, after each.
// - With the rests alike, all 63 plays are alike and share one pattern: the default conversion
//   codes them key off, so the first 63 plays need patterns of their own, which the 65 of the
//   default conversion and 63 more would not hold; both songs keep the timing in 4 patterns
//   (0, 1 and the rest with the key on and off).
// - With the rests told apart by their data byte, told apart by key state too, song 1 would
//   need 2 + 2 x 63 = 128 patterns, and song 3's pattern 65, a rest behind its end marker
//   that the default conversion does not convert, one more: 129, 2 over. The key state is
//   what the target cannot hold beside the timing: every play of a rest takes the key state
//   of another, as in the default conversion's patterns (the tracing's last play is after
//   the key-off), every song keeps the faithful timing in 66 patterns, and the key findings
//   of songs 1 and 2 say which limit (129 needed).
// - The tempo changes with 41 rests take 5 + 3 x 41 = 128 patterns, 1 over: the song keeps the
//   default timing, with the warning after the tracing, and the file is the default one.
TEST(FaithfulConversion, AlikePlaysSharePatternsAndASongOverTheLimitFallsBack) {
    enum class Ways { alikerests, keys, tempos };
    for (const Ways ways : {Ways::alikerests, Ways::keys, Ways::tempos}) {
        SCOPED_TRACE(ways == Ways::alikerests ? "alike rests"
                     : ways == Ways::keys     ? "key states"
                                              : "tempos");
        SongBuilder b = restsafterkeystates(ways != Ways::alikerests);
        if (ways == Ways::keys) {
            b.patterns.push_back({row(endpatt), row(rest), row(endpatt)});
            b.addsong({65}, {}, {});
        }
        if (ways == Ways::tempos) b = tempochanges({41});
        const Bytes song = b.bytes();
        const ConversionResult byrule = convert(song, Program::kv2px2, false);
        const ConversionResult faithful = convert(song, Program::kv2px2, true);
        ASSERT_EQ(faithful.status, 0);
        const json report = jsonreport(faithful.output, song);
        expecttimingkept(report, faithful.log);
        const auto read = readpxsong(faithful.output);
        ASSERT_TRUE(read && read->px);
        if (ways == Ways::alikerests) {
            EXPECT_EQ(faithful.log, byrule.log);
            EXPECT_FALSE(hascause(report, "key-state-of-another-play"));
            EXPECT_TRUE(report["songs"][1]["playfindings"].empty()) << report["songs"][1].dump();
            EXPECT_EQ(read->patterns, 4);
            EXPECT_NE(faithful.output, byrule.output);
        } else if (ways == Ways::keys) {
            EXPECT_EQ(faithful.log, byrule.log);
            EXPECT_EQ(read->patterns, 66);
            EXPECT_TRUE(report["conversion"]["faithful"]);
            for (const auto& s : report["songs"]) {
                SCOPED_TRACE(s["song"].dump());
                EXPECT_TRUE(s["fallback"].is_null());
                EXPECT_EQ(s["playfindings"].empty(), s["song"] == 3);
                for (const auto& f : s["playfindings"]) {
                    EXPECT_EQ(f["cause"], "key-state-of-another-play") << f.dump();
                    EXPECT_NE(f["advice"].get<std::string>().find(
                                  "; the faithful conversion keeps this where the target can, "
                                  "but not in this song, where it would pass the limit of 127 "
                                  "patterns (129 needed)"),
                              std::string::npos)
                        << f.dump();
                }
            }
        } else {
            EXPECT_EQ(faithful.log,
                      withlinebefore(byrule.log,
                                     "Warning: song 1 keeps the default timing: its faithful "
                                     "patterns would make 128 patterns, 1 over the limit of 127\n",
                                     "Converting trackdata for song 1"));
            EXPECT_EQ(read->patterns, 4 + 41 + 1 + 41);
            EXPECT_EQ(faithful.output, byrule.output);
            // The report says why, and what would make it fit: song 1 plays each of its rests
            // in 3 ways, and alone would still need its 128 patterns.
            const json& fallback = report["songs"][0]["fallback"];
            EXPECT_EQ(fallback["limit"], "patterns");
            EXPECT_EQ(fallback["words"],
                      "the faithful conversion keeps the default timing for this song: its "
                      "faithful patterns would make 128 patterns beside the other songs', 1 over "
                      "the limit of 127");
            EXPECT_EQ(fallback["advice"],
                      "make the plays of pattern 4 (3 ways), pattern 5 (3 ways), pattern 6 (3 "
                      "ways), pattern 7 (3 ways) and 38 more alike (each at one tempo, the same "
                      "wherever it starts): each way fewer saves a pattern");
            for (const auto& f : report["songs"][0]["playfindings"]) {
                EXPECT_NE(f["advice"].get<std::string>().find("keeps the default timing for this "
                                                              "song"),
                          std::string::npos)
                    << f.dump();
            }
        }
    }
}

// An empty-looking pattern of one rest played 65 times after a note and 65 times after a
// key-off, through repeat entries, on one channel: two distinct plays, so two patterns beside
// those of the note and the key-off, where the default conversion codes all 130 plays key off.
TEST(FaithfulConversion, EachDistinctPlayIsOnePattern) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({row(rest)});
    b.addpattern({row(keyoff)});
    // 65 plays: four entries of 16 plays and one of one.
    const Bytes plays65 = {223, 1, 223, 1, 223, 1, 223, 1, 1};
    Bytes list = {0};
    list.insert(list.end(), plays65.begin(), plays65.end());
    list.push_back(2);
    list.insert(list.end(), plays65.begin(), plays65.end());
    b.addsong(list, {}, {});
    const Bytes song = b.bytes();
    const ConversionResult byrule = convert(song, Program::kv2px2, false);
    const ConversionResult faithful = convert(song, Program::kv2px2, true);
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    EXPECT_EQ(faithful.log, byrule.log);
    EXPECT_TRUE(hascause(jsonreport(byrule.output, song), "key-state-of-another-play"));
    const json report = jsonreport(faithful.output, song);
    expecttimingkept(report, faithful.log);
    EXPECT_FALSE(hascause(report, "key-state-of-another-play"));
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px);
    EXPECT_EQ(read->patterns, 4);
}

// Which songs keep the faithful timing: as many as fit. The tempo changes with 30, 10 and 10
// rests: all three faithful would take 5 + 3 x 50 = 155 patterns. A song that keeps the default
// timing needs only its rests' default patterns and copies, 2 x k, besides the others': with
// song 1 there, 5 + 3 x 20 + 2 x 30 make 125; with song 2 (or 3) there instead, 5 + 3 x 40 +
// 2 x 10 make 145, and with both 2 and 3, 5 + 3 x 30 + 2 x 20 make 135. So song 1 keeps the
// default timing, and its warning counts the 155.
TEST(FaithfulConversion, AsManySongsAsFitKeepTheFaithfulTiming) {
    const Bytes song = tempochanges({30, 10, 10}).bytes();
    const ConversionResult byrule = convert(song, Program::kv2px2, false);
    const ConversionResult faithful = convert(song, Program::kv2px2, true);
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    EXPECT_EQ(faithful.log,
              withlinebefore(byrule.log,
                             "Warning: song 1 keeps the default timing: its faithful patterns "
                             "would make 155 patterns, 28 over the limit of 127\n",
                             "Converting trackdata for song 1"));
    const json report = jsonreport(faithful.output, song);
    expecttimingkept(report, faithful.log);
    EXPECT_TRUE(report["songs"][1]["playfindings"].empty());
    EXPECT_TRUE(report["songs"][2]["playfindings"].empty());
    EXPECT_FALSE(report["songs"][0]["playfindings"].empty());
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px);
    EXPECT_EQ(read->patterns, 125);
}

// Rows that only a faithful pattern converts can make commands that the default conversion
// never makes. Each of 16 songs plays a pattern of its own whose first row is its end marker,
// with 10 rests behind it that set attack/decay to 10 values no other song uses (and no note,
// so that the instrument makes no command): the first 12 songs make 12 x 10 = 120 commands, the
// first 13 would make 130 (the 128th at the 13th song's 8th rest). So songs 13 to 16 keep the
// default timing, each with its warning, and the first 12 keep the faithful timing.
TEST(FaithfulConversion, AsManySongsAsTheCommandsHoldKeepTheRowsAfterAnEndMarker) {
    SongBuilder b = plainbuilder();
    for (int s = 0; s < 16; ++s) {
        std::vector<PatternRow> rows = {row(endpatt)};
        for (int d = 1; d <= 10; ++d) rows.push_back(row(rest, 0, pattcmd::ad, 10 * s + d));
        rows.push_back(row(endpatt));
        b.patterns.push_back(rows);
        b.addsong({static_cast<std::uint8_t>(s)}, {}, {});
    }
    const Bytes song = b.bytes();
    const ConversionResult byrule = convert(song, Program::kv2px2, false);
    const ConversionResult faithful = convert(song, Program::kv2px2, true);
    ASSERT_EQ(byrule.status, 0) << byrule.log;
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    std::string lines;
    for (int s = 13; s <= 16; ++s) {
        lines += strprintf("Warning: song %d keeps the default timing: its faithful patterns would "
                           "need at least 128 commands, 1 over the limit of 127\n",
                           s);
    }
    EXPECT_EQ(faithful.log, withlinebefore(byrule.log, lines, "Converting trackdata for song 1"));
    const json report = jsonreport(faithful.output, song);
    expecttimingkept(report, faithful.log);
    for (std::size_t s = 0; s < 12; ++s) {
        EXPECT_TRUE(report["songs"][s]["playfindings"].empty()) << s;
    }
    EXPECT_TRUE(hascause(report, "rows-after-end-marker"));
    const auto read = readpxsong(faithful.output);
    ASSERT_TRUE(read && read->px);
    EXPECT_EQ(read->px->pxcmdlen, 120);
}

// A faithful pattern that the target cannot store: the song keeps the default timing, and the
// file is the default one. Pattern 1 holds only its end marker and 127 notes behind it, of two
// instruments in turn (both used in pattern 0, so both have commands): a key-on row of 2
// bytes, 127 notes of 2, the end byte: 257 bytes. At
// tempo 0 every row lasts a frame, which no duration byte stores.
TEST(FaithfulConversion, PatternTheTargetCannotStoreKeepsTheDefaultTiming) {
    SongBuilder big = plainbuilder();
    big.addinstrument(makeinstrument(0x22, 0x80, 1));
    big.addpattern({row(120, 1), row(122, 2)});
    std::vector<PatternRow> rows = {row(endpatt)};
    for (int i = 0; i < 127; ++i) rows.push_back(row(120 + i % 12, 1 + i % 2));
    big.patterns.push_back(rows);
    big.addsong({0, 1}, {}, {});
    SongBuilder fast = plainbuilder();
    fast.addpattern({row(120, 1, pattcmd::tempo, 0), row(122, 1), row(124, 1)});
    fast.addsong({0}, {}, {});
    const struct {
        const char* name;
        Bytes song;
        Program program;
        std::string warning;
    } cases[] = {
        {"pattern data", big.bytes(), Program::kv2px2,
         "pattern 1 as it plays would pack into 257 bytes, 65 over the limit of 192"},
        {"pattern data", big.bytes(), Program::kv2px2src,
         "pattern 1 as it plays would pack into 257 bytes, 65 over the limit of 192"},
        {"duration", fast.bytes(), Program::kv2px2,
         "pattern 0 as it plays would need a duration of 1 frame, 1 below the 2 to 65 that can be "
         "stored"},
        {"duration", fast.bytes(), Program::kv2px2src,
         "pattern 0 as it plays would need a duration of 1 frame, 2 below the 3 to 66 that can be "
         "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult byrule = convert(c.song, c.program, false);
        const ConversionResult faithful = convert(c.song, c.program, true);
        ASSERT_EQ(byrule.status, 0) << byrule.log;
        ASSERT_EQ(faithful.status, 0) << faithful.log;
        EXPECT_EQ(faithful.log, withlinebefore(byrule.log,
                                               "Warning: song 1 keeps the default timing: " +
                                                   c.warning + "\n",
                                               "Converting trackdata for song 1"));
        EXPECT_EQ(faithful.output, byrule.output);
    }
}

// Two conversions convert alike where they made the same of the song, whatever they say of its
// faithful timing. A faithful one that lays the song's patterns out afresh and falls back to
// the default timing makes the default file, but not alike.
TEST(FaithfulConversion, ConvertsAlikeOnlyWhereItMadeTheSame) {
    SongBuilder fast = plainbuilder();
    fast.addpattern({row(120, 1, pattcmd::tempo, 0), row(122, 1), row(124, 1)});
    fast.addsong({0}, {}, {});
    const Bytes song = fast.bytes();
    ConversionRequest request;
    request.song = song;
    request.songpath = "song.kvs";
    request.keepmodels = true;
    const ConversionResult byrule = convertsongfile(request);
    const ConversionResult again = convertsongfile(request);
    request.options.faithful = true;
    const ConversionResult faithful = convertsongfile(request);
    ASSERT_TRUE(byrule.models && again.models && faithful.models) << byrule.log << faithful.log;
    const Conversion& a = *byrule.models->conv;
    EXPECT_TRUE(convertsalike(a, *again.models->conv));
    ASSERT_EQ(faithful.models->conv->fallbacks.size(), 1u);
    EXPECT_EQ(faithful.output, byrule.output);
    EXPECT_FALSE(convertsalike(a, *faithful.models->conv));
    const auto changed = [&](auto&& change) {
        Conversion c = a;
        change(c);
        return convertsalike(a, c);
    };
    EXPECT_TRUE(changed([](Conversion& c) {
        c.faithful = true;
        c.soundsleftout = c.fallbacks = {FaithfulFallback{}};
        c.warnings.clear();
    }));
    EXPECT_FALSE(changed([](Conversion& c) { c.keepsounds[0] = true; }));
    EXPECT_FALSE(changed([](Conversion& c) { c.keptinstrmap[1] = 7; }));
    EXPECT_FALSE(changed([](Conversion& c) { ++c.patttempo[0][1]; }));
    EXPECT_FALSE(changed([](Conversion& c) { c.layoutsrc[0] = 0; }));
    EXPECT_FALSE(changed([](Conversion& c) { ++c.rowlists.at(0).rowdur[0]; }));
    EXPECT_FALSE(changed([](Conversion& c) { c.maxdur = 30; }));
}

// Where the default conversion fails, the faithful one fails with its log.
// A song that the fuzzer found (kept as it found it), which the default conversion of kv2px2src fails on only for
// a tempo copy that no song plays (at a tempo of 2, which the text cannot store), and which
// the faithful conversion converts without that copy: px2info explains the faithful text
// from the song alone.
TEST(FaithfulConversion, Px2InfoExplainsAFileWhoseSongOnlyTheFaithfulConversionConverts) {
    const Bytes song = readfile(KV_SOURCE_DIR "/tests/fuzzfound/faithful-only-orphan-copy");
    const ConversionResult byrule = convert(song, Program::kv2px2src, false);
    const ConversionResult faithful = convert(song, Program::kv2px2src, true);
    ASSERT_EQ(byrule.status, 1);
    ASSERT_EQ(faithful.status, 0) << faithful.log;
    const json report = jsonreport(faithful.output, song);
    EXPECT_TRUE(report["conversion"]["matches"]) << report["conversion"].dump();
    EXPECT_TRUE(report["conversion"]["faithful"]) << report["conversion"].dump();
}

TEST(FaithfulConversion, FailsAsTheDefaultDoes) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addsong(Bytes(260, 0), {}, {});
    const Bytes song = b.bytes();
    const ConversionResult byrule = convert(song, Program::kv2px2, false);
    const ConversionResult faithful = convert(song, Program::kv2px2, true);
    EXPECT_EQ(byrule.status, 1);
    EXPECT_EQ(faithful.status, 1);
    EXPECT_EQ(faithful.log, byrule.log);
    EXPECT_TRUE(faithful.output.empty());
}

// px2info tells a faithful file by the maxdur it was made with, a stale one too. Pattern 3's
// note and three rests join into one group of 24 frames at maxdur 65, into two of 12 from
// maxdur 12 to 23 (from 18 on the joining makes 18 and 6, which the evening out makes 12 and
// 12).
TEST(FaithfulConversion, Px2InfoNamesTheFaithfulConversion) {
    SongBuilder b = keystate();
    b.addpattern({row(120, 1), row(rest), row(rest), row(rest)});
    b.songs[0][1] = {3, 255, 0};
    const Bytes song = b.bytes();
    ConversionRequest request;
    request.song = song;
    request.options.faithful = true;
    request.options.maxdur = 12;
    const Bytes file = convertsongfile(request).output;
    const Px2InfoResult r = reportfile(file, song);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nsong.px2 is the faithful conversion of song.kvs with maxdur 12.\n"
                         "Every maxdur from 12 to 23 gives the same file.\n"),
              std::string::npos)
        << r.out;
    const json j = jsonreport(file, song);
    EXPECT_EQ(j["conversion"]["faithful"], true);
    EXPECT_EQ(j["conversion"]["matches"], false);
    EXPECT_EQ(j["conversion"]["othermaxdur"], 12);
}

// The option comes before the file names; anything else that begins with "-" there is refused
// with the usage that shows it, and "--" lets a song's name begin with "-".
TEST(FaithfulConversion, Option) {
    const Bytes song = keystate().bytes();
    TempDir dir;
    writefile(dir.path("-song.kvs"), song);
    writefile(dir.path("song.kvs"), song);
    for (const bool binary : {true, false}) {
        const Program program = binary ? Program::kv2px2 : Program::kv2px2src;
        const std::string name = binary ? "kv2px2" : "kv2px2src";
        const std::string usage = "Usage: " + name + " [--faithful] <input> <output> [maxdur]";
        const std::string out = dir.path(name + ".out");
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"-x", dir.path("song.kvs"), out},
                 {"--faithful", "--fast", dir.path("song.kvs"), out},
                 {"--faithful", dir.path("song.kvs")},
                 {"--"},
             }) {
            const RunResult r = runexecutable(binary, args);
            EXPECT_EQ(r.status, 1) << args.front();
            EXPECT_EQ(r.output, usage);
            EXPECT_FALSE(fileexists(out));
        }
        const RunResult r = runexecutable(binary, {"--faithful", dir.path("song.kvs"), out, "12"});
        ASSERT_EQ(r.status, 0) << r.output;
        ConversionRequest request;
        request.options.program = program;
        request.song = song;
        request.songpath = dir.path("song.kvs");
        request.options.faithful = true;
        request.options.maxdur = 12;
        const ConversionResult expected = convertsongfile(request);
        EXPECT_EQ(readfile(out), expected.output);
        EXPECT_EQ(r.output, expected.log);
        const std::string exe = binary ? KV2PX2_EXE : KV2PX2SRC_EXE;
        const RunResult dash = runcommand(
            "/bin/sh", {"-c", "cd '" + dir.path("") + "' && exec '" + exe + "' --faithful -- -song.kvs " + name + ".dash"});
        EXPECT_EQ(dash.status, 0) << dash.output;
        request.songpath = "-song.kvs";
        request.options.maxdur = defaultmaxdur;
        EXPECT_EQ(readfile(dir.path(name + ".dash")), convertsongfile(request).output);
        const RunResult refused =
            runcommand("/bin/sh", {"-c", "cd '" + dir.path("") + "' && exec '" + exe + "' -song.kvs x"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, usage);
        EXPECT_FALSE(fileexists(dir.path("x")));
    }
}

} // namespace kv2px2
