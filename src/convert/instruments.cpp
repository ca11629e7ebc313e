#include "convert/instruments.h"

#include <algorithm>
#include <optional>

#include "console.h"
#include "convert/commands.h"
#include "convert/conversion.h"
#include "convert/rowrules.h"
#include "convert/tables.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "song/sourcesong.h"
#include "format/pxwave.h"

namespace kv2px2 {

namespace {

// Left values above this end a wave program: jumps, and vibrato entries made from a speed
// table left value below 64.
constexpr std::uint8_t lastprogramvalue = 191;
// Vibrato entries take left values 192 to 254; 255 would be read as a jump.
constexpr std::uint8_t lastvibratoleft = 62;
constexpr int commandnamelen = 9;

FatalError wavetablefull(FatalKind kind, int adding, int needed) {
    return FatalError(strprintf("Wavetable does not fit in %d entries\n", pxmaxtableentries),
                      {kind, adding, needed});
}

// Instrument bytes above 63 name no instrument.
int lastinstrument(const SourceSong& song) {
    return std::min(song.highestusedinstr, maxinstr - 1);
}

const Instrument& instrument(const SourceSong& song, int i) {
    return song.instr[static_cast<std::size_t>(i)];
}

// Writing the entry one past the end grows the table; callers have made room.
void setwaveentry(TargetSong& px, int pos, std::uint8_t left, std::uint8_t right) {
    const auto slot = static_cast<std::size_t>(pos);
    px.pxwavetbl[slot] = left;
    px.pxnotetbl[slot] = right;
    if (pos == px.wavelen()) ++px.wavelen();
}

// A 1-based position naming the entry at pos or behind it moves one on; 0 (none, stop) never
// does. One naming the place past a table of 254 entries has nowhere to go and wraps to 0.
void shiftposition(std::uint8_t& value, int pos) {
    if (value - 1 >= pos) value = static_cast<std::uint8_t>(value + 1);
}

struct SpeedEntry {
    std::uint8_t left = 0;
    std::uint8_t right = 0;
};

// Parameter 0 names no entry; no caller passes it.
SpeedEntry speedentry(const SourceSong& song, std::uint8_t param) {
    if (param == 0) return {};
    const auto slot = static_cast<std::size_t>(param - 1);
    return {song.ltable[stbl][slot], song.rtable[stbl][slot]};
}

std::optional<int> findvibrato(const Conversion& conv, std::uint8_t delay, std::uint8_t param) {
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(conv.vibratos),
                                             conv.vibdelay.size());
    for (std::size_t j = 0; j < count; ++j) {
        if (conv.vibdelay[j] == delay && conv.vibparam[j] == param) return conv.vibwavepos[j];
    }
    return std::nullopt;
}

void needregistryroom(const Conversion& conv) {
    if (conv.vibratos >= static_cast<int>(conv.vibdelay.size())) {
        throw wavetablefull(FatalKind::vibratos, 1, conv.vibratos + 1);
    }
}

void registervibrato(Conversion& conv, std::uint8_t delay, std::uint8_t param, int start) {
    const auto j = static_cast<std::size_t>(conv.vibratos);
    conv.vibdelay[j] = delay;
    conv.vibparam[j] = param;
    conv.vibwavepos[j] = static_cast<std::uint8_t>(start);
    ++conv.vibratos;
}

// pos is 0-based and literal: inside the table the vibrato replaces the entry there, at the
// end it is appended.
int placevibrato(TargetSong& px, Conversion& conv, const SourceSong& song, std::uint8_t delay,
                 std::uint8_t param, int pos, Console& console, const WarningPlace& place) {
    if (const auto existing = findvibrato(conv, delay, param)) return *existing;
    const bool delayed = playedvibratodelay(delay) != 0;
    needwaveroom(px, (pos == px.wavelen() ? 1 : 0) + (delayed ? 1 : 0));
    needregistryroom(conv);
    const int start = pos;
    if (delayed) {
        // The delay entry goes in front, so the replaced entry is pushed on and then overwritten.
        if (pos < px.wavelen()) insertwavetable(px, conv, pos);
        setwaveentry(px, pos, static_cast<std::uint8_t>(delay + pxdelaybase), 0);
        ++pos;
    }
    SpeedEntry speed = speedentry(song, param);
    if (speed.left > lastvibratoleft) {
        printwarning(console, conv, place,
                     strprintf("Warning: vibrato speed %02X at speed table position %d is out "
                               "of range, using %02X\n",
                               speed.left, param, lastvibratoleft));
        speed.left = lastvibratoleft;
    }
    setwaveentry(px, pos, static_cast<std::uint8_t>(speed.left - pxvibratooffset), speed.right);
    registervibrato(conv, delay, param, start);
    return start;
}

bool sharesprogram(const SourceSong& song, int i) {
    const std::uint8_t wave = instrument(song, i).waveptr();
    for (int k = 1; k <= lastinstrument(song); ++k) {
        if (k != i && instrument(song, k).waveptr() == wave) return true;
    }
    return false;
}

struct ProgramEnd {
    int pos;
    bool shared; // it ends in another program's vibrato
};

// Entries past the table's length are never written, so the search stops there.
std::optional<ProgramEnd> findprogramend(const TargetSong& px, int start) {
    for (int pos = start; pos < px.wavelen(); ++pos) {
        const auto slot = static_cast<std::size_t>(pos);
        const std::uint8_t left = px.pxwavetbl[slot];
        if (left == pxtablejump) {
            if (px.pxnotetbl[slot] != 0) return std::nullopt;
            return ProgramEnd{pos, false};
        }
        if (left > lastprogramvalue) return ProgramEnd{pos, true};
    }
    return std::nullopt;
}

// Appends a copy of the entries start to end; returns the copy's start.
int copyprogram(TargetSong& px, int start, int end) {
    needwaveroom(px, end - start + 1);
    const int copy = px.wavelen();
    for (int pos = start; pos <= end; ++pos) {
        const auto slot = static_cast<std::size_t>(pos);
        setwaveentry(px, px.wavelen(), px.pxwavetbl[slot], px.pxnotetbl[slot]);
    }
    return copy;
}

void placeinstrumentvibrato(const SourceSong& song, TargetSong& px, Conversion& conv,
                            Console& console, int i) {
    const Instrument& ins = instrument(song, i);
    const std::uint8_t command = conv.instrmap[static_cast<std::size_t>(i)];
    if (command == 0) return;
    auto& wavepos = px.pxcmdwavepos[static_cast<std::size_t>(command - 1)];
    // A pointer past the source wave table maps to 0: no program, so no vibrato.
    if (wavepos == 0) return;
    const int start = wavepos - 1;

    auto end = findprogramend(px, start);
    if (!end) {
        printwarning(console, conv, instrumentplace(i),
                     strprintf("Warning: instrument %d has both vibrato and a looping arpeggio, "
                               "skipping vibrato\n",
                               i));
        conv.vibratoskipped[static_cast<std::size_t>(i)] = true;
        return;
    }
    if (end->shared || sharesprogram(song, i)) {
        const int copy = copyprogram(px, start, end->pos);
        end->pos = copy + end->pos - start;
        wavepos = static_cast<std::uint8_t>(copy + 1);
    }
    const int v = placevibrato(px, conv, song, instrumentvibratodelay(song, conv, i),
                               ins.speedptr(), end->pos, console, instrumentplace(i));
    const auto endslot = static_cast<std::size_t>(end->pos);
    // An equal vibrato made earlier elsewhere: the stop continues into it.
    if (v != end->pos && px.pxwavetbl[endslot] == pxtablejump) {
        px.pxnotetbl[endslot] = static_cast<std::uint8_t>(v + 1);
    }
}

void lowercasename(const Instrument& ins, std::array<std::uint8_t, pxcmdnamelen>& name) {
    name.fill(0);
    for (std::size_t k = 0; k < commandnamelen; ++k) {
        const std::uint8_t c = ins.name[k];
        name[k] = c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
    }
}

} // namespace

void needwaveroom(const TargetSong& px, int entries) {
    if (px.wavelen() + entries > pxmaxtableentries) {
        throw wavetablefull(FatalKind::wavetable, entries, px.wavelen() + entries);
    }
}

void insertwavetable(TargetSong& px, Conversion& conv, int pos) {
    if (pos < 0 || pos > px.wavelen()) return;
    needwaveroom(px, 1);
    for (int k = px.wavelen(); k > pos; --k) {
        const auto to = static_cast<std::size_t>(k);
        px.pxwavetbl[to] = px.pxwavetbl[to - 1];
        px.pxnotetbl[to] = px.pxnotetbl[to - 1];
    }
    ++px.wavelen();
    for (std::size_t k = 0; k < px.wavelen(); ++k) {
        if (px.pxwavetbl[k] == pxtablejump) shiftposition(px.pxnotetbl[k], pos);
    }
    for (auto& m : conv.wavetblmap) shiftposition(m, pos);
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(conv.vibratos),
                                             conv.vibwavepos.size());
    for (std::size_t j = 0; j < count; ++j) {
        if (conv.vibwavepos[j] >= pos) ++conv.vibwavepos[j];
    }
    for (std::size_t c = 0; c < px.pxcmdlen; ++c) shiftposition(px.pxcmdwavepos[c], pos);
}

int getorcreatevibrato(TargetSong& px, Conversion& conv, const SourceSong& song,
                       std::uint8_t delay, std::uint8_t param, int pos, Console& console,
                       const WarningPlace& place) {
    // Only the instrument pass places a vibrato at position 0 itself; to every caller of this
    // operation 0 means at the end.
    if (pos <= 0 || pos > px.wavelen()) pos = px.wavelen();
    return placevibrato(px, conv, song, delay, param, pos, console, place);
}

void makeinstrumentcommands(const SourceSong& song, TargetSong& px, Conversion& conv) {
    conv.instrmap.fill(0);
    conv.keptinstrmap.fill(0);
    for (int i = 1; i <= lastinstrument(song); ++i) {
        const Instrument& ins = instrument(song, i);
        // Without a wave program the source starts none, and neither does a command whose wave
        // position is 0 (wavetblmap[0] is 0). Such a command is made only where a note needs
        // it: elsewhere the commands keep the numbers the default conversion gives them.
        const bool waveless = ins.waveptr() == 0;
        if (waveless && !playedinkeptpattern(conv, i)) continue;
        const int command = appendcommand(px, ins.ad, ins.sr, conv.wavetblmap[ins.waveptr()],
                                          pulsetblpos(px, ins.pulseptr()),
                                          conv.filttblmap[ins.filtptr()]);
        lowercasename(ins, px.pxcmdnames[static_cast<std::size_t>(command - 1)]);
        (waveless ? conv.keptinstrmap : conv.instrmap)[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(command);
    }
}

void placeinstrumentvibratos(const SourceSong& song, TargetSong& px, Conversion& conv,
                             Console& console) {
    for (int i = 1; i <= lastinstrument(song); ++i) {
        const Instrument& ins = instrument(song, i);
        if (ins.speedptr() != 0 && ins.waveptr() != 0) placeinstrumentvibrato(song, px, conv, console, i);
    }
}

void convertinstruments(const SourceSong& song, TargetSong& px, Conversion& conv,
                        Console& console) {
    markkeptinstruments(song, conv);
    makeinstrumentcommands(song, px, conv);
    placeinstrumentvibratos(song, px, conv, console);
}

} // namespace kv2px2
