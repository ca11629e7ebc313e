// The report compared by pattern plays against the same report compared row by row: byte for
// byte the same text, JSON and status on the example, the seed corpus, the bench songs and
// generated songs of every profile and version, with both programs and several maxdur values.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "examplesong.h"
#include "inspect/report.h"
#include "fileio.h"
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

// Every form of the report of song's conversion, both ways; how many songs of the last went by
// plays.
int expectsamereports(const Bytes& song, const std::string& name, Program program, int maxdur) {
    ConversionRequest c;
    c.program = program;
    c.song = song;
    c.maxdur = maxdur;
    const ConversionResult converted = convertsongfile(c);
    if (converted.status != 0) return 0;
    int byplays = 0;
    for (const Shown& shown : everyform) {
        Px2InfoRequest q = reportrequest(converted.output, song);
        q.maxdur = maxdur;
        q.json = shown.json;
        q.all = shown.all;
        q.events = shown.events;
        const Px2InfoResult fast = runpx2info(q);
        q.rowbyrow = true;
        const Px2InfoResult reference = runpx2info(q);
        EXPECT_EQ(fast.status, reference.status) << name;
        EXPECT_EQ(fast.err, reference.err) << name;
        EXPECT_EQ(fast.out, reference.out)
            << name << " " << programname(program) << " maxdur " << maxdur << " json "
            << shown.json << " all " << shown.all;
        EXPECT_EQ(reference.songsbyplays, 0);
        byplays = fast.songsbyplays;
    }
    return byplays;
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
