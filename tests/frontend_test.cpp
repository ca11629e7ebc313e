/*
 * Runs two converters, one writing a packed binary and one writing assembler source, on small
 * songs and compares exit status, console text and output file. A test puts its song into a fresh
 * temporary directory, starts the program with paths inside it, then inspects what the run left
 * there. The flag named binary picks the converter, so many cases run through both. Where the
 * conversion prints lines of its own first, the expected message is compared with the end of the
 * console text only.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "programrun.h"
#include "cli/runprogram.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

// Members are initialised in the order they are declared, so dir has to stay above the two paths
// built from it. Only the input is written here; output is just a name until a run or a test
// creates the file.
struct Files {
    TempDir dir;
    std::string input = dir.path("in.kvs");
    std::string output = dir.path("out.px2");
    explicit Files(const Bytes& song) { writefile(input, song); }
};

} // namespace

// Both argument lists are too short to name an output, so the program has to stop with status 1.
// The whole console text is compared, so even a trailing line break would fail.
TEST(FrontEnd, UsageWithoutLineBreakAndNothingTouched) {
    for (const bool binary : {true, false}) {
        TempDir dir;
        const std::string in = dir.path("in.kvs");
        writefile(in, minimalsong());
        const std::string expected = binary ? "Usage: kv2px2 <input> <output> [maxdur]"
                                            : "Usage: kv2px2src <input> <output> [maxdur]";
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{in}}) {
            const RunResult r = runexecutable(binary, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, expected);
        }
        EXPECT_EQ(readfile(in), minimalsong());
    }
}

// The 65 passed in is the result when the text holds no number, as with an empty string or a lone
// minus sign. Leading spaces and a sign are accepted and reading stops at the first non-digit, so
// 70x gives 70. Numbers outside int saturate: 2147483648, one above INT_MAX, gives INT_MAX instead
// of wrapping to a negative value.
TEST(FrontEnd, ParsesMaxdurLikeScanf) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"70x", 70},          {"-3", -3},  {"abc", 65},         {"", 65},
        {"  12abc", 12},      {"+7", 7},   {"-", 65},           {"x12", 65},
        {"2147483647", INT_MAX},           {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},          {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(parsemaxdur(c.text, 65), c.value) << c.text;
}

// The limit is 65 for the binary converter and 66 for the source one, so 66 draws a warning from
// the first and none from the second. A negative value or text without a number passes silently.
TEST(FrontEnd, MaxdurAboveTheStorableRangeIsLimited) {
    const struct {
        bool binary;
        const char* maxdur;
        const char* warning;
    } cases[] = {
        {true, "65", ""},
        {true, "66", "Warning: maxdur limited to 65\n"},
        {true, "99999999999", "Warning: maxdur limited to 65\n"},
        {false, "66", ""},
        {false, "67", "Warning: maxdur limited to 66\n"},
        {true, "-3", ""},
        {true, "abc", ""},
    };
    for (const auto& c : cases) {
        Files f(minimalsong());
        const RunResult r = runinprocess(c.binary, {f.input, f.output, c.maxdur});
        EXPECT_EQ(r.status, 0) << r.output;
        // The warning comes right after the argument is read, before the song is.
        if (*c.warning != 0) {
            // Searching backwards from index 0 can match only at the very start, which makes this
            // a prefix test.
            EXPECT_EQ(r.output.rfind(c.warning, 0), 0u) << c.maxdur << ": " << r.output;
        } else {
            EXPECT_EQ(r.output.find("Warning"), std::string::npos) << c.maxdur;
        }
        // A limited value is no error: the conversion still runs and prints its summary.
        EXPECT_NE(r.output.find("Songs: 1 Patterns: 3 Instruments: 1\n"), std::string::npos);
    }
}

TEST(FrontEnd, SuccessfulRuns) {
    {
        Files f(minimalsong());
        // A fourth argument is ignored.
        const RunResult r = runexecutable(true, {f.input, f.output, "12", "extra"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.rfind("Songs: 1 Patterns: 3 Instruments: 1\n", 0), 0u);
        // Nothing after the conversion's own lines.
        EXPECT_EQ(r.output.substr(r.output.size() - 1), "\n");
        // This line belongs to the source converter, whose run below has to end with it.
        EXPECT_EQ(r.output.find("Saving destination"), std::string::npos);
        const Bytes file = readfile(f.output);
        // Stops the test here if the file is too short for the two indexed bytes below.
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(file[0], 'P');
        EXPECT_EQ(file[1], '2');
        EXPECT_EQ(file.back(), 9);
    }
    {
        Files f(minimalsong());
        const RunResult r = runexecutable(false, {f.input, f.output});
        EXPECT_EQ(r.status, 0);
        const std::string last = "Saving destination\n";
        ASSERT_GE(r.output.size(), last.size());
        EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
        const Bytes file = readfile(f.output);
        // The label, its colon and the line break are exactly 12 characters.
        EXPECT_EQ(std::string(file.begin(), file.begin() + 12), "songheader:\n");
    }
}

// Every fatal path: the exact message, status 1, and no output file.
TEST(FrontEnd, FatalMessages) {
    SongBuilder seventeen;
    for (int s = 0; s < 17; ++s) seventeen.addsong({0}, {1}, {2});
    SongBuilder patt127;
    patt127.addsong({127}, {1}, {2});
    SongBuilder both = seventeen;
    // Makes the 17-song file name pattern 127 as well. The case expects the message about songs,
    // which fixes the order in which the two limits are reported.
    both.songs[0][0] = {127, 255, 0};
    SongBuilder damaged;
    // One song more than the 32 named in the message, so this counts as damage and not as the
    // 16-song limit.
    for (int s = 0; s < 33; ++s) damaged.addsong({0}, {1}, {2});
    Bytes truncated = minimalsong();
    // Losing a single byte at the end is enough to make the song truncated.
    truncated.pop_back();

    const struct {
        const char* name;
        Bytes song;
        std::string message; // %s stands for the input path
    } cases[] = {
        {"unknown magic", {'K', 'V', 'S', '6', 0, 0}, "Unknown song file format in %s\n"},
        {"shorter than a magic", {'K', 'V', 'S'}, "Unknown song file format in %s\n"},
        {"truncated", truncated, "Input song %s is truncated\n"},
        {"damaged", damaged.bytes(), "Input song %s is damaged: 33 songs, at most 32 are possible\n"},
        {"17 songs", seventeen.bytes(), "More than 16 songs not supported\n"},
        {"pattern 127", patt127.bytes(), "More than 127 patterns not supported\n"},
        {"both limits", both.bytes(), "More than 16 songs not supported\n"},
    };
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            Files f(c.song);
            const RunResult r = runexecutable(binary, {f.input, f.output});
            std::string message = c.message;
            // Messages without the placeholder, such as those for the two limits, are used as they
            // stand.
            if (const auto at = message.find("%s"); at != std::string::npos) {
                message.replace(at, 2, f.input);
            }
            EXPECT_EQ(r.status, 1) << c.name;
            ASSERT_GE(r.output.size(), message.size()) << c.name;
            // Progress lines may come before the error, so only the tail is compared. The size
            // check above keeps the subtraction from wrapping.
            EXPECT_EQ(r.output.substr(r.output.size() - message.size()), message) << c.name;
            EXPECT_FALSE(fileexists(f.output)) << c.name;
        }
    }
}

// The closest accepted neighbours of the fatal cases: 16 songs where 17 fail, and pattern 126, the
// 127th when counting from 0, where 127 fails.
TEST(FrontEnd, LimitsAtTheirBoundsPass) {
    SongBuilder sixteen;
    for (int s = 0; s < 16; ++s) sixteen.addsong({0}, {1}, {2});
    SongBuilder patt126;
    patt126.addsong({126}, {1}, {2});
    for (const auto& song : {sixteen.bytes(), patt126.bytes()}) {
        Files f(song);
        const RunResult r = runinprocess(true, {f.input, f.output});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fileexists(f.output));
    }
}

// Nothing may be printed before the open fails, hence the comparison of the full text.
TEST(FrontEnd, MissingInputFile) {
    TempDir dir;
    const std::string in = dir.path("missing.kvs");
    const std::string out = dir.path("out.px2");
    for (const bool binary : {true, false}) {
        const RunResult r = runexecutable(binary, {in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "Could not open input song " + in + "\n");
        EXPECT_FALSE(fileexists(out));
    }
}

// The old three bytes survive only if the output is not truncated before the conversion has
// succeeded.
TEST(FrontEnd, FailedConversionLeavesAnExistingOutputAlone) {
    SongBuilder patt127;
    patt127.addsong({127}, {1}, {2});
    Files f(patt127.bytes());
    writefile(f.output, {1, 2, 3});
    EXPECT_EQ(runexecutable(true, {f.input, f.output}).status, 1);
    EXPECT_EQ(readfile(f.output), (Bytes{1, 2, 3}));
}

TEST(FrontEnd, WriteFailures) {
    for (const bool binary : {true, false}) {
        Files f(minimalsong());
        // On Linux this device opens normally and fails on writing with a full-disk error, so it
        // reaches the write failure and not the open failure.
        const RunResult full = runexecutable(binary, {f.input, "/dev/full"});
        EXPECT_EQ(full.status, 1);
        const std::string message = "Could not write destination file /dev/full\n";
        ASSERT_GE(full.output.size(), message.size());
        EXPECT_EQ(full.output.substr(full.output.size() - message.size()), message);

        // The parent directories do not exist, so here it is the opening that fails.
        const std::string nodir = f.dir.path("no/such/dir/out");
        const RunResult r = runexecutable(binary, {f.input, nodir});
        EXPECT_EQ(r.status, 1);
        const std::string open = "Could not open destination file " + nodir + "\n";
        ASSERT_GE(r.output.size(), open.size());
        EXPECT_EQ(r.output.substr(r.output.size() - open.size()), open);
    }
}

// The output path is a link to real.px2. Replacing the path by a rename would turn the link into a
// regular file and leave the target with its old byte, so the test checks both.
TEST(FrontEnd, WritesThroughALinkToTheFileItNames) {
    Files f(minimalsong());
    const std::string target = f.dir.path("real.px2");
    writefile(target, {1});
    std::filesystem::create_symlink(target, f.output);
    EXPECT_EQ(runexecutable(true, {f.input, f.output}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(f.output));
    EXPECT_EQ(readfile(target).front(), 'P');
}

TEST(FrontEnd, OverwritesAnExistingOutputAndKeepsNoTemporaryFile) {
    Files f(minimalsong());
    writefile(f.output, {1, 2, 3});
    EXPECT_EQ(runexecutable(true, {f.input, f.output}).status, 0);
    EXPECT_EQ(readfile(f.output).front(), 'P');
    // Counting the directory entries reveals a leftover file whatever its name is.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(f.output).parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u); // the input and the output
}

} // namespace kv2px2
