/*
 * Turns the bytes of a song file into a SourceSong. The fourth byte of the magic picks the path:
 * '!' goes to readv1body, while '2' to '5' share one sequence of instruments, tables and patterns,
 * with version 2 differing in field order, table count and speed parameters. The reads follow file
 * order, since each takes up where the last one stopped in the ByteReader. Differences in what
 * values mean are settled afterwards by upgrade, which works on the filled model.
 */
#include "song/loadsong.h"

#include <algorithm>
#include <cstring>

#include "console.h"
#include "fatal.h"
#include "fileio.h"
#include "song/loadv1.h"
#include "song/songreading.h"
#include "song/sourcesong.h"
#include "song/speedtable.h"

namespace kv2px2 {

namespace {

// The nine single-byte fields of an instrument record, in file order; the name follows them.
enum class InstrumentField { ad, sr, wave, pulse, filter, speed, vibdelay, gatetimer, firstwave };
using InstrumentRecord = std::array<InstrumentField, 9>;

constexpr InstrumentRecord instrumentrecordfields{
    InstrumentField::ad,     InstrumentField::sr,       InstrumentField::wave,
    InstrumentField::pulse,  InstrumentField::filter,   InstrumentField::speed,
    InstrumentField::vibdelay, InstrumentField::gatetimer, InstrumentField::firstwave};
// Version 2 stores a vibrato parameter byte after the delay where later versions store the
// speed table position before it.
constexpr InstrumentRecord v2instrumentrecordfields{
    InstrumentField::ad,     InstrumentField::sr,       InstrumentField::wave,
    InstrumentField::pulse,  InstrumentField::filter,   InstrumentField::vibdelay,
    InstrumentField::speed,  InstrumentField::gatetimer, InstrumentField::firstwave};
// 9 single-byte fields and 16 name bytes make the 25 of a record.
static_assert(instrumentrecordfields.size() + Instrument{}.name.size() == instrumentrecord);

std::uint8_t& instrumentfield(Instrument& ins, InstrumentField field) {
    switch (field) {
    case InstrumentField::ad: return ins.ad;
    case InstrumentField::sr: return ins.sr;
    case InstrumentField::wave: return ins.waveptr();
    case InstrumentField::pulse: return ins.pulseptr();
    case InstrumentField::filter: return ins.filtptr();
    case InstrumentField::speed: return ins.speedptr();
    case InstrumentField::vibdelay: return ins.vibdelay;
    case InstrumentField::gatetimer: return ins.gatetimer;
    case InstrumentField::firstwave: break;
    }
    // Stands after the switch so that every path returns a reference.
    return ins.firstwave;
}

// Fills the first rows slots, 4 bytes each; the slots after them keep what clearsong left there.
void readpatternrows(SourceSong& song, ByteReader& in, int p, int rows) {
    auto& patt = song.pattern.at(static_cast<std::size_t>(p));
    for (int r = 0; r < rows; ++r) {
        auto& row = patt.at(static_cast<std::size_t>(r));
        in.readblock(row.data(), row.size());
    }
}

void readinstruments(SourceSong& song, ByteReader& in, const std::string& path, bool version2) {
    // Slot 0 is skipped and numbers run from 1, hence a limit of 63 for 64 slots.
    const int n = readcount(in, maxinstr - 1, "instruments", path);
    for (int i = 1; i <= n; ++i) {
        auto& ins = song.instr[static_cast<std::size_t>(i)];
        for (const InstrumentField field :
             version2 ? v2instrumentrecordfields : instrumentrecordfields) {
            std::uint8_t value = in.byte();
            if (version2 && field == InstrumentField::speed) {
                // The vibrato byte becomes a position in the speed table, or 0 when the byte is 0
                // or the table is full.
                value = speedtablepos(song, value, SpeedMode::vibrato);
            }
            instrumentfield(ins, field) = value;
        }
        in.readblock(ins.name.data(), ins.name.size());
    }
}

// Each table is stored as its length, the whole left column, then the whole right column. With a
// count of 3 the speed table is not read, so the entries made while reading version 2 instruments
// survive.
void readtables(SourceSong& song, ByteReader& in, int count) {
    for (std::size_t t = 0; t < static_cast<std::size_t>(count); ++t) {
        const std::uint8_t len = in.byte(); // at most 255, the table's own size
        song.tbllen[t] = len;
        in.readblock(song.ltable[t].data(), len);
        in.readblock(song.rtable[t].data(), len);
    }
}

// Version 2 stores speed parameters as bytes; they become speed table positions.
void convertspeedcommands(SourceSong& song, int p, int rows) {
    for (int r = 0; r < rows; ++r) {
        auto& row = song.pattern[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
        SpeedMode mode = SpeedMode::slide;
        switch (row[rowcommand]) {
        case pattcmd::slideup:
        case pattcmd::slidedown:
        case pattcmd::toneporta: mode = SpeedMode::slide; break;
        case pattcmd::vibrato: mode = SpeedMode::vibrato; break;
        case pattcmd::filtersetting: mode = SpeedMode::nibbles; break;
        // Other commands keep their data byte as it is.
        default: continue;
        }
        row[rowdata] = speedtablepos(song, row[rowdata], mode);
    }
}

void readpatterns(SourceSong& song, ByteReader& in, const std::string& path, bool version2) {
    const int count = readcount(in, maxpatterns, "patterns", path);
    for (int p = 0; p < count; ++p) {
        const int rows = in.byte();
        // Checked before any row is read, as a count byte can reach 255 but a pattern has 129
        // slots.
        if (rows > patternrows) {
            throw FatalError(strprintf(
                "Input song %s is damaged: pattern %d has %d rows, at most %d are possible\n",
                path.c_str(), p, rows, patternrows));
        }
        readpatternrows(song, in, p, rows);
        if (version2) convertspeedcommands(song, p, rows);
    }
}

void upgrade(SourceSong& song, char version) {
    // '!' sorts below the digits in ASCII, so version 1 songs pass both this test and the next.
    if (version <= '3') {
        auto& time = song.ltable[ptbl];
        auto& speed = song.rtable[ptbl];
        for (std::size_t i = 0; i < time.size(); ++i) {
            // Doubles the signed speed of modulation entries, those with a left byte below 0x80,
            // and clamps it to a signed byte. 0x50 is 80, doubles to 160 and is held at 127; 0xB0
            // is -80 and ends at -128.
            if (time[i] < 0x80 && speed[i] != 0) {
                int doubled = 2 * static_cast<std::int8_t>(speed[i]);
                if (doubled > 127) doubled = 127;
                if (doubled < -128) doubled = -128;
                speed[i] = static_cast<std::uint8_t>(doubled);
            }
        }
    }
    if (version <= '4') {
        for (std::size_t n = 1; n < song.instr.size(); ++n) {
            auto& ins = song.instr[n];
            // The flag moves out before the test for zero below: a firstwave of 0x80 becomes 0 and
            // so gets both flags, while 0x81 becomes 1 and gets just the top one.
            if (ins.firstwave & gatetimerflag) {
                ins.gatetimer |= gatetimerflag;
                ins.firstwave &= 0x7f;
            }
            if (ins.firstwave == 0) ins.gatetimer |= gatetimernofirstwave;
        }
    }
}

} // namespace

char songfileversion(std::span<const std::uint8_t> data) {
    // The size test comes first, because the comparison and data[3] need four bytes.
    if (data.size() < 4 || std::memcmp(data.data(), "KVS", 3) != 0) return 0;
    const char last = static_cast<char>(data[3]);
    return last == '!' || (last >= '2' && last <= '5') ? last : 0;
}

void loadsong(SourceSong& song, std::span<const std::uint8_t> data, const std::string& path) {
    const char version = songfileversion(data);
    if (version == 0) throw FatalError(strprintf("Unknown song file format in %s\n", path.c_str()));

    // A nonzero version means at least four bytes, so the subspan is in range.
    ByteReader in(data.subspan(4));
    try {
        readcommonstart(song, in, path);
        if (version == '!') {
            readv1body(song, in, path);
        } else {
            const bool version2 = version == '2';
            readinstruments(song, in, path, version2);
            // Version 2 files hold the wave, pulse and filter tables.
            readtables(song, in, version2 ? 3 : 4);
            readpatterns(song, in, path, version2);
            countpatternlengths(song);
        }
    } catch (const ShortRead&) {
        // Running out of data at any depth of the readers ends up here, where the path is known;
        // the model is then left partly filled.
        throw FatalError(strprintf("Input song %s is truncated\n", path.c_str()));
    }
    upgrade(song, version);
}

} // namespace kv2px2
