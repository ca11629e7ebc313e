#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <vector>

#include "sound/framestate.h"
#include "sound/soundchip.h"
#include "sound/wavfile.h"

namespace kv2px2 {

namespace {

using Samples = std::vector<std::int16_t>;
using Frames = std::vector<FrameState>;

constexpr double clockhertz = 985248.0;
constexpr double samplehertz = 44100.0;
constexpr int framesamples = 882;
// The chip's frequency resolution: one step of the frequency register.
constexpr double resolutionhertz = clockhertz / 16777216.0;

Samples render(const Frames& frames) {
    SoundChip chip;
    Samples out(frames.size() * framesamples);
    for (std::size_t f = 0; f < frames.size(); ++f)
        chip.renderframe(frames[f], SoundChip::FrameSamples(out.data() + f * framesamples, framesamples));
    return out;
}

// Voice 1 alone at volume 15, unfiltered: a fast attack to a full sustain unless asked.
FrameState onevoice(std::uint16_t frequency, std::uint8_t control, std::uint8_t attackdecay = 0x00,
                    std::uint8_t sustainrelease = 0xF0, std::uint16_t pulsewidth = 2048) {
    FrameState frame;
    frame.volume = 15;
    frame.voices[0] = {frequency, pulsewidth, control, attackdecay, sustainrelease};
    return frame;
}

Frames held(const FrameState& frame, int count) { return Frames(static_cast<std::size_t>(count), frame); }

// The output of voice 1 when its waveform is full, per envelope counter value: the test bit
// holds the pulse full, so the samples are (4095 - 2048) * counter * 15 / 960.
int dclevel(int envelope) { return 2047 * envelope * 15 / 960; }

// Times of the upward zero crossings, in samples, interpolated between the two samples.
std::vector<double> upcrossings(const Samples& s, std::size_t from, std::size_t to) {
    std::vector<double> times;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) times.push_back(double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]));
    return times;
}

double measuredhertz(const Samples& s, std::size_t from, std::size_t to) {
    const auto times = upcrossings(s, from, to);
    if (times.size() < 2) return 0;
    return double(times.size() - 1) * samplehertz / (times.back() - times.front());
}

// The amplitude of the component at hertz, over the samples from..to.
double amplitudeat(const Samples& s, double hertz, std::size_t from, std::size_t to) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double angle = 2 * std::numbers::pi * hertz * double(i) / samplehertz;
        re += s[i] * std::cos(angle);
        im += s[i] * std::sin(angle);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

std::size_t firstindexof(const Samples& s, std::size_t from, int value) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == value) return i;
    return s.size();
}

constexpr std::uint8_t gatedtest = controlbit::gate | controlbit::test | controlbit::pulse;

} // namespace

// A held note sounds at register * 985248 / 2^24 Hz, measured over two seconds, in each
// waveform, low and high. Expected pitches worked out from the formula.
TEST(SoundChip, HeldNoteSoundsAtItsRegistersFrequency) {
    struct Case {
        std::uint16_t frequency;
        std::uint8_t waveform;
        double hertz;
    };
    const Case cases[] = {
        {557, controlbit::sawtooth, 32.7100},     // C, octave 1
        {1873, controlbit::triangle, 109.9926},   // A, octave 2
        {7493, controlbit::sawtooth, 440.0291},   // A, octave 4
        {11226, controlbit::pulse, 659.2509},     // E, octave 5
        {35641, controlbit::triangle, 2093.0305}, // C, octave 7
        {35641, controlbit::pulse, 2093.0305},
    };
    for (const Case& c : cases) {
        const Samples s = render(held(onevoice(c.frequency, controlbit::gate | c.waveform), 50 * 3));
        EXPECT_NEAR(measuredhertz(s, 4410, 4410 + 2 * 44100), c.hertz, resolutionhertz)
            << c.frequency << " waveform " << int(c.waveform);
    }
}

TEST(SoundChip, WaveformShapes) {
    const std::size_t from = 4410, to = from + 44100;
    // The sawtooth only rises, and drops once a cycle.
    const Samples saw = render(held(onevoice(7493, controlbit::gate | controlbit::sawtooth), 60));
    int drops = 0;
    for (std::size_t i = from; i < to; ++i) {
        EXPECT_NE(saw[i], saw[i - 1]) << i;
        if (saw[i] < saw[i - 1]) ++drops;
    }
    EXPECT_NEAR(drops, 440, 1);

    // The triangle rises and falls alike: as many samples each way, turning twice a cycle, its
    // top as far from the centre as its bottom.
    const Samples tri = render(held(onevoice(7493, controlbit::gate | controlbit::triangle), 60));
    int rising = 0, falling = 0, turns = 0;
    for (std::size_t i = from; i < to; ++i) {
        (tri[i] > tri[i - 1] ? rising : falling)++;
        if (i > from && (tri[i] > tri[i - 1]) != (tri[i - 1] > tri[i - 2])) ++turns;
    }
    EXPECT_NEAR(rising, falling, 441);
    EXPECT_NEAR(turns, 2 * 440, 2);
    const auto [lowest, highest] = std::minmax_element(tri.begin() + from, tri.begin() + to);
    EXPECT_NEAR(*highest, -*lowest, 60) << "a few wave steps of 2047 * 255 * 15 / 960 / 2048";

    // The pulse is high for width / 4096 of the time.
    for (const int width : {512, 2048, 3584}) {
        const Samples pulse = render(held(onevoice(7509, controlbit::gate | controlbit::pulse, 0, 0xF0, static_cast<std::uint16_t>(width)), 60));
        const auto high = std::count_if(pulse.begin() + from, pulse.begin() + to, [](std::int16_t v) { return v > 0; });
        EXPECT_NEAR(double(high) / 44100.0, width / 4096.0, 0.005) << width;
    }

    // Noise changes at register * 985248 / 2^20 times a second (here 4409.6), save where two
    // values in a row are equal (1 in 256), and takes most of its 256 values.
    const Samples noise = render(held(onevoice(4693, controlbit::gate | controlbit::noise), 60));
    int changes = 0;
    std::set<std::int16_t> values;
    for (std::size_t i = from; i < to; ++i) {
        if (noise[i] != noise[i - 1]) ++changes;
        values.insert(noise[i]);
    }
    EXPECT_NEAR(changes, 4409.6 * 255 / 256, 4409.6 * 0.01);
    EXPECT_GT(values.size(), 240u);
}

// Combined waveforms are the AND of their parts: a sawtooth with a square pulse keeps the
// first half of its ramp (below the centre) and stays at the bottom for the second half.
TEST(SoundChip, CombinedWaveformsAreTheAndOfTheirParts) {
    const std::size_t from = 4410, to = from + 44100;
    const Samples saw = render(held(onevoice(7493, controlbit::gate | controlbit::sawtooth), 60));
    const Samples both =
        render(held(onevoice(7493, controlbit::gate | controlbit::sawtooth | controlbit::pulse), 60));
    const auto sawlowest = *std::min_element(saw.begin() + from, saw.begin() + to);
    EXPECT_GT(*std::max_element(saw.begin() + from, saw.begin() + to), 8000);
    EXPECT_LT(*std::max_element(both.begin() + from, both.begin() + to), 0);
    const auto atbottom = std::count(both.begin() + from, both.begin() + to, sawlowest);
    EXPECT_NEAR(double(atbottom) / 44100, 0.5, 0.01);
    for (std::size_t i = from; i < to; ++i) {
        if (saw[i] < 0) {
            EXPECT_EQ(both[i], saw[i]) << i;
        }
    }
}

// Hard sync restarts voice 2 at each cycle of voice 1: a sawtooth at 3.25 times voice 1's pitch
// crosses upward 3.25 times a cycle alone, 3 times synced. Ring modulation by voice 1 at the
// same pitch and phase undoes the triangle's turn: it rises twice a cycle, at twice the pitch.
TEST(SoundChip, HardSyncAndRingModulation) {
    const std::size_t from = 4410, to = from + 44100;
    FrameState sync;
    sync.volume = 15;
    sync.voices[0] = {2000, 0, controlbit::sawtooth, 0, 0};  // no gate: silent, but running
    sync.voices[1] = {6500, 0, controlbit::gate | controlbit::sawtooth, 0, 0xF0};
    const double sourcehertz = 2000 * resolutionhertz;  // 117.45
    EXPECT_NEAR(measuredhertz(render(held(sync, 60)), from, to), 3.25 * sourcehertz, 1);
    sync.voices[1].control |= controlbit::sync;
    EXPECT_NEAR(double(upcrossings(render(held(sync, 60)), from, to).size()), 3 * sourcehertz, 3);

    Frames ring(60);
    for (FrameState& frame : ring) {
        frame.volume = 15;
        frame.voices[0] = {7493, 0, controlbit::triangle, 0, 0};
        frame.voices[1] = {7493, 0, controlbit::gate | controlbit::triangle | controlbit::ring, 0, 0xF0};
    }
    ring[0].voices[0].control |= controlbit::test;  // both start from zero together
    ring[0].voices[1].control |= controlbit::test;
    EXPECT_NEAR(measuredhertz(render(ring), from, to), 2 * 440.0291, 0.1);
    for (FrameState& frame : ring) frame.voices[1].control &= static_cast<std::uint8_t>(~controlbit::ring);
    EXPECT_NEAR(measuredhertz(render(ring), from, to), 440.0291, 0.1);
}

// The attack lasts its nominal time (at a 1 MHz clock; 1.015 times it at 985,248 Hz), decay and
// release three times the attack's, a little shorter for the counter's curve (within 2%).
TEST(SoundChip, EnvelopeTimesFollowTheRates) {
    const int full = dclevel(255);
    const double clockscale = 1e6 / clockhertz;
    struct AttackCase {
        std::uint8_t rate;
        double nominalms;
    };
    for (const AttackCase c : {AttackCase{2, 16}, AttackCase{5, 56}, AttackCase{9, 250}}) {
        const Samples s = render(held(onevoice(0, gatedtest, static_cast<std::uint8_t>(c.rate << 4)), 15));
        const double ms = double(firstindexof(s, 0, full) + 1) / 44.1;
        EXPECT_NEAR(ms, c.nominalms * clockscale, c.nominalms * clockscale * 0.01) << "attack " << int(c.rate);
    }
    // After the fastest attack: 255 steps of 8 cycles, 2.0705 ms.
    for (const AttackCase c : {AttackCase{3, 72}, AttackCase{7, 240}}) {
        const Samples s = render(held(onevoice(0, gatedtest, c.rate, 0x00), 15));
        const double ms = double(firstindexof(s, 1, 0)) / 44.1 - 2.0705;
        EXPECT_NEAR(ms, c.nominalms * clockscale, c.nominalms * clockscale * 0.02) << "decay " << int(c.rate);
    }
    for (const AttackCase c : {AttackCase{4, 114}, AttackCase{10, 1500}}) {
        Frames frames = held(onevoice(0, gatedtest, 0x00, static_cast<std::uint8_t>(0xF0 | c.rate)), 85);
        for (std::size_t f = 5; f < frames.size(); ++f) frames[f].voices[0].control = controlbit::test | controlbit::pulse;
        const Samples s = render(frames);
        ASSERT_EQ(s[5 * framesamples - 1], full);
        const double ms = double(firstindexof(s, 5 * framesamples, 0) - 5 * framesamples) / 44.1;
        EXPECT_NEAR(ms, c.nominalms * clockscale, c.nominalms * clockscale * 0.02) << "release " << int(c.rate);
    }
}

// The decay stops at the sustain level, nibble * 17, and a higher sustain set later does not
// raise it.
TEST(SoundChip, DecayHoldsAtTheSustainLevel) {
    for (const int level : {0, 5, 10, 15}) {
        const Samples s = render(held(onevoice(0, gatedtest, 0x00, static_cast<std::uint8_t>(level << 4)), 5));
        EXPECT_EQ(s.back(), dclevel(17 * level)) << level;
    }
    EXPECT_EQ(dclevel(17 * 5), 2718);  // the mix's arithmetic, by hand
    Frames frames = held(onevoice(0, gatedtest, 0x00, 0x50), 10);
    for (std::size_t f = 5; f < frames.size(); ++f) frames[f].voices[0].sustainrelease = 0xA0;
    EXPECT_EQ(render(frames).back(), 2718);
}

// Gate on at frame 3 and off at frame 8, at the fastest rates (8 cycles a step): silence up to
// the frame, 2 steps in its first sample (22 cycles); full until frame 8, then the release's 756
// steps (162 + 39*2 + 28*4 + 12*8 + 8*16 + 6*30) of 8 cycles: the 6048th cycle after frame 8's
// start falls in its 271st sample, 7326 (floor(7327 * 27368 / 1225) - floor(7056 * 27368 / 1225)
// = 6048, and 6047 a sample earlier).
TEST(SoundChip, GateTakesEffectAtItsFrame) {
    Frames frames = held(onevoice(0, controlbit::test | controlbit::pulse), 10);
    for (std::size_t f = 3; f < 8; ++f) frames[f].voices[0].control = gatedtest;
    const Samples s = render(frames);
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 3 * framesamples, [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(s[3 * framesamples], dclevel(2));
    EXPECT_EQ(s[8 * framesamples - 1], dclevel(255));
    EXPECT_LT(s[8 * framesamples], dclevel(255));
    EXPECT_EQ(s[7325], dclevel(1));
    EXPECT_EQ(s[7326], 0);
    EXPECT_TRUE(std::all_of(s.begin() + 7326, s.end(), [](std::int16_t v) { return v == 0; }));
}

// A pulse width sweep of 64 a frame, from 256: each frame's whole cycles have the frame's duty.
TEST(SoundChip, PulseWidthSweepIsInTheSamples) {
    Frames frames;
    for (int f = 0; f < 56; ++f)
        frames.push_back(onevoice(7509, controlbit::gate | controlbit::pulse, 0, 0xF0, static_cast<std::uint16_t>(256 + 64 * f)));
    const Samples s = render(frames);
    for (int f = 1; f < 56; ++f) {
        const std::size_t start = std::size_t(f) * framesamples, end = start + framesamples;
        std::vector<std::size_t> rises;
        for (std::size_t i = start + 1; i < end; ++i)
            if (s[i - 1] < 0 && s[i] > 0) rises.push_back(i);
        ASSERT_GE(rises.size(), 7u) << f;
        std::size_t high = 0;
        for (std::size_t i = rises.front(); i < rises.back(); ++i) high += s[i] > 0;
        EXPECT_NEAR(double(high) / double(rises.back() - rises.front()), (256 + 64 * f) / 4096.0, 0.012) << f;
    }
}

// The filter's response at 441 Hz against the two-pole filter's: with r = 441 Hz / cutoff and
// damping q (1.4142 without resonance, 0.2893 at 15), low pass 1/D, band pass r/D, high pass
// r^2/D, D = sqrt((1 - r^2)^2 + (q r)^2); the cutoff is 30 + 6 * register Hz.
TEST(SoundChip, FilterResponse) {
    constexpr double hertz = 7509 * resolutionhertz;  // 440.97
    FrameState frame = onevoice(7509, controlbit::gate | controlbit::triangle);
    const std::size_t from = 4410, to = from + 44100;
    const double direct = amplitudeat(render(held(frame, 60)), hertz, from, to);
    struct Case {
        std::uint8_t mode;
        std::uint16_t cutoff;
        std::uint8_t resonance;
        double gain;
    };
    const Case cases[] = {
        {filtermode::lowpass, 730, 0, 0.9999},   // 4410 Hz
        {filtermode::lowpass, 20, 0, 0.1149},    // 150 Hz
        {filtermode::lowpass, 10, 0, 0.0416},    // 90 Hz
        {filtermode::highpass, 240, 0, 0.0896},  // 1470 Hz
        {filtermode::highpass, 20, 0, 0.9934},
        {filtermode::bandpass, 68, 0, 0.7071},   // 438 Hz
        {filtermode::bandpass, 68, 15, 3.4533},
        {filtermode::lowpass | filtermode::highpass, 240, 0, 0.9064},  // both: |1 - r^2| / D
    };
    for (const Case& c : cases) {
        frame.filter = {c.cutoff, c.resonance, 0x01, c.mode};
        const double gain = amplitudeat(render(held(frame, 60)), hertz, from, to) / direct;
        EXPECT_NEAR(gain, c.gain, c.gain * 0.05 + 0.003) << int(c.mode) << " " << c.cutoff << " " << int(c.resonance);
    }
    // Low and high pass together cancel at the cutoff (0.0096 at 438 Hz); the depth of so
    // narrow a notch is the digital filter's more than the formula's.
    frame.filter = {68, 0, 0x01, filtermode::lowpass | filtermode::highpass};
    EXPECT_LT(amplitudeat(render(held(frame, 60)), hertz, from, to) / direct, 0.02);
    frame.filter = {730, 0, 0x00, filtermode::lowpass};  // routed nowhere: the voice goes by
    EXPECT_NEAR(amplitudeat(render(held(frame, 60)), hertz, from, to), direct, 1e-9);
    frame.filter = {730, 0, 0x01, 0};                    // routed, no mode: silent
    EXPECT_EQ(amplitudeat(render(held(frame, 60)), hertz, from, to), 0);
}

// A cutoff sweep through a low-passed sawtooth: each frame is at least as loud as the one
// before (within 3% for the filter's settling), from a faint start to nearly the whole wave.
TEST(SoundChip, FilterCutoffSweepIsInTheSamples) {
    Frames frames;
    for (int f = 0; f < 100; ++f) {
        FrameState frame = onevoice(7509, controlbit::gate | controlbit::sawtooth);
        frame.filter = {static_cast<std::uint16_t>(f * 10), 0, 0x01, filtermode::lowpass};
        frames.push_back(frame);
    }
    const Samples s = render(frames);
    std::vector<double> rms;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        double sum = 0;
        for (std::size_t i = f * framesamples; i < (f + 1) * framesamples; ++i) sum += double(s[i]) * s[i];
        rms.push_back(std::sqrt(sum / framesamples));
    }
    for (std::size_t f = 5; f < rms.size(); ++f) EXPECT_GE(rms[f], rms[f - 1] * 0.97) << f;
    // A full sawtooth of amplitude 2048 * 255 * 15 / 960 = 8160 has an RMS of 8160 / sqrt(3);
    // its harmonics through the two-pole low pass keep 0.090 of it at 150 Hz (frame 2) and
    // 0.975 at 5970 Hz (the last frame).
    const double fullrms = 8160 / std::sqrt(3.0);
    EXPECT_NEAR(rms[2] / fullrms, 0.090, 0.015);
    EXPECT_NEAR(rms.back() / fullrms, 0.975, 0.03);
}

// Master volume scales the output by volume / 15; volume 0 is silence.
TEST(SoundChip, MasterVolume) {
    FrameState frame = onevoice(0, gatedtest);
    frame.volume = 0;
    EXPECT_EQ(render(held(frame, 3)).back(), 0);
    frame.volume = 5;
    EXPECT_EQ(render(held(frame, 3)).back(), 2047 * 255 * 5 / 960);
    frame.volume = 0xF5;  // only the register's four bits count
    EXPECT_EQ(render(held(frame, 3)).back(), 2047 * 255 * 5 / 960);
}

// Three voices at once, changing every frame, every feature on: the same frames give the same
// bytes.
TEST(SoundChip, SameFramesGiveSameBytes) {
    Frames frames;
    for (int f = 0; f < 200; ++f) {
        FrameState frame;
        frame.volume = 15;
        const auto u16 = [](int v) { return static_cast<std::uint16_t>(v & 0xFFFF); };
        frame.voices[0] = {u16(3000 + 97 * f), u16(64 * f), static_cast<std::uint8_t>(controlbit::pulse | (f % 16 < 12)), 0x29, 0xA6};
        frame.voices[1] = {u16(12000 - 31 * f), 0, controlbit::gate | controlbit::sawtooth | controlbit::sync, 0x11, 0xF4};
        frame.voices[2] = {u16(700 * f), 0, static_cast<std::uint8_t>((f % 3 ? controlbit::noise : controlbit::triangle | controlbit::ring) | controlbit::gate), 0x00, 0x80};
        frame.filter = {u16(f * 10), static_cast<std::uint8_t>(f % 16), 0x05, static_cast<std::uint8_t>(f % 8)};
        frames.push_back(frame);
    }
    const Samples first = render(frames);
    std::vector<std::uint8_t> a, b;
    appendwavsamples(first, a);
    appendwavsamples(render(frames), b);
    EXPECT_EQ(a, b);
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 4000);
}

TEST(WavFile, HeaderAndSamples) {
    const WavHeader header = wavheader(882);
    const WavHeader expected{'R', 'I', 'F', 'F', 0x08, 0x07, 0, 0,   // 36 + 1764
                             'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                             16, 0, 0, 0, 1, 0, 1, 0,                 // PCM, mono
                             0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0,   // 44100 Hz, 88200 bytes/s
                             2, 0, 16, 0, 'd', 'a', 't', 'a',
                             0xE4, 0x06, 0, 0};                       // 1764 bytes
    EXPECT_EQ(header, expected);
    std::vector<std::uint8_t> out{0xAA};
    appendwavsamples(std::vector<std::int16_t>{1, -2, 0x1234, -32768}, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80}));
    const WavHeader largest = wavheader(wavmaxsamples);  // 36 + 2 * 2147483629 = 2^32 - 2
    EXPECT_EQ((std::vector<std::uint8_t>(largest.begin() + 4, largest.begin() + 8)),
              (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(wavheader(wavmaxsamples + 1), std::length_error);
}

} // namespace kv2px2
