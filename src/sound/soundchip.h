#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sound/framestate.h"

namespace kv2px2 {

// PAL timing: the chip's clock, the players' frame rate and the samples we render.
inline constexpr std::int64_t chipclock = 985248;   // cycles per second
inline constexpr int chipframerate = 50;            // frames per second
inline constexpr int chipsamplerate = 44100;        // samples per second
inline constexpr int samplesperframe = chipsamplerate / chipframerate;  // 882, exactly
static_assert(samplesperframe * chipframerate == chipsamplerate);

// The sound chip, as a model of our own: three voices (oscillator, waveform, envelope), the
// filter and the master volume. renderframe takes one frame's register values and writes that
// frame's 882 samples; the chip's state (oscillators, noise registers, envelopes, the filter)
// runs on from frame to frame. Integer arithmetic throughout, so that the same frames give the
// same samples on every machine and in the web module. The memory is this object, whatever
// the length rendered.
class SoundChip {
public:
    using FrameSamples = std::span<std::int16_t, samplesperframe>;

    // Writes the samples of one frame with these registers; they take effect at the frame's
    // first sample.
    void renderframe(const FrameState& frame, FrameSamples out);

private:
    enum class EnvelopePhase : std::uint8_t { attack, decay, release };
    struct Voice {
        std::uint32_t accumulator = 0;     // 24 bits
        std::uint32_t noise = 0x7FFFFF;    // the 23-bit noise shift register
        std::uint8_t envelope = 0;         // the envelope counter, 0..255
        EnvelopePhase phase = EnvelopePhase::release;
        bool gate = false;
        std::uint32_t ratecounter = 0;     // cycles since the envelope's last rate step
        std::uint32_t expcounter = 0;      // rate steps since the last decay/release step
    };
    struct Filter {
        std::int32_t low = 0;
        std::int32_t band = 0;
        std::int32_t f = 0;                // 2 sin(pi fc / oversampled rate), 16 fraction bits
        std::int32_t damping = 0;          // 1/Q, 16 fraction bits
    };

    void latchframe(const FrameState& frame);
    void steposcillators(const FrameState& frame, std::uint32_t cycles);
    static std::uint32_t envelopeperiod(const Voice& voice, const VoiceState& regs);
    static void stepenvelope(Voice& voice, const VoiceState& regs, std::uint32_t cycles);
    std::int32_t filtersample(std::int32_t in, std::uint8_t mode);

    std::array<Voice, chipvoices> voices_{};
    std::array<bool, chipvoices> overflowed_{};        // accumulator wrapped in this sample
    std::array<std::uint32_t, chipvoices> sincewrap_{}; // cycles of this sample after the wrap
    Filter filter_{};
    std::uint32_t cycleremainder_ = 0;  // of the cycles per sample, in 1225ths
};

} // namespace kv2px2
