#include "song/rebuildv1.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "song/sourcesong.h"
#include "song/speedtable.h"
#include "song/v1import.h"

namespace kv2px2 {

namespace {

constexpr int arpeggioentries = 4;
constexpr int cloneinstr = 256; // clone values from here on name an instrument

// For each instrument number and arpeggio data byte: 0 for none yet, cloneinstr + n for the
// arpeggio instrument n, or the wave table position that command 8 plays.
using CloneTable = std::vector<std::array<int, 256>>;

struct Rebuild {
    CloneTable clones = CloneTable(v1instruments + 1);
    int nextinstr = 0;
};

// Copies an instrument's wave program, both columns, up to its jump. A program without a
// jump must not run the copy into its own freshly written entries, so the scan ends at the
// fill length as it stood before the copy.
void copywaveprogram(SourceSong& song, V1Import& v1, int from) {
    const auto& lt = song.ltable[wtbl];
    const auto& rt = song.rtable[wtbl];
    const int end = v1.wavelen;
    for (int i = from - 1; i < end && lt[static_cast<std::size_t>(i)] != v1code::jump; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!appendentry(song, wtbl, v1.wavelen, lt[at], rt[at])) return;
    }
}

void appendarpeggioname(std::array<std::uint8_t, 16>& name, int value) {
    const std::string suffix = strprintf("0%02X", value);
    // The suffix goes in with its terminating zero, so only a name with room for both gets it.
    const auto len = static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin());
    if (len + suffix.size() + 1 > name.size()) return;
    std::copy(suffix.c_str(), suffix.c_str() + suffix.size() + 1,
              name.begin() + static_cast<std::ptrdiff_t>(len));
}

// Makes the arpeggio program of instrument i with data d and returns its clone value.
int makearpeggio(SourceSong& song, V1Import& v1, Rebuild& rb, int i, std::uint8_t d) {
    const auto& ins = song.instr[static_cast<std::size_t>(i)];
    const auto start = static_cast<std::uint8_t>(v1.wavelen + 1);
    if (ins.waveptr() != 0) copywaveprogram(song, v1, ins.waveptr());
    if (v1.wavelen > tableentries - arpeggioentries) return 0;
    const auto loopstart = static_cast<std::uint8_t>(v1.wavelen + 1);
    const auto high = static_cast<std::uint8_t>(d / 128);
    appendentry(song, wtbl, v1.wavelen, high, static_cast<std::uint8_t>((d & 0x70) / 16));
    appendentry(song, wtbl, v1.wavelen, high, d & 15);
    appendentry(song, wtbl, v1.wavelen, high, 0);
    appendentry(song, wtbl, v1.wavelen, v1code::jump, loopstart);
    if (rb.nextinstr >= maxinstr) return start;
    const int n = rb.nextinstr++;
    auto& clone = song.instr[static_cast<std::size_t>(n)];
    clone = ins;
    clone.waveptr() = start;
    appendarpeggioname(clone.name, d & 0x7f);
    return cloneinstr + n;
}

void playarpeggio(SourceSong& song, V1Import& v1, Rebuild& rb, PatternRow& row, int current) {
    if (static_cast<std::size_t>(current) >= rb.clones.size()) return;
    const std::uint8_t d = row[rowdata];
    int& clone = rb.clones[static_cast<std::size_t>(current)][d];
    if (clone == 0) clone = makearpeggio(song, v1, rb, current, d);
    if (clone >= cloneinstr) {
        row[rowinstrument] = static_cast<std::uint8_t>(clone - cloneinstr);
        row[rowdata] = 0;
    } else if (clone > 0) {
        row[rowcommand] = pattcmd::wave; // plays the arpeggio's wave table position
        row[rowdata] = static_cast<std::uint8_t>(clone);
    }
}

// Old command 7 with data 0 took its two 4-bit values from bytes f2 and f3 of old filter
// entry 0, an entry that is never played.
std::uint8_t filtersettingpos(SourceSong& song, const V1Import& v1) {
    const OldFilterEntry& f = v1.oldfilter[0];
    // Kept to a byte, so that two zero 4-bit values give no entry rather than the pair
    // (0, 0), which would name a free speed table entry.
    const auto value = static_cast<std::uint8_t>(f[2] * 16 + (f[3] & 15));
    return speedtablepos(song, value, SpeedMode::nibbles);
}

void rebuildrow(SourceSong& song, V1Import& v1, Rebuild& rb, PatternRow& row, int& current) {
    if (row[rowinstrument] != 0) current = row[rowinstrument];
    std::uint8_t& data = row[rowdata];
    switch (row[rowcommand]) {
    case pattcmd::slideup:
    case pattcmd::slidedown:
    case pattcmd::toneporta: data = speedtablepos(song, data, SpeedMode::slide); break;
    case pattcmd::vibrato: data = speedtablepos(song, data, SpeedMode::oldvibrato); break;
    case pattcmd::filter: data = oldfiltpos(v1, data); break;
    case pattcmd::tempo:
        if (data == 0) {
            row[rowcommand] = pattcmd::filtersetting;
            data = filtersettingpos(song, v1);
        }
        break;
    case 0: {
        const std::uint8_t note = row[rownote];
        if (data != 0 && note >= firstnote && note <= lastnote && current != 0) {
            playarpeggio(song, v1, rb, row, current);
        }
        break;
    }
    default: break;
    }
    // An arpeggio that found no instrument or no room is dropped.
    if (row[rowcommand] == 0) data = 0;
}

} // namespace

void rebuildv1patterns(SourceSong& song, V1Import& v1) {
    Rebuild rb;
    rb.nextinstr = song.highestusedinstr + 1;
    // Every row slot, those after the end row too.
    for (auto& patt : song.pattern) {
        int current = 0;
        for (auto& row : patt) rebuildrow(song, v1, rb, row, current);
    }
    song.tbllen[wtbl] = v1.wavelen;
    song.tbllen[ptbl] = v1.pulselen;
    song.tbllen[ftbl] = v1.filtlen;
    countpatternlengths(song);
}

} // namespace kv2px2
