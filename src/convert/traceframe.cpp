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

// A pattern without an end marker in its rows ends after its last row slot; the start value
// of pattrow lies past the rows as well, so "no pattern yet" reads as an ended pattern.
bool pattended(const Pattern& patt, int row) {
    if (row < 0 || row >= static_cast<int>(patt.size())) return true;
    return patt[at(row)][rownote] == endpatt;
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

void settempo(const PatternRow& r, ChannelTraces& chans, ChannelTrace& ch) {
    if (r[rowcommand] != pattcmd::tempo) return;
    const int d = r[rowdata];
    if (d < ownchanneltempo) {
        for (auto& other : chans) other.tempo = d;
    } else {
        ch.tempo = d - ownchanneltempo;
    }
}

void startrow(const SourceSong& song, const OrderList& list, ChannelTraces& chans,
              ChannelTrace& ch) {
    if (pattended(song.pattern[at(ch.pattnum)], ch.pattrow)) {
        nextpattern(list, ch);
        if (ch.stopped) return;
        // A pattern whose first row is its end marker still plays that row.
    }
    const PatternRow& r = song.pattern[at(ch.pattnum)][at(ch.pattrow)];
    setkeyon(r, ch);
    ch.rowinstr = r[rowinstrument];
    settempo(r, chans, ch);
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

void remap(SourceSong& song, Conversion& conv, Console& console, OrderList& list,
           ChannelTrace& ch) {
    for (int i = 0; i < conv.remappedpatterns; ++i) {
        if (conv.pattremaptempo[at(i)] == ch.tempo && conv.pattremapsrc[at(i)] == ch.pattnum) {
            usepattern(list, ch, conv.pattremapdest[at(i)]);
            return;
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
}

void timerow(SourceSong& song, Conversion& conv, Console& console, OrderList& list,
             ChannelTrace& ch) {
    // Tested in every frame of the row: another channel's tempo command can change this
    // channel's tempo while its row is running.
    if (remapdue(conv, ch)) remap(song, conv, console, list, ch);
    if (ch.tick == 0) {
        const std::size_t p = at(ch.pattnum);
        const std::size_t r = at(ch.pattrow);
        conv.patttempo[p][r] = static_cast<std::uint8_t>(ch.tempo);
        conv.pattinstr[p][r] = ch.rowinstr;
        conv.pattkeyon[p][r] = ch.keyon;
    }
    advance(ch, 1);
}

} // namespace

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
        if (!chans[c].stopped && chans[c].tick == 0) startrow(song, lists[c], chans, chans[c]);
    }
    for (std::size_t c = 0; c < chans.size(); ++c) {
        if (!chans[c].stopped) timerow(song, conv, console, lists[c], chans[c]);
    }
}

} // namespace kv2px2
