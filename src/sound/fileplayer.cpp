#include "sound/fileplayer.h"

#include <algorithm>

#include "format/pxpattern.h"
#include "format/pxwave.h"

// How the target player plays a file, frame by frame, where the file's description leaves a
// point open. Decided once here:
//
// - A channel plays its track entries in turn; a transpose entry sets the transpose for the
//   patterns after it, and the end marker goes on at its restart offset, as the player loops
//   a song. A pattern plays its row groups for their durations; one without frames is passed
//   over, and a track that reaches no frames leaves its channel silent.
// - A note without a command byte below 128 restarts the sound in effect: the command below 128
//   last given on the channel, in any pattern. A command sets attack/decay and sustain/release
//   where it is below 128 (those made with 128 added carry none), and starts each table it
//   names a position in; a note starts the wave table again, a command naming none leaves the
//   waveform as it is. A command byte of 128 or more on a note slides to it without restarting
//   anything (a toneportamento); the slide up and down events slide by the command's slide
//   entry. Key-on events open the gate, key-off events close it; a note opens it, a slide
//   does not change it.
// - The gate bit is the key's alone. Wave entries up to 143 set the other bits of the control
//   register and a note: right values below 128 relative to the event's note (64 to 127
//   downwards), 128 and up an absolute note (value - 128), except that the player has no
//   octave 0: such a note, and the value 128, keep the frequency. Entries 144 to 191 hold the
//   step before for value - 143 frames (a vibrato delay of d frames, d + 142, thus starts the
//   vibrato after it d frames after a note whose program has one step before it); 192 to 223 are a vibrato (speed value - 192, depth the
//   right value), 224 to 254 a slide (the speed's high byte in the low five bits, its low byte
//   on the right): both go on until something else starts the table. Jumps take no frame; a
//   jump to 0, or past the table's used entries, stops it, and what it set stays.
// - The pulse table holds the width's top 8 bits: a modulation entry adds its signed right
//   value in each of its left value's frames, a width entry (128 to 254) sets it. The filter
//   table has one program for the three channels: setting entries (128 and up) set the types
//   (bits 4 to 6: low, band, high pass) and the voices routed (bits 0 to 2) with the cutoff on
//   the right; a left value of 0 sets the cutoff alone; time entries add their speed for their
//   time in frames. The file has no resonance: the player leaves it at 0.
// - The volume is the chip's highest; the file holds none.

namespace kv2px2 {

namespace {

constexpr int lastdelay = pxfirstvibrato - 1;
constexpr int lastvibrato = pxfirstslide - 1;
constexpr int keepfrequency = 128;
constexpr int firstwidth = 128;
constexpr int firstsetting = 128;
constexpr int jumpsperframe = 16;
constexpr int lowestnote = pxlowestnote - 96; // of the notes numbered from C-0
constexpr int mostvolume = 15;
constexpr int cutoffshift = 3;
constexpr int pulseshift = 4; // the table's 8 bits in the 12-bit register
constexpr std::uint8_t gatebit = controlbit::gate;

int signed7(int v) { return v >= 64 ? v - 128 : v; }
int signed8(int v) { return v >= 128 ? v - 256 : v; }

bool inside(int pos, int length) { return pos >= 0 && pos < length && pos < pxmaxtableentries; }

} // namespace

FilePlayer::FilePlayer(const TargetSong& px, int s, bool binaryfile)
    : px_(px), constant_(durationconstant(binaryfile)) {
    frame_.volume = mostvolume;
    const auto tracks = decodetracks(px, s);
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        channels_[c].track = tracks[c];
        channels_[c].entry = 0;
        enterpattern(channels_[c]);
    }
}

// From the track entry the channel stands at, to the first pattern with frames.
void FilePlayer::enterpattern(Channel& ch) {
    const auto& entries = ch.track.entries;
    // Every entry once, then the end marker's restart once more, is as far as a pattern can be.
    for (std::size_t tries = 0; tries <= 2 * entries.size() + 1; ++tries) {
        if (ch.entry >= entries.size()) break;
        const PxTrackEntry& e = entries[ch.entry];
        if (e.kind == TrackEntryKind::end) {
            const auto restart = std::find_if(entries.begin(), entries.end(),
                                              [&](const PxTrackEntry& x) { return x.offset == e.restart; });
            if (restart == entries.end()) break;
            ch.entry = static_cast<std::size_t>(restart - entries.begin());
            continue;
        }
        if (e.kind == TrackEntryKind::transpose) {
            ch.transpose = e.transpose;
            ++ch.entry;
            continue;
        }
        if (e.pattern < 0 || e.pattern >= pxmaxpatterns) {
            ++ch.entry;
            continue;
        }
        ch.stream = decodepattern(px_.pxpatterns[static_cast<std::size_t>(e.pattern)], constant_, ch.carried);
        ch.group = 0;
        ch.frame = 0;
        if (!ch.stream.groups.empty()) ch.carried = ch.stream.groups.back().duration;
        if (ch.stream.frames > 0) return;
        ++ch.entry;
    }
    ch.silent = true;
}

void FilePlayer::applycommand(Channel& ch, std::uint8_t command, bool note) {
    const int n = command & 0x7f;
    if (n < 1 || n > px_.pxcmdlen) return;
    const auto slot = static_cast<std::size_t>(n - 1);
    if (command < cmdnoteless) {
        ch.ad = px_.pxcmdad[slot];
        ch.sr = px_.pxcmdsr[slot];
        ch.soundcommand = command;
    }
    if (px_.pxcmdwavepos[slot] != 0) {
        ch.wave = Program{px_.pxcmdwavepos[slot] - 1};
        ch.swing.restart();
    } else if (note) {
        ch.wave = Program{};
    }
    if (px_.pxcmdpulsepos[slot] != 0) ch.pulse = Program{px_.pxcmdpulsepos[slot] - 1};
    if (px_.pxcmdfiltpos[slot] != 0) filterprogram_ = Program{px_.pxcmdfiltpos[slot] - 1};
}

void FilePlayer::playgroup(Channel& ch, const PxRowGroup& g) {
    switch (g.kind) {
    case GroupEvent::held:
    case GroupEvent::released:
        ch.gate = g.kind == GroupEvent::held;
        if (g.command != 0) applycommand(ch, g.command, false);
        return;
    case GroupEvent::slideup:
    case GroupEvent::slidedown:
        ch.slide = g.kind == GroupEvent::slideup ? Slide::up : Slide::down;
        applycommand(ch, g.command, false);
        return;
    case GroupEvent::note:
        if (g.legato()) {
            ch.note = g.note + ch.transpose;
            ch.slide = Slide::tonote;
            ch.slidetarget = notefrequency(ch.note);
            applycommand(ch, g.command, false);
            return;
        }
        ch.note = g.note + ch.transpose;
        ch.gate = true;
        ch.frequency = notefrequency(ch.note);
        ch.swing.restart();
        applycommand(ch, g.command != 0 ? g.command : ch.soundcommand, true);
        return;
    }
}

void FilePlayer::stepwave(Channel& ch) {
    Program& w = ch.wave;
    ch.vibrato = 0;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!inside(w.pos, px_.wavelen())) {
            w.pos = -1;
            return;
        }
        const int l = px_.pxwavetbl[static_cast<std::size_t>(w.pos)];
        const int r = px_.pxnotetbl[static_cast<std::size_t>(w.pos)];
        if (l == pxtablejump) {
            w.pos = r - 1;
            w.wait = 0;
            continue;
        }
        if (l <= pxlastwaveform) {
            ch.waveform = static_cast<std::uint8_t>(l);
            int note = -1;
            if (r < keepfrequency) note = ch.note + signed7(r);
            if (r > keepfrequency && r - keepfrequency >= lowestnote) note = r - keepfrequency;
            if (note >= 0) ch.frequency = notefrequency(note);
            ++w.pos;
            return;
        }
        if (l <= lastdelay) {
            if (w.wait == 0) w.wait = l - pxdelaybase - 1;
            if (--w.wait <= 0) {
                w.wait = 0;
                ++w.pos;
            }
            return;
        }
        if (l <= lastvibrato) {
            ch.vibrato = ch.swing.step(l - pxfirstvibrato, r);
            return;
        }
        const int speed = (l - pxfirstslide) << 8 | r;
        switch (ch.slide) {
        case Slide::up: ch.frequency = std::min(ch.frequency + speed, 0xFFFF); break;
        case Slide::down: ch.frequency = std::max(ch.frequency - speed, 0); break;
        case Slide::tonote:
            ch.frequency = ch.frequency < ch.slidetarget ? std::min(ch.frequency + speed, ch.slidetarget)
                                                         : std::max(ch.frequency - speed, ch.slidetarget);
            break;
        }
        return;
    }
}

void FilePlayer::steppulse(Channel& ch) {
    Program& p = ch.pulse;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!inside(p.pos, px_.pulselen())) {
            p.pos = -1;
            return;
        }
        const int l = px_.pxpulsetimetbl[static_cast<std::size_t>(p.pos)];
        const int r = px_.pxpulsespdtbl[static_cast<std::size_t>(p.pos)];
        if (l == pxtablejump) {
            p.pos = r - 1;
            p.wait = 0;
            continue;
        }
        if (l >= firstwidth) {
            ch.pulsewidth = r;
            ++p.pos;
            return;
        }
        if (l == 0) {
            ++p.pos;
            continue;
        }
        if (p.wait == 0) p.wait = l;
        ch.pulsewidth = (ch.pulsewidth + signed8(r)) & 0xFF;
        if (--p.wait == 0) ++p.pos;
        return;
    }
}

void FilePlayer::stepfilter() {
    Program& f = filterprogram_;
    FilterState& out = frame_.filter;
    for (int jumps = 0; jumps < jumpsperframe; ++jumps) {
        if (!inside(f.pos, px_.filtlen())) {
            f.pos = -1;
            return;
        }
        const int l = px_.pxfilttimetbl[static_cast<std::size_t>(f.pos)];
        const int r = px_.pxfiltspdtbl[static_cast<std::size_t>(f.pos)];
        if (l == pxtablejump) {
            f.pos = r - 1;
            f.wait = 0;
            continue;
        }
        if (l == 0 || l >= firstsetting) {
            if (l != 0) {
                out.mode = static_cast<std::uint8_t>((l >> 4) & 0x07);
                out.routing = static_cast<std::uint8_t>(l & 0x07);
            }
            cutoff_ = r;
            ++f.pos;
            return;
        }
        if (f.wait == 0) f.wait = l;
        cutoff_ = (cutoff_ + r) & 0xFF;
        if (--f.wait == 0) ++f.pos;
        return;
    }
}

const FrameState& FilePlayer::nextframe() {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& ch = channels_[c];
        if (!ch.silent) {
            const auto& groups = ch.stream.groups;
            while (ch.group < groups.size() && groups[ch.group].frame <= ch.frame) {
                playgroup(ch, groups[ch.group++]);
            }
        }
        stepwave(ch);
        steppulse(ch);
        VoiceState& v = frame_.voices[c];
        v.frequency = clampfrequency(ch.frequency + ch.vibrato);
        v.pulsewidth = static_cast<std::uint16_t>(ch.pulsewidth << pulseshift);
        v.control = static_cast<std::uint8_t>((ch.waveform & ~gatebit) | (ch.gate ? gatebit : 0));
        v.attackdecay = ch.ad;
        v.sustainrelease = ch.sr;
        if (!ch.silent && ++ch.frame >= ch.stream.frames) {
            ++ch.entry;
            enterpattern(ch);
        }
    }
    stepfilter();
    frame_.filter.cutoff = static_cast<std::uint16_t>(cutoff_ << cutoffshift);
    return frame_;
}

} // namespace kv2px2
