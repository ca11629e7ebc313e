#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "packedstream.h"
#include "programrun.h"
#include "v1builder.h"

namespace kv2px2 {

// One small "KVS!" song through both programs, compared with the whole output worked out by
// hand. Every value below was derived on paper from the file format and the conversion rules;
// the comments give the derivation so that a reader can check each byte.

namespace {

// Old notes are stored as the tracker shows them; + 96 gives the note byte.
constexpr int c3 = 36; // 132, event (132 - 96) × 2 = 72
constexpr int e3 = 40; // 136, event 80
constexpr int c2 = 24; // 120, event 48
constexpr int d2 = 26; // 122, event 52
constexpr int c4 = 48; // 144, event 96
constexpr int rest = 95;
constexpr int keyoff = 94;

// Old commands.
constexpr int arpeggio = 0;
constexpr int slideup = 1;
constexpr int vibrato = 4;
constexpr int filter = 5;
constexpr int sustain = 6;
constexpr int oldseven = 7;

V1Builder wholesong() {
    V1Builder b; // one song: channel 0 plays pattern 0, channel 1 pattern 1, channel 2 pattern 2

    // Instrument 1: wave program at position 1. Left byte 0x09 is recoded to 0xE9; the jump
    // (FF, 02) counts from the program's start, which is position 1, so it stays 02.
    // Sweep S 0x40, V 0x20, LO 0x20, HI 0x80: pulse program at position 1.
    b.instrument(1) = {.ad = 0x09,
                       .sr = 0xA9,
                       .s = 0x40,
                       .v = 0x20,
                       .lo = 0x20,
                       .hi = 0x80,
                       .filter = 1,
                       .name = "Lead",
                       .wave = {{0x09, 0x00}, {0x41, 0x0C}, {0x41, 0x00}, {0xFF, 0x02}}};

    // Instrument 2: wave program at position 5, ending in a stop. S 0x21 is the flag bit and
    // the start 0x20; the high limit 0x18 lies below the start. Pulse program at position 6.
    b.instrument(2) = {.ad = 0x0C,
                       .sr = 0x5A,
                       .s = 0x21,
                       .v = 0x10,
                       .lo = 0x10,
                       .hi = 0x18,
                       .name = "Bass",
                       .wave = {{0x81, 0x0C}, {0x41, 0x00}, {0xFF, 0x00}}};

    // Instrument 3: wave program at position 8; its jump (FF, 02) names its own second entry,
    // which is table position 8 + 2 - 1 = 9. Left byte 0x0C becomes 0xEC, 0x01 stays.
    // The same sweep as instrument 1, so it shares pulse program 1.
    b.instrument(3) = {.ad = 0x01,
                       .sr = 0xF8,
                       .s = 0x40,
                       .v = 0x20,
                       .lo = 0x20,
                       .hi = 0x80,
                       .name = "Drum",
                       .wave = {{0x81, 0x30}, {0x01, 0x00}, {0x0C, 0x00}, {0xFF, 0x02}}};

    // Instrument 4 is in no pattern: its program stays in the wave table (positions 12 and
    // 13), but its slot is the first free one and the arpeggio instrument takes it.
    b.instrument(4) = {
        .ad = 0x44, .sr = 0x44, .name = "Spare", .wave = {{0x21, 0x00}, {0xFF, 0x00}}};

    // Old filter table. Entry 0 is never played; its f2 and f3 make command 14's pair (5, 3).
    // Entry 1: setting 0x31, type bits 0x50, cutoff 0x20, then entry 2.
    // Entry 2: 10 frames at speed 3, then back to entry 1.
    // Entry 3: setting 0x41, type bits 0x10, no cutoff, then stop.
    b.filter[0] = {0x00, 0x00, 0x05, 0x03};
    b.filter[1] = {0x31, 0x50, 0x20, 0x02};
    b.filter[2] = {0x00, 0x0A, 0x03, 0x01};
    b.filter[3] = {0x41, 0x10, 0x00, 0x00};

    b.addpattern({
        v1row(c3, 1),                   // row 0, tempo 6
        v1row(rest, 0, vibrato, 0x12),  // vibrato on a row without a note
        v1row(rest, 0, oldseven, 0x04), // tempo 4 for all three channels from here
        v1row(e3, 1, filter, 3),        // filter command naming old entry 3
        v1row(keyoff),                  // the key is off from here
        v1row(rest, 0, oldseven, 0xF3), // above 0xEF: command 13, unsupported
    });
    b.addpattern({
        v1row(c2, 2, arpeggio, 0x37),  // becomes instrument 4
        v1row(rest),                   // the key stays on
        v1row(d2, 2),                  // instrument 2 without arpeggio
        v1row(c2, 0, arpeggio, 0x37),  // the same arpeggio of the current instrument 2
        v1row(rest, 0, slideup, 0x40), // slide up
        v1row(rest, 0, slideup, 0x40), // the slide goes on
    });
    b.addpattern({
        v1row(c4, 3, sustain, 0x88),    // sustain/release with a note
        v1row(rest, 0, oldseven, 0x00), // data 0: command 14, unsupported
        v1row(c4, 3),                   // the instrument alone
        v1row(keyoff),                  // the key is off from here
    });
    return b;
}

// What the import and the pattern rebuild make of the file, as the conversion sees it:
//
// Wave table (source positions 1-based), filled instrument by instrument:
//   1: E9 00, 2: 41 0C, 3: 41 00, 4: FF 02                   instrument 1
//   5: 81 0C, 6: 41 00, 7: FF 00                             instrument 2
//   8: 81 30, 9: 01 00, 10: EC 00, 11: FF 09                 instrument 3
//   12: 21 00, 13: FF 00                                     instrument 4 (instruments 5 to 31
//                                                            have size 0 and start at 14)
// The arpeggio 0x37 on instrument 2 (pattern 1, row 0) starts at 14: a copy of instrument 2's
// program up to its stop, both columns, 14: 81 0C, 15: 41 00; then loopstart 16 and the four
// arpeggio entries 16: 00 03, 17: 00 07, 18: 00 00, 19: FF 10. Instrument 4 becomes a copy of
// instrument 2 with wave position 14 and the name "Bass037". Wave length 19.
//
// Pulse table, built with half speeds and doubled after reading:
//   instrument 1: width 0x40 × 16 = 1024 as (84, 00); up 1024 / 32 = 32 frames to 2048,
//   (20, 10); down 1536 / 32 = 48 frames to 512, (30, F0); HI × 16 > start > width, so up
//   512 / 32 = 16 frames back, (10, 10); loop to 1 + 1 = 2: (FF, 02). Doubled: 20, E0, 20.
//   instrument 2: width 512 as (82, 00); HI × 16 = 384 is below the start, no way up; loop is
//   the next position, 7; down 256 / 16 = 16 frames to 256, (10, F8); then up to 384,
//   128 / 16 = 8 frames, (08, 08); loop to 7: (FF, 07). Doubled: F0, 10.
//   instrument 3 shares position 1; instrument 4 has S = 0 and no program. Pulse length 9.
//
// Filter table: F = 3 (instrument 1's entry 1, command 5's entry 3, entry 0's f3).
//   entry 1, map 1: (D0, 31) = 128 + 0x50 with f0, then the cutoff (00, 20); f3 = 2 follows on
//   entry 2, map 3: (0A, 03), then the jump (FF, 1 -> map of entry 1 = 1)
//   entry 3, map 5: (90, 41) = 128 + 0x10 with f0, no cutoff; the jump (FF, 0 -> stop)
//   Filter length 6. Instrument 1's filter position is 1; the filter command gets data 5.
//
// Speed table, in pattern and row order: vibrato 0x12 in mode 0 is (1, 20) at position 1; the
// slide 0x40 in mode 3 is 4 × 0x40 = 0x100, (1, 00) at position 2; command 14 takes
// 0x05 × 16 + 3 in mode 2, (5, 3) at position 3.
//
// Patterns (note, instrument, command, data):
//   0: (132, 1, 0, 0) (189, 0, 4, 1) (189, 0, 15, 4) (136, 1, 10, 5) (190, 0, 0, 0)
//      (189, 0, 13, 3)
//   1: (120, 4, 0, 0) (189, 0, 0, 0) (122, 2, 0, 0) (120, 4, 0, 0) (189, 0, 1, 2) (189, 0, 1, 2)
//   2: (144, 3, 6, 0x88) (189, 0, 14, 3) (144, 3, 0, 0) (190, 0, 0, 0)
// So the patterns use instruments up to 4: "Instruments: 5".
//
// Tracing: all channels play row 0 and 1 at tempo 6; channel 0's tempo command on row 2 sets
// all three channels to 4 in the row start phase, before any of them records row 2.
// Key state: pattern 0 is on up to row 3 and off from the key-off row; pattern 1 stays on;
// pattern 2 is off on its key-off row.

// ---- the target, worked out from the above

// Wave table: source L 0 to 15 gain 144, 16 to 143 stay, 225 to 239 lose 224; no entry is
// dropped, so every position maps to itself and the jumps keep their targets. Then the
// pattern conversion appends the vibrato (speed position 1: left 1 - 64 = 0xC1, right 0x20)
// at 20 and the slide entry for speed position 2 (0xE0 + 0x100 / 256, 0x100 mod 256) at 21.
const Bytes wavetbl = {0x09, 0x41, 0x41, 0xFF, 0x81, 0x41, 0xFF, 0x81, 0x91, 0x0C, 0xFF,
                       0x21, 0xFF, 0x81, 0x41, 0x90, 0x90, 0x90, 0xFF, 0xC1, 0xE1};
const Bytes notetbl = {0x00, 0x0C, 0x00, 0x02, 0x0C, 0x00, 0x00, 0x30, 0x00, 0x00, 0x09,
                       0x00, 0x00, 0x0C, 0x00, 0x03, 0x07, 0x00, 0x10, 0x20, 0x00};

// Pulse table: a width (L 128 to 254) becomes 128 and ((L × 16) mod 256) + (R >> 4); a
// modulation keeps its time and divides its speed by 16 (arithmetic shift); jumps stay.
const Bytes pulsetimetbl = {0x80, 0x20, 0x30, 0x10, 0xFF, 0x80, 0x10, 0x08, 0xFF};
const Bytes pulsespdtbl = {0x40, 0x02, 0xFE, 0x02, 0x02, 0x20, 0xFF, 0x01, 0x07};

// Filter table. Slot 0 (D0, 31) is a setting: (D0 AND F0) OR (31 AND 0F) = D1, and the value
// entry after it gives the running value 20 and is consumed (map 1 -> 1, 2 -> 0). Slot 2
// (0A, 03) is kept and runs the value on to 20 + 10 × 3 = 3E (map 3 -> 2). The jump in slot 3
// (map 4 -> 3) names source position 1: target 1. Slot 4 (90, 41) is a setting 91 not followed
// by a value, so it carries the running value 3E (map 5 -> 4). The stop in slot 5 stays 0.
const Bytes filttimetbl = {0xD1, 0x0A, 0xFF, 0x91, 0xFF};
const Bytes filtspdtbl = {0x20, 0x03, 0x01, 0x3E, 0x00};

// Commands: the four instruments in order (instrument 4 is the arpeggio copy of instrument 2),
// then the pre-pass in pattern order: the vibrato on pattern 0 row 1, the filter command on
// pattern 0 row 3 (instrument 1's values with filter position map[5] = 4), the sustain/release
// command on pattern 2 row 0 (instrument 3's values with SR 0x88); then, in the row pass, the
// slide on pattern 1 row 4 (wave position 21).
const Bytes cmdad = {0x09, 0x0C, 0x01, 0x0C, 0x00, 0x09, 0x01, 0x00};
const Bytes cmdsr = {0xA9, 0x5A, 0xF8, 0x5A, 0x00, 0xA9, 0x88, 0x00};
const Bytes cmdwavepos = {1, 5, 8, 14, 20, 1, 8, 21};
const Bytes cmdpulsepos = {1, 6, 1, 6, 0, 1, 1, 0};
const Bytes cmdfiltpos = {1, 0, 0, 0, 0, 4, 0, 0};
const std::vector<std::string> cmdnames = {"lead",  "bass",   "drum", "bass037",
                                           "vib01", "filt05", "sr88", "slide02"};

// Row lists (event, command, duration) after the row pass and the reshaping, and their packing
// with the duration byte (1 - d) mod 256 in kv2px2 and (2 - d) mod 256 in kv2px2src.
//
// Pattern 0: (72, 1, 6) (4, 5 + 128, 6) (4, 0, 4) (80, 6, 4) (8, 0, 4) (8, 0, 4); joining folds
// the plain key-on row into the vibrato row (4, 133, 10) and the two key-off rows (8, 0, 8).
// Nothing else changes: every other pair has a command on its second entry or is a note and a
// key-off row. Packed: 49 01 d, 04 85 d, 51 06 d, 0A d, 00.
const Bytes patt0binary = {0x49, 0x01, 0xFB, 0x04, 0x85, 0xF7, 0x51, 0x06, 0xFD, 0x0A, 0xF9, 0x00};
const Bytes patt0source = {0x49, 0x01, 0xFC, 0x04, 0x85, 0xF8, 0x51, 0x06, 0xFE, 0x0A, 0xFA, 0x00};
// Pattern 1: (48, 4, 6) (4, 0, 6) (52, 2, 4) (48, 4, 4) (190, 8 + 128, 4) (4, 0, 4); the rest
// joins the first note (12 frames) and the slide's continuation joins the slide (8 frames);
// the repeated 4 is dropped. Packed: 31 04 d, 35 02 d, 31 04, BF 88 d, 00.
const Bytes patt1binary = {0x31, 0x04, 0xF5, 0x35, 0x02, 0xFD, 0x31, 0x04, 0xBF, 0x88, 0xF9, 0x00};
const Bytes patt1source = {0x31, 0x04, 0xF6, 0x35, 0x02, 0xFE, 0x31, 0x04, 0xBF, 0x88, 0xFA, 0x00};
// Pattern 2: (96, 7, 6) (4, 0, 6) (96, 3, 4) (8, 0, 4); the rest joins the note, the key-off
// row keeps the duration in effect. Packed: 61 07 d, 61 03 d, 0A, 00.
const Bytes patt2binary = {0x61, 0x07, 0xF5, 0x61, 0x03, 0xFD, 0x0A, 0x00};
const Bytes patt2source = {0x61, 0x07, 0xF6, 0x61, 0x03, 0xFE, 0x0A, 0x00};

// Track data: each channel is its pattern + 1, the end 0 and its own start offset.
const Bytes track0 = {0x01, 0x00, 0x00, 0x02, 0x00, 0x03, 0x03, 0x00, 0x06};

const std::string progress = "Songs: 1 Patterns: 3 Instruments: 5\n"
                             "Determining tempo & instruments for song 1\n"
                             "Converting trackdata for song 1\n"
                             "Converting tables\n"
                             "Converting patterns\n"
                             "Warning: pattern command D is unsupported\n"
                             "Warning: pattern command E is unsupported\n";

void put(Bytes& stream, std::size_t offset, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) stream.at(offset + i) = bytes[i];
}

Bytes expectedstream() {
    Bytes s(31977, 0);
    put(s, 0, {'P', '2'});
    put(s, 2, wavetbl);
    put(s, 2 + 256, notetbl);
    put(s, 2 + 2 * 256, pulsetimetbl);
    put(s, 2 + 3 * 256, pulsespdtbl);
    put(s, 2 + 4 * 256, filttimetbl);
    put(s, 2 + 5 * 256, filtspdtbl);
    put(s, 1538, patt0binary);
    put(s, 1538 + 192, patt1binary);
    put(s, 1538 + 2 * 192, patt2binary);
    put(s, 25922, track0);
    put(s, 30018, cmdad);
    put(s, 30145, cmdsr);
    put(s, 30272, cmdwavepos);
    put(s, 30399, cmdpulsepos);
    put(s, 30526, cmdfiltpos);
    // Every name slot, used or not, is nine characters padded with spaces and a zero byte.
    for (std::size_t slot = 0; slot < 127; ++slot) {
        const std::string name = slot < cmdnames.size() ? cmdnames[slot] : "";
        for (std::size_t i = 0; i < 9; ++i) {
            s.at(30653 + 10 * slot + i) =
                i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
        }
    }
    put(s, 31923, {3, 3, 3});
    put(s, 31971, {21, 9, 5});
    put(s, 31974, {8});
    put(s, 31975, {0, 9});
    return s;
}

// kv2px2src recodes before writing: wave value C1 (193 to 223) becomes C1 XOR 1F = DE; pulse
// speeds of modulations above 128 lose 1 (FE -> FD, FF -> FE), then every speed but a jump's
// has its halves swapped: 40 02 FE 02 | 02 | 20 FF 01 | 07 become 04 20 DF 20 | 02 | 02 EF 10 | 07.
// The command count is trimmed to the last command whose AD and SR are both non-zero, command
// 7, while the three position columns keep all 8 commands.
const std::string expectedsource = R"(songheader:
  dc.b 21
  dc.b 9
  dc.b 5
  dc.b 7
  dc.b 8
  dc.b 3

wavetbl:
  dc.b $09,$41,$41,$ff,$81,$41,$ff,$81
  dc.b $91,$0c,$ff,$21,$ff,$81,$41,$90
  dc.b $90,$90,$ff,$de,$e1

notetbl:
  dc.b $00,$0c,$00,$02,$0c,$00,$00,$30
  dc.b $00,$00,$09,$00,$00,$0c,$00,$03
  dc.b $07,$00,$10,$20,$00

pulsetimetbl:
  dc.b $80,$20,$30,$10,$ff,$80,$10,$08
  dc.b $ff

pulsespdtbl:
  dc.b $04,$20,$df,$20,$02,$02,$ef,$10
  dc.b $07

filttimetbl:
  dc.b $d1,$0a,$ff,$91,$ff

filtspdtbl:
  dc.b $20,$03,$01,$3e,$00

cmdad:
  dc.b $09,$0c,$01,$0c,$00,$09,$01

cmdsr:
  dc.b $a9,$5a,$f8,$5a,$00,$a9,$88

cmdwavepos:
  dc.b $01,$05,$08,$0e,$14,$01,$08,$15

cmdpulsepos:
  dc.b $01,$06,$01,$06,$00,$01,$01,$00

cmdfiltpos:
  dc.b $01,$00,$00,$00,$00,$04,$00,$00

patttbllo:
  dc.b <patt1
  dc.b <patt2
  dc.b <patt3
patttblhi:
  dc.b >patt1
  dc.b >patt2
  dc.b >patt3
tracks:
  dc.w track0
  dc.b 0
  dc.b 3
  dc.b 6
patt1:
  dc.b $49,$01,$fc,$04,$85,$f8,$51,$06
  dc.b $fe,$0a,$fa,$00

patt2:
  dc.b $31,$04,$f6,$35,$02,$fe,$31,$04
  dc.b $bf,$88,$fa,$00

patt3:
  dc.b $61,$07,$f6,$61,$03,$fe,$0a,$00

track0:
  dc.b $01,$00,$00,$02,$00,$03,$03,$00
  dc.b $06

)";

RunResult convert(bool binary, const TempDir& dir) {
    writefile(dir.path("song.kvs"), wholesong().bytes());
    return runinprocess(binary, {dir.path("song.kvs"), dir.path("out")});
}

} // namespace

TEST(V1WholeSong, BinaryFileAsWorkedOutByHand) {
    TempDir dir;
    const RunResult r = convert(true, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, progress);
    const Bytes stream = unpack(readfile(dir.path("out")));
    const Bytes expected = expectedstream();
    ASSERT_EQ(stream.size(), expected.size());
    // Block by block, so that a difference names its block; together they cover the stream.
    const struct {
        const char* what;
        std::size_t offset, size;
    } blocks[] = {
        {"magic", 0, 2},
        {"wave and note tables", 2, 512},
        {"pulse tables", 514, 512},
        {"filter tables", 1026, 512},
        {"patterns", 1538, 127 * 192},
        {"tracks", 25922, 4096},
        {"command columns", 30018, 5 * 127},
        {"command names", 30653, 1270},
        {"lengths and header", 31923, 54},
    };
    for (const auto& b : blocks) {
        EXPECT_EQ(streambytes(stream, b.offset, b.size), streambytes(expected, b.offset, b.size))
            << b.what;
    }
    EXPECT_TRUE(stream == expected);
}

TEST(V1WholeSong, SourceTextAsWorkedOutByHand) {
    TempDir dir;
    const RunResult r = convert(false, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, progress + "Saving destination\n");
    const Bytes file = readfile(dir.path("out"));
    EXPECT_EQ(std::string(file.begin(), file.end()), expectedsource);
}

} // namespace kv2px2
