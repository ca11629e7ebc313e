// Whole songs through both programs, compared with output worked out by hand: every byte of
// the unpacked binary song file and every line of the assembler source.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "packedstream.h"
#include "programrun.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

// Where each block of the unpacked binary song file starts.
constexpr std::size_t wavetbl = 0x0002;
constexpr std::size_t notetbl = 0x0102;
constexpr std::size_t pulsetimetbl = 0x0202;
constexpr std::size_t pulsespdtbl = 0x0302;
constexpr std::size_t filttimetbl = 0x0402;
constexpr std::size_t filtspdtbl = 0x0502;
constexpr std::size_t patterns = 0x0602; // 127 slots of 192 bytes
constexpr std::size_t tracks = 0x6542;   // 16 slots of 256 bytes
constexpr std::size_t cmdad = 0x7542;
constexpr std::size_t cmdsr = 0x75c1;
constexpr std::size_t cmdwavepos = 0x7640;
constexpr std::size_t cmdpulsepos = 0x76bf;
constexpr std::size_t cmdfiltpos = 0x773e;
constexpr std::size_t cmdnames = 0x77bd; // 127 slots of 10 bytes
constexpr std::size_t songlen = 0x7cb3;  // 16 songs x 3 channels
constexpr std::size_t tbllen = 0x7ce3;
constexpr std::size_t cmdlen = 0x7ce6;
constexpr std::size_t filesize = 0x7ce9;

std::size_t patternslot(int p) {
    return patterns + 192 * static_cast<std::size_t>(p);
}
std::size_t trackslot(int s) {
    return tracks + 256 * static_cast<std::size_t>(s);
}

// The unpacked file of an empty model: "P2", zero blocks, every name slot nine spaces and a
// zero, pxhrparam 0 and pxfirstwave 9 last. A test puts the song's blocks over it.
struct ExpectedFile {
    Bytes bytes = Bytes(filesize, 0);

    ExpectedFile() {
        bytes[0] = 'P';
        bytes[1] = '2';
        for (std::size_t slot = 0; slot < 127; ++slot) name(static_cast<int>(slot) + 1, "");
        bytes[filesize - 1] = 9;
    }
    void put(std::size_t offset, const Bytes& block) {
        for (std::size_t i = 0; i < block.size(); ++i) bytes.at(offset + i) = block[i];
    }
    // Command n's name, padded to nine characters with spaces.
    void name(int n, const std::string& text) {
        const std::size_t slot = cmdnames + 10 * static_cast<std::size_t>(n - 1);
        for (std::size_t i = 0; i < 9; ++i) {
            bytes.at(slot + i) = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        }
        bytes.at(slot + 9) = 0;
    }
};

// The block that an offset of the unpacked file lies in, and the offset within it.
std::string blockat(std::size_t offset) {
    const struct {
        std::size_t start;
        const char* name;
    } blocks[] = {{0, "magic"},
                  {wavetbl, "wavetbl"},
                  {notetbl, "notetbl"},
                  {pulsetimetbl, "pulsetimetbl"},
                  {pulsespdtbl, "pulsespdtbl"},
                  {filttimetbl, "filttimetbl"},
                  {filtspdtbl, "filtspdtbl"},
                  {patterns, "patterns"},
                  {tracks, "tracks"},
                  {cmdad, "cmdad"},
                  {cmdsr, "cmdsr"},
                  {cmdwavepos, "cmdwavepos"},
                  {cmdpulsepos, "cmdpulsepos"},
                  {cmdfiltpos, "cmdfiltpos"},
                  {cmdnames, "cmdnames"},
                  {songlen, "songlen"},
                  {tbllen, "tbllen"},
                  {cmdlen, "cmdlen and header values"}};
    std::size_t found = 0;
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        if (blocks[b].start <= offset) found = b;
    }
    return std::string(blocks[found].name) + " + " + std::to_string(offset - blocks[found].start);
}

// "" when equal, else where the two first differ, so that a failure names its block.
std::string firstdifference(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) {
        return "size " + std::to_string(actual.size()) + ", expected " +
               std::to_string(expected.size());
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return blockat(i) + ": " + std::to_string(actual[i]) + ", expected " +
                   std::to_string(expected[i]);
        }
    }
    return "";
}

struct Converted {
    RunResult run;
    bool written = false;
    Bytes file;
};

// The built program on the song.
Converted convert(bool binary, const Bytes& song) {
    TempDir dir;
    const std::string in = dir.path("in.kvs");
    const std::string out = dir.path(binary ? "out.px2" : "out.s");
    writefile(in, song);
    Converted c;
    c.run = runexecutable(binary, {in, out});
    c.written = fileexists(out);
    if (c.written) c.file = readfile(out);
    return c;
}

std::string textof(const Bytes& file) {
    return std::string(file.begin(), file.end());
}

// The file that the program writes for a song that converts, printing log and, in
// kv2px2src, "Saving destination" last.
Bytes convertedfile(bool binary, const SongBuilder& song, const std::string& log) {
    const Converted c = convert(binary, song.bytes());
    EXPECT_EQ(c.run.status, 0);
    EXPECT_EQ(c.run.output, binary ? log : log + "Saving destination\n");
    EXPECT_TRUE(c.written);
    return c.file;
}

// The tempo and vibrato song: a pattern played at two tempos, an instrument vibrato with a delay, a
// pattern vibrato, an attack/decay command on a note, and wave, pulse and filter tables to convert.
//
// Song 0 plays pattern 0 on channel 0 and pattern 1 on channels 1 and 2, all at the starting
// tempo 6. Song 1 plays pattern 2 on channel 0, whose first row sets tempo 4 for all three
// channels, and pattern 1 again on channels 1 and 2. In song 1's first frame channel 1 finds
// pattern 1's row 0 recorded at 6 against its tempo 4: pattern 1 is copied to pattern 3
// (highestusedpatt was 2), song 1's channel 1 entry becomes 3; channel 2, in the same frame,
// finds the copy (4, 1, 3) and switches to it without a message.
SongBuilder tempovibratosong() {
    SongBuilder b;
    b.addsong({0}, {1}, {1});
    b.addsong({2}, {1}, {1});
    Instrument lead = makeinstrument(0x11, 0xf2, 1, 1, 1, 1, "Lead");
    lead.vibdelay = 4;
    b.addinstrument(lead);
    // Its wave pointer names the dropped slot 2.
    b.addinstrument(makeinstrument(0x22, 0xa3, 3, 0, 0, 0, "Bass"));
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}, {0xa0, 0x05},
                      {0x05, 0x0c}, {0xe1, 0x00}, {0xff, 0x03}};
    b.tables[ptbl] = {{0x84, 0x60}, {0x20, 0xe0}, {0xff, 0x02}};
    b.tables[ftbl] = {{0xa0, 0x32}, {0x00, 0x50}, {0x08, 0x03}, {0xff, 0x03}};
    b.tables[stbl] = {{0x02, 0x30}, {0x01, 0x40}};
    b.addpattern({row(132, 1), row(rest, 0, 4, 2), row(rest, 0, 4, 2), row(keyoff)});
    b.addpattern({row(120, 2), row(rest), row(120, 2, 5, 0x09), row(rest)});
    b.addpattern({row(144, 1, 15, 4), row(rest), row(rest), row(rest)});
    return b;
}

// Tables, in the order the conversion builds them:
//
// Wave table: slot 0 (41, 00) stays; slot 1 (FF, 00) a stop; slot 2 (A0, 05) is dropped
// (144 to 224, no warning with R 05); slot 3 (05, 0C) becomes (95, 0C) (0 to 15 gain 144);
// slot 4 (E1, 00) becomes (01, 00) (225 to 239 lose 224); slot 5 (FF, 03) jumps to source
// position 3, the dropped slot, which maps to the next kept entry: target position 3.
// wavetblmap 1 to 6: 1, 2, 3, 3, 4, 5. Commands: 1 lead (11, F2, wave 1, pulse 1, filter
// map[1] = 1), 2 bass (22, A3, wave map[3] = 3).
//
// Lead's vibrato, delay 4 and speed slot 0 (02, 30): its program ends in the stop at 1, not
// shared (bass names wave 3). The delay entry is inserted at 1: entries 1 to 4 move up, the
// loop jump 03 becomes 04, bass's wave position 3 becomes 4. At 1 the delay entry
// (4 + 142 = 92, 00), at 2, over the pushed stop, the vibrato (02 - 40 = C2, 30).
// Wave table: 41 00 / 92 00 / C2 30 / 95 0C / 01 00 / FF 04, six entries.
//
// Pulse table: (84, 60) a width: 80, (84 x 16) mod 256 + 60 / 16 = 40 + 06 = 46;
// (20, E0) a modulation: E0 shifted right by 4 with its sign, FE; (FF, 02) unchanged.
//
// Filter table: (A0, 32) a setting, (A0 AND F0) OR (32 AND 0F) = A2, followed by the value
// entry (00, 50), which it consumes: (A2, 50). (08, 03) a time entry: (08, 03) (the value
// goes on to 50 + 18 = 68). (FF, 03) jumps to source position 3, slot 2, now target 2:
// (FF, 02). filttblmap 1 to 4: 1, 0, 2, 3.
//
// Command pre-pass, patterns 0 to 3: pattern 0 row 1, a vibrato with speed slot 1 (01, 40)
// and delay 0, appended at 6: (C1, 40), and command 3 "vib02" (00, 00, wave 7); row 2
// continues it. Pattern 1 row 2, attack/decay 09 on a note of bass: command 4 "ad09" (09,
// bass's A3, bass's wave 4); pattern 3 finds it again.
//
// Row lists (event, command, duration) after reshaping:
// pattern 0 at 6: (72, 1, 6) (note 132), (4, 3 + 128, 12) (the vibrato row with the row that
//   continues it), (8, 0, 6) (key off); pass 3 does not split a rest; no duration repeats.
// pattern 1 at 6: (48, 2, 12) (note 120 with its rest), (48, 4, 0) (the ad09 note with its
//   rest, duration 12 again).
// pattern 2 at 4: (96, 1, 16) (note 144, its tempo command dropped, three rests joined).
// pattern 3 at 4: (48, 2, 8), (48, 4, 0).
// Duration bytes: kv2px2 (1 - d) mod 256, kv2px2src (2 - d) mod 256.

const char* tempovibratolog = "Songs: 2 Patterns: 3 Instruments: 3\n"
                              "Determining tempo & instruments for song 1\n"
                              "Determining tempo & instruments for song 2\n"
                              "Remapping pattern 1 to 3 as it's played at multiple tempos\n"
                              "Converting trackdata for song 1\n"
                              "Converting trackdata for song 2\n"
                              "Converting tables\n"
                              "Converting patterns\n";

} // namespace

TEST(WholeSong, TempoAndVibratoSongBinaryFile) {
    const Bytes stream = unpack(convertedfile(true, tempovibratosong(), tempovibratolog));

    ExpectedFile e;
    // Six wave entries after the instrument pass, and the pattern vibrato at 6.
    e.put(wavetbl, {0x41, 0x92, 0xc2, 0x95, 0x01, 0xff, 0xc1});
    e.put(notetbl, {0x00, 0x00, 0x30, 0x0c, 0x00, 0x04, 0x40});
    e.put(pulsetimetbl, {0x80, 0x20, 0xff});
    e.put(pulsespdtbl, {0x46, 0xfe, 0x02});
    e.put(filttimetbl, {0xa2, 0x08, 0xff});
    e.put(filtspdtbl, {0x50, 0x03, 0x02});
    // Note 132: 72 + 1 for its command 1, 6 frames: FB. The vibrato row: key on with command
    // 83, 12 frames: F5. Key off without command: 0A, 6 frames again after the 12: FB.
    e.put(patternslot(0), {0x49, 0x01, 0xfb, 0x04, 0x83, 0xf5, 0x0a, 0xfb, 0x00});
    // Note 120 (48 + 1) with bass's command 2, 12 frames: F5; the same note with ad09.
    e.put(patternslot(1), {0x31, 0x02, 0xf5, 0x31, 0x04, 0x00});
    // Note 144 (96 + 1) with lead's command, 16 frames at tempo 4: F1.
    e.put(patternslot(2), {0x61, 0x01, 0xf1, 0x00});
    // The copy of pattern 1 at tempo 4: 8 frames, F9.
    e.put(patternslot(3), {0x31, 0x02, 0xf9, 0x31, 0x04, 0x00});
    // Patterns from 1, each channel's end marker and its restart offset into the song's block
    // (0, 3 and 6); song 1's channels 1 and 2 name the copy, pattern 3.
    e.put(trackslot(0), {0x01, 0x00, 0x00, 0x02, 0x00, 0x03, 0x02, 0x00, 0x06});
    e.put(trackslot(1), {0x03, 0x00, 0x00, 0x04, 0x00, 0x03, 0x04, 0x00, 0x06});
    e.put(cmdad, {0x11, 0x22, 0x00, 0x09});
    e.put(cmdsr, {0xf2, 0xa3, 0x00, 0xa3});
    e.put(cmdwavepos, {0x01, 0x04, 0x07, 0x04});
    e.put(cmdpulsepos, {0x01, 0x00, 0x00, 0x00});
    e.put(cmdfiltpos, {0x01, 0x00, 0x00, 0x00});
    e.name(1, "lead");
    e.name(2, "bass");
    e.name(3, "vib02");
    e.name(4, "ad09");
    e.put(songlen, {3, 3, 3, 3, 3, 3});
    e.put(tbllen, {7, 3, 3});
    e.put(cmdlen, {4});
    EXPECT_EQ(firstdifference(stream, e.bytes), "");
}

TEST(WholeSong, TempoAndVibratoSongAssemblerSource) {
    const std::string text = textof(convertedfile(false, tempovibratosong(), tempovibratolog));
    // Header: table lengths 7, 3, 3; the last command, ad09, has attack/decay and
    // sustain/release, so both command counts are 4; four patterns with the copy.
    // Wave values C2 and C1 are recoded by XOR 1F: DD and DE. Pulse speeds: row 0 (time 80)
    // 46 swapped to 64; row 1 (time 20) FE lowered to FD, swapped to DF; the jump keeps 02.
    // Duration bytes: 6 frames FC, 12 F6, 16 F2, 8 FA.
    EXPECT_EQ(text, "songheader:\n"
                    "  dc.b 7\n"
                    "  dc.b 3\n"
                    "  dc.b 3\n"
                    "  dc.b 4\n"
                    "  dc.b 4\n"
                    "  dc.b 4\n"
                    "\n"
                    "wavetbl:\n"
                    "  dc.b $41,$92,$dd,$95,$01,$ff,$de\n"
                    "\n"
                    "notetbl:\n"
                    "  dc.b $00,$00,$30,$0c,$00,$04,$40\n"
                    "\n"
                    "pulsetimetbl:\n"
                    "  dc.b $80,$20,$ff\n"
                    "\n"
                    "pulsespdtbl:\n"
                    "  dc.b $64,$df,$02\n"
                    "\n"
                    "filttimetbl:\n"
                    "  dc.b $a2,$08,$ff\n"
                    "\n"
                    "filtspdtbl:\n"
                    "  dc.b $50,$03,$02\n"
                    "\n"
                    "cmdad:\n"
                    "  dc.b $11,$22,$00,$09\n"
                    "\n"
                    "cmdsr:\n"
                    "  dc.b $f2,$a3,$00,$a3\n"
                    "\n"
                    "cmdwavepos:\n"
                    "  dc.b $01,$04,$07,$04\n"
                    "\n"
                    "cmdpulsepos:\n"
                    "  dc.b $01,$00,$00,$00\n"
                    "\n"
                    "cmdfiltpos:\n"
                    "  dc.b $01,$00,$00,$00\n"
                    "\n"
                    "patttbllo:\n"
                    "  dc.b <patt1\n"
                    "  dc.b <patt2\n"
                    "  dc.b <patt3\n"
                    "  dc.b <patt4\n"
                    "patttblhi:\n"
                    "  dc.b >patt1\n"
                    "  dc.b >patt2\n"
                    "  dc.b >patt3\n"
                    "  dc.b >patt4\n"
                    "tracks:\n"
                    "  dc.w track0\n"
                    "  dc.b 0\n"
                    "  dc.b 3\n"
                    "  dc.b 6\n"
                    "  dc.w track1\n"
                    "  dc.b 0\n"
                    "  dc.b 3\n"
                    "  dc.b 6\n"
                    "patt1:\n"
                    "  dc.b $49,$01,$fc,$04,$83,$f6,$0a,$fc\n"
                    "  dc.b $00\n"
                    "\n"
                    "patt2:\n"
                    "  dc.b $31,$02,$f6,$31,$04,$00\n"
                    "\n"
                    "patt3:\n"
                    "  dc.b $61,$01,$f2,$00\n"
                    "\n"
                    "patt4:\n"
                    "  dc.b $31,$02,$fa,$31,$04,$00\n"
                    "\n"
                    "track0:\n"
                    "  dc.b $01,$00,$00,$02,$00,$03,$02,$00\n"
                    "  dc.b $06\n"
                    "\n"
                    "track1:\n"
                    "  dc.b $03,$00,$00,$04,$00,$03,$04,$00\n"
                    "  dc.b $06\n"
                    "\n");
}

namespace {

// The slide song: slides over several rows, toneportamento with its legato, wave, attack/decay and
// sustain/release commands, a repeat and a transpose in the order lists, and an empty one.
//
// One song at the starting tempo 6. Channel 0 plays pattern 0, then pattern 1 twice (the
// repeat D1), restarting at the repeat; channel 1 plays pattern 2 after the transpose F3;
// channel 2's list is only its end marker.
SongBuilder slidesong() {
    SongBuilder b;
    b.songs.push_back({Bytes{0, 0xd1, 1, 255, 1}, Bytes{0xf3, 2, 255, 0}, Bytes{255, 0}});
    b.addinstrument(makeinstrument(0x48, 0x8c, 1, 0, 0, 0, "Pad"));
    b.tables[wtbl] = {{0x21, 0x00}, {0x41, 0x0c}, {0xff, 0x02}, {0x81, 0x00}, {0xff, 0x00}};
    b.tables[stbl] = {{0x00, 0x80}, {0x21, 0x00}, {0x01, 0x20}};
    b.addpattern({row(128, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 1),
                  row(132, 1, 3, 2), row(keyoff, 0, 2, 3), row(rest, 0, 2, 3), row(rest, 0, 8, 4),
                  row(132, 1, 5, 0x66)});
    b.addpattern(
        {row(144, 1, 1, 1), row(148, 0, 3, 1), row(152, 1), row(152, 1), row(rest), row(156, 1)});
    b.addpattern({row(120, 1, 6, 0x5a), row(rest, 0, 7, 0x10), row(rest)});
    return b;
}

// The wave table converts entry for entry (21 00 / 41 0C / FF 02 / 81 00 / FF 00), so
// wavetblmap 1 to 5 is 1 to 5. Command 1 is pad (48, 8C, wave 1).
//
// Command pre-pass: pattern 0 row 7, wave 04 on a rest: command 2 "wave04" (00, 00, wave 4);
// row 8, attack/decay 66 on a note: command 3 "ad66" (66, pad's 8C, pad's wave 1). Pattern 2
// row 0, sustain/release 5A on a note: command 4 "sr5a" (pad's 48, 5A, wave 1).
//
// Row pass, slides in the order met, each speed table position's entry appended once:
// pattern 0 row 1, slide up with position 1, speed 0080: entry 5 (E0, 80), command 5
//   "slide01" (wave 6); rows 2 and 3 continue it (key on).
// row 4, toneportamento with position 2, speed 2100 capped to 1EFF: entry 6 (FE, FF),
//   command 6 "slide02" (wave 7).
// row 5, slide down with position 3 on a key off, speed 0120: entry 7 (E1, 20), command 7
//   "slide03" (wave 8); row 6 continues it (key off).
// pattern 1 row 1, toneportamento with position 1 again: command 5, no new entry.
//
// Row lists after reshaping:
// pattern 0: (64, 1, 6) note 128; (190, 5 + 128, 18) the slide up with its two continuation
//   rows; (72, 6 + 128, 6) the toneportamento note; (24, 7 + 128, 0) the slide down, which a
//   key off row never joins; (8, 0, 0); (8, 2 + 128, 0) the wave command; (72, 3, 0).
// pattern 1: (96, 1, 3) note 144, its slide command dropped; (104, 5 + 128, 9): legato after
//   a note with a slide command moves 6 - 3 frames into the toneportamento; (112, 1, 6)
//   note 152; (112, 0, 0) the same note again, command 1 still in effect, whose rest was
//   joined into 12 frames and split again between two sixes by pass 3; (4, 0, 0) the
//   second half; (120, 0, 0) note 156.
// pattern 2: (48, 4, 18) note 120 with sr5a and two rests; command 7 warns and is dropped.

const char* slidelog = "Songs: 1 Patterns: 3 Instruments: 2\n"
                       "Determining tempo & instruments for song 1\n"
                       "Converting trackdata for song 1\n"
                       "Converting tables\n"
                       "Converting patterns\n"
                       "Warning: pattern command 7 is unsupported\n";

} // namespace

TEST(WholeSong, SlideSongBinaryFile) {
    const Bytes stream = unpack(convertedfile(true, slidesong(), slidelog));

    ExpectedFile e;
    e.put(wavetbl, {0x21, 0x41, 0xff, 0x81, 0xff, 0xe0, 0xfe, 0xe1});
    e.put(notetbl, {0x00, 0x0c, 0x02, 0x00, 0x00, 0x80, 0xff, 0x20});
    // 41 01 FB: note 64 + 1, command 1, 6 frames. BF 85 EF: slide up 190 + 1, slide01 + 128,
    // 18 frames. 49 86 FB: note 72 + 1, slide02 + 128, 6 frames. 19 87: slide down 24 + 1,
    // slide03 + 128. 0A: key off, no command. 08 82: key off with wave04 + 128. 49 03: note
    // with ad66. 00: end.
    e.put(patternslot(0), {0x41, 0x01, 0xfb, 0xbf, 0x85, 0xef, 0x49, 0x86, 0xfb, 0x19, 0x87, 0x0a,
                           0x08, 0x82, 0x49, 0x03, 0x00});
    // 3 frames FE, 9 frames F8, 6 frames FB; then 70 (note 152 alone), 06 (key on without
    // command), 78 (note 156 alone).
    e.put(patternslot(1),
          {0x61, 0x01, 0xfe, 0x69, 0x85, 0xf8, 0x71, 0x01, 0xfb, 0x70, 0x06, 0x78, 0x00});
    // 18 frames: EF.
    e.put(patternslot(2), {0x31, 0x04, 0xef, 0x00});
    // Channel 0: 01, the repeat written out as 02 02, end, restart on the repeat entry, which
    // maps to the first copy: 01. Channel 1 from offset 5: transpose (F3 + 0F) mod 256 with
    // bit 7, 82; pattern 2 as 03; restart 5 + 0. Channel 2 from offset 9: end, restart there.
    e.put(trackslot(0), {0x01, 0x02, 0x02, 0x00, 0x01, 0x82, 0x03, 0x00, 0x05, 0x00, 0x09});
    e.put(cmdad, {0x48, 0x00, 0x66, 0x48, 0x00, 0x00, 0x00});
    e.put(cmdsr, {0x8c, 0x00, 0x8c, 0x5a, 0x00, 0x00, 0x00});
    e.put(cmdwavepos, {0x01, 0x04, 0x01, 0x01, 0x06, 0x07, 0x08});
    e.name(1, "pad");
    e.name(2, "wave04");
    e.name(3, "ad66");
    e.name(4, "sr5a");
    e.name(5, "slide01");
    e.name(6, "slide02");
    e.name(7, "slide03");
    e.put(songlen, {5, 4, 2});
    e.put(tbllen, {8, 0, 0});
    e.put(cmdlen, {7});
    EXPECT_EQ(firstdifference(stream, e.bytes), "");
}

TEST(WholeSong, SlideSongAssemblerSource) {
    const std::string text = textof(convertedfile(false, slidesong(), slidelog));
    // The three slide commands have neither attack/decay nor sustain/release: the cmdad and
    // cmdsr blocks stop at sr5a, command 4, while all seven keep their table positions.
    // No wave value lies in C1 to DF. Duration bytes: 6 frames FC, 18 F0, 3 FF, 9 F9.
    EXPECT_EQ(text, "songheader:\n"
                    "  dc.b 8\n"
                    "  dc.b 0\n"
                    "  dc.b 0\n"
                    "  dc.b 4\n"
                    "  dc.b 7\n"
                    "  dc.b 3\n"
                    "\n"
                    "wavetbl:\n"
                    "  dc.b $21,$41,$ff,$81,$ff,$e0,$fe,$e1\n"
                    "\n"
                    "notetbl:\n"
                    "  dc.b $00,$0c,$02,$00,$00,$80,$ff,$20\n"
                    "\n"
                    "pulsetimetbl:\n"
                    "\n"
                    "\n"
                    "pulsespdtbl:\n"
                    "\n"
                    "\n"
                    "filttimetbl:\n"
                    "\n"
                    "\n"
                    "filtspdtbl:\n"
                    "\n"
                    "\n"
                    "cmdad:\n"
                    "  dc.b $48,$00,$66,$48\n"
                    "\n"
                    "cmdsr:\n"
                    "  dc.b $8c,$00,$8c,$5a\n"
                    "\n"
                    "cmdwavepos:\n"
                    "  dc.b $01,$04,$01,$01,$06,$07,$08\n"
                    "\n"
                    "cmdpulsepos:\n"
                    "  dc.b $00,$00,$00,$00,$00,$00,$00\n"
                    "\n"
                    "cmdfiltpos:\n"
                    "  dc.b $00,$00,$00,$00,$00,$00,$00\n"
                    "\n"
                    "patttbllo:\n"
                    "  dc.b <patt1\n"
                    "  dc.b <patt2\n"
                    "  dc.b <patt3\n"
                    "patttblhi:\n"
                    "  dc.b >patt1\n"
                    "  dc.b >patt2\n"
                    "  dc.b >patt3\n"
                    "tracks:\n"
                    "  dc.w track0\n"
                    "  dc.b 0\n"
                    "  dc.b 5\n"
                    "  dc.b 9\n"
                    "patt1:\n"
                    "  dc.b $41,$01,$fc,$bf,$85,$f0,$49,$86\n"
                    "  dc.b $fc,$19,$87,$0a,$08,$82,$49,$03\n"
                    "  dc.b $00\n"
                    "\n"
                    "patt2:\n"
                    "  dc.b $61,$01,$ff,$69,$85,$f9,$71,$01\n"
                    "  dc.b $fc,$70,$06,$78,$00\n"
                    "\n"
                    "patt3:\n"
                    "  dc.b $31,$04,$f0,$00\n"
                    "\n"
                    "track0:\n"
                    "  dc.b $01,$02,$02,$00,$01,$82,$03,$00\n"
                    "  dc.b $05,$00,$09\n"
                    "\n");
}

namespace {

// The mid-row remap song: a tempo command of one channel that meets another channel in the middle
// of a row.
//
// Channel 0 plays pattern 0 at 6; channel 1 plays pattern 1, whose row 0 sets its own tempo
// to 4 (data 84); channel 2 plays nothing. Frame by frame:
// frame 0: pattern 0 row 0 recorded at 6, pattern 1 row 0 at 4 (both with instrument 1).
// frame 4: channel 1 starts pattern 1 row 1, recorded at 4.
// frame 6: channel 0 starts row 1, whose command sets tempo 3 for all channels: recorded at
//   3. Channel 1 is in frame 2 of its row 1, recorded at 4: pattern 1 is copied to pattern 2
//   and channel 1's entry becomes 2. Its row is not recorded again (not its first frame),
//   and with 3 frames spent it moves on to row 2.
// frame 7: channel 1 starts pattern 2 row 2 (3 frames), frame 10 row 3; frame 9 channel 0
//   starts row 2; channel 0 stops in frame 12, channel 1 in frame 13.
// So pattern 1's rows 2 and 3 and pattern 2's rows 0 and 1 are never recorded: 6 frames,
// no instrument, key off.
SongBuilder midrowremapsong() {
    SongBuilder b;
    b.addsong({0}, {1}, {});
    b.addinstrument(makeinstrument(0x0f, 0xf0, 1, 0, 0, 0, "Beep"));
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    b.addpattern({row(128, 1), row(rest, 0, 15, 3), row(rest)});
    b.addpattern({row(132, 1, 15, 0x84), row(rest), row(136, 1), row(rest)});
    return b;
}

// Row lists after reshaping:
// pattern 0: (64, 1, 12), the note with its two rests of 3 frames.
// pattern 1: (72, 1, 8), the note with its rest at 4; (80, 0, 6), note 136 without the
//   instrument that was never recorded for it: command 0 differs from command 1 in effect,
//   so it becomes the one in effect without a command byte; (8, 0, 0), the rest as key off.
// pattern 2: (72, 0, 6), note 132 with no instrument; (8, 0, 0), key off, never joined to a
//   note; (80, 1, 0), note 136 with command 1 and the rest joined: 3 + 3 frames.

const char* midrowremaplog = "Songs: 1 Patterns: 2 Instruments: 2\n"
                             "Determining tempo & instruments for song 1\n"
                             "Remapping pattern 1 to 2 as it's played at multiple tempos\n"
                             "Converting trackdata for song 1\n"
                             "Converting tables\n"
                             "Converting patterns\n";

} // namespace

TEST(WholeSong, MidRowRemapSongBinaryFile) {
    const Bytes stream = unpack(convertedfile(true, midrowremapsong(), midrowremaplog));

    ExpectedFile e;
    e.put(wavetbl, {0x41, 0xff});
    // 12 frames F5; 8 frames F9; 6 frames FB.
    e.put(patternslot(0), {0x41, 0x01, 0xf5, 0x00});
    e.put(patternslot(1), {0x49, 0x01, 0xf9, 0x50, 0xfb, 0x0a, 0x00});
    e.put(patternslot(2), {0x48, 0xfb, 0x0a, 0x51, 0x01, 0x00});
    // Channel 1 names the copy; channel 2 is its end marker and a restart at offset 6.
    e.put(trackslot(0), {0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x06});
    e.put(cmdad, {0x0f});
    e.put(cmdsr, {0xf0});
    e.put(cmdwavepos, {0x01});
    e.name(1, "beep");
    e.put(songlen, {3, 3, 2});
    e.put(tbllen, {2, 0, 0});
    e.put(cmdlen, {1});
    EXPECT_EQ(firstdifference(stream, e.bytes), "");
}

TEST(WholeSong, MidRowRemapSongAssemblerSource) {
    const std::string text = textof(convertedfile(false, midrowremapsong(), midrowremaplog));
    // 12 frames F6; 8 frames FA; 6 frames FC.
    EXPECT_EQ(text, "songheader:\n"
                    "  dc.b 2\n"
                    "  dc.b 0\n"
                    "  dc.b 0\n"
                    "  dc.b 1\n"
                    "  dc.b 1\n"
                    "  dc.b 3\n"
                    "\n"
                    "wavetbl:\n"
                    "  dc.b $41,$ff\n"
                    "\n"
                    "notetbl:\n"
                    "  dc.b $00,$00\n"
                    "\n"
                    "pulsetimetbl:\n"
                    "\n"
                    "\n"
                    "pulsespdtbl:\n"
                    "\n"
                    "\n"
                    "filttimetbl:\n"
                    "\n"
                    "\n"
                    "filtspdtbl:\n"
                    "\n"
                    "\n"
                    "cmdad:\n"
                    "  dc.b $0f\n"
                    "\n"
                    "cmdsr:\n"
                    "  dc.b $f0\n"
                    "\n"
                    "cmdwavepos:\n"
                    "  dc.b $01\n"
                    "\n"
                    "cmdpulsepos:\n"
                    "  dc.b $00\n"
                    "\n"
                    "cmdfiltpos:\n"
                    "  dc.b $00\n"
                    "\n"
                    "patttbllo:\n"
                    "  dc.b <patt1\n"
                    "  dc.b <patt2\n"
                    "  dc.b <patt3\n"
                    "patttblhi:\n"
                    "  dc.b >patt1\n"
                    "  dc.b >patt2\n"
                    "  dc.b >patt3\n"
                    "tracks:\n"
                    "  dc.w track0\n"
                    "  dc.b 0\n"
                    "  dc.b 3\n"
                    "  dc.b 6\n"
                    "patt1:\n"
                    "  dc.b $41,$01,$f6,$00\n"
                    "\n"
                    "patt2:\n"
                    "  dc.b $49,$01,$fa,$50,$fc,$0a,$00\n"
                    "\n"
                    "patt3:\n"
                    "  dc.b $48,$fc,$0a,$51,$01,$00\n"
                    "\n"
                    "track0:\n"
                    "  dc.b $01,$00,$00,$03,$00,$03,$00,$06\n"
                    "\n");
}

namespace {

// The lines every run below prints before the conversion ends.
std::string progress(int patternsused, int instruments) {
    return "Songs: 1 Patterns: " + std::to_string(patternsused) +
           " Instruments: " + std::to_string(instruments) +
           "\n"
           "Determining tempo & instruments for song 1\n"
           "Converting trackdata for song 1\n"
           "Converting tables\n"
           "Converting patterns\n";
}

std::uint8_t durationbyte(bool binary, int d) {
    return static_cast<std::uint8_t>((binary ? 1 : 2) - d); // mod 256
}

// The packed pattern as the file carries it: a slot of the binary file, or a "patt" block.
Bytes packedpattern(const Converted& c, bool binary, int p) {
    if (binary) {
        const Bytes stream = unpack(c.file);
        return stream.size() == filesize ? streambytes(stream, patternslot(p), 192) : Bytes{};
    }
    const std::string text = textof(c.file);
    const std::string label = "patt" + std::to_string(p + 1) + ":\n";
    Bytes bytes;
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return bytes;
    const std::size_t end = text.find("\n\n", at);
    for (std::size_t i = text.find('$', at); i < end; i = text.find('$', i + 1)) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    }
    return bytes;
}

// Notes of instruments 1 and 2 by turns: after the first (41, its command, its duration) each
// note packs to its event byte 41 and its command, since the command always changes. With
// extra, one more note of the last note's instrument, one byte alone.
std::vector<PatternRow> alternatingnotes(int notes, bool extra, int tempo) {
    std::vector<PatternRow> rows;
    for (int i = 0; i < notes; ++i) rows.push_back(row(128, 1 + i % 2));
    if (extra) rows.push_back(row(128, 1 + (notes - 1) % 2));
    rows[0][rowcommand] = 15;
    rows[0][rowdata] = static_cast<std::uint8_t>(tempo);
    return rows;
}

SongBuilder twoinstruments() {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    b.addinstrument(makeinstrument(0x11, 0x22, 1));
    b.addinstrument(makeinstrument(0x33, 0x44, 1));
    return b;
}

} // namespace

// 95 notes pack to 3 + 94 x 2 + 1 = 192 bytes, the slot's size; one more note of the same
// instrument makes 193. As pattern 1, played after a one-note pattern 0, the message names
// it 1: patterns are counted from 0.
TEST(WholeSong, PatternSlotHolds192Bytes) {
    const struct {
        bool afterfirst;
        bool extra;
        int tempo;
        const char* binarymessage; // empty: converts
        const char* sourcemessage;
    } cases[] = {
        {true, false, 6, "", ""},
        {false, false, 6, "", ""},
        {true, true, 6, "Pattern 1 does not fit in 192 bytes when compressed\n",
         "Pattern 1 does not fit in 192 bytes when compressed\n"},
        {false, true, 6, "Pattern 0 does not fit in 192 bytes when compressed\n",
         "Pattern 0 does not fit in 192 bytes when compressed\n"},
        // Durations are tested as the row groups are packed, before the length.
        {false, true, 70, "Pattern 0 needs a duration of 70 frames; only 2 to 65 can be stored\n",
         "Pattern 0 needs a duration of 70 frames; only 3 to 66 can be stored\n"},
    };
    for (const auto& k : cases) {
        SongBuilder b = twoinstruments();
        if (k.afterfirst) b.addpattern({row(128, 1)});
        b.addpattern(alternatingnotes(95, k.extra, k.tempo));
        const int p = k.afterfirst ? 1 : 0;
        b.addsong(k.afterfirst ? Bytes{0, 1} : Bytes{0}, {}, {});
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(binary ? "kv2px2" : "kv2px2src") + " pattern " +
                         std::to_string(p) + (k.extra ? " with 96 notes" : " with 95 notes"));
            const Converted c = convert(binary, b.bytes());
            const std::string message = binary ? k.binarymessage : k.sourcemessage;
            if (!message.empty()) {
                EXPECT_EQ(c.run.status, 1);
                EXPECT_EQ(c.run.output, progress(p + 1, 3) + message);
                EXPECT_FALSE(c.written);
                continue;
            }
            EXPECT_EQ(c.run.status, 0) << c.run.output;
            Bytes expected{0x41, 0x01, durationbyte(binary, 6)};
            for (int i = 1; i < 95; ++i) {
                expected.push_back(0x41);
                expected.push_back(static_cast<std::uint8_t>(1 + i % 2));
            }
            expected.push_back(0x00);
            ASSERT_EQ(expected.size(), 192u);
            EXPECT_EQ(packedpattern(c, binary, p), expected);
        }
    }
}

// A tempo command in pattern 1 sets the frames of its two notes; pattern 0 plays at 6. The
// second note repeats the first's command and duration, so the pattern packs to 61 01, the
// duration byte, 60, 00.
TEST(WholeSong, DurationsOutsideTheStorableRange) {
    const struct {
        int tempo;
        bool binaryok;
        bool sourceok;
    } cases[] = {
        {1, false, false}, {2, true, false},  {3, true, true},
        {65, true, true},  {66, false, true}, {67, false, false},
    };
    for (const auto& k : cases) {
        SongBuilder b = twoinstruments();
        b.addsong({0, 1}, {}, {});
        b.addpattern({row(128, 1)});
        b.addpattern({row(144, 1, 15, k.tempo), row(144, 1)});
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(binary ? "kv2px2" : "kv2px2src") + " tempo " +
                         std::to_string(k.tempo));
            const Converted c = convert(binary, b.bytes());
            if (binary ? k.binaryok : k.sourceok) {
                EXPECT_EQ(c.run.status, 0) << c.run.output;
                Bytes expected{0x61, 0x01, durationbyte(binary, k.tempo), 0x60, 0x00};
                if (binary) expected.resize(192, 0);
                EXPECT_EQ(packedpattern(c, binary, 1), expected);
                continue;
            }
            const std::string range = binary ? "2 to 65" : "3 to 66";
            EXPECT_EQ(c.run.status, 1);
            EXPECT_EQ(c.run.output, progress(2, 2) + "Pattern 1 needs a duration of " +
                                        std::to_string(k.tempo) + " frames; only " + range +
                                        " can be stored\n");
            EXPECT_FALSE(c.written);
        }
    }
}

} // namespace kv2px2
