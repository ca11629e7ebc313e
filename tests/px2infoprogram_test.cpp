#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/px2infoprogram.h"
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

InfoRun px2info(std::vector<std::string> args) {
    args.insert(args.begin(), "px2info");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    ProgramOutput output;
    const int status = runpx2infoprogram(static_cast<int>(argv.size()), argv.data(), output);
    return {status, output.out, output.err};
}

class Px2InfoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        writefile(song, examplesong());
        writefile(binary, convertedfile(examplesong(), Program::kv2px2));
        writefile(text, convertedfile(examplesong(), Program::kv2px2src));
    }
    TempDir dir;
    const std::string song = dir.path("example.kvs");
    const std::string binary = dir.path("example.px2");
    const std::string text = dir.path("example.s");
};

TEST_F(Px2InfoProgram, ListingAndReport) {
    const InfoRun listed = px2info({binary});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')),
              "binary song file: 3 songs, 21 patterns, 12 commands");
    EXPECT_EQ(listed.err, "");
    // Options may come in any order; the sections follow the listing's own order.
    const InfoRun sections = px2info({"--commands", text, "--songs"});
    EXPECT_EQ(sections.status, 0);
    EXPECT_EQ(sections.out.substr(0, 7), "song 1\n");
    EXPECT_NE(sections.out.find("\ncommands\n"), std::string::npos);
    EXPECT_EQ(sections.out.find("pattern 0,"), std::string::npos);

    const InfoRun report = px2info({"--source", song, text});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.out.substr(0, report.out.find('\n')),
              text + " is the conversion of " + song + " with maxdur 65 (kv2px2src).");
    const InfoRun json = px2info({"--json", "--source=" + song, "--maxdur", "65", binary});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.substr(0, 1), "{");
}

TEST_F(Px2InfoProgram, WritesTheSvg) {
    const std::string svg = dir.path("report.svg");
    const InfoRun r = px2info({"--source", song, "--svg", svg, binary});
    EXPECT_EQ(r.status, 0);
    const Bytes picture = readfile(svg);
    const std::string start(picture.begin(), picture.begin() + 4);
    EXPECT_EQ(start, "<svg");
    EXPECT_NE(std::string(picture.begin(), picture.end()).find("song 1: no differences"),
              std::string::npos);
}

// A difference is drawn where it happens, with its cause as the circle's title.
TEST_F(Px2InfoProgram, SvgMarksDifferences) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(100, 1), row(rest)});
    b.addsong({0}, {}, {});
    writefile(song, b.bytes());
    writefile(binary, convertedfile(b.bytes()));
    const std::string svg = dir.path("report.svg");
    EXPECT_EQ(px2info({"--source", song, "--svg", svg, binary}).status, 1);
    const Bytes picture = readfile(svg);
    const std::string drawn(picture.begin(), picture.end());
    // Note byte 100 is 96 + 4: E in octave 0.
    EXPECT_NE(drawn.find("<title>frame 6, channel 1: note E-0 missing in " + binary + ": pattern 0 "
                         "row 1: an octave-0 note (E-0), which the target cannot play</title>"),
              std::string::npos)
        << drawn;
}

TEST_F(Px2InfoProgram, Trouble) {
    const std::string missing = dir.path("missing");
    const std::string svg = dir.path("no/such/dir/report.svg");
    const std::string notsong = dir.path("notes.txt");
    writefile(notsong, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "px2info: no FILE given (px2info --help)\n"},
        {{binary, text}, "px2info: only one FILE at a time (px2info --help)\n"},
        {{"--loud", binary}, "px2info: unknown option --loud (px2info --help lists them)\n"},
        {{"--all", binary}, "px2info: --maxdur, --all and --svg need --source SONG\n"},
        {{"--source", song, "--songs", binary},
         "px2info: --songs, --patterns, --tables and --commands list FILE; they do not go with "
         "--source\n"},
        {{"--source", song, "--maxdur", "fast", binary},
         "px2info: --maxdur needs a whole number of frames, not \"fast\"\n"},
        {{binary, "--source"}, "px2info: --source needs a value\n"},
        {{missing}, "px2info: cannot read " + missing + "\n"},
        {{"--source", missing, binary}, "px2info: cannot read " + missing + "\n"},
        {{notsong}, "px2info: " + notsong + " is neither a binary song file nor an assembler "
                    "text of one\n"},
        {{"--source", song, "--svg", svg, binary},
         "px2info: Could not open destination file " + svg + "\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const InfoRun r = px2info(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fileexists(svg));
}

// Findings make the listing's status 1, and they follow the listing.
TEST_F(Px2InfoProgram, FindingsGiveStatusOne) {
    const Bytes original = readfile(text);
    std::string broken(original.begin(), original.end());
    broken += "extra:\n  dc.b $01\n";
    writefile(text, Bytes(broken.begin(), broken.end()));
    const InfoRun r = px2info({text});
    EXPECT_EQ(r.status, 1);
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
}

} // namespace

} // namespace kv2px2
