/*
 * Runs songs through convertsongfile and holds the log, status and output to a reference: the
 * built program run on the same song, or an earlier call in the same process. Songs that fail are
 * compared too, by their log and status. The second test reuses one request for three calls in a
 * row, so anything a failed conversion leaves behind would show in the third.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convertsongfile.h"
#include "programrun.h"
#include "songbuilder.h"
#include "songfiles.h"

namespace kv2px2 {

namespace {

// The in-memory call gives what the built program prints, returns and writes, for every song
// and every kind of maxdur argument.
TEST(ConversionApi, SameAsTheProgram) {
    struct MaxdurCase {
        std::vector<std::string> arg;
        int value;
    };
    // The value is what the request carries for that argument: "abc" is no number and stands for
    // the default, as does no argument, while 100 and -3 are handed over unclamped.
    const MaxdurCase maxdurs[] = {{{}, defaultmaxdur}, {{"30"}, 30}, {{"66"}, 66},
                                  {{"100"}, 100},      {{"-3"}, -3}, {{"abc"}, defaultmaxdur}};
    for (const SongFile& song : examplesandseeds()) {
        const Bytes bytes = readfile(song.path);
        for (const bool binary : {true, false}) {
            for (const MaxdurCase& m : maxdurs) {
                SCOPED_TRACE(song.name + (binary ? " kv2px2 " : " kv2px2src ") +
                             (m.arg.empty() ? "" : m.arg[0]));
                // Made anew for each case, so an output file from an earlier run cannot be
                // compared by mistake.
                TempDir dir;
                std::vector<std::string> args{song.path, dir.path("out")};
                args.insert(args.end(), m.arg.begin(), m.arg.end());
                const RunResult run = runexecutable(binary, args);

                ConversionRequest request;
                request.options.program = binary ? Program::kv2px2 : Program::kv2px2src;
                request.song = bytes;
                request.songpath = song.path;
                request.options.maxdur = m.value;
                const ConversionResult result = convertsongfile(request);
                EXPECT_EQ(result.log, run.output);
                EXPECT_EQ(result.status, run.status);
                // The output file is read only after status 0; a failed call must return no bytes.
                if (run.status == 0) {
                    EXPECT_EQ(result.output, readfile(dir.path("out")));
                } else {
                    EXPECT_TRUE(result.output.empty());
                }
            }
        }
    }
}

// Every call starts afresh: a fatal song between two good ones changes nothing.
TEST(ConversionApi, CallsDoNotShareState) {
    const std::string root = KV_SOURCE_DIR;
    const Bytes good = readfile(root + "/examples/example.kvs");
    const Bytes bad = readfile(root + "/fuzz/corpus/fatal-remapping");
    ConversionRequest request;
    request.song = good;
    request.songpath = "a.kvs";
    const ConversionResult first = convertsongfile(request);
    // Only the song changes between the calls; the path stays a.kvs, so the first and third logs
    // can be compared whole.
    request.song = bad;
    EXPECT_EQ(convertsongfile(request).status, 1);
    request.song = good;
    const ConversionResult again = convertsongfile(request);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(again.log, first.log);
    EXPECT_EQ(again.output, first.output);
}

} // namespace

} // namespace kv2px2
