#include "sound/songplayer.h"

#include <algorithm>

// How the source tracker plays a song, frame by frame, where its song description leaves a
// point open. Decided once here:
//
// - Sequencing is the tracer's: in each frame every channel whose row is due reads it (order
//   step, then row), and only then does any channel play its frame, so that a tempo command
//   for all channels takes effect for all of them in that frame. A pattern just entered plays
//   its row 0 whatever it holds. At its order list's end marker a channel goes on at the
//   restart position, as the tracker loops a song; a list that reaches no pattern from there
//   leaves its channel silent.
// - A new note (not a toneportamento) opens the gate and starts the instrument: its
//   attack/decay and sustain/release, its wave program, and its pulse and filter programs
//   where it has them (else the running ones go on). A note row without an instrument starts
//   the instrument in effect again; an instrument byte on a row without a note makes that the
//   instrument for the notes after it. Key off closes the gate, key on opens it; neither
//   changes the sound.
// - The gate bit is the key's alone: a wave program sets the other bits of the control
//   register (left values 16 to 223 as they stand, 225 to 239 less 224, the bits without a
//   waveform); left values 0 to 15 hold the step before for value + 1 frames, as the file's
//   delay entries do; 240 to 254 (the tracker's table commands) spend a frame doing nothing.
//   Right values below 128 are notes relative to the row's note (64 to 127 downwards, as
//   signed 7-bit values), 128 keeps the frequency, above 128 an absolute note (value - 128).
// - A pulse program's modulation entry adds its signed right value to the 12-bit width in
//   each of its left value's frames; a width entry sets the width in one frame. A filter
//   program's value entry sets the cutoff (an 8-bit value, the register's top bits), a
//   sweep adds its speed for its time in frames, and a setting entry sets the filter types
//   (left value's bits 4 to 6: low, band, high pass), the resonance (right value's high
//   nibble) and the voices routed through it (its low three bits), together with a value
//   entry right after it in the same frame. There is one filter, so one filter program runs
//   for the three channels. Jumps take no frame; a jump to 0, or past the table's used
//   entries, stops the program, whose last values stay.
// - Effects last until the next note or another effect of the channel replaces them (a slide
//   ends a vibrato, the instrument's too, and a vibrato command a slide): slides
//   up and down by their speed table entry each frame, a toneportamento towards its note at
//   its speed (the default speed without a position) until it gets there, a vibrato command
//   from its row on. An instrument's vibrato (speed in the speed table entry's left value,
//   depth in its right) starts its vibrato delay's frames after the note, at the earliest in the
//   note's second frame (its first plays the wave program's first step), as a vibrato at the
//   end of a program of one step does in the file; a vibrato command's starts in its row's
//   first frame. Commands 5, 6, 8, 9
//   and 10 set attack/decay, sustain/release, or start the wave, pulse or filter program at
//   their data; the tempo command is the tracer's; the others do nothing here.
// - The volume is the chip's highest; neither format holds one.

namespace kv2px2 {

namespace {

constexpr int lastdelay = 15;     // wave left values up to this hold the step before
constexpr int firstnoiseless = 224; // wave left values from here: control bits alone
constexpr int firstcommand = 240; // wave left values of table commands, to 254
constexpr int keepfrequency = 128;
constexpr int firstwidth = 128;   // pulse left values from here set the width
constexpr int firstsetting = 128; // filter left values from here are settings
constexpr std::uint8_t tablejump = 255;
constexpr int jumpsperframe = 16; // a program of jumps alone ends its frame after these
constexpr int mostvolume = 15;
constexpr int cutoffshift = 3;    // an 8-bit cutoff in the 11-bit register
constexpr std::uint8_t gatebit = controlbit::gate;

int signed7(int v) { return v >= 64 ? v - 128 : v; }
int signed8(int v) { return v >= 128 ? v - 256 : v; }

} // namespace

SongPlayer::SongPlayer(const SourceSong& song, int s) : song_(song), s_(s) {
    frame_.volume = mostvolume;
}

bool SongPlayer::entry(int table, int pos) const {
    return pos >= 0 && pos < tableentries && pos < song_.tbllen[static_cast<std::size_t>(table)];
}

void SongPlayer::nextpattern(Channel& ch, int c) {
    if (ch.playsleft > 0) {
        --ch.playsleft;
        ch.row = 0;
        return;
    }
    const OrderList& list = song_.songorder[static_cast<std::size_t>(s_)][static_cast<std::size_t>(c)];
    // A list that loops onto its end marker again and again reaches no pattern.
    for (int tries = 0; tries < 2; ++tries) {
        const OrderStep step = readorderstep(list, ch.orderpos);
        if (step.ended) {
            ch.orderpos = orderlistentry(list, step.patternpos + 1);
            continue;
        }
        if (step.transposes) ch.transpose = step.transpose;
        ch.pattern = orderlistentry(list, step.patternpos);
        ch.playsleft = step.plays - 1;
        ch.orderpos = step.patternpos + 1;
        ch.row = 0;
        return;
    }
    ch.silent = true;
}

void SongPlayer::setvibrato(Channel& ch, int speedpos, int delay) {
    if (speedpos == 0 || speedpos > tableentries) {
        ch.vibspeed = 0;
        return;
    }
    const auto k = static_cast<std::size_t>(speedpos - 1);
    ch.vibspeed = song_.ltable[stbl][k];
    ch.vibdepth = song_.rtable[stbl][k];
    ch.vibdelay = delay;
}

void SongPlayer::startnote(Channel& ch, int instrument) {
    if (instrument > 0 && instrument < maxinstr) ch.instrument = instrument;
    ch.gate = true;
    ch.frequency = notefrequency(ch.note);
    ch.slide = Slide::none;
    ch.sincenote = 0;
    ch.swing.restart();
    ch.vibspeed = 0;
    if (ch.instrument == 0) return;
    const Instrument& in = song_.instr[static_cast<std::size_t>(ch.instrument)];
    ch.ad = in.ad;
    ch.sr = in.sr;
    ch.wave = Program{in.waveptr() - 1};
    if (in.pulseptr() != 0) ch.pulse = Program{in.pulseptr() - 1};
    if (in.filtptr() != 0) filterprogram_ = Program{in.filtptr() - 1};
    setvibrato(ch, in.speedptr(), std::max<int>(in.vibdelay, 1));
}

// Slides and toneportamentos take their speed from the speed table as one 16-bit value.
namespace {
int speedentry(const SourceSong& song, int data) {
    if (data == 0 || data > tableentries) return 0;
    const auto k = static_cast<std::size_t>(data - 1);
    return song.ltable[stbl][k] * 256 + song.rtable[stbl][k];
}
constexpr int defaulttoneportaspeed = 0x1eff;
} // namespace

void SongPlayer::startrow(Channel& ch, int c) {
    if (ch.row < 0 || ch.row >= patternrows ||
        song_.pattern[static_cast<std::size_t>(ch.pattern)][static_cast<std::size_t>(ch.row)][rownote] == endpatt) {
        nextpattern(ch, c);
        if (ch.silent) return;
    }
    const PatternRow& r =
        song_.pattern[static_cast<std::size_t>(ch.pattern)][static_cast<std::size_t>(ch.row)];
    const int note = r[rownote];
    const int cmd = r[rowcommand];
    const int data = r[rowdata];
    const bool isnote = note >= firstnote && note <= lastnote;
    if (isnote && cmd == pattcmd::toneporta) {
        ch.slide = Slide::tonote;
        ch.slidetarget = notefrequency(note - firstnote + ch.transpose);
        ch.slidespeed = data == 0 ? defaulttoneportaspeed : speedentry(song_, data);
        ch.vibspeed = 0;
        ch.note = note - firstnote + ch.transpose;
    } else if (isnote) {
        ch.note = note - firstnote + ch.transpose;
        startnote(ch, r[rowinstrument]);
    } else {
        if (r[rowinstrument] > 0 && r[rowinstrument] < maxinstr) ch.instrument = r[rowinstrument];
        if (note == keyoff) ch.gate = false;
        if (note == keyon) ch.gate = true;
    }
    switch (cmd) {
    case pattcmd::slideup:
    case pattcmd::slidedown:
        if (data != 0) {
            ch.slide = cmd == pattcmd::slideup ? Slide::up : Slide::down;
            ch.slidespeed = speedentry(song_, data);
            ch.vibspeed = 0;
        }
        break;
    case pattcmd::vibrato:
        if (data != 0) {
            setvibrato(ch, data, 0);
            ch.slide = Slide::none;
            ch.sincenote = 0;
            ch.swing.restart();
        }
        break;
    case pattcmd::ad: ch.ad = static_cast<std::uint8_t>(data); break;
    case pattcmd::sr: ch.sr = static_cast<std::uint8_t>(data); break;
    case pattcmd::wave: ch.wave = Program{data - 1}; break;
    case pattcmd::pulse: ch.pulse = Program{data - 1}; break;
    case pattcmd::filter: filterprogram_ = Program{data - 1}; break;
    case pattcmd::tempo:
        if (data < 128) {
            for (Channel& each : channels_) each.tempo = data;
        } else {
            ch.tempo = data - 128;
        }
        break;
    default: break;
    }
}

void SongPlayer::stepwave(Channel& ch) {
    Program& w = ch.wave;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!entry(wtbl, w.pos)) {
            w.pos = -1;
            return;
        }
        const int l = song_.ltable[wtbl][static_cast<std::size_t>(w.pos)];
        const int r = song_.rtable[wtbl][static_cast<std::size_t>(w.pos)];
        if (l == tablejump) {
            w.pos = r - 1;
            w.wait = 0;
            continue;
        }
        if (l <= lastdelay) {
            if (w.wait == 0) w.wait = l + 1;
            if (--w.wait == 0) ++w.pos;
            return;
        }
        ++w.pos;
        if (l >= firstcommand) return;
        ch.waveform = static_cast<std::uint8_t>(l >= firstnoiseless ? l - firstnoiseless : l);
        if (r < keepfrequency) {
            ch.frequency = notefrequency(ch.note + signed7(r));
        } else if (r > keepfrequency) {
            ch.frequency = notefrequency(r - keepfrequency);
        }
        return;
    }
}

void SongPlayer::steppulse(Channel& ch) {
    Program& p = ch.pulse;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!entry(ptbl, p.pos)) {
            p.pos = -1;
            return;
        }
        const int l = song_.ltable[ptbl][static_cast<std::size_t>(p.pos)];
        const int r = song_.rtable[ptbl][static_cast<std::size_t>(p.pos)];
        if (l == tablejump) {
            p.pos = r - 1;
            p.wait = 0;
            continue;
        }
        if (l >= firstwidth) {
            ch.pulsewidth = (l & 0x0F) << 8 | r;
            ++p.pos;
            return;
        }
        if (l == 0) {
            ++p.pos;
            continue;
        }
        if (p.wait == 0) p.wait = l;
        ch.pulsewidth = (ch.pulsewidth + signed8(r)) & pulsewidthmask;
        if (--p.wait == 0) ++p.pos;
        return;
    }
}

void SongPlayer::stepfilter() {
    Program& f = filterprogram_;
    FilterState& out = frame_.filter;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!entry(ftbl, f.pos)) {
            f.pos = -1;
            return;
        }
        const auto at = static_cast<std::size_t>(f.pos);
        const int l = song_.ltable[ftbl][at];
        const int r = song_.rtable[ftbl][at];
        if (l == tablejump) {
            f.pos = r - 1;
            f.wait = 0;
            continue;
        }
        if (l == 0) {
            cutoff_ = r;
            ++f.pos;
            return;
        }
        if (l >= firstsetting) {
            out.mode = static_cast<std::uint8_t>((l >> 4) & 0x07);
            out.resonance = static_cast<std::uint8_t>(r >> 4);
            out.routing = static_cast<std::uint8_t>(r & 0x07);
            ++f.pos;
            if (entry(ftbl, f.pos) && song_.ltable[ftbl][static_cast<std::size_t>(f.pos)] == 0) {
                cutoff_ = song_.rtable[ftbl][static_cast<std::size_t>(f.pos)];
                ++f.pos;
            }
            return;
        }
        if (f.wait == 0) f.wait = l;
        cutoff_ = (cutoff_ + r) & 0xFF;
        if (--f.wait == 0) ++f.pos;
        return;
    }
}

void SongPlayer::stepslide(Channel& ch) {
    switch (ch.slide) {
    case Slide::none: return;
    case Slide::up: ch.frequency = std::min(ch.frequency + ch.slidespeed, 0xFFFF); return;
    case Slide::down: ch.frequency = std::max(ch.frequency - ch.slidespeed, 0); return;
    case Slide::tonote:
        if (ch.frequency < ch.slidetarget) {
            ch.frequency = std::min(ch.frequency + ch.slidespeed, ch.slidetarget);
        } else {
            ch.frequency = std::max(ch.frequency - ch.slidespeed, ch.slidetarget);
        }
        if (ch.frequency == ch.slidetarget) ch.slide = Slide::none;
        return;
    }
}

const FrameState& SongPlayer::nextframe() {
    for (int c = 0; c < channels; ++c) {
        Channel& ch = channels_[static_cast<std::size_t>(c)];
        if (!ch.silent && ch.tick == 0) startrow(ch, c);
    }
    for (int c = 0; c < channels; ++c) {
        Channel& ch = channels_[static_cast<std::size_t>(c)];
        stepwave(ch);
        steppulse(ch);
        stepslide(ch);
        int offset = 0;
        if (ch.vibspeed > 0 && ch.sincenote >= ch.vibdelay) offset = ch.swing.step(ch.vibspeed, ch.vibdepth);
        ++ch.sincenote;
        VoiceState& v = frame_.voices[static_cast<std::size_t>(c)];
        v.frequency = clampfrequency(ch.frequency + offset);
        v.pulsewidth = static_cast<std::uint16_t>(ch.pulsewidth & pulsewidthmask);
        v.control = static_cast<std::uint8_t>((ch.waveform & ~gatebit) | (ch.gate ? gatebit : 0));
        v.attackdecay = ch.ad;
        v.sustainrelease = ch.sr;
    }
    stepfilter();
    frame_.filter.cutoff = static_cast<std::uint16_t>(cutoff_ << cutoffshift);
    for (Channel& ch : channels_) {
        if (ch.silent) continue;
        if (++ch.tick >= ch.tempo) {
            ch.tick = 0;
            ++ch.row;
        }
    }
    return frame_;
}

} // namespace kv2px2
