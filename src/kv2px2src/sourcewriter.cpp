/*
 * Turns a TargetSong into assembler source text. writepxsource first recodes the model in place,
 * then appends the header counts, the tables, the pattern address lists, the track list and the
 * pattern and track data to one string. The recoding has to come first, because the header and the
 * block lengths use the counts that splitcommandcount sets. As the model itself is changed, it
 * should go through here only once.
 */
#include "kv2px2src/sourcewriter.h"

#include <algorithm>

#include "console.h"
#include "convert/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

// The count is a byte but the model holds 127 commands: only commands that exist are
// counted, so the header says what the blocks hold.
void splitcommandcount(TargetSong& px) {
    const int commands = std::min<int>(px.pxcmdlen, pxmaxcmds);
    px.pxlegatocmdlen = static_cast<std::uint8_t>(commands);
    px.pxcmdlen = px.pxlegatocmdlen;
    // Searching from the end finds the last command with both bytes nonzero. With five commands of
    // which only 0 and 2 qualify, pxcmdlen becomes 3 and pxlegatocmdlen stays 5. If none
    // qualifies, both counts stay equal.
    for (int i = commands - 1; i >= 0; --i) {
        const auto slot = static_cast<std::size_t>(i);
        if (px.pxcmdad[slot] != 0 && px.pxcmdsr[slot] != 0) {
            px.pxcmdlen = static_cast<std::uint8_t>(i + 1);
            return;
        }
    }
}

void recodewavetable(TargetSong& px) {
    for (std::size_t i = 0; i < px.pxtbllen[0]; ++i) {
        auto& v = px.pxwavetbl[i];
        // Inverts the low five bits, which reverses the order of the range: 0xc1 becomes 0xde and
        // 0xdf becomes 0xc0.
        if (v >= 0xc1 && v <= 0xdf) v ^= 0x1f;
    }
}

void recodepulsespeeds(TargetSong& px) {
    for (std::size_t i = 0; i < px.pxtbllen[1]; ++i) {
        const std::uint8_t t = px.pxpulsetimetbl[i];
        auto& s = px.pxpulsespdtbl[i];
        // This must precede the nibble swap, as it tests the unswapped byte. 0x80 itself is
        // excluded, since one less would be 0x7f, without the top bit.
        if (t < 0x80 && s > 0x80) --s;
        // With time 0x10, speed 0xf0 is first lowered to 0xef and then stored as 0xfe. Rows with
        // time 0xff keep their second byte unswapped.
        if (t != 0xff) s = static_cast<std::uint8_t>((s << 4) | (s >> 4));
    }
}

void header(std::string& out, int value) { out += strprintf("  dc.b %d\n", value); }

} // namespace

// A count of 0 still writes the label, so references to it resolve.
void writeblock(std::string& out, const char* label, const std::uint8_t* data, int count) {
    static constexpr char hexdigits[] = "0123456789abcdef";
    out += label;
    out += ":\n";
    for (int i = 0; i < count; ++i) {
        // Eight bytes a line, as lower-case hexadecimal.
        out += i == 0 ? "  dc.b $" : (i % 8 == 0 ? "\n  dc.b $" : ",$");
        out += hexdigits[data[i] >> 4];
        out += hexdigits[data[i] & 0x0f];
    }
    out += "\n\n";
}

std::vector<std::uint8_t> writepxsource(TargetSong& px, const SourceSong& song, Console& console) {
    console.print("Saving destination\n");
    splitcommandcount(px);
    recodewavetable(px);
    recodepulsespeeds(px);

    // The pattern and song counters come from the source model, where tempo remapping can
    // take the last pattern past the target's slots; never write more than the slots, and let
    // the header count the patterns actually listed.
    const int patterns = std::min(song.highestusedpatt + 1, pxmaxpatterns);
    // The highest index becomes a count, so -1 (no songs) gives 0 and the song loops below do
    // nothing.
    const int songs = std::min(song.highestusedsong + 1, pxmaxsongs);

    std::string out = "songheader:\n";
    for (const int value : {int{px.pxtbllen[0]}, int{px.pxtbllen[1]}, int{px.pxtbllen[2]},
                            int{px.pxcmdlen}, int{px.pxlegatocmdlen}, patterns}) {
        header(out, value);
    }
    out += "\n";

    const int wavelen = px.pxtbllen[0];
    const int pulselen = px.pxtbllen[1];
    const int filtlen = px.pxtbllen[2];
    writeblock(out, "wavetbl", px.pxwavetbl.data(), wavelen);
    writeblock(out, "notetbl", px.pxnotetbl.data(), wavelen);
    writeblock(out, "pulsetimetbl", px.pxpulsetimetbl.data(), pulselen);
    writeblock(out, "pulsespdtbl", px.pxpulsespdtbl.data(), pulselen);
    writeblock(out, "filttimetbl", px.pxfilttimetbl.data(), filtlen);
    writeblock(out, "filtspdtbl", px.pxfiltspdtbl.data(), filtlen);
    // cmdad and cmdsr stop at pxcmdlen, while the three position blocks run on to pxlegatocmdlen:
    // the commands in between have positions but no ad and sr bytes.
    writeblock(out, "cmdad", px.pxcmdad.data(), px.pxcmdlen);
    writeblock(out, "cmdsr", px.pxcmdsr.data(), px.pxcmdlen);
    writeblock(out, "cmdwavepos", px.pxcmdwavepos.data(), px.pxlegatocmdlen);
    writeblock(out, "cmdpulsepos", px.pxcmdpulsepos.data(), px.pxlegatocmdlen);
    writeblock(out, "cmdfiltpos", px.pxcmdfiltpos.data(), px.pxlegatocmdlen);

    // Low and high address bytes go into separate lists, both in slot order. Labels count from 1,
    // so slot 0 is patt1, and they must match the labels of the pattern blocks below.
    out += "patttbllo:\n";
    for (int p = 0; p < patterns; ++p) out += strprintf("  dc.b <patt%d\n", p + 1);
    out += "patttblhi:\n";
    for (int p = 0; p < patterns; ++p) out += strprintf("  dc.b >patt%d\n", p + 1);

    out += "tracks:\n";
    for (int s = 0; s < songs; ++s) {
        const auto& lens = px.pxsonglen[static_cast<std::size_t>(s)];
        out += strprintf("  dc.w track%d\n", s);
        // The three bytes are running sums of the lengths: with lens 10 and 12 they are 0, 10 and
        // 22, the starts of three stretches laid end to end.
        header(out, 0);
        header(out, lens[0]);
        header(out, lens[0] + lens[1]);
    }

    for (int p = 0; p < patterns; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        const std::string label = strprintf("patt%d", p + 1);
        writeblock(out, label.c_str(), px.pxpatterns[slot].data(),
                   std::min<int>(px.pxpattlen[slot], pxpattsize));
    }
    for (int s = 0; s < songs; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        const std::string label = strprintf("track%d", s);
        writeblock(out, label.c_str(), px.pxtracks[slot].data(),
                   std::min<int>(px.pxtracklen[slot], pxtracksize));
    }
    return {out.begin(), out.end()};
}

} // namespace kv2px2
