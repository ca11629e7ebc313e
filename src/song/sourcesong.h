#pragma once

#include <array>
#include <cstdint>

namespace kv2px2 {

class Console;

// Capacities of the source tracker's song.
inline constexpr int maxsongs = 32;
inline constexpr int channels = 3;
inline constexpr int orderlistlen = 256;
inline constexpr int maxpatterns = 208;
inline constexpr int patternrows = 129; // up to 128 rows and the end marker row
inline constexpr int maxinstr = 64;     // slots; instruments are numbered 1 to 63
inline constexpr int tables = 4;
inline constexpr int tableentries = 255;

// Table numbers.
inline constexpr int wtbl = 0;
inline constexpr int ptbl = 1;
inline constexpr int ftbl = 2;
inline constexpr int stbl = 3;

// Order list codes.
inline constexpr std::uint8_t firstrepeat = 208;  // 208 to 223: repeat entry
inline constexpr std::uint8_t firsttranspose = 224; // 224 to 254: transpose entry
inline constexpr std::uint8_t orderend = 255;

// Pattern row note codes.
inline constexpr std::uint8_t firstnote = 96;
inline constexpr std::uint8_t lastnote = 188;
inline constexpr std::uint8_t rest = 189;
inline constexpr std::uint8_t keyoff = 190;
inline constexpr std::uint8_t keyon = 191;
inline constexpr std::uint8_t endpatt = 255;

// Bytes of a pattern row.
inline constexpr int rownote = 0;
inline constexpr int rowinstrument = 1;
inline constexpr int rowcommand = 2;
inline constexpr int rowdata = 3;

// Pattern command bytes (the row's command column); 0 is no command.
namespace pattcmd {
inline constexpr std::uint8_t slideup = 1;
inline constexpr std::uint8_t slidedown = 2;
inline constexpr std::uint8_t toneporta = 3;
inline constexpr std::uint8_t vibrato = 4;
inline constexpr std::uint8_t ad = 5;
inline constexpr std::uint8_t sr = 6;
inline constexpr std::uint8_t command7 = 7; // read, but the target has nothing it becomes
inline constexpr std::uint8_t wave = 8;
inline constexpr std::uint8_t pulse = 9;
inline constexpr std::uint8_t filter = 10;
inline constexpr std::uint8_t command11 = 11; // read, and dropped by the conversion
inline constexpr std::uint8_t command12 = 12; // read, but the target has nothing it becomes
inline constexpr std::uint8_t resonance = 13;     // a 4-bit value, made by the version 1 reader
inline constexpr std::uint8_t filtersetting = 14; // a speed table pair of two 4-bit values
inline constexpr std::uint8_t tempo = 15;
} // namespace pattcmd

struct Instrument {
    std::uint8_t ad = 0;
    std::uint8_t sr = 0;
    std::array<std::uint8_t, 4> ptr{}; // wave, pulse, filter, speed; 1-based, 0 for none
    std::uint8_t vibdelay = 0;
    std::uint8_t gatetimer = 0;
    std::uint8_t firstwave = 0;
    std::array<std::uint8_t, 16> name{};

    std::uint8_t& waveptr() { return ptr[wtbl]; }
    std::uint8_t& pulseptr() { return ptr[ptbl]; }
    std::uint8_t& filtptr() { return ptr[ftbl]; }
    std::uint8_t& speedptr() { return ptr[stbl]; }
    std::uint8_t waveptr() const { return ptr[wtbl]; }
    std::uint8_t pulseptr() const { return ptr[ptbl]; }
    std::uint8_t filtptr() const { return ptr[ftbl]; }
    std::uint8_t speedptr() const { return ptr[stbl]; }

    bool operator==(const Instrument&) const = default;
};

inline constexpr int instrumentrecord = 25; // bytes of one instrument in a song file

// Flags of gatetimer that older files kept elsewhere: the top bit of firstwave (and, in
// version 1, of the pulse sweep's start byte), and a mark for an instrument without a first
// wave.
inline constexpr std::uint8_t gatetimerflag = 0x80;
inline constexpr std::uint8_t gatetimernofirstwave = 0x40;

using PatternRow = std::array<std::uint8_t, 4>;
using Pattern = std::array<PatternRow, patternrows>;
using OrderList = std::array<std::uint8_t, orderlistlen>;

// The entry at pos; a position outside the list reads as the end marker, so a list without
// one ends where its bytes do.
inline std::uint8_t orderlistentry(const OrderList& list, int pos) {
    if (pos < 0 || pos >= static_cast<int>(list.size())) return orderend;
    return list[static_cast<std::size_t>(pos)];
}

// A transpose entry shifts the notes of the patterns after it by entry - ordertransposezero
// semitones.
inline constexpr std::uint8_t ordertransposezero = 241;

inline bool isorderrepeat(std::uint8_t entry) { return entry >= firstrepeat && entry < firsttranspose; }
inline bool isordertranspose(std::uint8_t entry) { return entry >= firsttranspose && entry != orderend; }

// One step of an order list: transposes and repeats, in whatever order they come, then the
// pattern entry that they apply to, or the end marker, which ends the list and drops a pending
// repeat. Of several repeats the last counts.
struct OrderStep {
    int start = 0;      // position of the step's first entry
    int patternpos = 0; // position of its pattern entry, or of the end marker (maybe past the list)
    bool ended = false; // the step ends in the end marker
    int plays = 1;      // how often the pattern is played: once, and once more per repeat
    // The step's last transpose entry, in semitones; none when it has no transpose entry.
    bool transposes = false;
    int transpose = 0;
};

OrderStep readorderstep(const OrderList& list, int pos);

struct SourceSong {
    std::array<std::array<OrderList, channels>, maxsongs> songorder{};
    std::array<Pattern, maxpatterns> pattern{};
    std::array<Instrument, maxinstr> instr{};
    std::array<std::array<std::uint8_t, tableentries>, tables> ltable{};
    std::array<std::array<std::uint8_t, tableentries>, tables> rtable{};
    std::array<int, tables> tbllen{};
    std::array<std::uint8_t, 32> songname{};
    std::array<std::uint8_t, 32> authorname{};
    std::array<std::uint8_t, 32> copyrightname{};
    int highestusedsong = 0;
    int highestusedpatt = 0;
    int highestusedinstr = 0;
    int defaultpatternlength = 64;

    bool operator==(const SourceSong&) const = default;
};

// Order lists, names, patterns, instruments and tables to their defaults, then the recount.
void clearsong(SourceSong& song);
void clearpattern(SourceSong& song, int p);
void clearinstr(SourceSong& song, int n);
void countpatternlengths(SourceSong& song);
void printsonginfo(const SourceSong& song, Console& console);

// True when a row holds anything but a plain rest.
bool rowused(const PatternRow& row);

} // namespace kv2px2
