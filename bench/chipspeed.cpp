// How many times faster than the music lasts the sound chip renders three busy voices: every
// frame a new pitch on each, a pulse width and a filter sweep, notes gated on and off, sync,
// ring modulation and noise, the filter on two voices. chipspeed [seconds] [runs] renders that
// many seconds of music (default 600) runs times (default 5) and prints the median.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/soundchip.h"

namespace kv2px2 {
namespace {

FrameState busyframe(int f) {
    const auto u16 = [](int v) { return static_cast<std::uint16_t>(v & 0xFFFF); };
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    FrameState frame;
    frame.volume = 15;
    frame.voices[0] = {u16(4000 + 53 * (f % 64)), u16(64 * f), u8(controlbit::pulse | (f % 8 < 6)), 0x09, 0x8A};
    frame.voices[1] = {u16(1500 + 7 * (f % 200)), 0,
                       u8(controlbit::sawtooth | controlbit::sync | (f % 16 < 14)), 0x25, 0xC4};
    frame.voices[2] = {u16(900 * (f % 40)), 0,
                       u8((f % 4 == 0 ? controlbit::noise : controlbit::triangle | controlbit::ring) | (f % 4 < 3)),
                       0x00, 0x93};
    frame.filter = {u16(20 * (f % 100)), u8(f % 16), 0x05, filtermode::lowpass | filtermode::bandpass};
    return frame;
}

double rendermilliseconds(int frames) {
    SoundChip chip;
    std::array<std::int16_t, samplesperframe> out{};
    std::int64_t checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        chip.renderframe(busyframe(f), out);
        checksum += out[static_cast<std::size_t>(f) % out.size()];
    }
    const auto end = std::chrono::steady_clock::now();
    if (checksum == 1) std::puts("");  // keeps the samples in use
    return std::chrono::duration<double, std::milli>(end - start).count();
}

int chipspeed(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (seconds <= 0 || runs <= 0) {
        std::fputs("Usage: chipspeed [seconds] [runs]\n", stderr);
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) times.push_back(rendermilliseconds(seconds * chipframerate));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("sound chip, three busy voices: %d s of music in %.1f ms, %.0f times faster than real time\n",
                seconds, median, seconds * 1000.0 / median);
    return 0;
}

} // namespace
} // namespace kv2px2

int main(int argc, char** argv) { return kv2px2::chipspeed(argc, argv); }
