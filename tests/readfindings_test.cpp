#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "examplesong.h"
#include "format/pximage.h"
#include "format/readpxsong.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

using Findings = std::vector<std::string>;

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The example's assembler text, with its number of lines.
struct ExampleText {
    std::string text;
    int lines = 0;
};

ExampleText exampletext() {
    ExampleText t{text(convertedfile(examplesong(), Program::kv2px2src))};
    for (const char ch : t.text) t.lines += ch == '\n' ? 1 : 0;
    return t;
}

// A file may have a finding on every line; the first 100 are kept, and a last line counts the
// others, in the listing and in its JSON alike.
TEST(ReadFindings, CappedAtOneHundredAndCounted) {
    ExampleText t = exampletext();
    for (int i = 0; i < 100000; ++i) t.text += "junk\n";
    const ReadPxSong read = readpxtext(bytes(t.text));
    ASSERT_EQ(read.findings.size(), 101u);
    EXPECT_EQ(read.findings.front(), strprintf("text line %d cannot be read", t.lines + 1));
    EXPECT_EQ(read.findings[99], strprintf("text line %d cannot be read", t.lines + 100));
    EXPECT_EQ(read.findings.back(), "and 99900 more findings, not listed");

    const nlohmann::json j = nlohmann::json::parse(listfile(bytes(t.text), {}, true).out);
    ASSERT_EQ(j["findings"].size(), 101u);
    EXPECT_EQ(j["findings"].back(), "and 99900 more findings, not listed");

    // One over the cap is counted in the singular.
    t = exampletext();
    for (int i = 0; i < 101; ++i) t.text += "junk\n";
    EXPECT_EQ(readpxtext(bytes(t.text)).findings.back(), "and 1 more finding, not listed");
}

// However many labels and values a file holds, the reader keeps as many as the writer can
// write and only counts the rest; what it says of them stays true.
TEST(ReadFindings, LabelsAndValuesPastWhatTheWriterWrites) {
    ExampleText t = exampletext();
    for (int i = 0; i < 5000; ++i) t.text += strprintf("extra%d:\n  dc.b $01\n", i);
    const Findings labels = readpxtext(bytes(t.text)).findings;
    ASSERT_EQ(labels.size(), 101u);
    // Every one is a block that is not part of a song, the kept blocks (in label order) first.
    EXPECT_EQ(labels.front(),
              strprintf("text line %d: block extra0 is not part of a song", t.lines + 1));
    EXPECT_EQ(labels.back(), "and 4900 more findings, not listed");

    // Song 1's track data once more, far longer than its block.
    t = exampletext();
    t.text += "track0:\n  dc.b 1";
    for (int i = 1; i < 300000; ++i) t.text += ",1";
    t.text += "\n";
    const Findings values = readpxtext(bytes(t.text)).findings;
    EXPECT_EQ(values.front(), strprintf("text line %d: label track0 appears twice", t.lines + 1));
    EXPECT_NE(std::find(values.begin(), values.end(),
                        "text: song 1 holds 300000 bytes of track data, more than its block's 256"),
              values.end());
}

// A label is shown as plain text, and a long one shortened.
TEST(ReadFindings, LabelsShownAsText) {
    ExampleText t = exampletext();
    t.text += "evil\x1b[2J\xff\\:\n";
    t.text += std::string(100, 'a') + ":\n";
    EXPECT_EQ(readpxtext(bytes(t.text)).findings,
              (Findings{strprintf("text line %d: block aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa... "
                                  "is not part of a song",
                                  t.lines + 2),
                        strprintf("text line %d: block evil\\x1b[2J\\xff\\\\ is not part of a song",
                                  t.lines + 1)}));
}

// Records of count 0 add nothing to the image: the first is named, the rest counted.
TEST(ReadFindings, RecordsOfCountZero) {
    Bytes file = convertedfile(examplesong());
    const std::size_t end = file.size();
    for (int i = 0; i < 100000; ++i) file.insert(file.end(), {runmarker, 1, 0});
    const ReadPxSong read = readpxbinary(file);
    ASSERT_TRUE(read.px);
    EXPECT_EQ(read.findings,
              (Findings{strprintf("packed file: record at offset %zu has count 0", end),
                        "packed file: 99999 more records have count 0"}));
}

// The validator's findings of a binary file are capped too: here one for each pattern slot.
TEST(ReadFindings, BinaryFileCapped) {
    Bytes image(pximagesize, 0);
    image[0] = pximagemagic[0];
    image[1] = pximagemagic[1];
    for (std::size_t p = 0; p < pxmaxpatterns; ++p) {
        image[imageblockoffset(ImageBlock::patterns) + p * pxpattsize] = 192; // a duration byte
    }
    Packer packer;
    packer.writepackedblock(image);
    packer.flush();
    const Findings findings = readpxbinary(packer.bytes()).findings;
    ASSERT_EQ(findings.size(), 101u);
    EXPECT_EQ(findings[0],
              "pattern 0: duration byte 0xC0 at offset 0 stands where an event byte belongs");
    EXPECT_EQ(findings[99],
              "pattern 99: duration byte 0xC0 at offset 0 stands where an event byte belongs");
    EXPECT_EQ(findings[100], "and 27 more findings, not listed");
}

} // namespace

} // namespace kv2px2
