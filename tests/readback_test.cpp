#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "convertsongfile.h"
#include "format/readpxsong.h"
#include "songbuilder.h"
#include "songfiles.h"

namespace kv2px2 {

namespace {

// The model as a file of each kind holds it. The binary image keeps every array whole, with
// the command names padded with spaces, but no lengths of patterns and songs. The text keeps
// the used part of each array and those lengths, but no names and no header values; it lists
// attack/decay and sustain/release only up to the last command that has both, and its recoding
// makes wave value 223 read back as 192 and a modulation speed of 129 as 128.
TargetSong asstored(const TargetSong& converted, PxFileKind kind) {
    TargetSong px = converted;
    if (kind == PxFileKind::binary) {
        for (auto& name : px.pxcmdnames) std::replace(name.begin(), name.end() - 1, std::uint8_t{0}, std::uint8_t{' '});
        px.pxpattlen.fill(0);
        px.pxtracklen.fill(0);
        return px;
    }
    for (auto& name : px.pxcmdnames) name.fill(0);
    int trimmed = px.pxcmdlen;
    while (trimmed > 0 && (px.pxcmdad[std::size_t(trimmed - 1)] == 0 ||
                           px.pxcmdsr[std::size_t(trimmed - 1)] == 0)) {
        --trimmed;
    }
    if (trimmed == 0) trimmed = px.pxcmdlen;
    for (std::size_t c = std::size_t(trimmed); c < px.pxcmdad.size(); ++c) {
        px.pxcmdad[c] = 0;
        px.pxcmdsr[c] = 0;
    }
    for (std::size_t i = 0; i < px.wavelen(); ++i) {
        if (px.pxwavetbl[i] == 223) px.pxwavetbl[i] = 192;
    }
    for (std::size_t i = 0; i < px.pulselen(); ++i) {
        if (px.pxpulsetimetbl[i] < 128 && px.pxpulsespdtbl[i] == 129) px.pxpulsespdtbl[i] = 128;
    }
    return px;
}

// Convert, write, read back: the same model, and a file the validator finds sound.
TEST(ReadBack, BothKindsGiveBackTheConvertedModel) {
    int converted = 0;
    for (const SongFile& song : examplesandseeds()) {
        const Bytes bytes = readfile(song.path);
        for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
            const bool binary = program == Program::kv2px2;
            SCOPED_TRACE(song.name + (binary ? " kv2px2" : " kv2px2src"));
            ConversionRequest request;
            request.options.program = program;
            request.song = bytes;
            request.songpath = song.path;
            request.keepmodels = true;
            const ConversionResult result = convertsongfile(request);
            if (result.status != 0) continue;
            ++converted;
            const auto read = readpxsong(result.output);
            ASSERT_TRUE(read);
            const PxFileKind kind = binary ? PxFileKind::binary : PxFileKind::text;
            EXPECT_EQ(read->kind, kind);
            ASSERT_TRUE(read->px);
            EXPECT_TRUE(*read->px == asstored(*result.models->px, kind));
            EXPECT_EQ(read->findings, std::vector<std::string>{});
            const SourceSong& played = *result.models->played;
            EXPECT_EQ(read->songs, played.highestusedsong + 1);
            if (!binary) {
                EXPECT_EQ(read->patterns, played.highestusedpatt + 1);
            }
        }
    }
    EXPECT_GE(converted, 20);
}

TEST(ReadBack, KindIsToldByContent) {
    const auto kind = [](const std::string& text) {
        return pxfilekind(Bytes(text.begin(), text.end()));
    };
    EXPECT_EQ(kind("songheader:\n  dc.b 0\n"), PxFileKind::text);
    EXPECT_EQ(kind("P2\xbf"), PxFileKind::binary);
    EXPECT_EQ(kind("KVS5"), std::nullopt);
    EXPECT_EQ(kind(""), std::nullopt);
    EXPECT_EQ(kind("songheader"), std::nullopt);
}

// A text made by hand: the recoded values decode, lengths come from the header and the song
// table, and departures from the layout are findings.
TEST(ReadBack, TextValuesAndLengths) {
    const std::string text = "songheader:\n  dc.b 2\n  dc.b 2\n  dc.b 0\n  dc.b 1\n  dc.b 2\n"
                             "  dc.b 1\n\n"
                             "wavetbl:\n  dc.b $09,$de\n\nnotetbl:\n  dc.b $80,$00\n\n"
                             "pulsetimetbl:\n  dc.b $20,$ff\n\npulsespdtbl:\n  dc.b $fe,$02\n\n"
                             "filttimetbl:\n\n\nfiltspdtbl:\n\n\n"
                             "cmdad:\n  dc.b $09\n\ncmdsr:\n  dc.b $a0\n\n"
                             "cmdwavepos:\n  dc.b $01,$02\n\ncmdpulsepos:\n  dc.b $01,$00\n\n"
                             "cmdfiltpos:\n  dc.b $00,$00\n\n"
                             "patttbllo:\n  dc.b <patt1\npatttblhi:\n  dc.b >patt1\n"
                             "tracks:\n  dc.w track0\n  dc.b 0\n  dc.b 3\n  dc.b 6\n"
                             "patt1:\n  dc.b $30,$fb,$00\n\n"
                             "track0:\n  dc.b $01,$00,$00,$01,$00,$03,$01,$00\n  dc.b $06\n\n";
    const ReadPxSong read = readpxtext(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(read.px);
    const TargetSong& px = *read.px;
    EXPECT_EQ(read.findings, std::vector<std::string>{});
    EXPECT_EQ(px.pxwavetbl[1], 193);  // $de is 193 XOR 31
    EXPECT_EQ(px.pxpulsespdtbl[0], 240); // $fe swapped is $ef, lowered from $f0
    EXPECT_EQ(px.pxpulsespdtbl[1], 2);   // a jump keeps its byte
    EXPECT_EQ(px.pxcmdlen, 2);
    EXPECT_EQ(px.pxcmdad[1], 0);
    EXPECT_EQ(px.pxpattlen[0], 3);
    EXPECT_EQ(px.pxtracklen[0], 9);
    EXPECT_EQ(px.pxsonglen[0], (std::array<std::uint8_t, 3>{3, 3, 3}));
    EXPECT_EQ(read.patterns, 1);
    EXPECT_EQ(read.songs, 1);

    std::string broken = text;
    broken.replace(broken.find("  dc.b $09,$de"), 14, "  dc.b $09");
    broken += "extra:\n  dc.b $01\nnonsense\n";
    const ReadPxSong bad = readpxtext(Bytes(broken.begin(), broken.end()));
    EXPECT_EQ(bad.findings,
              (std::vector<std::string>{"text line 60 cannot be read",
                                        "text: block wavetbl holds 1 bytes, the header says 2",
                                        "text line 58: block extra is not part of a song"}));
}

// A binary file that does not unpack to the image holds no model; the findings say why.
TEST(ReadBack, BinaryThatDoesNotUnpack) {
    const ReadPxSong read = readpxbinary(Bytes{'P', '2', 0});
    EXPECT_FALSE(read.px);
    EXPECT_EQ(read.findings, std::vector<std::string>{"packed file: unpacks to 3 bytes, not 31977"});
}

} // namespace

} // namespace kv2px2
