#include "convert/tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

using PositionMap = std::array<std::uint8_t, 256>;

// One target table being appended to: its two columns and its length in pxtbllen.
struct Appender {
    PxTable& left;
    PxTable& right;
    std::uint8_t& len;

    // Never more target entries than source slots, so len stays within 255.
    void append(std::uint8_t l, std::uint8_t r) {
        left[len] = l;
        right[len] = r;
        len = static_cast<std::uint8_t>(len + 1);
    }
};

using SourceColumn = std::array<std::uint8_t, tableentries>;

// One source table with its used length.
struct SourceTable {
    const SourceColumn& left;
    const SourceColumn& right;
    std::size_t len;
};

// tbllen comes from the reader; never trust it past the table's own size.
SourceTable sourcetable(const SourceSong& song, int table) {
    const auto t = static_cast<std::size_t>(table);
    return {song.ltable[t], song.rtable[t],
            static_cast<std::size_t>(std::clamp(song.tbllen[t], 0, tableentries))};
}

// Jump targets are written as source positions and only make sense once every entry
// has its target position.
void translatejumps(const PxTable& left, PxTable& right, std::uint8_t len, const PositionMap& map) {
    for (std::size_t j = 0; j < len; ++j) {
        if (left[j] == pxtablejump) right[j] = map[right[j]];
    }
}

// Source wave table left values that have a target form, and how far they move; the values
// between them (144 to 224) and the table commands have none.
struct WaveRange {
    std::uint8_t first;
    std::uint8_t last;
    int shift;
};
constexpr std::array<WaveRange, 3> wavecodes{{{0, 15, 144}, {16, 143, 0}, {225, 239, -224}}};
constexpr std::uint8_t firsttablecommand = 240;
constexpr std::uint8_t lasttablecommand = 254;

// Source wave table right values the target cannot play.
constexpr std::uint8_t keepfrequency = 128;
constexpr std::uint8_t firstoctave0note = 129;
constexpr std::uint8_t lastoctave0note = 139;

// position is 1-based.
void warnwave(std::uint8_t l, std::uint8_t r, int position, Conversion& conv, Console& console) {
    const WarningPlace place = tableplace(wtbl, position);
    // The frequency warnings hold for dropped entries too.
    const bool notecolumn = l < firsttablecommand;
    if (notecolumn && r == keepfrequency) {
        printwarning(console, conv, place,
                     "Warning: 'keep frequency unchanged' in wavetable is unsupported\n");
    }
    if (notecolumn && r >= firstoctave0note && r <= lastoctave0note) {
        printwarning(console, conv, place,
                     "Warning: wavetable has octave 0, can not be converted correctly\n");
    }
    if (l >= firsttablecommand && l <= lasttablecommand) {
        printwarning(console, conv, place, "Warning: wavetable commands are unsupported\n");
    }
}

// The target's left value of a source wave entry; none for entries the target cannot play.
std::optional<std::uint8_t> wavecode(std::uint8_t l) {
    if (l == pxtablejump) return l;
    for (const WaveRange& range : wavecodes) {
        if (l >= range.first && l <= range.last) return static_cast<std::uint8_t>(l + range.shift);
    }
    return std::nullopt;
}

void convertwave(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console) {
    Appender wave{px.pxwavetbl, px.pxnotetbl, px.wavelen()};
    const SourceTable src = sourcetable(song, wtbl);
    for (std::size_t i = 0; i < src.len; ++i) {
        conv.wavetblmap[i + 1] = static_cast<std::uint8_t>(wave.len + 1);
        warnwave(src.left[i], src.right[i], static_cast<int>(i) + 1, conv, console);
        if (const auto code = wavecode(src.left[i])) wave.append(*code, src.right[i]);
    }
    // Positions whose entry was dropped together with everything after it would name the
    // place past the table, where vibrato and slide entries are appended later: a jump there
    // stops instead, and an instrument or command pointing there has no program.
    for (std::size_t i = 1; i <= src.len; ++i) {
        if (conv.wavetblmap[i] > wave.len) conv.wavetblmap[i] = 0;
    }
    translatejumps(px.pxwavetbl, px.pxnotetbl, wave.len, conv.wavetblmap);
}

void convertpulse(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console) {
    Appender pulse{px.pxpulsetimetbl, px.pxpulsespdtbl, px.pulselen()};
    const SourceTable src = sourcetable(song, ptbl);
    for (std::size_t i = 0; i < src.len; ++i) {
        const std::uint8_t l = src.left[i];
        const std::uint8_t r = src.right[i];
        if (l == pxtablejump) {
            pulse.append(l, r);
        } else if (l >= 128) {
            // The 12-bit width's top 8 bits: low nibble of L above the high nibble of R.
            pulse.append(128, static_cast<std::uint8_t>(((l * 16) % 256) + (r >> 4)));
        } else {
            // A signed speed: the arithmetic shift rounds toward minus infinity.
            pulse.append(l, static_cast<std::uint8_t>(static_cast<std::int8_t>(r) >> 4));
            if ((r & 0x0f) != 0) {
                printwarning(console, conv, tableplace(ptbl, static_cast<int>(i) + 1),
                             "Warning: pulse modulation loses precision\n");
            }
        }
    }
}

void convertfilter(const SourceSong& song, TargetSong& px, Conversion& conv) {
    Appender filter{px.pxfilttimetbl, px.pxfiltspdtbl, px.filtlen()};
    const SourceTable src = sourcetable(song, ftbl);
    for (std::size_t i = 0; i < src.len; ++i) {
        conv.filttblmap[i + 1] = static_cast<std::uint8_t>(filter.len + 1);
        const std::uint8_t l = src.left[i];
        const std::uint8_t r = src.right[i];
        if (l == pxtablejump) {
            filter.append(l, r);
        } else if (l >= 128) {
            conv.filtsetting = static_cast<std::uint8_t>((l & 0xf0) | (r & 0x0f));
            // The next slot may lie past the used length (zero after loading, so it is
            // consumed), but never past the table: a setting in the last slot keeps the
            // running value.
            if (i + 1 < src.left.size() && src.left[i + 1] == 0) {
                conv.filtvalue = src.right[i + 1];
                ++i;
            }
            filter.append(conv.filtsetting, conv.filtvalue);
        } else if (l > 0) {
            // Time x speed advances the value, wrapping in 8 bits.
            conv.filtvalue = static_cast<std::uint8_t>(conv.filtvalue + l * r);
            filter.append(l, r);
        } else {
            conv.filtvalue = r;
            filter.append(conv.filtsetting, conv.filtvalue);
        }
    }
    translatejumps(px.pxfilttimetbl, px.pxfiltspdtbl, filter.len, conv.filttblmap);
}

} // namespace

void converttables(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console) {
    console.print("Converting tables\n");
    convertwave(song, px, conv, console);
    convertpulse(song, px, conv, console);
    convertfilter(song, px, conv);
}

std::uint8_t pulsetblpos(const TargetSong& px, std::uint8_t pos) {
    return pos <= px.pulselen() ? pos : 0;
}

} // namespace kv2px2
