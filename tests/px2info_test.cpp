#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "examplesong.h"
#include "format/pximage.h"
#include "px2infotest.h"
#include "songfiles.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

constexpr int tempo = 15;

// The differences of a JSON report, all songs together.
std::vector<json> differences(const Px2InfoResult& r) {
    std::vector<json> out;
    const json j = json::parse(r.out);
    for (const auto& song : j["songs"]) {
        for (const auto& d : song["differences"]) out.push_back(d);
    }
    return out;
}

// The example song, by hand from its order lists: song 1 is the first traced, so it plays
// the patterns its lists name. Channel 3's repeat entry 210 plays pattern 1 three times, and
// its restart position 4 names that repeat entry, which stands for the first copy. The rows
// of tempo 6 start joined: the arpeggio's first stab and the kick last 4 rows, the bass's
// first A-2 3 rows.
constexpr const char* examplesong1 = "song 1, starts at 24, 18 and 24 frames a row on channels "
                                     "1, 2 and 3\n"
                                     " channel 1, offset 0, 8 bytes\n"
                                     "    0  pattern 5\n"
                                     "    1  pattern 6\n"
                                     "    2  pattern 7\n"
                                     "    3  pattern 8\n"
                                     "    4  pattern 7\n"
                                     "    5  pattern 8\n"
                                     "    6  end, restart at offset 2: pattern 7\n"
                                     " channel 2, offset 8, 8 bytes\n"
                                     "    8  pattern 3\n"
                                     "    9  pattern 4\n"
                                     "   10  pattern 3\n"
                                     "   11  pattern 4\n"
                                     "   12  pattern 3\n"
                                     "   13  pattern 4\n"
                                     "   14  end, restart at offset 10: pattern 3\n"
                                     " channel 3, offset 16, 14 bytes\n"
                                     "   16  pattern 0\n"
                                     "   17  pattern 1\n"
                                     "   18  pattern 1\n"
                                     "   19  pattern 2\n"
                                     "   20  pattern 1\n"
                                     "   21  pattern 1\n"
                                     "   22  pattern 1\n"
                                     "   23  pattern 2\n"
                                     "   24  pattern 1\n"
                                     "   25  pattern 1\n"
                                     "   26  pattern 1\n"
                                     "   27  pattern 2\n"
                                     "   28  end, restart at offset 20: pattern 1\n";

// The six instrument commands: the lead's vibrato delay entry is inserted behind its first
// wave entry, so every later program starts one entry further on than in the song; pulse
// positions stay, and the bass's filter program is the first.
constexpr const char* examplecommands = "commands\n"
                                        "  cmd  name       AD   SR   wave pulse filter\n"
                                        "    1  lead       $09  $9A     1     1      -\n"
                                        "    2  bass       $08  $6A     4     -      1\n"
                                        "    3  arpeggio   $00  $C8     7     5      -\n"
                                        "    4  kick       $00  $F8    15     9      -\n"
                                        "    5  snare      $00  $F8    21     9      -\n"
                                        "    6  hihat      $00  $80    27     -      -\n";

// The count-in: the kick's note with the rests after it joined into rows of 24 frames, the
// last kick's two rows, then two snare rows; only the first of each instrument names its
// command. 3 + 1 + 1 + 2 + 3 + 1 bytes and the end byte.
constexpr const char* examplepattern0 = "pattern 0, 12 bytes, 96 frames\n"
                                        "  group  frame  event          command          frames\n"
                                        "      0      0  C-3            4 kick               24\n"
                                        "      1     24  C-3            -                    24\n"
                                        "      2     48  C-3            -                    24\n"
                                        "      3     72  C-3            -                    12\n"
                                        "      4     84  C-3            5 snare               6\n"
                                        "      5     90  C-3            -                     6\n";

TEST(Px2InfoListing, ExampleSections) {
    const Bytes file = convertedfile(examplesong());
    ListingSections songs{false, true, false, false, false};
    const Px2InfoResult listed = listfile(file, songs);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, std::string(examplesong1).size()), examplesong1);
    // Song 3 at tempo 8: the tune's first note lasts 4 rows, the bass's 8, the fill's kick 2.
    EXPECT_NE(listed.out.find("\nsong 3, starts at 32, 64 and 16 frames a row on channels 1, 2 "
                              "and 3\n"),
              std::string::npos);

    const ListingSections commands{false, false, true, false, false};
    EXPECT_EQ(listfile(file, commands).out.substr(0, std::string(examplecommands).size()),
              examplecommands);
    const ListingSections patterns{false, false, false, false, true};
    EXPECT_EQ(listfile(file, patterns).out.substr(0, std::string(examplepattern0).size()),
              examplepattern0);
    const std::string summary = listfile(file).out;
    EXPECT_EQ(summary.substr(0, summary.find('\n')),
              "binary song file: 3 songs, 21 patterns, 12 commands");
}

// The same listing from both kinds of file, apart from the command names, which only the
// binary file keeps.
TEST(Px2InfoListing, BinaryAndTextListTheSame) {
    for (const SongFile& song : examplesandseeds()) {
        const Bytes bytes = readfile(song.path);
        ConversionRequest request;
        request.song = bytes;
        if (convertsongfile(request).status != 0) continue;
        SCOPED_TRACE(song.name);
        const Px2InfoResult binary = listfile(convertedfile(bytes, Program::kv2px2), {}, true);
        const Px2InfoResult text = listfile(convertedfile(bytes, Program::kv2px2src), {}, true);
        json a = json::parse(binary.out);
        json b = json::parse(text.out);
        EXPECT_EQ(a["kind"], "binary");
        EXPECT_EQ(b["kind"], "text");
        // The text has no attack/decay and sustain/release for the commands after the last
        // one that has both.
        for (std::size_t c = 0; c < b["commands"].size(); ++c) {
            if (!b["commands"][c]["ad"].is_null()) continue;
            a["commands"][c]["ad"] = nullptr;
            a["commands"][c]["sr"] = nullptr;
        }
        for (json* j : {&a, &b}) {
            j->erase("kind");
            for (auto& c : (*j)["commands"]) c.erase("name");
            for (auto& s : (*j)["songs"]) s.erase("label");
            for (auto& p : (*j)["patterns"]) {
                p.erase("label");
                for (auto& g : p["groups"]) g.erase("commandname");
            }
        }
        EXPECT_EQ(a, b);
        EXPECT_EQ(binary.status, 0);
        EXPECT_EQ(text.status, 0);
    }
}

TEST(Px2InfoListing, JsonReadsBack) {
    const json j = json::parse(listfile(convertedfile(examplesong()), {}, true).out);
    EXPECT_EQ(j["file"], "song.px2");
    EXPECT_EQ(j["summary"]["songs"], 3);
    EXPECT_EQ(j["summary"]["commands"], 12);
    EXPECT_EQ(j["commands"][0]["name"], "lead");
    EXPECT_EQ(j["commands"][0]["ad"], 0x09);
    EXPECT_EQ(j["commands"][1]["pulse"], nullptr);
    const json& ch3 = j["songs"][0]["channels"][2];
    EXPECT_EQ(ch3["entries"].size(), 13u);
    EXPECT_EQ(ch3["entries"][12]["type"], "end");
    EXPECT_EQ(ch3["entries"][12]["restart"], 20);
    EXPECT_EQ(j["tables"]["wave"][1]["meaning"], "delay 8 frames");
    EXPECT_EQ(j["patterns"][0]["groups"][4]["commandname"], "snare");
    EXPECT_EQ(j["patterns"][0]["groups"][4]["group"], 4);
    EXPECT_EQ(j["patterns"][0]["label"], nullptr);
    EXPECT_EQ(j["songs"][0]["label"], nullptr);
    EXPECT_EQ(ch3["firstrowframes"], 24);
    EXPECT_EQ(j["findings"], json::array());
}

// A pattern byte changed in the image: the report tells the file from a fresh conversion,
// and, where the change breaks the stream, so does the validator.
Bytes withimagebyte(const Bytes& file, std::size_t offset, std::uint8_t value) {
    std::vector<std::uint8_t> image = unpackpximage(file).image;
    image.at(offset) = value;
    Packer packer;
    packer.writepackedblock(image);
    packer.flush();
    return packer.bytes();
}

TEST(Px2InfoReport, ChangedPatternByte) {
    const Bytes song = examplesong();
    const Bytes file = convertedfile(song);
    // Pattern 3 starts with the bass's A-2 and its command: event (129 - 96) x 2 + 1 = 0x43.
    const std::size_t at = imageblockoffset(ImageBlock::patterns) + 3 * pxpattsize;
    ASSERT_EQ(unpackpximage(file).image.at(at), 0x43);
    const Bytes changed = withimagebyte(file, at, 0x45);
    const Px2InfoResult r = reportfile(changed, song);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("song.px2 is not the conversion of song.kvs with maxdur 65 (kv2px2): it "
                         "differs first in pattern 3, byte 0 (0x45 where the conversion has "
                         "0x43).\nNo maxdur makes"),
              std::string::npos)
        << r.out;
    const auto diffs = differences(reportfile(changed, song, true));
    ASSERT_FALSE(diffs.empty());
    for (const json& d : diffs) EXPECT_EQ(d["cause"], "file-differs") << d.dump();
    EXPECT_EQ(diffs[0]["channel"], 2);
    EXPECT_EQ(diffs[0]["frame"], 0);
    EXPECT_EQ(listfile(changed).status, 0);

    const Bytes broken = withimagebyte(file, at, 0xc8);
    const Px2InfoResult listed = listfile(broken);
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("\n1 finding\n  pattern 3: duration byte 0xC8 at offset 0 stands "
                              "where an event byte belongs\n"),
              std::string::npos)
        << listed.out;
}

// Names are bytes, not text: JSON gets them as the text shows them, with the bytes that are
// no printable UTF-8 escaped.
TEST(Px2InfoListing, JsonOfNamesThatAreNoText) {
    const Bytes file = withimagebyte(convertedfile(examplesong()),
                                     imageblockoffset(ImageBlock::cmdnames), 0xff);
    const Px2InfoResult r = listfile(file, {}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(json::parse(r.out)["commands"][0]["name"], "\\xffead");
}

TEST(Px2InfoReport, ExampleAgrees) {
    const Bytes song = examplesong();
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        const Px2InfoResult r = reportfile(convertedfile(song, program), song);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string first = program == Program::kv2px2 ? "(kv2px2).\n" : "(kv2px2src).\n";
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                  "song.px2 is the conversion of song.kvs with maxdur 65 " + first);
        EXPECT_NE(r.out.find("\nThe timelines of all 3 songs agree.\n"), std::string::npos);
        const json j = json::parse(reportfile(convertedfile(song, program), song, true).out);
        EXPECT_EQ(j["agree"], true);
        EXPECT_EQ(j["conversion"]["matches"], true);
        // Title at tempo 6: 6 + 6 patterns of 32 rows, 192 frames each.
        EXPECT_EQ(j["songs"][0]["channels"][0]["sourceframes"], 1152);
        EXPECT_EQ(j["songs"][0]["channels"][0]["fileframes"], 1152);
        EXPECT_EQ(j["songs"][0]["starttempo"], 6);
    }
}

// Rows of 6 frames at most join into 12 with maxdur 12, and no maxdur below 12 joins two.
TEST(Px2InfoReport, OtherMaxdur) {
    const Bytes song = examplesong();
    const Px2InfoResult r = reportfile(convertedfile(song, Program::kv2px2, 12), song);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nsong.px2 is the conversion of song.kvs with maxdur 12.\n"),
              std::string::npos)
        << r.out;
    const json j = json::parse(reportfile(convertedfile(song, Program::kv2px2, 12), song, true).out);
    EXPECT_EQ(j["conversion"]["matches"], false);
    EXPECT_EQ(j["conversion"]["othermaxdur"], 12);
    const Px2InfoResult asked = reportfile(convertedfile(song, Program::kv2px2, 12), song, false, 12);
    EXPECT_EQ(asked.out.substr(0, asked.out.find('\n')),
              "song.px2 is the conversion of song.kvs with maxdur 12 (kv2px2).");
}

// A note and three rests with the key on, 6 frames each, on every channel. maxdur 2 to 11 joins
// nothing; 12 to 17 joins them in pairs (12, 12); 18 to 23 joins three (18, 6), which the
// evening-out makes 12, 12 again; from 24 all four become one. So a file made with 12 is the
// conversion with every maxdur from 12 to 23, and the report names them all.
TEST(Px2InfoReport, EveryMaxdurThatGivesTheFile) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(189), row(189), row(189)});
    b.addsong({0}, {0}, {0});
    const Bytes song = b.bytes();
    const Px2InfoResult r = reportfile(convertedfile(song, Program::kv2px2, 12), song);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nsong.px2 is the conversion of song.kvs with maxdur 12.\n"
                         "Every maxdur from 12 to 23 gives the same file.\n"),
              std::string::npos)
        << r.out;
    const json j = json::parse(reportfile(convertedfile(song, Program::kv2px2, 12), song, true).out);
    EXPECT_EQ(j["conversion"]["othermaxdur"], 12);
    EXPECT_EQ(j["conversion"]["othermaxdurlast"], 23);
}

struct CauseCase {
    const char* name;
    SongBuilder song;
    const char* kind;
    const char* cause;
    int song_;
    int channel;
    int frame;
    int pattern;
    int row;
};

SongBuilder onepattern(std::vector<PatternRow> rows) {
    SongBuilder b = plainbuilder();
    b.tables[stbl] = {{0x00, 0x40}};
    b.addpattern(std::move(rows));
    b.addsong({0}, {}, {});
    return b;
}

// Channel 1 plays notes at tempo 6; channel 2 sets its own tempo to 3, then all tempos to 4
// in frame 3, when channel 1's first row has run 4 frames: the row ends there. The tracing
// had recorded it at 6 and copies the pattern, whose first row it never records.
SongBuilder midrow() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1), row(124, 1)});
    b.addpattern({row(rest, 0, tempo, 0x83), row(rest, 0, tempo, 4), row(rest)});
    b.addsong({0}, {1}, {});
    return b;
}

// Song 1 plays pattern 0 at tempo 3. Song 2 plays its first row at 3 too, then sets tempo 4
// at the row boundary: the copy made there never gets its first row recorded.
SongBuilder untraced() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1), row(124, 1)});
    b.addpattern({row(rest, 0, tempo, 3), row(rest), row(rest)});
    b.addpattern({row(rest, 0, tempo, 3), row(rest, 0, tempo, 4), row(rest)});
    b.addsong({0}, {1}, {});
    b.addsong({0}, {2}, {});
    return b;
}

// Pattern 1 starts with a rest: played after a note, then after a key-off, which the tracing
// records last. In its first play the file closes the gate there.
SongBuilder keystate() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({row(rest), row(122, 1)});
    b.addpattern({row(keyoff)});
    b.addsong({0, 1, 2, 1}, {}, {});
    return b;
}

// Pattern 1 holds only its end marker: the song plays that row and the 63 rest rows that a
// cleared pattern has after it, the file nothing. The third entry's note comes 64 rows early.
SongBuilder endmarkerfirst() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({});
    b.addsong({0, 1, 0}, {}, {});
    return b;
}

SongBuilder delaylost() {
    SongBuilder b = onepattern({row(120, 1), row(rest)});
    b.instruments[0].ptr[3] = 1;
    b.instruments[0].vibdelay = 60;
    return b;
}

TEST(Px2InfoReport, KnownCauses) {
    const std::vector<CauseCase> cases = {
        {"octave 0", onepattern({row(120, 1), row(100, 1), row(rest)}), "missing", "octave-0-note",
         1, 1, 6, 0, 1},
        {"vibrato", onepattern({row(120, 1), row(122, 0, 4, 1)}), "lost", "new-note-with-vibrato",
         1, 1, 6, 0, 1},
        {"command 7", onepattern({row(120, 1), row(rest, 0, 7, 1)}), "lost",
         "unsupported-command", 1, 1, 6, 0, 1},
        {"command C", onepattern({row(120, 1), row(rest, 0, 12, 1)}), "lost",
         "unsupported-command", 1, 1, 6, 0, 1},
        {"command D", onepattern({row(120, 1), row(rest, 0, 13, 1)}), "lost",
         "unsupported-command", 1, 1, 6, 0, 1},
        {"command E", onepattern({row(120, 1), row(rest, 0, 14, 1)}), "lost",
         "unsupported-command", 1, 1, 6, 0, 1},
        // The slid note's row keeps 3 frames; the toneportamento starts 3 frames early.
        {"legato", onepattern({row(120, 1, 1, 1), row(124, 0, 3, 1), row(rest)}), "moved",
         "toneportamento-legato-shift", 1, 1, 6, 0, 1},
        {"mid-row tempo", midrow(), "moved", "mid-row-tempo-change", 1, 1, 4, 0, 1},
        {"untraced", untraced(), "moved", "untraced-row-tempo", 2, 1, 3, 0, 1},
        {"key state", keystate(), "extra", "key-state-of-another-play", 1, 1, 6, 1, 0},
        {"vibrato delay", delaylost(), "sound", "vibrato-delay-lost", 1, 1, 0, 0, 0},
        {"end marker first", endmarkerfirst(), "moved", "rows-after-end-marker", 1, 1, 390, 0, 0},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes song = c.song.bytes();
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            const Px2InfoResult r = reportfile(convertedfile(song, program), song, true);
            EXPECT_EQ(r.status, 1);
            bool found = false;
            for (const json& d : differences(r)) {
                EXPECT_NE(d["cause"], "unknown") << d.dump();
                if (d["cause"] != c.cause || d["kind"] != c.kind || found) continue;
                found = true;
                EXPECT_EQ(d["song"], c.song_);
                EXPECT_EQ(d["channel"], c.channel);
                EXPECT_EQ(d["frame"], c.frame);
                EXPECT_EQ(d["source"]["pattern"], c.pattern);
                EXPECT_EQ(d["source"]["row"], c.row);
            }
            EXPECT_TRUE(found) << r.out;
        }
    }
}

// Every difference on the example and the seed songs has a known cause.
TEST(Px2InfoReport, NoUnknownCausesOnTheSeeds) {
    for (const SongFile& file : examplesandseeds()) {
        const Bytes song = readfile(file.path);
        ConversionRequest request;
        request.song = song;
        if (convertsongfile(request).status != 0) continue;
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            SCOPED_TRACE(file.name + (program == Program::kv2px2 ? " kv2px2" : " kv2px2src"));
            const Bytes converted = convertedfile(song, program);
            Px2InfoRequest all;
            all.file = converted;
            all.hassource = true;
            all.source = song;
            all.json = true;
            all.all = true;
            const Px2InfoResult r = runpx2info(all);
            ASSERT_NE(r.status, 2) << r.err;
            const json j = json::parse(r.out);
            EXPECT_EQ(j["conversion"]["matches"], true);
            for (const auto& s : j["songs"]) {
                for (const auto& d : s["differences"]) EXPECT_NE(d["cause"], "unknown") << d.dump();
            }
        }
    }
}

TEST(Px2InfoReport, Trouble) {
    const Bytes example = examplesong();
    const Bytes file = convertedfile(example);
    struct Case {
        const char* name;
        Bytes file;
        Bytes song;
        bool report;
        std::string err;
    };
    SongBuilder many = plainbuilder();
    many.addpattern({row(120, 1)});
    for (int s = 0; s < 17; ++s) many.addsong({0}, {}, {});
    const std::vector<Case> cases = {
        {"neither kind", Bytes{'K', 'V', 'S', '5'}, {}, false,
         "px2info: song.px2 is neither a binary song file nor an assembler text of one\n"},
        {"does not unpack", Bytes{'P', '2', 0}, {}, false,
         "px2info: song.px2 cannot be read: packed file: unpacks to 3 bytes, not 31977\n"},
        {"song does not load", file, Bytes{'K', 'V', 'S', '9'}, true,
         "px2info: song.kvs: Unknown song file format in song.kvs\n"},
        {"song does not convert", file, many.bytes(), true,
         "px2info: song.kvs does not convert with kv2px2: More than 16 songs not supported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Px2InfoResult r = c.report ? reportfile(c.file, c.song) : listfile(c.file);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace

} // namespace kv2px2
