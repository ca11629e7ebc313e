#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "examplesong.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int settempo = 15;

// Four notes a row apart at tempo 5 on each channel, played by one plain instrument.
Bytes fournotes() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(firstnote + 48, 1, settempo, 5), row(firstnote + 50), row(firstnote + 52),
                  row(firstnote + 53)});
    b.addsong({0}, {0}, {0});
    return b.bytes();
}

// The whole listing of fournotes(), worked out by hand for either kind of file. Each channel
// is the pattern entry, the end marker and its restart byte; the pattern is the first note
// with its command and duration, three notes of one byte each, and the end byte. Counts of
// one are singular, hex values carry a $, the assembler text names its blocks' labels, and
// a sound file ends saying so.
std::string fournoteslisting(bool text) {
    std::string out = text ? "assembler text" : "binary song file";
    out += ": 1 song, 1 pattern, 1 command\n"
           "tables: wave 2 entries, pulse 0, filter 0\n"
           "\n";
    out += text ? "song 1 (track0)" : "song 1";
    out += ", first row group 5 frames\n"
           " channel 1, offset 0, 3 bytes\n"
           "    0  pattern 0\n"
           "    1  end, restart at offset 0: pattern 0\n"
           " channel 2, offset 3, 3 bytes\n"
           "    3  pattern 0\n"
           "    4  end, restart at offset 3: pattern 0\n"
           " channel 3, offset 6, 3 bytes\n"
           "    6  pattern 0\n"
           "    7  end, restart at offset 6: pattern 0\n"
           "\n"
           "commands\n"
           "  cmd  name       AD   SR   wave pulse filter\n"
           "    1  -          $09  $A0     1     -      -\n"
           "\n"
           "wave table\n"
           "    1  $41 $00  waveform $41, note +0\n"
           "    2  $FF $00  stop\n"
           "\n"
           "pulse table\n"
           "\n"
           "filter table\n"
           "\n";
    out += text ? "pattern 0 (patt1)" : "pattern 0";
    out += ", 7 bytes, 20 frames\n"
           "  group  frame  event          command          frames\n"
           "      0      0  C-4            1                     5\n"
           "      1      5  D-4            -                     5\n"
           "      2     10  E-4            -                     5\n"
           "      3     15  F-4            -                     5\n"
           "\n"
           "no findings: the file passed the validator's checks\n";
    return out;
}

TEST(Px2InfoListing, WholeListingOfBothKinds) {
    const Bytes song = fournotes();
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        const bool text = program == Program::kv2px2src;
        SCOPED_TRACE(text ? "text" : "binary");
        const Bytes file = convertedfile(song, program);
        const Px2InfoResult listed = listfile(file);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out, fournoteslisting(text));

        const json j = json::parse(listfile(file, {}, true).out);
        EXPECT_EQ(j["songs"][0]["label"], text ? json("track0") : json(nullptr));
        EXPECT_EQ(j["patterns"][0]["label"], text ? json("patt1") : json(nullptr));
        for (const auto& channel : j["songs"][0]["channels"]) {
            EXPECT_EQ(channel["firstrowframes"], 5);
        }
        const json& groups = j["patterns"][0]["groups"];
        ASSERT_EQ(groups.size(), 4u);
        for (std::size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(groups[g]["group"], g);
        EXPECT_EQ(j["tables"]["wave"][0]["meaning"], "waveform $41, note +0");
    }
    // Only the findings line is left of a listing of no section.
    EXPECT_EQ(listfile(convertedfile(song), {false, false, false, false, false}).out,
              "no findings: the file passed the validator's checks\n");
}

// The example's songs start on patterns that join rows differently; its text file names the
// labels of every pattern and song block.
TEST(Px2InfoListing, TempoAndLabelsOfTheExample) {
    const std::string text = listfile(convertedfile(examplesong(), Program::kv2px2src)).out;
    for (const char* line :
         {"\nsong 1 (track0), first row groups 24, 18 and 24 frames on channels 1, 2 and 3\n",
          // Song 2 at tempo 4: a stab of 4 rows, the bass's 3 rows, and the count-in's kick
          // of 2 rows.
          "\nsong 2 (track1), first row groups 16, 12 and 8 frames on channels 1, 2 and 3\n",
          "\npattern 0 (patt1), 12 bytes, 96 frames\n", "\npattern 20 (patt21), "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// A name that is a sound file's only text: bytes that would move the cursor, clear the
// screen or start a new line are shown escaped, in the text and in the JSON alike; UTF-8
// stays and takes the room of its characters. The converter lowercases A to Z and keeps
// every other byte.
TEST(Px2InfoListing, NamesThatAreNoText) {
    SongBuilder b = plainbuilder();
    b.instruments[0] = makeinstrument(0x09, 0xa0, 1, 0, 0, 0, "A\x1b[2J\n\xc3\\");
    b.addinstrument(makeinstrument(0x09, 0xa0, 1, 0, 0, 0, "Gr\xc3\xbcn"));
    b.addpattern({row(firstnote + 48, 1), row(firstnote + 48, 2)});
    b.addsong({0}, {0}, {0});
    const Bytes file = convertedfile(b.bytes());

    const Px2InfoResult listed = listfile(file);
    EXPECT_EQ(listed.status, 0);
    const std::string hostile = "a\\x1b[2j\\x0a\\xc3\\\\";
    EXPECT_NE(listed.out.find("\n    1  " + hostile + "  $09  $A0     1     -      -\n"
                              "    2  gr\xc3\xbcn       $09  $A0     1     -      -\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("  1 " + hostile + "  "), std::string::npos);
    EXPECT_NE(listed.out.find("  2 gr\xc3\xbcn          "), std::string::npos);
    EXPECT_TRUE(std::none_of(listed.out.begin(), listed.out.end(), [](char c) {
        return c != '\n' && static_cast<unsigned char>(c) < 0x20;
    }));

    const json j = json::parse(listfile(file, {}, true).out);
    EXPECT_EQ(j["commands"][0]["name"], hostile);
    EXPECT_EQ(j["commands"][1]["name"], "gr\xc3\xbcn");
    EXPECT_EQ(j["patterns"][0]["groups"][0]["commandname"], hostile);
}

// A label that the assembler text does not use is a finding, and its bytes are shown
// escaped; so is the file's name in the JSON.
TEST(Px2InfoListing, LabelsAndFileNamesThatAreNoText) {
    Bytes file = convertedfile(examplesong(), Program::kv2px2src);
    ASSERT_EQ(file.back(), '\n');
    const auto line = std::count(file.begin(), file.end(), '\n') + 1;
    const std::string extra = "\x1b]0;owned\x07:\n  dc.b $00\n";
    file.insert(file.end(), extra.begin(), extra.end());
    const Px2InfoResult listed = listfile(file);
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("\n1 finding\n  text line " + std::to_string(line) +
                              ": block \\x1b]0;owned\\x07 is not part of a song\n"),
              std::string::npos)
        << listed.out;

    Px2InfoRequest request;
    request.file = file;
    request.filename = "song\n\xff.s";
    request.json = true;
    const json j = json::parse(runpx2info(request).out);
    EXPECT_EQ(j["file"], "song\\x0a\\xff.s");
    EXPECT_EQ(j["findings"][0], "text line " + std::to_string(line) +
                                    ": block \\x1b]0;owned\\x07 is not part of a song");
}

} // namespace

} // namespace kv2px2
