/*
 * Builds the assembler text of a song model in one string, in a fixed order: six header bytes, the
 * tables, the pattern address lists, the song table, then the bytes of the patterns and tracks.
 * The address lists and the song table refer to patterns by number from 1 and to tracks from 0,
 * and the block loops at the end number their labels the same way over the same clamped counts.
 * The model is only read: recoding works on a copy of each column.
 */
#include "format/sourcewriter.h"

#include <algorithm>
#include <array>

#include "console.h"
#include "target/targetsong.h"
#include "format/pxtext.h"

namespace kv2px2 {

namespace {

void header(std::string& out, int value) { out += strprintf("  dc.b %d\n", value); }

int textlength(const TargetSong& px, const TextCommandCounts& counts, TextLength length) {
    switch (length) {
    case TextLength::wave: return px.wavelen();
    case TextLength::pulse: return px.pulselen();
    case TextLength::filter: return px.filtlen();
    case TextLength::trimmedcommands: return counts.trimmed;
    // Leaves the switch for the return below it, which also gives a value outside the enum a
    // result.
    case TextLength::commands: break;
    }
    return counts.all;
}

// A table column as the text holds it.
std::array<std::uint8_t, pxtablesize> recoded(const TargetSong& px,
                                             std::span<const std::uint8_t> column,
                                             TextRecode recode) {
    std::array<std::uint8_t, pxtablesize> out{};
    // A shorter column leaves zeros behind it, a longer one is cut at the table size.
    std::copy_n(column.begin(), std::min(column.size(), out.size()), out.begin());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (recode == TextRecode::wave) out[i] = encodetextwave(out[i]);
        if (recode == TextRecode::pulsespeed) {
            // The coding of a speed depends on the time byte at the same index, read from the
            // model.
            out[i] = encodetextpulsespeed(px.pxpulsetimetbl[i], out[i]);
        }
    }
    return out;
}

} // namespace

void writeblock(std::string& out, const char* label, const std::uint8_t* data, int count) {
    static constexpr char hexdigits[] = "0123456789abcdef";
    out += label;
    out += ":\n";
    for (int i = 0; i < count; ++i) {
        // With eight bytes to a line, bytes 0 to 7 share the first line and byte 8 opens the
        // second. A count of 0 leaves just the label and blank lines.
        out += i == 0 ? "  dc.b $" : (i % textbytesperline == 0 ? "\n  dc.b $" : ",$");
        out += hexdigits[data[i] >> 4];
        out += hexdigits[data[i] & 0x0f];
    }
    out += "\n\n";
}

std::string writepxsource(const TargetSong& px, int patterns, int songs) {
    // Both counts index fixed slots below, so a negative count becomes 0 and a large one stops at
    // the last slot.
    patterns = std::clamp(patterns, 0, pxmaxpatterns);
    songs = std::clamp(songs, 0, pxmaxsongs);
    const TextCommandCounts counts = textcommandcounts(px);

    std::string out = std::string(textheaderlabel) + ":\n";
    for (const int value : {int{px.wavelen()}, int{px.pulselen()}, int{px.filtlen()},
                            counts.trimmed, counts.all, patterns}) {
        header(out, value);
    }
    out += "\n";

    visittexttables(px, [&](const char* label, std::span<const std::uint8_t> column,
                            TextLength length, TextRecode recode) {
        const auto bytes = recoded(px, column, recode);
        writeblock(out, label, bytes.data(), textlength(px, counts, length));
    });

    out += std::string(textpattlolabel) + ":\n";
    for (int p = 0; p < patterns; ++p) out += strprintf("  dc.b <patt%d\n", p + 1);
    out += std::string(textpatthilabel) + ":\n";
    for (int p = 0; p < patterns; ++p) out += strprintf("  dc.b >patt%d\n", p + 1);

    out += std::string(textsongtablelabel) + ":\n";
    for (int s = 0; s < songs; ++s) {
        const auto& lens = px.pxsonglen[static_cast<std::size_t>(s)];
        out += strprintf("  dc.w track%d\n", s);
        // The three channel lists lie one after another in the track block, so their start offsets
        // are running sums: lengths 10, 6 and 8 give 0, 10 and 16.
        header(out, 0);
        header(out, lens[0]);
        header(out, lens[0] + lens[1]);
    }

    for (int p = 0; p < patterns; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        // The cap keeps a stored length above the slot size from reading past the array.
        writeblock(out, strprintf(textpattlabel, p + 1).c_str(), px.pxpatterns[slot].data(),
                   std::min<int>(px.pxpattlen[slot], pxpattsize));
    }
    for (int s = 0; s < songs; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        writeblock(out, strprintf(textsonglabel, s).c_str(), px.pxtracks[slot].data(),
                   std::min<int>(px.pxtracklen[slot], pxtracksize));
    }
    return out;
}

} // namespace kv2px2
