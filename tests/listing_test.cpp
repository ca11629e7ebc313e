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
           "headroom (used of the target's limits)\n"
           "  patterns          1 of 127\n"
           "  commands          1 of 127\n"
           "  track data        9 of 256 bytes (the longest: song 1)\n"
           "  packed pattern    7 of 192 bytes (the largest: pattern 0)\n"
           "  wave table        2 of 255 entries\n"
           "  pulse table       0 of 255 entries\n"
           "  filter table      0 of 255 entries\n"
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
    // Only the headroom and the findings line are left of a listing of no section.
    const std::string whole = fournoteslisting(false);
    EXPECT_EQ(listfile(convertedfile(song), {false, false, false, false, false}).out,
              whole.substr(whole.find("headroom")));
}

// The headroom takes the longest song's track data and the largest packed pattern, wherever
// they are, and names them; it is listed whatever sections are asked for, and the JSON holds
// the same figures. Song 2 plays patterns 0, 1 and 0 on channel 1: five bytes with the end
// marker and its restart byte, three on each other channel. Pattern 1 is a note with its
// command and duration (three bytes), five one-byte notes and the end byte.
TEST(Px2InfoListing, HeadroomOfTheLongestSongAndTheLargestPattern) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(firstnote + 48, 1, settempo, 5), row(firstnote + 50), row(firstnote + 52),
                  row(firstnote + 53)});
    b.addpattern({row(firstnote + 48, 1, settempo, 5), row(firstnote + 50), row(firstnote + 52),
                  row(firstnote + 53), row(firstnote + 55), row(firstnote + 57)});
    b.addsong({0}, {0}, {0});
    b.addsong({0, 1, 0}, {1}, {0});
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        SCOPED_TRACE(programsettings(program).program);
        const Bytes file = convertedfile(b.bytes(), program);
        const std::string out = listfile(file, {false, false, true, false, false}).out;
        EXPECT_NE(out.find("\nheadroom (used of the target's limits)\n"
                           "  patterns          2 of 127\n"
                           "  commands          1 of 127\n"
                           "  track data       11 of 256 bytes (the longest: song 2)\n"
                           "  packed pattern    9 of 192 bytes (the largest: pattern 1)\n"
                           "  wave table        2 of 255 entries\n"
                           "  pulse table       0 of 255 entries\n"
                           "  filter table      0 of 255 entries\n"
                           "\nno findings"),
                  std::string::npos)
            << out;
        const json j = json::parse(listfile(file, {false, false, true, false, false}, true).out);
        EXPECT_EQ(j["headroom"], json::parse(R"({
            "patterns": {"used": 2, "limit": 127}, "commands": {"used": 1, "limit": 127},
            "trackdata": {"used": 11, "limit": 256, "song": 2},
            "packedpattern": {"used": 9, "limit": 192, "pattern": 1},
            "wave": {"used": 2, "limit": 255}, "pulse": {"used": 0, "limit": 255},
            "filter": {"used": 0, "limit": 255}})"));
    }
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

// A song that uses the last pattern the target has uses all of them, in the listing of its file
// and in the explanation of its conversion alike; one a pattern further does not convert, and
// its explanation has no headroom.
TEST(Px2InfoListing, HeadroomAtThePatternLimit) {
    SongBuilder last;
    last.addsong({126}, {1}, {2});
    const std::string line = "\n  patterns        127 of 127\n";
    EXPECT_NE(listfile(convertedfile(last.bytes())).out.find(line), std::string::npos);
    EXPECT_NE(explainsong(last.bytes()).out.find(line), std::string::npos);
    EXPECT_EQ(json::parse(explainsong(last.bytes(), Program::kv2px2src, true).out)["headroom"]
                  ["patterns"]["used"],
              127);
    SongBuilder over;
    over.addsong({127}, {1}, {2});
    const Px2InfoResult refused = explainsong(over.bytes());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out.find("headroom"), std::string::npos);
    EXPECT_TRUE(json::parse(explainsong(over.bytes(), Program::kv2px2, true).out)["headroom"]
                    .is_null());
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
