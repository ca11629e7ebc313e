#include "convert/traceframe.h"

#include <cstddef>
#include <cstdint>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "fatal.h"

namespace kv2px2 {

namespace {

// Order list entries below the first repeat code are pattern numbers, so every one of them
// names a pattern slot.
static_assert(firstrepeat <= maxpatterns);

constexpr std::uint8_t ownchanneltempo = 128; // tempo data from here on sets one channel only

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

void nextpattern(const OrderList& list, ChannelTrace& ch) {
    if (ch.repeatcount > 0) {
        --ch.repeatcount;
    } else {
        const OrderStep step = readorderstep(list, ch.orderpos + 1);
        ch.orderpos = step.patternpos;
        if (step.ended) {
            ch.stopped = true;
            ch.repeatcount = 0;
            return;
        }
        ch.repeatcount = step.plays - 1;
    }
    ch.pattnum = list[at(ch.orderpos)];
    ch.pattrow = 0;
}

void setkeyon(const PatternRow& r, ChannelTrace& ch) {
    const std::uint8_t note = r[rownote];
    // Toneportamento slides the sounding note instead of starting a new one.
    if (note >= firstnote && note <= lastnote && r[rowcommand] != pattcmd::toneporta) ch.keyon = 1;
    if (note == keyon) ch.keyon = 1;
    if (note == keyoff) ch.keyon = 0;
}

// Sets the channel's own tempo; returns the tempo for every channel, or -1.
int settempo(const PatternRow& r, ChannelTrace& ch) {
    if (r[rowcommand] != pattcmd::tempo) return -1;
    const int d = r[rowdata];
    if (d < ownchanneltempo) {
        ch.tempo = d;
        return d;
    }
    ch.tempo = d - ownchanneltempo;
    return -1;
}

// The copy takes the order list entry itself, not a repeat before it, so it also serves
// the entry's remaining repeats.
void usepattern(OrderList& list, ChannelTrace& ch, int pattnum) {
    ch.pattnum = pattnum;
    list[at(ch.orderpos)] = static_cast<std::uint8_t>(pattnum);
}

// Out of the hot path: an explaining run goes on into the source model's slots behind the
// target's patterns; a conversion stops.
[[gnu::noinline]] void checkexplainingroom(const SourceSong& song, const Conversion& conv,
                                           const ChannelTrace& ch) {
    if (!conv.explaining || song.highestusedpatt >= maxpatterns - 1 ||
        conv.remappedpatterns >= static_cast<int>(conv.pattremapsrc.size())) {
        throw FatalError("Not enough patterns free to perform tempo remapping",
                         {FatalKind::tempocopies, ch.pattnum, ch.tempo});
    }
}

// Returns whether it made a copy.
bool remap(SourceSong& song, Conversion& conv, Console& console, OrderList& list,
           ChannelTrace& ch) {
    for (int i = 0; i < conv.remappedpatterns; ++i) {
        if (conv.pattremaptempo[at(i)] == ch.tempo && conv.pattremapsrc[at(i)] == ch.pattnum) {
            usepattern(list, ch, conv.pattremapdest[at(i)]);
            return false;
        }
    }
    // The target holds patterns 0 to 126 only, and its track data cannot name any other.
    if (song.highestusedpatt >= pxmaxpatterns - 1 ||
        conv.remappedpatterns >= static_cast<int>(conv.pattremapsrc.size())) {
        checkexplainingroom(song, conv, ch);
    }
    const int dest = song.highestusedpatt + 1;
    console.print("Remapping pattern %d to %d as it's played at multiple tempos\n", ch.pattnum,
                  dest);
    song.pattern[at(dest)] = song.pattern[at(ch.pattnum)];
    const std::size_t entry = at(conv.remappedpatterns);
    conv.pattremaptempo[entry] = static_cast<std::uint8_t>(ch.tempo);
    conv.pattremapsrc[entry] = static_cast<std::uint8_t>(ch.pattnum);
    conv.pattremapdest[entry] = static_cast<std::uint8_t>(dest);
    ++conv.remappedpatterns;
    usepattern(list, ch, dest);
    song.highestusedpatt = dest;
    return true;
}

// Returns whether any of the three values changed.
bool recordrow(Conversion& conv, const ChannelTrace& ch) {
    const std::size_t p = at(ch.pattnum);
    const std::size_t r = at(ch.pattrow);
    const auto tempo = static_cast<std::uint8_t>(ch.tempo);
    if (conv.patttempo[p][r] == tempo && conv.pattinstr[p][r] == ch.rowinstr &&
        conv.pattkeyon[p][r] == ch.keyon) {
        return false;
    }
    conv.patttempo[p][r] = tempo;
    conv.pattinstr[p][r] = ch.rowinstr;
    conv.pattkeyon[p][r] = ch.keyon;
    return true;
}

} // namespace

// A pattern without an end marker in its rows ends after its last row slot; the start value
// of pattrow lies past the rows as well, so "no pattern yet" reads as an ended pattern.
bool pattended(const Pattern& patt, int row) {
    if (row < 0 || row >= static_cast<int>(patt.size())) return true;
    return patt[at(row)][rownote] == endpatt;
}

RowStart startrow(const SourceSong& song, const OrderList& list, ChannelTrace& ch) {
    RowStart out;
    if (pattended(song.pattern[at(ch.pattnum)], ch.pattrow)) {
        out.newpattern = true;
        nextpattern(list, ch);
        if (ch.stopped) return out;
        // A pattern whose first row is its end marker still plays that row.
    }
    const PatternRow& r = song.pattern[at(ch.pattnum)][at(ch.pattrow)];
    setkeyon(r, ch);
    ch.rowinstr = r[rowinstrument];
    out.sharedtempo = settempo(r, ch);
    return out;
}

RowTiming timerow(SourceSong& song, Conversion& conv, Console& console, OrderList& list,
                  ChannelTrace& ch) {
    RowTiming out;
    // Tested in every frame of the row: another channel's tempo command can change this
    // channel's tempo while its row is running.
    if (remapdue(conv, ch)) {
        out.remapped = true;
        if (remap(song, conv, console, list, ch)) out.changedpattern = ch.pattnum;
    }
    if (ch.tick == 0 && recordrow(conv, ch)) out.changedpattern = ch.pattnum;
    advance(ch, 1);
    return out;
}

bool remapdue(const Conversion& conv, const ChannelTrace& ch) {
    const int t = conv.patttempo[at(ch.pattnum)][at(ch.pattrow)];
    return t != 0 && t != ch.tempo;
}

void advance(ChannelTrace& ch, int frames) {
    ch.tick += frames;
    if (ch.tick >= ch.tempo) {
        ch.tick = 0;
        ++ch.pattrow;
    }
}

bool allstopped(const ChannelTraces& chans) {
    for (const auto& ch : chans) {
        if (!ch.stopped) return false;
    }
    return true;
}

// Every channel's row start comes before any channel's timing, so a tempo command for all
// channels takes effect in the same frame for all of them.
void playframe(SourceSong& song, Conversion& conv, Console& console,
               std::array<OrderList, channels>& lists, ChannelTraces& chans) {
    for (std::size_t c = 0; c < chans.size(); ++c) {
        if (chans[c].stopped || chans[c].tick != 0) continue;
        const int shared = startrow(song, lists[c], chans[c]).sharedtempo;
        if (shared >= 0) {
            for (auto& other : chans) other.tempo = shared;
        }
    }
    for (std::size_t c = 0; c < chans.size(); ++c) {
        if (!chans[c].stopped) timerow(song, conv, console, lists[c], chans[c]);
    }
}

} // namespace kv2px2
