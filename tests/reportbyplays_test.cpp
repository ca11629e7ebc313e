// The report compared by pattern plays against the same report compared row by row: byte for
// byte the same text, JSON and status on the example, the seed corpus, the bench songs and
// generated songs of every profile and version, with both programs and several maxdur values.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "examplesong.h"
#include "format/pximage.h"
#include "inspect/report.h"
#include "programrun.h"
#include "px2infotest.h"
#include "songgenerator.h"

namespace kv2px2 {
namespace {

struct Shown {
    bool json = false;
    bool all = false;
    bool events = false;
};

constexpr Shown everyform[] = {{false, false, false}, {false, true, true}, {true, false, false},
                               {true, true, true}};

struct BothWays {
    Px2InfoResult byplays; // wherever possible
    Px2InfoResult rowbyrow;
};

BothWays bothways(Px2InfoRequest q) {
    q.byplayswhereverpossible = true;
    BothWays out{runpx2info(q), {}};
    q.rowbyrow = true;
    out.rowbyrow = runpx2info(q);
    return out;
}

// The pictures of the report of song's conversion, by plays wherever possible and row by row;
// how many channels went by plays.
int expectsamepictures(const ConversionResult& converted, const Bytes& song,
                        const std::string& name, int maxdur) {
    Px2InfoRequest q = reportrequest(converted.output, song);
    q.conversion.maxdur = maxdur;
    q.svg = true;
    const auto [byplays, reference] = bothways(q);
    EXPECT_EQ(byplays.out, reference.out) << name;
    EXPECT_EQ(byplays.svgs, reference.svgs) << name << " maxdur " << maxdur;
    return byplays.channelsbyplays;
}

// Every form of the report of song's conversion, by plays where it pays and wherever possible,
// and row by row, and its pictures; how many channels of the last went by plays wherever
// possible.
int expectsamereports(const Bytes& song, const std::string& name, Program program, int maxdur) {
    ConversionRequest c;
    c.options.program = program;
    c.song = song;
    c.options.maxdur = maxdur;
    const ConversionResult converted = convertsongfile(c);
    if (converted.status != 0) return 0;
    const int pictured = expectsamepictures(converted, song, name, maxdur);
    int byplays = 0;
    for (const Shown& shown : everyform) {
        Px2InfoRequest q = reportrequest(converted.output, song);
        q.conversion.maxdur = maxdur;
        q.json = shown.json;
        q.all = shown.all;
        q.events = shown.events;
        const Px2InfoResult fast = runpx2info(q);
        q.byplayswhereverpossible = true;
        const Px2InfoResult wherever = runpx2info(q);
        q.rowbyrow = true;
        const Px2InfoResult reference = runpx2info(q);
        for (const Px2InfoResult* result : {&fast, &wherever}) {
            EXPECT_EQ(result->status, reference.status) << name;
            EXPECT_EQ(result->err, reference.err) << name;
            EXPECT_EQ(result->out, reference.out)
                << name << " " << programname(program) << " maxdur " << maxdur << " json "
                << shown.json << " all " << shown.all;
        }
        EXPECT_EQ(reference.channelsbyplays, 0);
        byplays = wherever.channelsbyplays;
    }
    EXPECT_EQ(pictured, byplays) << name;
    return byplays;
}

// The report of file against song both ways, in every form and with pictures; how many
// channels went by plays.
int samereportsoffile(const Bytes& file, const Bytes& song, const std::string& name) {
    int byplays = -1;
    for (const Shown& shown : everyform) {
        for (const bool svg : {false, true}) {
            Px2InfoRequest q = reportrequest(file, song);
            q.json = shown.json;
            q.all = shown.all;
            q.events = shown.events;
            q.svg = svg;
            const auto [fast, reference] = bothways(q);
            EXPECT_EQ(fast.status, reference.status) << name;
            EXPECT_EQ(fast.out, reference.out) << name;
            EXPECT_EQ(fast.svgs, reference.svgs) << name;
            // The pictures come from the same comparison as the report.
            if (byplays >= 0) {
                EXPECT_EQ(fast.channelsbyplays, byplays) << name;
            }
            byplays = fast.channelsbyplays;
        }
    }
    return byplays;
}

SongBuilder withpattern(std::vector<PatternRow> rows, const Bytes& list) {
    SongBuilder b = plainbuilder();
    b.addpattern(std::move(rows));
    b.addsong(list, list, list);
    return b;
}

SongBuilder twopatterns() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(124, 0, 5, 0x33)});
    b.addpattern({row(127)});
    b.addsong({0, 1, 0, 1, 0, 1, 0, 1}, {}, {});
    return b;
}

SongBuilder midplaytempo() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(124, 1, pattcmd::tempo, 3)});
    b.addpattern({row(120, 1), row(122), row(124)});
    b.addsong({0}, {1}, {});
    return b;
}

// A song that a comparison by plays stands for, and one for each reason to compare row by row,
// each with the channels that go by plays, of 6: the song plays its patterns on every channel,
// and a second song plays the first pattern on its first channel, the others empty.
TEST(ReportByPlays, WhereRowByRow) {
    const Bytes twice{0, 0};
    struct Case {
        const char* name;
        SongBuilder song;
        int byplays;
    };
    std::vector<Case> cases = {
        // A command the target has nothing for, in each play: one finding, the same each time.
        {"plays alike", withpattern({row(120, 1), row(rest, 0, 7, 1)}, twice), 6},
        // Key changes, a toneportamento, and a note that keeps the one before's instrument:
        // the file plays them as the song does.
        {"key changes and a toneportamento",
         withpattern({row(120, 1), row(keyoff), row(keyon), row(124, 0, 3, 1), row(127)}, twice),
         6},
        // A tempo for every channel where every channel starts a play.
        {"tempo for every channel at once",
         withpattern({row(120, 1, pattcmd::tempo, 3), row(124)}, twice), 6},
        // One after a pattern's first row: the channels' tempos depend on each other, in both
        // songs.
        {"tempo for every channel in another's play", midplaytempo(), 0},
        // A tempo command of its own channel changes nothing of that.
        {"tempo for one channel", withpattern({row(120, 1, pattcmd::tempo, 128 + 3), row(124)}, twice), 6},
        // The note is missing in the file: the channel pairs what does not pair where the file
        // should have it again, but nothing of another play lies near enough.
        {"octave 0", withpattern({row(120, 1), row(100, 1), row(rest)}, twice), 6},
        // The key-off on the slide's row is missing in the file.
        {"key-off with a slide", withpattern({row(120, 1), row(keyoff, 0, 1, 1)}, twice), 6},
        // The file keeps no row of a pattern whose first row is its end marker.
        {"end marker first", withpattern({row(endpatt), row(120, 1)}, twice), 2},
        // The note after the effect takes its sound from it, in the same play.
        {"sound set before in the play",
         withpattern({row(120, 1), row(124, 0, 5, 0x33), row(127)}, twice), 6},
        // The second pattern's note takes its sound, and with it the cause it plays otherwise
        // under, from an effect in the first's play.
        {"sound set in the play before", twopatterns(), 6},
    };
    for (Case& c : cases) {
        c.song.addsong({0}, {}, {});
        const Bytes song = c.song.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            EXPECT_EQ(samereportsoffile(convertedfile(song, program), song, c.name), c.byplays)
                << c.name << " " << programname(program);
        }
    }
}

// An event moves within its pattern play: the key-off of channel 2 of this generated song lies
// within the window of one of the play after it, which it is not paired with, whether the
// channel is compared by plays or row by row.
TEST(ReportByPlays, NotPairedAcrossPlays) {
    const Bytes song = generatesong(14, SongProfile::effects, '2');
    EXPECT_EQ(samereportsoffile(convertedfile(song), song, "effects-v2-14"), channels);
}

// A song file that plays its pairs of records too seldom for comparing by plays to pay is
// compared row by row, all the same where comparing by plays is possible.
TEST(ReportByPlays, WhereItPays) {
    SongBuilder b = plainbuilder();
    for (int p = 0; p < channels; ++p) b.addpattern({row(120 + p, 1), row(rest, 0, 7, 1)});
    b.addsong({0}, {1}, {2});
    const Bytes song = b.bytes();
    const Bytes file = convertedfile(song);
    Px2InfoRequest q = reportrequest(file, song);
    const Px2InfoResult seldom = runpx2info(q);
    q.byplayswhereverpossible = true;
    const Px2InfoResult wherever = runpx2info(q);
    EXPECT_EQ(seldom.channelsbyplays, 0);
    EXPECT_EQ(wherever.channelsbyplays, channels);
    EXPECT_EQ(seldom.out, wherever.out);
}

// A file that is not the song's conversion: a song whose track data changed has every
// difference put to that and is compared row by row; the other song (of one channel and two
// empty ones) goes by plays.
TEST(ReportByPlays, ChangedFile) {
    const Bytes song = examplesong();
    SongBuilder b = withpattern({row(120, 1), row(rest, 0, 7, 1), row(124, 1)}, {0, 0});
    const Bytes plain = b.bytes();
    const Bytes file = convertedfile(plain);
    const std::size_t tracks = imageblockoffset(ImageBlock::tracks);
    const std::size_t patterns = imageblockoffset(ImageBlock::patterns);
    EXPECT_EQ(samereportsoffile(withimagebyte(file, tracks, 0x01), plain, "track"), 3);
    samereportsoffile(withimagebyte(file, patterns, 0x45), plain, "pattern");
    // Against another song's conversion: nothing pairs.
    samereportsoffile(convertedfile(song), plain, "another song");
    samereportsoffile(file, song, "another song's file");
}

TEST(ReportByPlays, ExampleBothProgramsEveryMaxdur) {
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        for (const int maxdur : {8, 20, 40, defaultmaxdur}) {
            expectsamereports(examplesong(), "example", program, maxdur);
        }
    }
}

TEST(ReportByPlays, SeedCorpus) {
    const std::string dir = std::string(KV_SOURCE_DIR) + "/fuzz/corpus";
    int byplays = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const Bytes song = readfile(entry.path().string());
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            byplays += expectsamereports(song, entry.path().filename().string(), program,
                                         defaultmaxdur);
        }
    }
    EXPECT_GT(byplays, 0);
}

// The bench songs that convert: the one close to every limit.
TEST(ReportByPlays, BenchSongs) {
    const TempDir dir;
    const std::string path = dir.path("limits.kvs");
    ASSERT_EQ(std::system((std::string(MAKEBENCH_EXE) + " limits " + path + " >/dev/null").c_str()), 0);
    const Bytes song = readfile(path);
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        EXPECT_EQ(expectsamereports(song, "limits", program, defaultmaxdur), 16 * channels);
    }
    expectsamereports(song, "limits", Program::kv2px2, 16);
}

TEST(ReportByPlays, GeneratedSongs) {
    int byplays = 0;
    for (const GeneratedSong& song : generatedsongs(6)) {
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            for (const int maxdur : {12, defaultmaxdur}) {
                byplays += expectsamereports(song.bytes, song.name, program, maxdur);
            }
        }
    }
    EXPECT_GT(byplays, 0);
}

} // namespace
} // namespace kv2px2
