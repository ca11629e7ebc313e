#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "examplesong.h"
#include "format/pximage.h"
#include "px2infotest.h"
#include "songfiles.h"
#include "songgenerator.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

// The example song, by hand from its order lists: song 1 is the first traced, so it plays
// the patterns its lists name. Channel 3's repeat entry 210 plays pattern 1 three times, and
// its restart position 4 names that repeat entry, which stands for the first copy. The rows
// of tempo 6 start joined: the arpeggio's first stab and the kick last 4 rows, the bass's
// first A-2 3 rows.
constexpr const char* examplesong1 = "song 1, first row groups 24, 18 and 24 frames on channels "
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
    EXPECT_NE(listed.out.find("\nsong 3, first row groups 32, 64 and 16 frames on channels 1, 2 "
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
// binary file keeps, and the text's note on a value that it writes as it writes another.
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
        for (auto& [name, entries] : b["tables"].items()) {
            for (auto& e : entries) {
                std::string meaning = e["meaning"];
                meaning = meaning.substr(0, meaning.find(" (the assembler text writes "));
                e["meaning"] = meaning;
            }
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

// Names are bytes, not text: JSON gets them as the text shows them, with the bytes that are
// no printable UTF-8 escaped.
TEST(Px2InfoListing, JsonOfNamesThatAreNoText) {
    const Bytes file = withimagebyte(convertedfile(examplesong()),
                                     imageblockoffset(ImageBlock::cmdnames), 0xff);
    const Px2InfoResult r = listfile(file, {}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(json::parse(r.out)["commands"][0]["name"], "\\xffead");
}

// What the result's writer writes, and in how many pieces.
std::pair<std::string, std::size_t> writtenby(const Px2InfoResult& r) {
    std::pair<std::string, std::size_t> out;
    r.writeout([&](std::string_view piece) {
        out.first += piece;
        ++out.second;
    });
    return out;
}

// The report's document, written a piece at a time, is the document dumped whole: read back
// and dumped again it is the same text, byte for byte, and the same as the one the request
// without streamout holds in out. Over generated songs of every profile and version, each
// against its own file and against the file of the song generated before it (nearly every
// event differs), with and without --all --events.
TEST(Px2InfoReport, JsonWrittenInPiecesIsTheDocumentDumpedWhole) {
    const std::vector<GeneratedSong> songs = generatedsongs(3);
    std::size_t findings = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const Bytes& song = songs[i].bytes;
        const ConversionResult own = conversionresult(song, Program::kv2px2src, defaultmaxdur, false);
        const ConversionResult before =
            conversionresult(songs[i == 0 ? songs.size() - 1 : i - 1].bytes, Program::kv2px2,
                             defaultmaxdur, false);
        for (const ConversionResult* file : {&own, &before}) {
            if (file->status != 0) continue;
            for (const bool all : {false, true}) {
                SCOPED_TRACE(songs[i].name + (file == &own ? " own" : " before") +
                             (all ? " all" : ""));
                Px2InfoRequest q = reportrequest(file->output, song);
                q.json = true;
                q.all = all;
                q.events = all;
                q.streamout = true;
                const Px2InfoResult inpieces = runpx2info(q);
                // A song that does not convert as FILE's program: trouble, in err.
                if (inpieces.status == px2infotrouble) continue;
                ASSERT_TRUE(inpieces.writeout);
                EXPECT_EQ(inpieces.out, "");
                const auto [written, pieces] = writtenby(inpieces);
                // The same as out holds without streamout (the longer documents go the same
                // way).
                if (!all) {
                    q.streamout = false;
                    const Px2InfoResult whole = runpx2info(q);
                    EXPECT_EQ(whole.status, inpieces.status);
                    EXPECT_EQ(written, whole.out);
                }
                const json document = json::parse(written);
                EXPECT_EQ(document.dump(1, ' ', false, json::error_handler_t::replace) + "\n",
                          written);
                EXPECT_GT(pieces, document["songs"].size());
                findings += document["playfindingcount"].get<std::size_t>();
            }
        }
    }
    EXPECT_GT(findings, 1000u);
}

// With streamout the report, as text or JSON, is left to the writer, which writes what out
// holds without it; the listing is not. Without streamout there is no writer.
TEST(Px2InfoReport, OnlyTheReportIsLeftToTheWriter) {
    const Bytes song = examplesong();
    const Bytes file = convertedfile(song);
    for (const bool asjson : {false, true}) {
        Px2InfoRequest q = reportrequest(file, song);
        q.json = asjson;
        q.all = true;
        const Px2InfoResult whole = runpx2info(q);
        EXPECT_FALSE(whole.writeout);
        q.streamout = true;
        const Px2InfoResult r = runpx2info(q);
        ASSERT_TRUE(r.writeout);
        EXPECT_EQ(r.out, "");
        const auto [written, pieces] = writtenby(r);
        EXPECT_EQ(written, whole.out);
        EXPECT_GT(pieces, 3u); // the example's three songs at least
    }
    Px2InfoRequest listing;
    listing.file = file;
    listing.json = true;
    listing.streamout = true;
    const Px2InfoResult listed = runpx2info(listing);
    EXPECT_FALSE(listed.writeout);
    EXPECT_EQ(listed.out.substr(0, 1), "{");
}

} // namespace

} // namespace kv2px2
