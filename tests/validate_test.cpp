/*
 * Gives the song validator packed songs and compares its whole list of findings, wording and order
 * included. Most tests start from soundsong, a model that yields no findings, change a few bytes
 * or lengths, pack it and pass the bytes to validatepxsong. The packing tests alter the packed
 * bytes instead, and the last test builds its input by hand, without the model. The expected texts
 * cite offsets, lengths and counts set in soundsong, so a change there has to be carried through
 * the case tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "target/targetsong.h"
#include "format/validate.h"
#include "format/pximage.h"
#include "format/binarywriter.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

using Findings = std::vector<std::string>;
// Comparing with an empty list, rather than testing for emptiness, makes a failing test print the
// unexpected findings.
const Findings none;

// Clearing the slot first removes the rest of a longer earlier pattern and leaves zeros, which
// read as end bytes, after the stream. The copy does not check the length, so a stream must fit in
// the slot.
void setpattern(TargetSong& px, int p, const Bytes& stream) {
    auto& slot = px.pxpatterns.at(static_cast<std::size_t>(p));
    slot.fill(0);
    std::copy(stream.begin(), stream.end(), slot.begin());
}

// Positions count from 1, as jumps and command positions do, so position 1 is index 0. Position 0
// wraps to a huge index and at() throws.
void setentry(PxTable& left, PxTable& right, int pos, std::uint8_t l, std::uint8_t r) {
    left.at(static_cast<std::size_t>(pos - 1)) = l;
    right.at(static_cast<std::size_t>(pos - 1)) = r;
}

// A small song of every kind of block, sound throughout, with values at their limits where
// one exists: positions equal to their table's length, command bytes naming the last
// command, a 192-byte stream, a song of exactly 256 bytes, channels holding only their end
// marker (which restart on it, as the conversion makes them).
std::unique_ptr<TargetSong> soundsong() {
    auto px = std::make_unique<TargetSong>();
    setentry(px->pxwavetbl, px->pxnotetbl, 1, 0x41, 0x00);
    setentry(px->pxwavetbl, px->pxnotetbl, 2, 0x21, 0x00);
    setentry(px->pxwavetbl, px->pxnotetbl, 3, 0xFF, 0x01);
    setentry(px->pxwavetbl, px->pxnotetbl, 4, 0xFE, 0xFF); // a slide entry, not a jump
    px->wavelen() = 4;
    setentry(px->pxpulsetimetbl, px->pxpulsespdtbl, 1, 0x80, 0xAB);
    setentry(px->pxpulsetimetbl, px->pxpulsespdtbl, 2, 0xFF, 0x01);
    px->pulselen() = 2;
    setentry(px->pxfilttimetbl, px->pxfiltspdtbl, 1, 0x91, 0x40);
    // This jump names position 2, equal to the table's length: the highest target allowed.
    setentry(px->pxfilttimetbl, px->pxfiltspdtbl, 2, 0xFF, 0x02);
    px->filtlen() = 2;

    px->pxcmdlen = 3;
    px->pxcmdad = {0x09};
    // Position 0 stands for no entry and is accepted, while 4 is the wave table's last entry. The
    // pulse and filter positions below reach their limit of 2 in the same way.
    px->pxcmdwavepos = {1, 4, 0};
    px->pxcmdpulsepos = {1, 2, 0};
    px->pxcmdfiltpos = {2, 0, 1};
    std::copy_n("lead", 4, px->pxcmdnames[0].begin());

    // The two packing examples (the second's key-off names command 2, as the song has three),
    // an empty pattern, and a full slot: a slide down of 65 frames, then notes, then the end.
    setpattern(*px, 0, {0x49, 0x01, 0xFB, 0x50, 0x06, 0x56, 0x0A, 0xEF, 0x00});
    setpattern(*px, 1, {0xBF, 0x83, 0xF5, 0x08, 0x02, 0x06, 0xFE, 0x00});
    setpattern(*px, 2, {0x00});
    // 0xC0 is the longest storable duration, (1 - 65) mod 256. The three bytes are filled up to
    // 191 with notes, and the end byte then takes offset 191, the last of the slot.
    Bytes full{0x19, 0x82, 0xC0};
    full.resize(191, 0xB8);
    full.push_back(0x00);
    setpattern(*px, 3, full);

    // Each channel is its entries, a zero end marker and a restart offset counted from the start
    // of the song, not of the channel. Channel 2 starts at 7, so its restart byte at offset 9
    // holds 7; channel 3 starts at 10 and holds 0x0A.
    const Bytes song1{0x01, 0x02, 0x02, 0x82, 0x03, 0x00, 0x01, 0x04, 0x00, 0x07, 0x05, 0x00, 0x0A};
    std::copy(song1.begin(), song1.end(), px->pxtracks[0].begin());
    px->pxsonglen[0] = {7, 3, 3};
    auto& song2 = px->pxtracks[1];
    // Channel 1 has 250 entries at offsets 0 to 249 and restarts on the last of them. With its two
    // closing bytes it takes 252, and two channels of 2 bytes bring the song to 256.
    std::fill_n(song2.begin(), 250, 0x81);
    song2[250] = 0x00;
    song2[251] = 249;
    song2[252] = 0x00;
    song2[253] = 252;
    song2[254] = 0x00;
    song2[255] = 254;
    px->pxsonglen[1] = {252, 2, 2};
    return px;
}

Bytes packed(const TargetSong& px) { return writepxbinary(px); }

// Packs a raw image, so a test can set bytes without going through TargetSong. The flush must come
// before bytes(), so that what the packer still holds is in the result.
Bytes packimage(const Bytes& image) {
    Packer packer;
    packer.writepackedblock(image);
    packer.flush();
    return packer.bytes();
}

} // namespace

TEST(Validate, SoundSongHasNoFindings) {
    auto px = soundsong();
    EXPECT_EQ(validatepxsong(packed(*px)), none);
}

TEST(Validate, EmptyModelHasNoFindings) {
    TargetSong px;
    EXPECT_EQ(validatepxsong(packed(px)), none);
}

// Slots after the last pattern, songs after the last song, table entries past the used
// length and commands past the count are never read by the player, whatever they hold.
TEST(Validate, UnusedPartsAreNotRead) {
    auto px = soundsong();
    px->pxpatterns[10].fill(0xFA);
    // A zero first byte makes the slot an empty pattern, so the 0xFA bytes behind it are not
    // reached.
    px->pxpatterns[10][0] = 0x00;
    px->pxtracks[5].fill(0x00);
    setentry(px->pxwavetbl, px->pxnotetbl, 5, 0xFF, 0xFF);
    setentry(px->pxfilttimetbl, px->pxfiltspdtbl, 3, 0xFF, 0xFF);
    px->pxcmdwavepos[3] = 200;
    // Pulse jumps are the source's own and carry over unchanged, so they are not checked.
    setentry(px->pxpulsetimetbl, px->pxpulsespdtbl, 2, 0xFF, 0x09);
    EXPECT_EQ(validatepxsong(packed(*px)), none);
}

TEST(Validate, EachBreachInTheImageIsFound) {
    // The breach is applied to a new sound song, and expected is the complete list, so a case also
    // fails when its change causes a second finding.
    struct Case {
        const char* name;
        std::function<void(TargetSong&)> breach;
        Findings expected;
    };
    const Case cases[] = {
        {"no end byte within 192",
         [](TargetSong& px) { px.pxpatterns[3][191] = 0x50; },
         {"pattern 3: no end byte within its 192 bytes"}},
        {"a row group cut off at the slot's end",
         [](TargetSong& px) { px.pxpatterns[3][191] = 0x49; },
         {"pattern 3: no end byte within its 192 bytes"}},
        {"no first duration",
         [](TargetSong& px) {
             // 0x48 carries no command byte, so the duration belongs at offset 1. In the next case
             // 0x49 is followed by a command, which moves the duration to offset 2.
             setpattern(px, 5, {0x48, 0x50, 0xFB, 0x00});
         },
         {"pattern 5: the first row group has no duration byte (offset 1 holds 0x50)"}},
        {"first duration of 1 frame reads as the end byte",
         [](TargetSong& px) {
             setpattern(px, 5, {0x49, 0x01, 0x00});
         },
         {"pattern 5: the first row group has no duration byte (offset 2 holds 0x00)"}},
        {"duration of 70 frames",
         [](TargetSong& px) {
             // (1 - 70) mod 256 is 0xBB, just below the storable range that starts at 0xC0.
             setpattern(px, 12, {0x48, 0xFB, 0x50, 0xBB, 0x00});
         },
         {"pattern 12: byte 0xBB at offset 3 is neither an event byte nor a storable duration "
          "byte"}},
        {"duration of 66 frames reads as a slide up",
         [](TargetSong& px) {
             // (1 - 66) mod 256 is 0xBF, the event byte of a slide up with a command. The intended
             // end byte is therefore taken as its command number, and the zero fill behind it ends
             // the pattern.
             setpattern(px, 12, {0x48, 0xFB, 0x50, 0xBF, 0x00});
         },
         {"pattern 12: command byte 0x00 at offset 4 names no command"}},
        {"two duration bytes",
         [](TargetSong& px) {
             setpattern(px, 12, {0x48, 0xFB, 0xFA, 0x00});
         },
         {"pattern 12: duration byte 0xFA at offset 2 stands where an event byte belongs"}},
        {"unknown event bytes",
         [](TargetSong& px) {
             setpattern(px, 12, {0x48, 0xFB, 0x05, 0x00});
             // 0xBE and the 0xBA below lie between the event byte 0xB9 and the durations. Each of
             // these patterns gives one finding, although more bytes follow.
             setpattern(px, 13, {0x48, 0xFB, 0xBE, 0x83, 0x00});
             setpattern(px, 14, {0xBA, 0xFB, 0x00});
         },
         {"pattern 12: byte 0x05 at offset 2 is neither an event byte nor a storable duration "
          "byte",
          "pattern 13: byte 0xBE at offset 2 is neither an event byte nor a storable duration "
          "byte",
          "pattern 14: byte 0xBA at offset 0 is neither an event byte nor a storable duration "
          "byte"}},
        {"command numbers 0 and past the count",
         [](TargetSong& px) {
             // Bit 7 of a command byte is not part of the number: 0x80 names command 0 and 0x84
             // command 4. A bad number does not stop the reading, so all four are reported, and a
             // zero in a command's place is not an end byte.
             setpattern(px, 7, {0x49, 0x00, 0xFB, 0x04, 0x80, 0x0A, 0x08, 0x84, 0xB9, 0x04, 0x00});
         },
         {"pattern 7: command byte 0x00 at offset 1 names no command",
          "pattern 7: command byte 0x80 at offset 4 names no command",
          "pattern 7: command byte 0x84 at offset 7 names command 4, but the song has 3",
          "pattern 7: command byte 0x04 at offset 9 names command 4, but the song has 3"}},
        {"command count above 127",
         [](TargetSong& px) {
             px.pxcmdlen = 128;
             // 0xFF names command 127, which exists under a count of 128, so only the count itself
             // is reported.
             setpattern(px, 7, {0x49, 0xFF, 0xFB, 0x00});
         },
         {"command count 128 is more than 127"}},
        {"no end marker",
         [](TargetSong& px) { px.pxtracks[0][8] = 0x05; },
         {"song 1 channel 2: no end marker at offset 8, which holds 0x05"}},
        {"an end marker inside the list",
         [](TargetSong& px) { px.pxtracks[0][1] = 0x00; },
         {"song 1 channel 1: end marker at offset 1, inside the list whose end marker belongs "
          "at offset 5"}},
        {"restart offset past the song",
         [](TargetSong& px) { px.pxtracks[0][12] = 13; },
         {"song 1 channel 3: restart offset 13 lies past the song's 13 bytes"}},
        {"restart offset on a restart byte",
         [](TargetSong& px) { px.pxtracks[0][9] = 6; },
         {"song 1 channel 2: restart offset 6 names a restart byte, not an entry"}},
        {"song lengths over 256",
         [](TargetSong& px) { px.pxsonglen[1][2] = 3; },
         {"song 2: its channel lists take 257 bytes, more than the block's 256"}},
        {"a channel too short for its end marker",
         [](TargetSong& px) { px.pxsonglen[0][2] = 1; },
         {"song 1 channel 3: length 1 leaves no room for the end marker and the restart byte"}},
        {"a song that only starts",
         [](TargetSong& px) {
             // One length above zero is enough for the song to count as present, so its two zero
             // lengths become findings. A song with three zero lengths is treated as unused.
             px.pxsonglen[2] = {0, 0, 2};
         },
         {"song 3 channel 1: length 0 leaves no room for the end marker and the restart byte",
          "song 3 channel 2: length 0 leaves no room for the end marker and the restart byte"}},
        {"jumps past their tables",
         [](TargetSong& px) {
             px.pxnotetbl[2] = 5;
             px.pxfiltspdtbl[1] = 3;
         },
         {"wave table: jump at position 3 names position 5, past its 4 entries",
          "filter table: jump at position 2 names position 3, past its 2 entries"}},
        {"command positions past their tables",
         [](TargetSong& px) {
             // The arrays count from 0 and the messages from 1, so index 0 is reported as command
             // 1.
             px.pxcmdwavepos[0] = 5;
             px.pxcmdpulsepos[1] = 3;
             px.pxcmdfiltpos[2] = 0xFF;
         },
         {"command 1: wave position 5 lies past the wave table's 4 entries",
          "command 2: pulse position 3 lies past the pulse table's 2 entries",
          "command 3: filter position 255 lies past the filter table's 2 entries"}},
        {"a shortened table leaves its jump and positions behind",
         [](TargetSong& px) { px.wavelen() = 2; },
         {"command 2: wave position 4 lies past the wave table's 2 entries"}},
    };
    for (const Case& c : cases) {
        auto px = soundsong();
        c.breach(*px);
        EXPECT_EQ(validatepxsong(packed(*px)), c.expected) << c.name;
    }
}

TEST(Validate, EachBreachInThePackingIsFound) {
    auto px = soundsong();
    const Bytes file = packed(*px);
    // Appends to a complete file, so the tail starts at offset file.size(), the number that end
    // puts into the expected messages.
    const auto with = [&](const Bytes& tail) {
        Bytes all = file;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::string end = std::to_string(file.size());
    struct Case {
        const char* name;
        Bytes file;
        Findings expected;
    };
    // A record is the marker 191, a value and a count. A cut-off record or one of count 0 adds
    // nothing to the unpacked size, so it is the only finding; two records of 255 give 31977 + 510
    // = 32487. With a wrong size the image is not examined, which is why the empty file gets no
    // finding about its magic.
    const Case cases[] = {
        {"record cut off after its marker",
         with({191}),
         {"packed file: record at offset " + end + " is cut off after 1 of its 3 bytes"}},
        {"record cut off after its value",
         with({191, 7}),
         {"packed file: record at offset " + end + " is cut off after 2 of its 3 bytes"}},
        {"record of count 0",
         with({191, 7, 0}),
         {"packed file: record at offset " + end + " has count 0"}},
        {"one byte short",
         Bytes(file.begin(), file.end() - 1),
         {"packed file: unpacks to 31976 bytes, not 31977"}},
        {"one byte over", with({9}), {"packed file: unpacks to 31978 bytes, not 31977"}},
        {"far over",
         with({191, 0, 255, 191, 0, 255}),
         {"packed file: unpacks to 32487 bytes, not 31977"}},
        {"cut off and short",
         Bytes{'P', '2', 191, 0},
         {"packed file: record at offset 2 is cut off after 2 of its 3 bytes",
          "packed file: unpacks to 2 bytes, not 31977"}},
        {"empty file", Bytes{}, {"packed file: unpacks to 0 bytes, not 31977"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validatepxsong(c.file), c.expected) << c.name;
    }
}

TEST(Validate, HandMadeStreams) {
    // "P2", then 31975 zeros as 125 records of 255 and one of 100: every slot unused.
    Bytes file{'P', '2'};
    for (int i = 0; i < 125; ++i) file.insert(file.end(), {191, 0, 255});
    file.insert(file.end(), {191, 0, 100});
    // Command names and header values are zero here, unlike in the file of an empty model, and
    // this too passes.
    EXPECT_EQ(validatepxsong(file), none);

    // An image with a 191 in it, packed by the packer, and the same image with another magic.
    Bytes image(31977, 0);
    image[0] = 'P';
    image[1] = '2';
    // Offset 1538 is the 2 magic bytes plus six tables of 256, where pattern 0 starts. 0xBF is
    // also 191, the record marker, so the packer has to write it as a record for it to survive
    // unpacking.
    image[1538] = 0xBF; // pattern 0: a slide up naming command 1, which does not exist
    image[1539] = 0x01;
    image[1540] = 0xFB;
    EXPECT_EQ(
        validatepxsong(packimage(image)),
        Findings{"pattern 0: command byte 0x01 at offset 1 names command 1, but the song has 0"});
    // With a count of 1 the command named by pattern 0 exists, and its zero table positions are
    // valid, so the same pattern now passes.
    image[31974] = 1; // pxcmdlen
    EXPECT_EQ(validatepxsong(packimage(image)), none);
    image[1] = '3';
    EXPECT_EQ(validatepxsong(packimage(image)),
              Findings{"song image starts with 0x50 0x33, not \"P2\""});
}

} // namespace kv2px2
