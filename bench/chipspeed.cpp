// How many times faster than the music lasts the sound chip renders three busy voices: every
// frame a new pitch on each, a pulse width and a filter sweep, notes gated on and off, sync,
// ring modulation and noise, the filter on two voices. chipspeed [seconds] [runs] renders that
// many seconds of music (default 600) runs times (default 5) and prints the median. Each SONG
// given after them is converted by kv2px2 and every song of it rendered on both sides, the
// song's player and the file's, through the chip into a WAV file's bytes, as px2info --wav
// renders them (each as long as the report counts it, at most ten minutes): the median of
// runs, against the music's length.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "convertsongfile.h"
#include "format/readpxsong.h"
#include "inspect/playlength.h"
#include "song/loadsong.h"
#include "sound/fileplayer.h"
#include "sound/songplayer.h"
#include "sound/soundchip.h"
#include "sound/wavrender.h"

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

// Renders both sides of every song of the song file path; frames rendered and milliseconds.
bool renderbothsides(const char* path, int runs, long& frames, double& median) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        int ch;
        while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(ch));
        std::fclose(f);
    }
    ConversionRequest request;
    request.song = bytes;
    const ConversionResult converted = convertsongfile(request);
    std::optional<ReadPxSong> read = readpxsong(converted.output);
    if (converted.status != 0 || !read || !read->px) return false;
    SourceSong song;
    loadsong(song, bytes, path);
    const TargetSong& px = *read->px;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        frames = 0;
        std::size_t written = 0;
        const auto into = [&written](std::span<const std::uint8_t> piece) { written += piece.size(); };
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < read->songs && s <= song.highestusedsong; ++s) {
            const int songframes = std::min(sourceplayframes(song, s), wavmostframes);
            const int fileframes = std::min(fileplayframes(px, s, true), wavmostframes);
            SongPlayer a(song, s);
            renderwav(a, songframes, into);
            FilePlayer b(px, s, true);
            renderwav(b, fileframes, into);
            frames += songframes + fileframes;
        }
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    median = times[times.size() / 2];
    return true;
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
    for (int i = 3; i < argc; ++i) {
        long frames = 0;
        double ms = 0;
        if (!renderbothsides(argv[i], runs, frames, ms)) {
            std::fprintf(stderr, "chipspeed: %s does not convert\n", argv[i]);
            return 1;
        }
        const double music = static_cast<double>(frames) / chipframerate;
        std::printf("%s, both sides: %.1f s of music in %.1f ms, %.0f times faster than real time\n",
                    argv[i], music, ms, music * 1000.0 / ms);
    }
    return 0;
}

} // namespace
} // namespace kv2px2

int main(int argc, char** argv) { return kv2px2::chipspeed(argc, argv); }
