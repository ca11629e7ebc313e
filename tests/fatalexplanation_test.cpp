#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/fatalexplanation.h"
#include "px2infotest.h"
#include "songfiles.h"
#include "v1builder.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int slideupcmd = 1;
constexpr int adcmd = 5;
constexpr int tempocmd = 15;
constexpr int ownchanneltempo = 0x80;

struct FatalCase {
    const char* name;
    SongBuilder song;
    Program program;
    std::string out; // what px2info --source SONG prints, worked out by hand
    FatalKind kind;
    int limit;
    int needed;
    bool atleast;
};

ConversionResult conversionof(const Bytes& song, Program program, int maxdur = defaultmaxdur) {
    ConversionRequest request;
    request.options.program = program;
    request.song = song;
    request.songpath = "song.kvs";
    request.options.maxdur = maxdur;
    return convertsongfile(request);
}

SongBuilder withsongs(int count) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    for (int s = 0; s < count; ++s) b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

// Patterns 0 to 119 are played by channel 1, 120 to 127 hold only rests, 128 is played by
// channel 2, and 129 holds a note that no song plays.
SongBuilder pastthepatternlimit() {
    SongBuilder b = plainbuilder();
    Bytes order;
    for (int p = 0; p < 130; ++p) {
        const bool rests = p >= 120 && p < 128;
        b.addpattern({rests ? row(189) : row(120, 1)});
        if (p < 120) order.push_back(static_cast<std::uint8_t>(p));
    }
    b.addsong(order, {128}, {0x00});
    return b;
}

// Patterns 0 to 124 are in use, so 125 and 126 are free. Channel 1 plays pattern 0 at tempo
// 6, then after each of patterns 1, 2, 3 and 5 (tempos 3, 4, 5 and 7) once more: four copies.
SongBuilder fourcopies() {
    SongBuilder b = plainbuilder();
    for (int p = 0; p < 125; ++p) b.addpattern({row(120, 1)});
    const std::array<std::pair<int, int>, 4> tempos{{{1, 3}, {2, 4}, {3, 5}, {5, 7}}};
    for (const auto& [p, tempo] : tempos) {
        b.patterns[static_cast<std::size_t>(p)] = {row(120, 1, tempocmd, tempo), row(255)};
    }
    b.addsong({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x05, 0x00}, {0x06}, {0x06});
    return b;
}

// Channel 1: ten repeats of 16 plays (160 bytes); channel 2: five (80), a transpose and one
// more play; channel 3: ten plays. With two end bytes each: 162 + 84 + 12 = 258 bytes. Song
// 2 is the same.
SongBuilder longtracks() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    Bytes one, two, three(10, 0x00);
    for (int i = 0; i < 10; ++i) one.insert(one.end(), {0xdf, 0x00});
    for (int i = 0; i < 5; ++i) two.insert(two.end(), {0xdf, 0x00});
    two.insert(two.end(), {0xe3, 0x00});
    b.addsong(one, two, three);
    b.addsong(one, two, three);
    return b;
}

// 250 waveforms and a stop fill the wave table to 251 entries; slides at five speeds need one
// entry each, and the fifth finds none.
SongBuilder slidesfillwavetable() {
    SongBuilder b;
    b.tables[wtbl] = waveentries(250, 0x41);
    b.tables[wtbl].push_back({0xff, 0x00});
    b.addinstrument(makeinstrument(0x09, 0xa0, 1));
    std::vector<PatternRow> rows{row(120, 1)};
    for (int k = 1; k <= 5; ++k) {
        b.tables[stbl].push_back({0x00, static_cast<std::uint8_t>(k)});
        rows.push_back(row(189, 0, slideupcmd, k));
        rows.push_back(row(189));
    }
    b.addpattern(rows);
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

// Twenty instruments share the two-entry program at the start of a 203-entry wave table, each
// with a delayed vibrato of its own: each copies the program to the end (2 entries) and
// inserts its delay entry (1), so the 18th copy finds one entry free for two.
SongBuilder vibratosfillwavetable() {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    const auto filler = waveentries(200, 0x41);
    b.tables[wtbl].insert(b.tables[wtbl].end(), filler.begin(), filler.end());
    b.tables[wtbl].push_back({0xff, 0x00});
    for (int n = 1; n <= 20; ++n) {
        Instrument ins = makeinstrument(0x09, 0xa0, 1, 0, 0, n);
        ins.vibdelay = 3;
        b.addinstrument(ins);
        b.tables[stbl].push_back({0x04, static_cast<std::uint8_t>(n)});
    }
    b.addpattern({row(120, 20)});
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

// 63 instruments of their own make 63 commands; attack/decay settings 80 to C6 on notes
// without an instrument make one each, and the 65th of them has no room.
SongBuilder manycommands() {
    SongBuilder b = plainbuilder();
    b.instruments.clear();
    for (int n = 1; n <= 63; ++n) b.addinstrument(makeinstrument(n, n, 1));
    std::vector<PatternRow> rows{row(120, 63)};
    for (int i = 0; i < 70; ++i) rows.push_back(row(120, 0, adcmd, 0x80 + i));
    b.addpattern(rows);
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

SongBuilder attempo(int tempo) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1, tempocmd, tempo), row(122), row(124)});
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

// Pattern 0 is played at tempo 6, then by channel 1 at its own tempo 1 after pattern 1, whose
// two rows join into one of two frames: the copy, pattern 2, has rows of one frame.
SongBuilder shortcopy() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1)});
    b.addpattern({row(120, 1, tempocmd, ownchanneltempo + 1), row(189)});
    b.addsong({0x00, 0x01, 0x00}, {0x00}, {0x00});
    return b;
}

// 100 notes whose instrument changes every row: 3 bytes for the first (note, command,
// duration), 2 for each other, and the end byte: 202 bytes.
SongBuilder overfullpattern() {
    SongBuilder b = plainbuilder();
    b.addinstrument(makeinstrument(0x22, 0xa0, 1));
    std::vector<PatternRow> rows;
    for (int r = 0; r < 100; ++r) rows.push_back(r % 2 == 0 ? row(120, 1) : row(122, 2));
    b.addpattern(rows);
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

const std::string everychannel = "song 1 channel 1, song 1 channel 2, song 1 channel 3";

std::vector<FatalCase> fatalcases() {
    return {
        {"one song too many", withsongs(17), Program::kv2px2,
         "song.kvs does not convert with kv2px2: More than 16 songs not supported\n"
         "  The song file holds 17 songs; the target holds 16, so song 17 is one too many.\n"
         "  Move songs 17 and on into a song file of their own, or remove them.\n",
         FatalKind::songs, 16, 17, false},
        {"three songs too many", withsongs(19), Program::kv2px2src,
         "song.kvs does not convert with kv2px2src: More than 16 songs not supported\n"
         "  The song file holds 19 songs; the target holds 16, so songs 17 to 19 are 3 too "
         "many.\n"
         "  Move songs 17 and on into a song file of their own, or remove them.\n",
         FatalKind::songs, 16, 19, false},
        {"patterns", pastthepatternlimit(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: More than 127 patterns not supported\n"
         "  The song uses pattern numbers up to 129; the target holds patterns 0 to 126, so 2 "
         "patterns in use lie past the limit.\n"
         "  In use past the limit: pattern 128 (song 1 channel 2) and pattern 129 (it holds "
         "rows, but no song plays it).\n"
         "  7 numbers below 127 are free: renumber the patterns past the limit into them.\n",
         FatalKind::patterns, 127, 130, false},
        {"tempo copies", fourcopies(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Not enough patterns free to perform tempo "
         "remapping\n"
         "  Each pattern that is played at a second tempo needs a copy with a number of its "
         "own. The song's patterns take the numbers 0 to 124, which leaves 2 numbers, and it "
         "needs 4 copies: 2 numbers too few.\n"
         "  Copied: pattern 0, first at tempo 6, again at tempo 3 (song 1 channel 1), tempo 4 "
         "(song 1 channel 1), tempo 5 (song 1 channel 1; no number left) and tempo 7 (song 1 "
         "channel 1; no number left).\n"
         "  Play fewer patterns at more than one tempo (a pattern always reached at the same "
         "tempo needs no copy), or free numbers by removing patterns that no song plays.\n",
         FatalKind::tempocopies, 127, 129, false},
        {"track data", longtracks(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Song 1's trackdata does not fit in 256 bytes\n"
         "  Song 1's order lists make 258 bytes of track data: channel 1 162, channel 2 84, "
         "channel 3 12; a song holds 256, so 2 bytes are too many.\n"
         "  Every play of a pattern takes a byte (a repeat entry is written out as one byte per "
         "play), every transpose a byte, and the end of each list two.\n"
         "  Too long as well: song 2 (258 bytes).\n"
         "  Shorten the order lists: fewer repeats (join the rows of patterns that always follow "
         "each other into one pattern) and fewer transposes.\n",
         FatalKind::trackdata, 256, 258, false},
        {"wave table", slidesfillwavetable(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Wavetable does not fit in 255 entries\n"
         "  The wave table needs at least 256 entries; the target holds 255, so at least 1 is "
         "too many (what the song needs after the entry that did not fit is not counted).\n"
         "  When the conversion stops it holds 255: 251 from the song's wave table and 4 for "
         "slides, one per speed of the slide and toneportamento commands.\n"
         "  Use fewer different slide and vibrato speeds, or shorten the wave table's "
         "programs.\n",
         FatalKind::wavetable, 255, 256, true},
        {"wave table full of vibratos", vibratosfillwavetable(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Wavetable does not fit in 255 entries\n"
         "  The wave table needs at least 256 entries; the target holds 255, so at least 1 is "
         "too many (what the song needs after the 2 entries that did not fit is not counted).\n"
         "  When the conversion stops it holds 254: 203 from the song's wave table and 51 for 17 "
         "vibratos (17 with a delay entry) and the instrument programs copied to end in one.\n"
         "  Use fewer different slide and vibrato speeds, or shorten the wave table's "
         "programs.\n",
         FatalKind::wavetable, 255, 256, true},
        {"commands", manycommands(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: More than 127 commands not supported\n"
         "  The song needs at least 128 commands; the target holds 127 (what the song needs "
         "after the first that did not fit is not counted).\n"
         "  The 127 made: 63 for instruments and 64 for attack/decay (command 5).\n"
         "  A note with an attack/decay, sustain/release, wave, pulse or filter command needs a "
         "command for each instrument and value it comes with, and a vibrato or slide one for "
         "each speed: use fewer different values.\n",
         FatalKind::commands, 127, 128, true},
        {"short rows", attempo(1), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Pattern 0 needs a duration of 1 frames; only 2 "
         "to 65 can be stored\n"
         "  Row 0 of pattern 0 (" + everychannel + ") lasts 1 frame (tempo 1); kv2px2 stores 2 "
         "to 65 frames for a row.\n"
         "  Use a tempo of at least 2 there, or put a rest row after the row so that the two "
         "are joined.\n",
         FatalKind::duration, 2, 1, false},
        {"short rows for kv2px2src", attempo(2), Program::kv2px2src,
         "song.kvs does not convert with kv2px2src: Pattern 0 needs a duration of 2 frames; "
         "only 3 to 66 can be stored\n"
         "  Row 0 of pattern 0 (" + everychannel + ") lasts 2 frames (tempo 2); kv2px2src "
         "stores 3 to 66 frames for a row.\n"
         "  Use a tempo of at least 3 there, or put a rest row after the row so that the two "
         "are joined.\n",
         FatalKind::duration, 3, 2, false},
        {"long rows", attempo(70), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Pattern 0 needs a duration of 70 frames; only "
         "2 to 65 can be stored\n"
         "  Row 0 of pattern 0 (" + everychannel + ") lasts 70 frames (tempo 70); kv2px2 stores "
         "2 to 65 frames for a row.\n"
         "  Use a tempo of at most 65 there.\n",
         FatalKind::duration, 65, 70, false},
        {"short rows in a copy", shortcopy(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Pattern 2 needs a duration of 1 frames; only 2 "
         "to 65 can be stored\n"
         "  Row 0 of pattern 2 (the conversion's copy of pattern 0 for tempo 1; song 1 channel "
         "1) lasts 1 frame (tempo 1); kv2px2 stores 2 to 65 frames for a row.\n"
         "  Use a tempo of at least 2 there, or put a rest row after the row so that the two "
         "are joined.\n",
         FatalKind::duration, 2, 1, false},
        {"pattern size", overfullpattern(), Program::kv2px2,
         "song.kvs does not convert with kv2px2: Pattern 0 does not fit in 192 bytes when "
         "compressed\n"
         "  Pattern 0 (" + everychannel + ") packs to 202 bytes; a pattern holds 192, so 10 "
         "bytes are too many.\n"
         "  Each row that starts a note, a rest or a key change takes a byte, a command on it "
         "another, and a duration unlike the one before another.\n"
         "  Split the pattern into two, or give it fewer rows that start something.\n",
         FatalKind::patternsize, 192, 202, false},
    };
}

} // namespace

TEST(FatalExplanation, EachFatalMessageExplainedWithItsFigures) {
    for (const FatalCase& c : fatalcases()) {
        SCOPED_TRACE(c.name);
        const Bytes song = c.song.bytes();
        // The message is the program's own.
        const ConversionResult converted = conversionof(song, c.program);
        ASSERT_EQ(converted.status, 1);
        EXPECT_TRUE(converted.output.empty());
        const std::string firstline = c.out.substr(0, c.out.find('\n'));
        const std::string message = firstline.substr(firstline.find(": ") + 2);
        EXPECT_EQ(converted.log.substr(converted.log.rfind(message)),
                  message + (c.kind == FatalKind::tempocopies ? "" : "\n"));

        const Px2InfoResult r = explainsong(song, c.program);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);

        const json j = json::parse(explainsong(song, c.program, true).out);
        EXPECT_EQ(j["converts"], false);
        EXPECT_EQ(j["fatal"]["message"], message);
        EXPECT_EQ(j["fatal"]["kind"], fatalkindname(c.kind));
        EXPECT_EQ(j["fatal"]["limit"], c.limit);
        EXPECT_EQ(j["fatal"]["needed"], c.needed);
        EXPECT_EQ(j["fatal"]["over"], std::abs(c.needed - c.limit));
        EXPECT_EQ(j["fatal"]["minimum"], c.needed < c.limit);
        EXPECT_EQ(j["fatal"]["atleast"], c.atleast);
    }
}

// Warnings printed before the conversion stopped are placed too.
TEST(FatalExplanation, WarningsBeforeTheStopArePlaced) {
    SongBuilder b = attempo(1);
    b.tables[ptbl] = {{0x20, 0x41}};
    const Px2InfoResult r = explainsong(b.bytes(), Program::kv2px2);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nbefore it stopped, warnings of the conversion: 1 line, printed once\n"
                         "  Warning: pulse modulation loses precision\n"
                         "    printed once, at pulse table position 1\n"),
              std::string::npos)
        << r.out;
}

// An explaining run that runs out of the source model's spare pattern slots says what it
// knows. Patterns 1 to 80 set tempos 2 to 81, and after each of them channel 1 plays patterns
// 0 and 81: each of those two is met at 80 tempos, which takes 158 copies, and the numbers
// 82 to 207 hold only 126.
TEST(FatalExplanation, CopiesPastEverySlotAreALowerBound) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    Bytes order;
    for (int t = 1; t <= 80; ++t) {
        b.addpattern({row(120, 1, tempocmd, t + 1)});
        order.insert(order.end(), {static_cast<std::uint8_t>(t), 0x00, 81});
    }
    b.addpattern({row(122, 1)});
    b.addsong(order, {}, {});
    const Px2InfoResult r = explainsong(b.bytes(), Program::kv2px2);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  Each pattern that is played at a second tempo needs a copy with a "
                         "number of its own. The song's patterns take the numbers 0 to 81, which "
                         "leaves 45 numbers, and it needs at least 126 copies: at least 81 "
                         "numbers too few.\n"),
              std::string::npos)
        << r.out;
    const json j = json::parse(explainsong(b.bytes(), Program::kv2px2, true).out);
    EXPECT_EQ(j["fatal"]["kind"], "tempocopies");
    EXPECT_EQ(j["fatal"]["needed"], 208);
    EXPECT_EQ(j["fatal"]["atleast"], true);
}

// On every song that loads, with both programs and at a short and the longest maxdur, the
// explaining run and the conversion agree: it explains the very message the program prints,
// or finds that the song converts.
TEST(FatalExplanation, AgreesWithTheConversionOnTheSeeds) {
    for (const SongFile& f : examplesandseeds()) {
        SCOPED_TRACE(f.name);
        const Bytes song = readfile(f.path);
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            for (const int maxdur : {10, 66}) {
                const Px2InfoResult r = explainsong(song, program, true, maxdur);
                if (r.status == px2infotrouble) continue; // does not load
                const ConversionResult converted = conversionof(song, program, maxdur);
                const json j = json::parse(r.out);
                EXPECT_EQ(j["converts"], converted.status == 0);
                EXPECT_EQ(r.status, converted.status);
                if (converted.status == 0) continue;
                const std::string message = j["fatal"]["message"];
                EXPECT_EQ(converted.log.substr(converted.log.rfind(message)).substr(0, message.size()),
                          message);
                EXPECT_NE(j["fatal"]["kind"], "other");
                EXPECT_GT(j["fatal"]["over"], 0);
                EXPECT_FALSE(j["fatal"]["explanation"].empty());
            }
        }
    }
}

} // namespace kv2px2
