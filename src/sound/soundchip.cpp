#include "sound/soundchip.h"

#include <algorithm>

// How the chip is modelled, decision by decision.
//
// Time. The chip runs at 985,248 cycles a second; we render 44,100 samples a second, so one
// sample is 27368/1225 cycles (22 or 23 whole cycles, the fraction carried from sample to
// sample). Everything in the chip advances by a sample's whole cycles at once and the sample
// is the chip's output at the end of them: after n samples the oscillators have run exactly
// floor(n * 27368 / 1225) cycles, so a note's pitch is exact over any length. A frame is 882
// samples; its registers take effect at its first sample. Waveforms are point-sampled:
// partials above 22,050 Hz fold back, as they do in any plain render.
//
// Oscillator. A 24-bit accumulator adds the frequency register every cycle: the pitch is
// register * 985248 / 2^24 Hz. The test bit holds it at zero.
//
// Waveforms, each 12 bits:
//   sawtooth  the accumulator's top 12 bits;
//   triangle  the accumulator's bits 22..11, inverted while its top bit is set, so it rises
//             in the first half of the cycle and falls in the second;
//   pulse     full while the top 12 bits are below the pulse width, else zero: the width
//             register is the duty cycle in 4096ths (0 is silent, 2048 a square wave); the
//             test bit holds it full;
//   noise     8 bits picked from the 23-bit shift register (bits 22, 20, 16, 13, 11, 7, 4, 2,
//             top bit first), as the 12-bit value's top 8 bits. The register shifts left with
//             bit 22 xor bit 17 fed in at bit 0 (a maximal sequence) each time the accumulator's
//             bit 19 rises, so it changes register * 985248 / 2^20 times a second. It starts
//             all ones, and the test bit sets it to all ones again.
// Several waveform bits: the bitwise AND of the selected waveforms' values (noise included).
// It is simple, deterministic and keeps the character of the combinations: each is quieter
// than its parts and shaped by all of them. No waveform bit: the voice is silent.
//
// Hard sync. A voice with the sync bit restarts whenever its source (the previous voice:
// voice 1's is voice 3) wraps its accumulator; where the wrap falls inside a sample, the
// synced voice has already run on for the cycles after it. A voice that is reset still syncs
// its own target by its own wrap. Ring modulation: with the ring bit, the triangle's top bit
// (the one that turns it round) is xored with the source's accumulator top bit, which puts the
// source's square wave on the triangle. Ring modulation acts on the triangle only.
//
// Envelope. An 8-bit counter. Attack counts it up by one, decay and release down by one, each
// step after a number of cycles set by the rate's nibble: the nominal times of the rates (at
// a 1 MHz clock: attack 2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800 ms, 1, 3, 5, 8 s)
// over 256 steps, rounded up. Attack goes to 255 and turns to decay; decay goes down to the
// sustain level (its nibble * 17) and holds there; release goes down to zero. Decay and
// release take a step only every 1, 2, 4, 8, 16 or 30 rate steps as the counter lies above
// 93, 54, 26, 14, 6 or not, which bends them into the familiar falling curve and makes a full
// decay about three times the attack's length. Setting the gate starts the attack from where
// the counter is, clearing it the release; either edge restarts the rate counting, so a note
// starts and ends exactly at its frame. A sustain level raised above the counter does not
// lift it. A rate made shorter than the cycles already counted takes its step on the next
// cycle.
//
// Voice output. (waveform - 2048) * counter: a signed value centred on zero, silent while the
// counter is zero.
//
// Filter. A state-variable filter run twice a sample (at 88,200 Hz, where it stays stable at
// every setting) on the sum of the routed voices. Cutoff 30 + 6 * register Hz (30 to
// 12,312 Hz), coefficient 2 sin(pi cutoff / 88200); damping 1/Q from 1.414 (Q = 0.707, no
// resonance) down in 15 equal steps to 0.289 (Q = 3.46). The mode bits add the low-, band-
// and high-pass outputs; routed voices with no mode bit are silent. Its states are held
// within +-2^26 so that no setting can make them run away.
//
// Output. (unrouted voices + filter output) * volume / 960, saturated to 16 bits: three full
// voices at volume 15 reach about three quarters of the range, leaving room for resonance.
// Volume 0 is silence.

namespace kv2px2 {

namespace {

constexpr std::uint32_t accumulatormask = 0xFFFFFF;
constexpr std::uint32_t accumulatorwrap = 0x1000000;
constexpr std::uint32_t noisemask = 0x7FFFFF;

// Cycles per sample: 985248 / 44100 = 27368 / 1225 = 22 + 418 / 1225.
constexpr std::uint32_t wholecycles = static_cast<std::uint32_t>(chipclock / chipsamplerate);
constexpr std::uint32_t cycledenominator = 1225;
constexpr std::uint32_t cyclefraction = 418;
static_assert(chipclock * cycledenominator ==
              chipsamplerate * (wholecycles * cycledenominator + cyclefraction));

// Cycles per envelope step for each rate nibble (see above).
constexpr std::array<std::uint32_t, 16> envelopeperiods{
    8, 32, 63, 94, 149, 219, 266, 313, 391, 977, 1954, 3125, 3907, 11719, 19532, 31250};

constexpr std::uint8_t envelopepeak = 255;
constexpr int sustainstep = 17;

// Rate steps per decay or release step at this counter value.
std::uint32_t exponentialperiod(std::uint8_t envelope) {
    if (envelope > 93) return 1;
    if (envelope > 54) return 2;
    if (envelope > 26) return 4;
    if (envelope > 14) return 8;
    if (envelope > 6) return 16;
    return 30;
}

std::uint32_t noiseoutput(std::uint32_t noise) {
    constexpr std::array<int, 8> taps{22, 20, 16, 13, 11, 7, 4, 2};
    std::uint32_t out = 0;
    for (const int tap : taps) out = (out << 1) | ((noise >> tap) & 1u);
    return out << 4;
}

std::uint32_t clocknoise(std::uint32_t noise) {
    const std::uint32_t feedback = ((noise >> 22) ^ (noise >> 17)) & 1u;
    return ((noise << 1) | feedback) & noisemask;
}

// The 12-bit waveform value, or -1 for a voice with no waveform bit.
std::int32_t waveform(const VoiceState& regs, std::uint32_t accumulator, std::uint32_t sourceaccumulator,
                      std::uint32_t noise) {
    const std::uint8_t control = regs.control;
    if ((control & (controlbit::triangle | controlbit::sawtooth | controlbit::pulse | controlbit::noise)) == 0)
        return -1;
    std::uint32_t out = 0xFFF;
    if (control & controlbit::triangle) {
        std::uint32_t top = accumulator & 0x800000u;
        if (control & controlbit::ring) top ^= sourceaccumulator & 0x800000u;
        out &= ((top ? ~accumulator : accumulator) >> 11) & 0xFFFu;
    }
    if (control & controlbit::sawtooth) out &= accumulator >> 12;
    if (control & controlbit::pulse) {
        const bool high = (control & controlbit::test) || (accumulator >> 12) < (regs.pulsewidth & pulsewidthmask);
        if (!high) out = 0;
    }
    if (control & controlbit::noise) out &= noiseoutput(noise);
    return static_cast<std::int32_t>(out);
}

// 2 sin(pi * hertz / 88200) with 16 fraction bits, by its series to the fifth power in 30-bit
// fixed point (the angle stays below 0.44, where the error is below 10^-6).
std::int32_t filtercoefficient(std::int64_t hertz) {
    constexpr std::int64_t pi30 = 3373259426;  // pi * 2^30
    constexpr std::int64_t oversampledrate = 2 * chipsamplerate;
    const std::int64_t x = hertz * pi30 / oversampledrate;
    const std::int64_t x2 = (x * x) >> 30;
    const std::int64_t x3 = (x2 * x) >> 30;
    const std::int64_t x5 = (x3 * x2) >> 30;
    const std::int64_t sine = x - x3 / 6 + x5 / 120;
    return static_cast<std::int32_t>((2 * sine) >> 14);
}

constexpr std::int32_t filterbound = 1 << 26;

std::int32_t holdfilterstate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -filterbound, filterbound));
}

} // namespace

void SoundChip::latchframe(const FrameState& frame) {
    for (int v = 0; v < chipvoices; ++v) {
        Voice& voice = voices_[static_cast<std::size_t>(v)];
        const bool gate = (frame.voices[static_cast<std::size_t>(v)].control & controlbit::gate) != 0;
        if (gate != voice.gate) {
            voice.phase = gate ? EnvelopePhase::attack : EnvelopePhase::release;
            voice.ratecounter = 0;
            voice.expcounter = 0;
            voice.gate = gate;
        }
    }
    const std::int64_t cutoffhertz = 30 + 6 * static_cast<std::int64_t>(frame.filter.cutoff & cutoffmask);
    filter_.f = filtercoefficient(cutoffhertz);
    constexpr std::int32_t dampingnone = 92682;  // sqrt(2) * 2^16
    constexpr std::int32_t dampingstep = 4915;   // (1.414 - 0.289) / 15 * 2^16
    filter_.damping = dampingnone - dampingstep * (frame.filter.resonance & nibblemask);
}

void SoundChip::steposcillators(const FrameState& frame, std::uint32_t cycles) {
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        Voice& voice = voices_[v];
        const VoiceState& regs = frame.voices[v];
        overflowed_[v] = false;
        if (regs.control & controlbit::test) {
            voice.accumulator = 0;
            voice.noise = noisemask;
            continue;
        }
        const std::uint32_t next = voice.accumulator + regs.frequency * cycles;
        if (next >= accumulatorwrap) {
            overflowed_[v] = true;
            sincewrap_[v] = (next - accumulatorwrap) / regs.frequency;
        }
        // The noise register shifts as bit 19 rises: at each value 2^19 past a multiple of 2^20.
        const std::uint32_t rises = ((next + 0x80000u) >> 20) - ((voice.accumulator + 0x80000u) >> 20);
        for (std::uint32_t r = 0; r < rises; ++r) voice.noise = clocknoise(voice.noise);
        voice.accumulator = next & accumulatormask;
    }
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        const std::size_t source = (v + voices_.size() - 1) % voices_.size();
        const VoiceState& regs = frame.voices[v];
        if ((regs.control & controlbit::sync) && !(regs.control & controlbit::test) && overflowed_[source])
            voices_[v].accumulator = (regs.frequency * sincewrap_[source]) & accumulatormask;
    }
}

std::uint32_t SoundChip::envelopeperiod(const Voice& voice, const VoiceState& regs) {
    const int nibble = voice.phase == EnvelopePhase::attack ? regs.attackdecay >> 4
                       : voice.phase == EnvelopePhase::decay ? regs.attackdecay & nibblemask
                                                             : regs.sustainrelease & nibblemask;
    return envelopeperiods[static_cast<std::size_t>(nibble)];
}

void SoundChip::stepenvelope(Voice& voice, const VoiceState& regs, std::uint32_t cycles) {
    std::uint32_t period = envelopeperiod(voice, regs);
    if (voice.ratecounter >= period) voice.ratecounter = period - 1;
    voice.ratecounter += cycles;
    const int sustain = (regs.sustainrelease >> 4) * sustainstep;
    while (voice.ratecounter >= period) {
        voice.ratecounter -= period;
        if (voice.phase == EnvelopePhase::attack) {
            if (voice.envelope < envelopepeak) ++voice.envelope;
            if (voice.envelope == envelopepeak) {
                // The decay counts on at its own rate from here, within this sample too.
                voice.phase = EnvelopePhase::decay;
                voice.expcounter = 0;
                period = envelopeperiod(voice, regs);
            }
            continue;
        }
        const int floor = voice.phase == EnvelopePhase::decay ? sustain : 0;
        if (voice.envelope > floor && ++voice.expcounter >= exponentialperiod(voice.envelope)) {
            voice.expcounter = 0;
            --voice.envelope;
        }
    }
}

std::int32_t SoundChip::filtersample(std::int32_t in, std::uint8_t mode) {
    std::int64_t high = 0;
    for (int pass = 0; pass < 2; ++pass) {
        filter_.low = holdfilterstate(filter_.low + ((std::int64_t{filter_.f} * filter_.band) >> 16));
        high = std::clamp<std::int64_t>(in - std::int64_t{filter_.low} - ((std::int64_t{filter_.damping} * filter_.band) >> 16),
                                        -filterbound, filterbound);
        filter_.band = holdfilterstate(filter_.band + ((filter_.f * high) >> 16));
    }
    std::int64_t out = 0;
    if (mode & filtermode::lowpass) out += filter_.low;
    if (mode & filtermode::bandpass) out += filter_.band;
    if (mode & filtermode::highpass) out += high;
    return static_cast<std::int32_t>(out);
}

void SoundChip::renderframe(const FrameState& frame, FrameSamples out) {
    latchframe(frame);
    const std::int64_t volume = frame.volume & nibblemask;
    const std::uint8_t mode = frame.filter.mode;
    for (std::int16_t& sample : out) {
        std::uint32_t cycles = wholecycles;
        cycleremainder_ += cyclefraction;
        if (cycleremainder_ >= cycledenominator) {
            cycleremainder_ -= cycledenominator;
            ++cycles;
        }
        steposcillators(frame, cycles);
        std::int32_t direct = 0;
        std::int32_t routed = 0;
        for (std::size_t v = 0; v < voices_.size(); ++v) {
            Voice& voice = voices_[v];
            const VoiceState& regs = frame.voices[v];
            stepenvelope(voice, regs, cycles);
            const std::size_t source = (v + voices_.size() - 1) % voices_.size();
            const std::int32_t wave = waveform(regs, voice.accumulator, voices_[source].accumulator, voice.noise);
            if (wave < 0) continue;
            const std::int32_t signal = (wave - 2048) * voice.envelope;
            if ((frame.filter.routing >> v) & 1u)
                routed += signal;
            else
                direct += signal;
        }
        const std::int64_t mix = std::int64_t{direct} + filtersample(routed, mode);
        sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(mix * volume / 960, -32768, 32767));
    }
}

} // namespace kv2px2
