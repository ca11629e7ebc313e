#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convertsongfile.h"
#include "examplesong.h"
#include "format/readpxsong.h"
#include "inspect/playlength.h"
#include "inspect/renders.h"
#include "songbuilder.h"
#include "sound/wavfile.h"

namespace kv2px2 {
namespace {

// The example converted and read back, with the song as loaded, for its renders.
struct Example {
    Bytes bytes = examplesong();
    std::unique_ptr<SourceSong> song = loadbytes(bytes);
    ReadPxSong read;
    std::optional<SongRenders> renders;

    explicit Example(bool withsong) {
        ConversionRequest request;
        request.song = bytes;
        read = std::move(*readpxsong(convertsongfile(request).output));
        renders.emplace(*read.px, true, read.songs, withsong ? song.get() : nullptr);
    }
};

std::vector<std::int16_t> wavsamples(const SongRenders& renders, int s, RenderSide side) {
    std::vector<std::uint8_t> bytes;
    renders.wav(s, side, [&bytes](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    std::vector<std::int16_t> samples((bytes.size() - wavheadersize) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[wavheadersize + 2 * i] | (bytes[wavheadersize + 2 * i + 1] << 8));
    }
    return samples;
}

double loudness(std::span<const std::int16_t> samples, std::size_t frame) {
    double sum = 0;
    for (std::size_t i = frame * samplesperframe; i < (frame + 1) * samplesperframe; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / samplesperframe);
}

TEST(Renders, SidesAndLengthsAsTheReportCountsThem) {
    const Example with(true);
    const Example without(false);
    ASSERT_EQ(with.renders->songs(), 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(with.renders->has(s, RenderSide::song));
        EXPECT_FALSE(without.renders->has(s, RenderSide::song)) << "no song given";
        EXPECT_EQ(without.renders->played(s, RenderSide::song), 0);
        EXPECT_EQ(with.renders->frames(s, RenderSide::song), sourceplayframes(*with.song, s));
        EXPECT_EQ(with.renders->frames(s, RenderSide::file), fileplayframes(*with.read.px, s, true));
    }
    // Song 1 plays to its loop's end: six patterns of 32 rows at tempo 6 on its first channel,
    // 1152 frames; song 3 one pattern of 32 rows at tempo 8, 256.
    EXPECT_EQ(with.renders->frames(0, RenderSide::file), 1152);
    EXPECT_EQ(with.renders->frames(2, RenderSide::song), 256);
    EXPECT_FALSE(with.renders->has(3, RenderSide::file));
    EXPECT_FALSE(with.renders->has(-1, RenderSide::file));
    EXPECT_EQ(with.renders->frames(3, RenderSide::file), 0);
}

// A cursor from the first frame, or from any frame of the first two seconds, gives the whole
// render's samples; from a later frame, its sound: each frame as loud, within a fifth, where
// a frame early or late is off by half or more at a note.
TEST(Renders, ACursorPlaysTheWholeRenderFromAnyFrame) {
    const Example example(true);
    for (const RenderSide side : {RenderSide::song, RenderSide::file}) {
        const std::vector<std::int16_t> whole = wavsamples(*example.renders, 0, side);
        ASSERT_EQ(whole.size(), 1152u * samplesperframe);
        RenderCursor first(*example.renders, 0, side, 0);
        std::size_t at = 0;
        for (const int frames : {1, 9, 0, 40}) {
            const std::span<const std::int16_t> piece = first.render(frames);
            ASSERT_EQ(piece.size(), std::size_t(frames) * samplesperframe);
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + std::ptrdiff_t(at))) << frames << " frames at " << at;
            at += piece.size();
        }
        RenderCursor early(*example.renders, 0, side, RenderCursor::settleframes);
        const std::span<const std::int16_t> piece = early.render(20);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + RenderCursor::settleframes * samplesperframe));
        for (const int from : {RenderCursor::settleframes + 1, 400, 1100}) {
            RenderCursor later(*example.renders, 0, side, from);
            const std::span<const std::int16_t> stretch = later.render(50);
            for (std::size_t f = 0; f < 50; ++f) {
                const double expected = loudness(whole, std::size_t(from) + f);
                EXPECT_LT(std::abs(loudness(stretch, f) - expected) / std::max(expected, 300.0), 0.25)
                    << "from frame " << from << ", frame " << from + int(f);
            }
        }
    }
}

} // namespace
} // namespace kv2px2
