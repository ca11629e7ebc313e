#include "song/loadv1.h"

#include <algorithm>

#include "fileio.h"
#include "song/songreading.h"
#include "song/rebuildv1.h"
#include "song/sourcesong.h"
#include "song/v1import.h"

namespace kv2px2 {

namespace {

constexpr int maxframes = 127; // longest run one modulation entry holds

// Appends entries (c, speed) covering frames, c at most maxframes each.
void appendframes(SourceSong& song, int t, int& len, int frames, std::uint8_t speed) {
    while (frames > 0) {
        const int c = std::min(frames, maxframes);
        appendentry(song, t, len, static_cast<std::uint8_t>(c), speed);
        frames -= c;
    }
}

void readwaveprogram(SourceSong& song, ByteReader& in, V1Import& v1, Instrument& ins,
                     int entries) {
    // A program that would start in a full table gets 0 (none).
    ins.waveptr() = static_cast<std::uint8_t>(v1.wavelen + 1);
    int stored = 0;
    for (int i = 0; i < entries; ++i) {
        std::uint8_t left = in.byte();
        std::uint8_t right = in.byte();
        // Old jump targets count from the program's own start.
        if (left == v1code::jump && right != 0) right = static_cast<std::uint8_t>(right + ins.waveptr() - 1);
        if (left >= v1code::firstwavecommand && left <= v1code::lastwavecommand) {
            left |= v1code::wavecommandbits;
        }
        if (appendentry(song, wtbl, v1.wavelen, left, right)) ++stored;
    }
    // The old tracker's empty program is two entries starting with (0, 0); it takes up no room.
    // Only one that was stored in full can be taken back.
    if (entries != 2 || stored != 2) return;
    auto& lt = song.ltable[wtbl];
    auto& rt = song.rtable[wtbl];
    const auto first = static_cast<std::size_t>(v1.wavelen - 2);
    if (lt[first] != 0 || rt[first] != 0) return;
    ins.waveptr() = 0;
    v1.wavelen -= 2;
    for (std::size_t i = first; i < first + 2; ++i) {
        lt[i] = 0;
        rt[i] = 0;
    }
}

// The old tracker swept the pulse width between two limits; the sweep becomes a pulse program
// of a width entry, modulation steps and a loop jump. Speeds are stored halved, as older files
// hold them; the reader doubles them afterwards.
void makepulseprogram(SourceSong& song, V1Import& v1, int n) {
    const PulseSweep& sweep = v1.sweep[static_cast<std::size_t>(n)];
    auto& ins = song.instr[static_cast<std::size_t>(n)];
    for (int j = 1; j < n; ++j) {
        if (v1.sweep[static_cast<std::size_t>(j)] == sweep) {
            ins.pulseptr() = song.instr[static_cast<std::size_t>(j)].pulseptr();
            return;
        }
    }
    int& len = v1.pulselen;
    if (len >= tableentries) return;
    ins.pulseptr() = static_cast<std::uint8_t>(len + 1);
    const int v = sweep.v;
    const int start = sweep.s * 16;
    const int low = sweep.lo * 16;
    const int high = sweep.hi * 16;
    appendentry(song, ptbl, len, static_cast<std::uint8_t>(0x80 + sweep.s / 16),
                static_cast<std::uint8_t>(start));
    if (v == 0) {
        appendentry(song, ptbl, len, v1code::jump, 0);
        return;
    }
    const auto up = static_cast<std::uint8_t>(v / 2);
    const auto down = static_cast<std::uint8_t>(-(v / 2));
    int width = start;
    if (high - width > 0) {
        const int k = (high - width) / v;
        width += v * k;
        appendframes(song, ptbl, len, k, up);
    }
    const int loop = len;
    if (width - low > 0) {
        const int k = (width - low) / v;
        width -= v * k;
        appendframes(song, ptbl, len, k, down);
    }
    if (high > start && start > width) {
        appendframes(song, ptbl, len, (start - width) / v, up);
        appendentry(song, ptbl, len, v1code::jump, static_cast<std::uint8_t>(ins.pulseptr() + 1));
    } else {
        if (high - width > 0) appendframes(song, ptbl, len, (high - width) / v, up);
        appendentry(song, ptbl, len, v1code::jump, static_cast<std::uint8_t>(loop + 1));
    }
}

void readinstrument(SourceSong& song, ByteReader& in, V1Import& v1, int n) {
    auto& ins = song.instr[static_cast<std::size_t>(n)];
    auto& sweep = v1.sweep[static_cast<std::size_t>(n)];
    ins.ad = in.byte();
    ins.sr = in.byte();
    sweep.s = in.byte();
    sweep.v = in.byte();
    sweep.lo = in.byte();
    sweep.hi = in.byte();
    ins.filtptr() = in.byte(); // an old filter entry number until the filter table is read
    v1.highestfilter = std::max<int>(v1.highestfilter, ins.filtptr());
    if (sweep.s & v1code::sweepflag) ins.gatetimer |= gatetimerflag;
    sweep.s &= static_cast<std::uint8_t>(~v1code::sweepflag);
    const int entries = in.byte() / 2;
    in.readblock(ins.name.data(), ins.name.size());
    readwaveprogram(song, in, v1, ins, entries);
    if (sweep.s != 0) makepulseprogram(song, v1, n);
}

std::uint8_t mapnote(std::uint8_t n) {
    if (n == v1code::rest) return rest;
    if (n == endpatt) return endpatt;
    if (n == v1code::keyoff) return keyoff;
    const auto note = static_cast<std::uint8_t>(n + firstnote);
    return note > lastnote ? rest : note;
}

void readrow(ByteReader& in, V1Import& v1, PatternRow& row) {
    const std::uint8_t n = in.byte();
    const std::uint8_t x = in.byte();
    const std::uint8_t d = in.byte();
    row[rownote] = mapnote(n);
    row[rowinstrument] = static_cast<std::uint8_t>(x >> v1code::instrumentshift);
    const std::uint8_t command = x & v1code::commandbits;
    row[rowcommand] = command;
    row[rowdata] = d;
    if (command == v1code::filtercommand) {
        row[rowcommand] = pattcmd::filter;
        v1.highestfilter = std::max<int>(v1.highestfilter, d);
    } else if (command == v1code::tempocommand) {
        if (d >= v1code::firstresonance) {
            row[rowcommand] = pattcmd::resonance;
            row[rowdata] = d & 15;
        } else {
            row[rowcommand] = pattcmd::tempo;
        }
    }
}

void readpatterns(SourceSong& song, ByteReader& in, V1Import& v1, const std::string& path) {
    const int count = readcount(in, maxpatterns, "patterns", path);
    for (int p = 0; p < count; ++p) {
        auto& patt = song.pattern[static_cast<std::size_t>(p)];
        // At most 85 rows of 3 bytes, well within a pattern's slots; left-over bytes of the
        // count belong to what follows.
        const int rows = in.byte() / 3;
        for (int r = 0; r < rows; ++r) readrow(in, v1, patt[static_cast<std::size_t>(r)]);
    }
}

// Returns the position of the entry's jump, or -1 when it plays on into the next entry.
int convertoldfilterentry(SourceSong& song, V1Import& v1, int e) {
    const OldFilterEntry& f = v1.oldfilter[static_cast<std::size_t>(e)];
    int& len = v1.filtlen;
    v1.oldfiltmap[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(len + 1);
    if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) return -1;
    if (f[0] != 0) {
        appendentry(song, ftbl, len, static_cast<std::uint8_t>(0x80 + (f[1] & 0x70)), f[0]);
        if (f[2] != 0) appendentry(song, ftbl, len, 0, f[2]);
    } else {
        appendframes(song, ftbl, len, f[1], f[2]);
    }
    if (f[3] == e + 1) return -1;
    const int at = len;
    return appendentry(song, ftbl, len, v1code::jump, f[3]) ? at : -1;
}

void readoldfilter(SourceSong& song, ByteReader& in, V1Import& v1) {
    for (auto& f : v1.oldfilter) in.readblock(f.data(), f.size());
    for (const auto& f : v1.oldfilter) v1.highestfilter = std::max<int>(v1.highestfilter, f[3]);
    const int last = std::min(v1.highestfilter, oldfilterentries - 1);
    std::array<int, oldfilterentries> jumppos{};
    jumppos.fill(-1);
    // Entry 0 is never played.
    for (int e = 1; e <= last; ++e) {
        jumppos[static_cast<std::size_t>(e)] = convertoldfilterentry(song, v1, e);
    }
    // Jumps name old entries, which have positions only now that every entry is placed.
    for (const int at : jumppos) {
        if (at < 0) continue;
        auto& target = song.rtable[ftbl][static_cast<std::size_t>(at)];
        target = oldfiltpos(v1, target);
    }
    for (int n = 1; n <= v1instruments; ++n) {
        auto& ins = song.instr[static_cast<std::size_t>(n)];
        ins.filtptr() = oldfiltpos(v1, ins.filtptr());
    }
}

} // namespace

void readv1body(SourceSong& song, ByteReader& in, const std::string& path) {
    V1Import v1;
    for (int n = 1; n <= v1instruments; ++n) readinstrument(song, in, v1, n);
    readpatterns(song, in, v1, path);
    // The arpeggio instruments of the rebuild take the numbers after the highest one in use.
    countpatternlengths(song);
    readoldfilter(song, in, v1);
    rebuildv1patterns(song, v1);
}

} // namespace kv2px2
