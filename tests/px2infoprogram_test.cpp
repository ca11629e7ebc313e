#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "cli/outputnames.h"
#include "cli/px2infoprogram.h"
#include "console.h"
#include "examplesong.h"
#include "programrun.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

struct InfoRun {
    int status;
    std::string out;
    std::string err;
};

// The run both ways: its standard output held whole, and written to a sink as the program
// writes it, which must print the same (nothing for trouble).
InfoRun px2info(std::vector<std::string> args) {
    args.insert(args.begin(), "px2info");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    ProgramOutput output;
    const int status = runpx2infoprogram(static_cast<int>(argv.size()), argv.data(), output);
    std::string written;
    const TextSink sink = appendingto(written);
    ProgramOutput streamed;
    EXPECT_EQ(runpx2infoprogram(static_cast<int>(argv.size()), argv.data(), streamed, &sink), status);
    EXPECT_EQ(written + streamed.out, output.out);
    EXPECT_EQ(streamed.err, output.err);
    return {status, output.out, output.err};
}

// GoogleTest builds a new fixture for each test and SetUp writes the three files anew, so a test
// may overwrite them without upsetting the next.
class Px2InfoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        writefile(song, examplesong());
        // Both conversions come from the very bytes written to song, so a report of either against
        // song starts out without differences.
        writefile(binary, convertedfile(examplesong(), Program::kv2px2));
        writefile(text, convertedfile(examplesong(), Program::kv2px2src));
    }
    // Must stay before the paths: members are initialized in the order of their declaration, and
    // the three names are built from dir.
    TempDir dir;
    const std::string song = dir.path("example.kvs");
    const std::string binary = dir.path("example.px2");
    const std::string text = dir.path("example.s");
};

// "--" ends the options: a FILE named like one is read as a file.
TEST_F(Px2InfoProgram, DoubleDashEndsTheOptions) {
    writefile(dir.path("--json"), readfile(binary));
    const std::string cd = "cd '" + dir.path("") + "' && exec '" + PX2INFO_EXE + "' ";
    const RunResult listed = runcommand("/bin/sh", {"-c", cd + "-- --json"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output.rfind("binary song file: 3 songs, 21 patterns, 12 commands\n", 0), 0u)
        << listed.output;
    const RunResult report = runcommand("/bin/sh", {"-c", cd + "--source example.kvs -- --json"});
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_EQ(report.output.rfind("example.kvs and --json play alike.\n", 0), 0u) << report.output;
}

TEST_F(Px2InfoProgram, ListingAndReport) {
    const InfoRun listed = px2info({binary});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')),
              "binary song file: 3 songs, 21 patterns, 12 commands");
    EXPECT_EQ(listed.err, "");
    // Options may come in any order; the sections follow the listing's own order.
    const InfoRun sections = px2info({"--commands", text, "--songs"});
    EXPECT_EQ(sections.status, 0);
    // rfind from position 0 can match only at the start, so the songs section has to come first
    // although --commands was given first.
    EXPECT_EQ(sections.out.rfind("song 1 (track0), ", 0), 0u);
    EXPECT_NE(sections.out.find("\ncommands\n"), std::string::npos);
    EXPECT_EQ(sections.out.find("\npattern 0 "), std::string::npos);

    // No --program is needed here: the kind of FILE, a text, stands for kv2px2src.
    const InfoRun report = px2info({"--source", song, text});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.out.substr(0, report.out.find('\n')), song + " and " + text + " play alike.");
    const InfoRun json = px2info({"--json", "--source=" + song, "--maxdur", "65", binary});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.substr(0, 1), "{");
}

// --maxdur says which conversion FILE should be: no other maxdur is tried. A file made with
// maxdur 12 is found without it.
TEST_F(Px2InfoProgram, MaxdurGivenTriesNoOther) {
    const std::string made = dir.path("made12.px2");
    writefile(made, convertedfile(examplesong(), Program::kv2px2, 12));
    const InfoRun found = px2info({"--source", song, made});
    EXPECT_EQ(found.status, 0);
    EXPECT_NE(found.out.find("\n" + made + " is the conversion of " + song + " with maxdur 12.\n"),
              std::string::npos)
        << found.out;
    const InfoRun given = px2info({"--source", song, "--maxdur", "65", made});
    EXPECT_NE(given.out.find("\nNeither conversion with maxdur 65 makes " + made +
                             " (with --maxdur no other is tried)"),
              std::string::npos)
        << given.out;
    EXPECT_EQ(given.out.find("with maxdur 12"), std::string::npos) << given.out;
}

// One picture per song: the example's three songs in report-1.svg to report-3.svg.
TEST_F(Px2InfoProgram, WritesASvgPerSong) {
    const std::string svg = dir.path("report.svg");
    const InfoRun r = px2info({"--source", song, "--svg", svg, binary});
    EXPECT_EQ(r.status, 0);
    // With more than one song the given name is only the base of the numbered names, and nothing
    // is written under it.
    EXPECT_FALSE(fileexists(svg));
    for (int n = 1; n <= 3; ++n) {
        const Bytes picture = readfile(dir.path("report-" + std::to_string(n) + ".svg"));
        const std::string drawn(picture.begin(), picture.end());
        EXPECT_EQ(drawn.substr(0, 4), "<svg");
        EXPECT_NE(drawn.find("song " + std::to_string(n) + ": no findings"), std::string::npos);
    }
}

// A difference is drawn where it happens, with its cause as the circle's title.
TEST_F(Px2InfoProgram, SvgMarksDifferences) {
    SongBuilder b = plainbuilder();
    // Two notes on the instrument of plainbuilder, then a rest. Rows count from 0, so note 100,
    // which the target cannot play, is in row 1.
    b.addpattern({row(120, 1), row(100, 1), row(rest)});
    b.addsong({0}, {}, {});
    writefile(song, b.bytes());
    writefile(binary, convertedfile(b.bytes()));
    // This file holds a single song, so its picture keeps the name as given, without a number.
    const std::string svg = dir.path("report.svg");
    EXPECT_EQ(px2info({"--source", song, "--svg", svg, binary}).status, 1);
    const Bytes picture = readfile(svg);
    const std::string drawn(picture.begin(), picture.end());
    // Note byte 100 is 96 + 4: E in octave 0.
    EXPECT_NE(drawn.find("pattern 0 row 1 holds E-0, an octave-0 note; the target has no octave 0, "
                         "so the file leaves the note out</title>"),
              std::string::npos)
        << drawn;
}

// Each case is one way to status 2, with its exact message and an empty standard output: arguments
// that do not fit together, or files that cannot be read, recognized or written.
TEST_F(Px2InfoProgram, Trouble) {
    const std::string missing = dir.path("missing");
    const std::string svg = dir.path("no/such/dir/report.svg");
    const std::string notsong = dir.path("notes.txt");
    writefile(notsong, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // Opening a folder for reading succeeds on Linux; it is the read that fails, with the reason
    // Is a directory.
    const std::string folder = dir.path("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // The example has three songs: their pictures go to the names with -1, -2 and -3.
    const std::string firstpicture = dir.path("no/such/dir/report-1.svg");
    // A folder stands where the picture of song 1 of pictures.svg would go, so this open fails on
    // the name itself and not on a missing parent.
    const std::string picturefolder = dir.path("pictures-1.svg");
    ASSERT_EQ(::mkdir(picturefolder.c_str(), 0777), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "px2info: no FILE given (px2info --help)\n"},
        {{binary, text}, "px2info: only one FILE at a time (px2info --help)\n"},
        {{"--loud", binary}, "px2info: unknown option --loud (px2info --help lists them)\n"},
        {{"--all", binary}, "px2info: --maxdur, --all, --events, --svg and --program need --source SONG\n"},
        {{"--program", "kv2px2", binary},
         "px2info: --maxdur, --all, --events, --svg and --program need --source SONG\n"},
        {{"--source", song, "--program=kv2px2src", binary},
         "px2info: --program goes with --source SONG alone; with FILE, FILE's kind names the "
         "program\n"},
        {{"--source", song, "--program", "gcc"},
         "px2info: --program is kv2px2 or kv2px2src, not \"gcc\"\n"},
        {{"--source", song, "--events", binary},
         "px2info: --events lists every raw difference; it goes with --all\n"},
        {{"--source", song, "--svg", svg},
         "px2info: --svg draws the timelines of FILE against SONG; it needs FILE\n"},
        {{"--source", song, "--songs", binary},
         "px2info: --songs, --patterns, --tables and --commands list FILE; they do not go with "
         "--source\n"},
        {{"--source", song, "--maxdur", "fast", binary},
         "px2info: --maxdur needs a whole number of frames, not \"fast\"\n"},
        {{binary, "--source"}, "px2info: --source needs a value\n"},
        {{missing}, "px2info: cannot read " + missing + ": No such file or directory\n"},
        {{"--source", missing, binary},
         "px2info: cannot read " + missing + ": No such file or directory\n"},
        // No FILE: the song alone, whose conversion is explained.
        {{"--source", missing, "--program", "kv2px2src"},
         "px2info: cannot read " + missing + ": No such file or directory\n"},
        {{folder}, "px2info: cannot read " + folder + ": Is a directory\n"},
        {{notsong}, "px2info: " + notsong + " is neither a binary song file nor an assembler "
                    "text of one\n"},
        {{"--source", song, "--svg", svg, binary},
         "px2info: Could not open destination file " + firstpicture +
             ": No such file or directory\n"},
        {{"--source", song, "--svg", dir.path("pictures.svg"), binary},
         "px2info: Could not open destination file " + picturefolder + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The joined arguments name the failing case in the test's output; for the first case,
        // which has none, the line is empty.
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const InfoRun r = px2info(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fileexists(svg));
}

// Every name the picture can be written to, for any number of songs, is held against SONG
// and FILE by identity before either is read: a refused run reads, writes and changes nothing.
TEST_F(Px2InfoProgram, PictureNeverReplacesItsInputs) {
    const Bytes songbytes = readfile(song);
    const Bytes filebytes = readfile(binary);
    const std::string symlinked = dir.path("link.svg");
    ASSERT_EQ(::symlink(binary.c_str(), symlinked.c_str()), 0);
    const std::string hardlinked = dir.path("hard.svg");
    // A hard link is a second name for the same file, and nothing in its path leads to song.
    // Comparing or resolving paths would miss it; comparing the files' identity does not.
    ASSERT_EQ(::link(song.c_str(), hardlinked.c_str()), 0);
    // A relative link, as the picture of song 3 of pic.svg would be named.
    ASSERT_EQ(::symlink("example.px2", dir.path("pic-3.svg").c_str()), 0);
    // Song 32 is the most a song file holds; a name without extension ends in the number.
    ASSERT_EQ(::link(song.c_str(), dir.path("all-32").c_str()), 0);
    const std::string missing = dir.path("missing.kvs");
    struct Case {
        std::string source;
        std::string out;
        std::string err;
    };
    // The number of songs is not known before SONG is read, so a name stands for every number it
    // could get: all is refused for song 32 although the example has only three songs.
    const std::vector<Case> cases = {
        {song, song, "the picture " + song + " would overwrite " + song},
        {song, dir.path("./example.kvs"),
         "the picture " + dir.path("./example.kvs") + " would overwrite " + song},
        {song, binary, "the picture " + binary + " would overwrite " + binary},
        {song, symlinked, "the picture " + symlinked + " would overwrite " + binary},
        {song, hardlinked, "the picture " + hardlinked + " would overwrite " + song},
        {song, dir.path("pic.svg"),
         "the picture of song 3, " + dir.path("pic-3.svg") + ", would overwrite " + binary},
        {song, dir.path("all"),
         "the picture of song 32, " + dir.path("all-32") + ", would overwrite " + song},
        // Refused before SONG is read: that it cannot be read is not what is said.
        {missing, binary, "the picture " + binary + " would overwrite " + binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const InfoRun r = px2info({"--source", c.source, "--svg", c.out, binary});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "px2info: " + c.err + "\n");
    }
    EXPECT_EQ(readfile(song), songbytes);
    EXPECT_EQ(readfile(binary), filebytes);
    // Had a picture replaced the link itself, the bytes of binary would still be the same; only
    // this check would show it.
    EXPECT_TRUE(std::filesystem::is_symlink(symlinked));
    EXPECT_FALSE(fileexists(dir.path("pic.svg")));
    EXPECT_FALSE(fileexists(dir.path("all")));

    // Past song 32 no name is held against them.
    ASSERT_EQ(::link(song.c_str(), dir.path("more-33.svg").c_str()), 0);
    // Although more-33.svg is the song file itself, the run goes ahead: the example's pictures go
    // to more-1.svg, more-2.svg and more-3.svg.
    EXPECT_EQ(px2info({"--source", song, "--svg", dir.path("more.svg"), binary}).status, 0);
    EXPECT_EQ(readfile(song), songbytes);
}

// Song numbers count from 1, and the number of songs decides whether one is added: song 1 of 1
// keeps song.svg, song 1 of 3 becomes song-1.svg. The number goes before the extension, or at the
// end where there is none.
TEST(PictureName, OneSongKeepsTheNameOthersAreNumbered) {
    struct Case {
        std::string out;
        int song;
        int songs;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"song.svg", 1, 1, "song.svg"},
        {"song.svg", 1, 3, "song-1.svg"},
        {"song.svg", 3, 3, "song-3.svg"},
        {"pictures/all", 2, 2, "pictures/all-2"},
        {"a.b/song", 1, 2, "a.b/song-1"},      // a dot in a folder's name starts no extension
        {"take.2.svg", 12, 32, "take.2-12.svg"}, // only the last dot does
        {".svg", 1, 2, ".svg-1"},              // nor does a leading one
        {"dir/.hidden.svg", 2, 2, "dir/.hidden-2.svg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picturename(c.out, c.song, c.songs), c.name) << c.out << " " << c.song;
    }
}

// FILE may hold 16 MiB, to the byte; one byte more is refused, not cut. SONG is read as the
// converters read it: its first MiB, whatever follows.
TEST_F(Px2InfoProgram, ReadLimits) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    Bytes padded = readfile(song);
    padded.resize(mib, 0);
    padded.push_back(0x55);
    writefile(song, padded);
    InfoRun r = px2info({"--source", song, binary});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(song + " and " + binary + " play alike.\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");

    // The text, then lines that are no part of it, each a finding.
    Bytes big = readfile(text);
    const std::size_t textlines = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
    if ((16 * mib - big.size()) % 2 != 0) big.push_back(' '); // " x" is no more a line of it
    const std::size_t junk = (16 * mib - big.size()) / 2;
    for (std::size_t i = 0; i < junk; ++i) {
        big.push_back('x');
        big.push_back('\n');
    }
    ASSERT_EQ(big.size(), 16 * mib);
    writefile(text, big);
    r = px2info({text});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The first 100 findings and a line that counts the rest.
    const std::string first = strprintf("  text line %zu cannot be read\n", textlines + 1);
    EXPECT_NE(r.out.find(first), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(strprintf("  text line %zu cannot be read\n  and %zu more findings, "
                                          "not listed\n",
                                          textlines + 100, junk - 100)))
        << r.out.substr(r.out.size() - 200);
    EXPECT_LT(r.out.size(), std::size_t{64} << 10);

    big.push_back('\n');
    writefile(text, big);
    r = px2info({text});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "px2info: " + text + " is larger than 16 MiB, the largest converted song "
                     "file px2info reads\n");
}

// Names, and whatever else comes from the command line or a file, are shown escaped: a
// message stays one line of plain text.
TEST_F(Px2InfoProgram, HostileNamesStayOneLine) {
    // A newline, an escape, a backslash and the byte ff in one name. The backslash is doubled when
    // shown, so that a name holding the four characters \x0a reads differently from one holding a
    // newline.
    const std::string hostile = dir.path("a\nb\x1b[2J\\\xff.s");
    const std::string shown = dir.path("a\\x0ab\\x1b[2J\\\\\\xff.s");
    // Readable but no song, so the one name can fail both as FILE and as SONG; with an x added it
    // names no file.
    writefile(hostile, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string link = dir.path("p\nq.svg");
    ASSERT_EQ(::symlink(binary.c_str(), link.c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{hostile}, shown + " is neither a binary song file nor an assembler text of one"},
        {{"--source", hostile, binary},
         shown + ": Unknown song file format in " + shown},
        {{hostile + "x"}, "cannot read " + shown + "x: No such file or directory"},
        {{"--source", song, "--svg", link, binary},
         "the picture " + dir.path("p\\x0aq.svg") + " would overwrite " + binary},
        {{"--\x1b]0;title\x07", binary},
         "unknown option --\\x1b]0;title\\x07 (px2info --help lists them)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const InfoRun r = px2info(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The only newline expected is the one at the end, so an unescaped one within a name fails
        // the case.
        EXPECT_EQ(r.err, "px2info: " + c.err + "\n");
    }
}

// As diff has it: output that cannot be written in full is trouble, with the system's reason.
TEST_F(Px2InfoProgram, StandardOutputThatCannotBeWritten) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    int unread[2];
    ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
    ::close(unread[0]);
    struct Case {
        ChildSetup setup;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{.standardoutput = full}, "No space left on device"},
        {{.standardoutput = unread[1], .ignorebrokenpipe = true}, "Broken pipe"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{binary}, {"--source", song, text},
              {"--source", song, "--all", "--json", text}, {"--help"}}) {
            SCOPED_TRACE(c.reason + " " + args.front());
            const RunResult r = runcommand(PX2INFO_EXE, args, c.setup);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.errors, "px2info: standard output: " + c.reason + "\n");
        }
        // Trouble writes nothing there, so its own line is the one.
        const RunResult trouble = runcommand(PX2INFO_EXE, {song}, c.setup);
        EXPECT_EQ(trouble.status, 2);
        EXPECT_EQ(trouble.errors, "px2info: " + song + " is neither a binary song file nor an "
                                  "assembler text of one\n");
    }
    ::close(full);
    ::close(unread[1]);
}

// Findings make the listing's status 1, and they follow the listing.
TEST_F(Px2InfoProgram, FindingsGiveStatusOne) {
    const Bytes original = readfile(text);
    std::string broken(original.begin(), original.end());
    // Two lines are added but one finding is expected: a block that is no part of a song counts
    // once, under a text line's number.
    broken += "extra:\n  dc.b $01\n";
    writefile(text, Bytes(broken.begin(), broken.end()));
    const InfoRun r = px2info({text});
    EXPECT_EQ(r.status, 1);
    // The newline in front shows that the count does not open the output but comes after other
    // lines.
    EXPECT_NE(r.out.find("\n1 finding\n  text line "), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(Px2InfoProgram, Executable) {
    const RunResult listed = runcommand(PX2INFO_EXE, {binary});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output.substr(0, 16), "binary song file");
    const RunResult trouble = runcommand(PX2INFO_EXE, {song});
    EXPECT_EQ(trouble.status, 2);
    EXPECT_EQ(trouble.output, "");
    EXPECT_EQ(trouble.errors, "px2info: " + song + " is neither a binary song file nor an "
                             "assembler text of one\n");
    const RunResult help = runcommand(PX2INFO_EXE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.substr(0, 15), "usage: px2info ");
    for (const char* option : {"--songs", "--commands", "--tables", "--patterns", "--json",
                               "--source SONG", "--maxdur N", "--program", "--all", "--events",
                               "--svg OUT", "--help", "--version"}) {
        // In the lines that describe the options, after the usage and its paragraph.
        EXPECT_NE(help.output.find(option, help.output.find("\n\n  --")), std::string::npos)
            << option;
    }
    // As --help does, --version answers wherever it stands, and reads no file.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {binary, "--version"}, {"--version", "--source", "no/such/song"}}) {
        const RunResult version = runcommand(PX2INFO_EXE, args);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, std::string("px2info ") + KV_PROJECT_VERSION + "\n");
        EXPECT_EQ(version.errors, "");
    }
}

// A reader that stops early, as "px2info --json FILE | head -n 1" has it: trouble, status 2,
// never the pipe's signal. The pipe is shrunk to a page, so that px2info is still writing
// when the reader has read its line and gone.
TEST_F(Px2InfoProgram, ReaderThatStopsEarlyIsTrouble) {
    int pipefd[2];
    ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(pipefd[1], F_SETPIPE_SZ, 4096), 0);
    std::string firstline;
    std::thread head([&] {
        char c = 0;
        while (::read(pipefd[0], &c, 1) == 1 && c != '\n') firstline += c;
        ::close(pipefd[0]);
    });
    const RunResult r = runcommand(PX2INFO_EXE, {"--json", binary}, {.standardoutput = pipefd[1]});
    ::close(pipefd[1]);
    head.join();
    EXPECT_EQ(firstline, "{");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, "px2info: standard output: Broken pipe\n");
}

// The pictures are written all or none: where one cannot be, none is left, nor any temporary
// file. An empty name is refused.
TEST_F(Px2InfoProgram, PicturesAllOrNone) {
    ASSERT_EQ(::mkdir(dir.path("pictures-2.svg").c_str(), 0777), 0);
    writefile(dir.path("pictures-3.svg"), {'o', 'l', 'd'});
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path(""))) {
            names.insert(e.path().filename().string());
        }
        return names;
    }();
    const InfoRun r = px2info({"--source", song, "--svg", dir.path("pictures.svg"), binary});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "px2info: Could not open destination file " + dir.path("pictures-2.svg") +
                         ": Is a directory\n");
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path(""))) {
        after.insert(e.path().filename().string());
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(readfile(dir.path("pictures-3.svg")), (Bytes{'o', 'l', 'd'}));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--source", song, "--svg=", binary},
          {"--source", song, "--svg", "", binary}}) {
        const InfoRun empty = px2info(args);
        EXPECT_EQ(empty.status, 2);
        EXPECT_EQ(empty.out, "");
        EXPECT_EQ(empty.err, "px2info: --svg needs a file name (px2info --help)\n");
    }
}

// A device or a descriptor takes the one picture of a file of one song, with the report on
// standard error when it is px2info's own standard output; for a file of several songs it is
// refused before anything is written, and no numbered files are made beside it.
TEST_F(Px2InfoProgram, PictureToStandardOutput) {
    const std::string one = dir.path("one.kvs");
    const std::string onefile = dir.path("one.px2");
    writefile(one, minimalsong());
    writefile(onefile, convertedfile(minimalsong()));
    const InfoRun expected = px2info({"--source", one, "--svg", dir.path("one.svg"), onefile});
    ASSERT_EQ(expected.status, 0) << expected.err;
    const Bytes picture = readfile(dir.path("one.svg"));
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        const RunResult r = runcommand(PX2INFO_EXE, {"--source", one, "--svg", name, onefile});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, std::string(picture.begin(), picture.end()));
        EXPECT_EQ(r.errors, expected.out);
    }
    const RunResult refused = runcommand(PX2INFO_EXE, {"--source", song, "--svg", "/dev/stdout", binary});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "px2info: --svg /dev/stdout is no regular file and takes one "
                              "picture; " + binary + " holds 3 songs\n");
    const RunResult null = runcommand(PX2INFO_EXE, {"--source", song, "--svg", "/dev/null", binary});
    EXPECT_EQ(null.status, 2);
    EXPECT_FALSE(fileexists("/dev/null-1"));
}

} // namespace

} // namespace kv2px2
