/*
 * Runs the converters kv2px2 and kv2px2src from the outside and checks their exit status, what
 * they print and which files they leave. Most tests write a small built song into a temporary
 * directory, run a program on it, usually as a child process, and then read the directory back.
 * Where a whole result is compared, the expected log and output bytes come from a direct call to
 * convertsongfile, so those tests check argument handling, saving and the choice of stream, not
 * the conversion itself. The flag binary picks the program throughout: true is kv2px2, false is
 * kv2px2src. Tests that touch files make their own directories, so none depends on another having
 * run.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "programrun.h"
#include "cli/runprogram.h"
#include "convertsongfile.h"
#include "songbuilder.h"
#include "timingsongs.h"

namespace kv2px2 {

namespace {

// A temporary directory with the song already written and a path for the output. Nothing is
// created at the output path, so a test may take the file's existence there as proof that the
// program wrote it.
struct Files {
    // Must stay the first member: input and output are initialized from it, and members are
    // initialized in the order they are declared.
    TempDir dir;
    std::string input = dir.path("in.kvs");
    std::string output = dir.path("out.px2");
    explicit Files(const Bytes& song) { writefile(input, song); }
};

// What the library gives for the song at path, as the program would convert it.
ConversionResult expectedconversion(bool binary, const Bytes& song, const std::string& path,
                                    bool faithful = false, int maxdur = defaultmaxdur) {
    ConversionRequest request;
    request.options.program = binary ? Program::kv2px2 : Program::kv2px2src;
    request.options.faithful = faithful;
    request.options.maxdur = maxdur;
    request.song = song;
    // The path has to be the one given to the program, so that a log line naming the song would
    // read the same on both sides.
    request.songpath = path;
    return convertsongfile(request);
}

// Single quotes keep spaces and dollar signs in a path from being interpreted by the shell. A
// quote inside the text would end the quoting early, so the text must hold none.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The first argument is taken by value, so it can be extended in place and returned while the
// caller's bytes stay as they were.
Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Counts the names directly inside the directory: a symbolic link counts as one, subdirectories
// are not entered, and "." and ".." are left out by the iterator.
std::size_t entries(const std::string& directory) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
    return n;
}

} // namespace

TEST(FrontEnd, UsageWithoutLineBreakAndNothingTouched) {
    for (const bool binary : {true, false}) {
        TempDir dir;
        const std::string in = dir.path("in.kvs");
        writefile(in, minimalsong());
        const std::string expected = binary ? "Usage: kv2px2 <input> <output> [maxdur]"
                                            : "Usage: kv2px2src <input> <output> [maxdur]";
        // No name at all and an input without an output both fall short of the two names needed.
        // The whole output is compared, so a trailing line break would fail the test.
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{in}}) {
            const RunResult r = runexecutable(binary, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, expected);
        }
        EXPECT_EQ(readfile(in), minimalsong());
    }
}

// --help and --version alone print to standard output and succeed, touching no file. Beside
// any other argument, or after "--", they are unknown options or names, as they always were.
TEST(FrontEnd, HelpAndVersionAloneSucceed) {
    for (const bool binary : {true, false}) {
        const std::string program = binary ? "kv2px2" : "kv2px2src";
        SCOPED_TRACE(program);
        Files f(minimalsong());
        const RunResult help = runexecutable(binary, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.errors, "");
        // rfind with start position 0 can match at index 0 only, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(help.output.rfind("Usage: " + program + " [--faithful] <input> <output> [maxdur]\n\n", 0), 0u)
            << help.output;
        // The help must give each program its own longest duration, 65 for kv2px2 and 66 for
        // kv2px2src, the same limits that the maxdur warnings use.
        for (const char* named : {"<input>", "<output>", "[maxdur]", "--faithful", "--help",
                                  "--version", binary ? "at most 65)" : "at most 66)"}) {
            EXPECT_NE(help.output.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(help.output.back(), '\n');
        const RunResult version = runexecutable(binary, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, program + " " + KV_PROJECT_VERSION + "\n");
        EXPECT_EQ(version.errors, "");

        const std::string plain = "Usage: " + program + " <input> <output> [maxdur]";
        const std::string withoptions =
            "Usage: " + program + " [--faithful] <input> <output> [maxdur]";
        // Which usage line appears depends on the arguments: as soon as one starts with a dash,
        // the line that lists --faithful is printed. The bare word help is an ordinary file name,
        // so it gets the plain line for a missing second name.
        const struct {
            std::vector<std::string> args;
            // A reference to one of the two strings above, which outlive the table.
            const std::string& usage;
        } refused[] = {
            {{"--help", f.input, f.output}, withoptions},
            {{f.input, f.output, "--version"}, withoptions},
            {{f.input, "--help"}, withoptions},
            {{"--faithful", "--version"}, withoptions},
            {{"--", "--help"}, withoptions},
            {{"--help", "--version"}, withoptions},
            {{"-h"}, withoptions},
            {{"--helpme"}, withoptions},
            {{"help"}, plain},
        };
        for (const auto& c : refused) {
            std::string line;
            for (const auto& a : c.args) line += a + " ";
            SCOPED_TRACE(line);
            const RunResult r = runexecutable(binary, c.args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, c.usage);
            // Some of these cases pass two usable names beside the refused option, so a program
            // that ignored the option would create this file.
            EXPECT_FALSE(fileexists(f.output));
        }
        EXPECT_EQ(entries(f.dir.path("")), 1u); // the song alone
    }
}

// Leading blanks and a sign are accepted, digits are read up to the first other character, and
// text without a number at its start gives the fallback. Values outside the range of int stop at
// its ends: 2147483648 becomes INT_MAX instead of wrapping to a negative number.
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
    // The 65 passed here is only the fallback: "70x" still gives 70, so parsing does not apply the
    // storable limit. That is a separate step, tested below.
    for (const auto& c : cases) EXPECT_EQ(parsemaxdur(c.text, 65), c.value) << c.text;
}

// The limit differs by program: 66 is cut to 65 for kv2px2 but is accepted by kv2px2src, which
// warns from 67. A negative value or one without digits draws no warning. The eleven-digit case is
// first held at INT_MAX by the parser and then limited like any other large value.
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
            EXPECT_EQ(r.output.rfind(c.warning, 0), 0u) << c.maxdur << ": " << r.output;
        } else {
            EXPECT_EQ(r.output.find("Warning"), std::string::npos) << c.maxdur;
        }
        // The song's summary line shows that the run went on to convert after the warning.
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
        // Only kv2px2src announces the save; the second half of this test expects that line as the
        // last of its log.
        EXPECT_EQ(r.output.find("Saving destination"), std::string::npos);
        const Bytes file = readfile(f.output);
        // Stops the test before the indexing below if the file is too short.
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
        // The sizes are unsigned, so with a shorter output the subtraction below would wrap and
        // substr would throw. The assertion ends the test with a readable failure instead.
        ASSERT_GE(r.output.size(), last.size());
        EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
        const Bytes file = readfile(f.output);
        // "songheader:" and its line break are 12 characters, the start of the text that kv2px2src
        // writes.
        EXPECT_EQ(std::string(file.begin(), file.begin() + 12), "songheader:\n");
    }
}

// Every fatal path: the exact message, status 1, and no output file.
TEST(FrontEnd, FatalMessages) {
    // One song more than the 16 that the programs accept, but still within the 32 that a song file
    // can hold, so the file loads and the conversion limit is what stops it.
    SongBuilder seventeen;
    for (int s = 0; s < 17; ++s) seventeen.addsong({0}, {1}, {2});
    SongBuilder patt127;
    // Naming pattern 127 in an order list is enough to pass the limit, since the numbers 0 to 126
    // are the 127 allowed.
    patt127.addsong({127}, {1}, {2});
    SongBuilder both = seventeen;
    // The song now breaks both limits, and the table expects the message about songs, which fixes
    // the order of the two checks. The list is set directly here, so its end, 255 and 0, is
    // spelled out.
    both.songs[0][0] = {127, 255, 0};
    SongBuilder damaged;
    // 33 songs are more than the file format allows, so the loader reports a damaged file and the
    // limit of 16 is never reached.
    for (int s = 0; s < 33; ++s) damaged.addsong({0}, {1}, {2});
    Bytes truncated = minimalsong();
    // One missing byte at the very end is enough to make the file truncated.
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
            // The temporary path is known only at run time, so it is put in here. Messages without
            // the placeholder stay as they are.
            if (const auto at = message.find("%s"); at != std::string::npos) {
                message.replace(at, 2, f.input);
            }
            EXPECT_EQ(r.status, 1) << c.name;
            ASSERT_GE(r.output.size(), message.size()) << c.name;
            // Only the end of the output is compared, because the program may have printed other
            // log lines before it stopped.
            EXPECT_EQ(r.output.substr(r.output.size() - message.size()), message) << c.name;
            EXPECT_FALSE(fileexists(f.output)) << c.name;
        }
    }
}

// The accepting side of the two limits above: 16 songs, and pattern number 126, each one below a
// value that FatalMessages expects to be refused.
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

TEST(FrontEnd, MissingInputFile) {
    TempDir dir;
    const std::string in = dir.path("missing.kvs");
    const std::string out = dir.path("out.px2");
    for (const bool binary : {true, false}) {
        const RunResult r = runexecutable(binary, {in, out});
        EXPECT_EQ(r.status, 1);
        // The whole output is compared, so the message must be the only thing printed.
        EXPECT_EQ(r.output, "Could not open input song " + in + "\n");
        EXPECT_FALSE(fileexists(out));
    }
}

// The output may be opened only once the conversion has succeeded: opening it for writing earlier
// would empty the old file even though nothing replaces it.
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
        // /dev/full can be opened, but each write to it fails for lack of space. This reaches the
        // write error, while the missing directory below reaches the open error.
        const RunResult full = runexecutable(binary, {f.input, "/dev/full"});
        EXPECT_EQ(full.status, 1);
        const std::string message = "Could not write destination file /dev/full\n";
        ASSERT_GE(full.output.size(), message.size());
        EXPECT_EQ(full.output.substr(full.output.size() - message.size()), message);

        // The parent directories do not exist and the program is expected not to create them.
        const std::string nodir = f.dir.path("no/such/dir/out");
        const RunResult r = runexecutable(binary, {f.input, nodir});
        EXPECT_EQ(r.status, 1);
        const std::string open = "Could not open destination file " + nodir + "\n";
        ASSERT_GE(r.output.size(), open.size());
        EXPECT_EQ(r.output.substr(r.output.size() - open.size()), open);
    }
}

// Saving by renaming a new file over the output name would replace the link with a regular file
// and leave its target at the old byte. Both checks below would then fail.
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
    // Counts the directory after the save: a temporary file left beside the output would make
    // three entries.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(f.output).parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u); // the input and the output
}

// A known option is taken wherever it stands before "--"; an unknown one there is refused.
// Any other argument after the names is maxdur or ignored, as ever.
TEST(FrontEnd, OptionsBeforeBetweenAndAfterTheNames) {
    const Bytes song = midrow().bytes();
    for (const bool binary : {true, false}) {
        Files f(song);
        const ConversionResult faithful = expectedconversion(binary, song, f.input, true);
        const ConversionResult faithful12 = expectedconversion(binary, song, f.input, true, 12);
        const ConversionResult plain = expectedconversion(binary, song, f.input);
        // If both timings gave the same bytes, the cases below would pass whether or not the
        // option was noticed.
        ASSERT_NE(faithful.output, plain.output) << "the song must tell the timings apart";
        const std::string& in = f.input;
        const std::string& out = f.output;
        const struct {
            std::vector<std::string> args;
            // The last case binds this to a temporary result. Brace initialization of the
            // aggregate keeps that temporary alive as long as the table, so reading it in the loop
            // is valid.
            const ConversionResult& expected;
        } cases[] = {
            {{"--faithful", in, out}, faithful},
            {{in, "--faithful", out}, faithful},
            {{in, out, "--faithful"}, faithful},
            {{in, out, "12", "--faithful"}, faithful12},
            {{in, "--faithful", out, "12", "extra"}, faithful12},
            // After "--" it is a name again: here the third argument, which holds no number.
            {{in, out, "--", "--faithful"}, plain},
            {{in, out, "-3", "-x"}, expectedconversion(binary, song, in, false, -3)},
        };
        for (const auto& c : cases) {
            std::string line;
            for (const auto& a : c.args) line += a + " ";
            SCOPED_TRACE(line);
            const RunResult r = runexecutable(binary, c.args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, c.expected.log);
            EXPECT_EQ(readfile(out), c.expected.output);
            // Each case has to create the output anew; otherwise a run that wrote nothing could
            // pass on the file of the case before.
            std::filesystem::remove(out);
        }
        const std::string usage = binary ? "Usage: kv2px2 [--faithful] <input> <output> [maxdur]"
                                         : "Usage: kv2px2src [--faithful] <input> <output> [maxdur]";
        // The unknown option stands between the names, after them and after maxdur. It is refused
        // in all three places, unlike the "-x" above, which is ignored as an extra argument.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {in, "--fast", out}, {in, out, "--fast"}, {in, out, "12", "--fast"}}) {
            SCOPED_TRACE(args[1] + " " + args[2]);
            const RunResult r = runexecutable(binary, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, usage);
            EXPECT_FALSE(fileexists(out));
            EXPECT_FALSE(fileexists(f.dir.path("--fast")));
        }
    }
}

// "kv2px2 *.kvs" in a folder of a.kvs and b.kvs: b.kvs is a song, never an output. Any
// version's magic is a song's, through a link too, and it is said before the song is read.
TEST(FrontEnd, ExistingSongIsNeverReplaced) {
    for (const bool binary : {true, false}) {
        TempDir dir;
        const std::string a = dir.path("a.kvs");
        writefile(a, minimalsong());
        // refused tells whether the content at the output path counts as a song. Four bytes of a
        // known magic are enough, with no valid song behind them, while an unknown magic, three
        // bytes or an empty file may be overwritten.
        const struct {
            const char* name;
            Bytes content;
            bool refused;
        } cases[] = {
            {"a song", minimalsong(), true},
            {"a version 1 song", minimalsong('!'), true},
            {"a version 2 song", minimalsong('2'), true},
            {"the magic alone", {'K', 'V', 'S', '3'}, true},
            {"no known magic", {'K', 'V', 'S', '6', 0}, false},
            {"shorter than a magic", {'K', 'V', 'S'}, false},
            {"empty", {}, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string b = dir.path("b.kvs");
            writefile(b, c.content);
            const RunResult r = runexecutable(binary, {a, b});
            if (!c.refused) {
                EXPECT_EQ(r.status, 0) << r.output;
                // The old content must be gone, which shows that the conversion really wrote to
                // the existing file.
                EXPECT_NE(readfile(b), c.content);
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, "Output file " + b + " is a song file; a conversion never replaces "
                                "a song\n");
            EXPECT_EQ(r.errors, "");
            EXPECT_EQ(readfile(b), c.content);
            // Through a link, and before the song is read: a missing song is not what is said.
            const std::string link = dir.path("link.px2");
            // The link may remain from the case before, and create_symlink fails on an existing
            // name. Removing a name that does not exist is no error, so the first refused case
            // passes here too.
            std::filesystem::remove(link);
            // The target is relative and is resolved from the link's own directory, so it reaches
            // b.kvs wherever the test runs.
            std::filesystem::create_symlink("b.kvs", link);
            // The input does not exist either, so the message shows which check comes first. It
            // names the link as it was given, not the song behind it.
            const RunResult linked = runexecutable(binary, {dir.path("missing.kvs"), link});
            EXPECT_EQ(linked.status, 1);
            EXPECT_EQ(linked.output, "Output file " + link + " is a song file; a conversion never "
                                     "replaces a song\n");
            EXPECT_EQ(readfile(b), c.content);
            EXPECT_EQ(entries(dir.path("")), 3u); // a.kvs, b.kvs, the link: nothing left beside
        }
    }
}

// The process's standard output as the output: the data goes there whole and in order, the
// log to standard error; what the descriptor's file held stays.
TEST(FrontEnd, StandardOutputAsTheOutput) {
    for (const bool binary : {true, false}) {
        Files f(minimalsong());
        const ConversionResult expected = expectedconversion(binary, minimalsong(), f.input);
        // The run's output is captured as a string, so the expected bytes are turned into one for
        // the comparison.
        const std::string data(expected.output.begin(), expected.output.end());
        for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
            SCOPED_TRACE(name);
            const RunResult piped = runexecutable(binary, {f.input, name});
            EXPECT_EQ(piped.status, 0);
            EXPECT_EQ(piped.output, data);
            EXPECT_EQ(piped.errors, expected.log);
        }
        // ">> log.txt": appended after the old content.
        const std::string log = f.dir.path("log.txt");
        writefile(log, {'o', 'l', 'd', '\n'});
        // O_APPEND makes each write land at the end of the file, as the shell's ">>" does. Without
        // it the writes would start at offset 0, over the old content.
        const int appended = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(appended, 0);
        const RunResult r = runexecutable(binary, {f.input, "/dev/stdout"},
                                          ChildSetup{.standardoutput = appended});
        ::close(appended);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, expected.log);
        // A program that opened the name afresh and truncated it would lose "old", and a log line
        // mixed into the data would break the equality as well.
        EXPECT_EQ(readfile(log), joined({'o', 'l', 'd', '\n'}, expected.output));

        // Another descriptor: the log stays on standard output. A lone "-" is a file name.
        const std::string exe = binary ? KV2PX2_EXE : KV2PX2SRC_EXE;
        writefile(log, {'o', 'l', 'd', '\n'});
        // The shell opens descriptor 3 on the log file, and exec puts the program in the shell's
        // place with that descriptor still open. Changing directory first lets the command use
        // short names that resolve inside the temporary directory.
        const RunResult other = runcommand(
            "/bin/sh", {"-c", "cd " + quoted(f.dir.path("")) + " && exec " + quoted(exe) +
                                  " in.kvs /dev/fd/3 3>>log.txt"});
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.output, expected.log);
        EXPECT_EQ(readfile(log), joined({'o', 'l', 'd', '\n'}, expected.output));
        const RunResult dash = runcommand(
            "/bin/sh", {"-c", "cd " + quoted(f.dir.path("")) + " && exec " + quoted(exe) + " in.kvs -"});
        EXPECT_EQ(dash.status, 0);
        EXPECT_EQ(dash.output, expected.log);
        // The directory was changed before the run, so the file named "-" is looked for there.
        EXPECT_EQ(readfile(f.dir.path("-")), expected.output);
    }
}

// The log follows the save: a standard output that cannot take it ends the run with status 1
// and its reason, and the saved file stays.
TEST(FrontEnd, StandardOutputThatCannotBeWritten) {
    // A descriptor whose writes fail with "No space left on device", to stand in for a full disk
    // behind standard output.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    // A pipe whose reading end is closed at once, so that a write to the other end finds no
    // reader. The test expects an error message and status 1, so the program must not be ended by
    // the SIGPIPE that such a write can raise.
    int unread[2];
    ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
    ::close(unread[0]);
    const struct {
        int fd;
        const char* reason;
    } cases[] = {{full, "No space left on device"}, {unread[1], "Broken pipe"}};
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.reason);
            Files f(minimalsong());
            const RunResult r = runexecutable(binary, {f.input, f.output},
                                              ChildSetup{.standardoutput = c.fd});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.errors, std::string("Could not write standard output: ") + c.reason + "\n");
            // The output is complete although the status is 1: the failure concerns the log alone,
            // which is written after the save.
            EXPECT_EQ(readfile(f.output), expectedconversion(binary, minimalsong(), f.input).output);
        }
    }
    ::close(full);
    ::close(unread[1]);
}

} // namespace kv2px2
