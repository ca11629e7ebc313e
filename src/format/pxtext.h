#pragma once

// The assembler source form of the target song: a header, eleven labelled table blocks, the
// pattern address tables, the song table, then one block per pattern and per song. Each block
// holds only the used part of its array, and some values are recoded for the player that the
// text is built into. The writer and the text reader take the layout from here.

#include <cstdint>
#include <span>

#include "target/targetsong.h"

namespace kv2px2 {

inline constexpr const char* textheaderlabel = "songheader";
inline constexpr const char* textpattlolabel = "patttbllo";
inline constexpr const char* textpatthilabel = "patttblhi";
inline constexpr const char* textsongtablelabel = "tracks";
// Pattern blocks are numbered from 1 ("patt1" is pattern 0), song blocks from 0.
inline constexpr const char* textpattlabel = "patt%d";
inline constexpr const char* textsonglabel = "track%d";
inline constexpr int textbytesperline = 8;

// How many entries of a table block the text holds.
enum class TextLength { wave, pulse, filter, trimmedcommands, commands };
// How its values are recoded (see below).
enum class TextRecode { none, wave, pulsespeed };

// Calls visit(label, column, length, recode) for the eleven table blocks in text order. Model
// is TargetSong or const TargetSong.
template <typename Model, typename Visit>
void visittexttables(Model& px, Visit&& visit) {
    visit("wavetbl", std::span(px.pxwavetbl), TextLength::wave, TextRecode::wave);
    visit("notetbl", std::span(px.pxnotetbl), TextLength::wave, TextRecode::none);
    visit("pulsetimetbl", std::span(px.pxpulsetimetbl), TextLength::pulse, TextRecode::none);
    visit("pulsespdtbl", std::span(px.pxpulsespdtbl), TextLength::pulse, TextRecode::pulsespeed);
    visit("filttimetbl", std::span(px.pxfilttimetbl), TextLength::filter, TextRecode::none);
    visit("filtspdtbl", std::span(px.pxfiltspdtbl), TextLength::filter, TextRecode::none);
    visit("cmdad", std::span(px.pxcmdad), TextLength::trimmedcommands, TextRecode::none);
    visit("cmdsr", std::span(px.pxcmdsr), TextLength::trimmedcommands, TextRecode::none);
    visit("cmdwavepos", std::span(px.pxcmdwavepos), TextLength::commands, TextRecode::none);
    visit("cmdpulsepos", std::span(px.pxcmdpulsepos), TextLength::commands, TextRecode::none);
    visit("cmdfiltpos", std::span(px.pxcmdfiltpos), TextLength::commands, TextRecode::none);
}

// The two command counts of the header: every command keeps its three table positions, but
// attack/decay and sustain/release are listed only up to the last command that has both
// non-zero (all of them when none has). The model holds at most pxmaxcmds commands, and only
// those are counted.
struct TextCommandCounts {
    int trimmed = 0;
    int all = 0;
};
TextCommandCounts textcommandcounts(const TargetSong& px);

// Wave table left values 193 to 223 are stored XOR 31, so 192 to 222 in the text. 192 itself
// stays, so a 192 in the text reads back as 192, never as 223.
constexpr std::uint8_t encodetextwave(std::uint8_t v) {
    return v >= 0xc1 && v <= 0xdf ? static_cast<std::uint8_t>(v ^ 0x1f) : v;
}
constexpr std::uint8_t decodetextwave(std::uint8_t v) {
    return v >= 0xc1 && v <= 0xde ? static_cast<std::uint8_t>(v ^ 0x1f) : v;
}

// Pulse speeds: in a modulation row (time below 128) a speed above 128 is lowered by one; then
// every row but a jump (time 255) has its two halves swapped. A lowered 129 and a kept 128 read
// the same, and read back as 128.
constexpr std::uint8_t encodetextpulsespeed(std::uint8_t time, std::uint8_t speed) {
    if (time < 0x80 && speed > 0x80) --speed;
    if (time != 0xff) speed = static_cast<std::uint8_t>((speed << 4) | (speed >> 4));
    return speed;
}
constexpr std::uint8_t decodetextpulsespeed(std::uint8_t time, std::uint8_t speed) {
    if (time != 0xff) speed = static_cast<std::uint8_t>((speed << 4) | (speed >> 4));
    if (time < 0x80 && speed > 0x80 && speed < 0xff) ++speed;
    return speed;
}

} // namespace kv2px2
