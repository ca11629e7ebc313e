#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/trace.h"
#include "fatal.h"
#include "songbuilder.h"
#include "traceoutcome.h"

namespace kv2px2 {

// The tracer against the frame-by-frame reference, on songs made by a seeded generator:
// every result, every copy, every order list and every printed line must agree, also when
// the run ends at the remap limit.

namespace {

// Traces one model both ways and returns the reference's outcome.
std::unique_ptr<TraceOutcome> expectsametrace(const SourceSong& input) {
    auto fast = tracecopy(Tracer::rowdriven, input);
    auto reference = tracecopy(Tracer::byframe, input);
    EXPECT_EQ(tracedifferences(*fast, *reference), std::vector<std::string>{});
    return reference;
}

constexpr int tempocmd = 15;
constexpr int toneporta = 3;

// Songs that share a small pool of patterns, so that patterns are met at several tempos,
// with tempo commands for all channels and for one at random rows.
class SongGenerator {
public:
    explicit SongGenerator(unsigned seed) : rng_(seed) {}

    SongBuilder songfile() {
        SongBuilder b;
        commandrate_ = std::array<int, 4>{2, 8, 15, 35}[std::size_t(pick(0, 3))];
        const int patterns = pick(1, 20);
        for (int p = 0; p < patterns; ++p) addpattern(b);
        const int songs = pick(1, 10);
        for (int s = 0; s < songs; ++s) {
            std::array<Bytes, 3> lists{orderlist(patterns), orderlist(patterns),
                                       orderlist(patterns)};
            // A high pattern number brings the copies close to the last target pattern.
            if (chance(8)) {
                Bytes& list = lists[std::size_t(pick(0, 2))];
                list.insert(list.begin(), std::uint8_t(pick(110, 126)));
                if (list.size() > orderlistlen) list.resize(orderlistlen);
            }
            b.songs.push_back(lists);
        }
        return b;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

private:
    int tempo() {
        const int r = pick(0, 99);
        if (r < 10) return 0;
        if (r < 20) return 1;
        if (r < 35) return 2;
        if (r < 85) return pick(3, 8);
        if (r < 95) return pick(9, 24);
        return pick(25, 127);
    }

    // Mostly rests and notes; some end markers inside the pattern and bytes of no meaning.
    int note() {
        const int r = pick(0, 99);
        if (r < 30) return pick(firstnote, lastnote);
        if (r < 37) return keyoff;
        if (r < 43) return keyon;
        if (r < 46) return pick(0, firstnote - 1);
        if (r < 48) return endpatt;
        if (r < 50) return pick(keyon + 1, endpatt - 1);
        return rest;
    }

    PatternRow patternrow() {
        const int note = this->note();
        const int instrument = chance(30) ? pick(0, 255) : 0;
        if (chance(commandrate_)) {
            return row(note, instrument, tempocmd, chance(50) ? tempo() : 128 + tempo());
        }
        if (chance(10)) return row(note, instrument, toneporta, pick(0, 255));
        if (chance(10)) return row(note, instrument, pick(0, 255), pick(0, 255));
        return row(note, instrument);
    }

    void addpattern(SongBuilder& b) {
        const int r = pick(0, 99);
        std::vector<PatternRow> rows;
        if (r < 3) {
            // No end marker in any of its row slots.
            for (int i = 0; i < patternrows; ++i) rows.push_back(patternrow());
            b.patterns.push_back(rows);
            return;
        }
        if (r < 6) {
            b.patterns.push_back({}); // the cleared rests up to the default length
            return;
        }
        const int length = r < 9 ? 0 : r < 12 ? patternrows - 1 : pick(1, 12);
        for (int i = 0; i < length; ++i) rows.push_back(patternrow());
        b.addpattern(rows);
    }

    std::uint8_t steppart() {
        if (chance(50)) return std::uint8_t(pick(firsttranspose, orderend - 1));
        return std::uint8_t(chance(70) ? pick(firstrepeat, firstrepeat + 3)
                                       : pick(firstrepeat + 4, firsttranspose - 1));
    }

    // Steps of transposes and repeats in any order before a pattern entry; some lists end
    // in the middle of a step, some have no end marker at all.
    Bytes orderlist(int patterns) {
        Bytes list;
        const int r = pick(0, 99);
        const bool noend = r < 4;
        const int entries = noend ? orderlistlen : pick(0, 16);
        while (static_cast<int>(list.size()) < entries) {
            const int parts = chance(60) ? 0 : pick(1, 3);
            for (int i = 0; i < parts; ++i) list.push_back(steppart());
            list.push_back(std::uint8_t(pick(0, patterns - 1)));
        }
        if (noend) {
            list.resize(orderlistlen);
            return list;
        }
        if (r < 12) list.push_back(steppart());
        list.push_back(orderend);
        list.push_back(std::uint8_t(pick(0, 255)));
        return list;
    }

    std::mt19937 rng_;
    int commandrate_ = 0;
};

} // namespace

// Blocks of seeds, so that the suite runs them side by side.
constexpr int seedblock = 250;

class TraceCompare : public testing::TestWithParam<int> {};

TEST_P(TraceCompare, GeneratedSongsTraceAsFrameByFrame) {
    int remapped = 0;
    int limited = 0;
    int midrow = 0;
    const int first = GetParam() * seedblock + 1;
    for (int seed = first; seed < first + seedblock; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SongGenerator gen(static_cast<unsigned>(seed));
        auto song = loadbytes(gen.songfile().bytes());
        // A model filled by hand may name patterns above highestusedpatt; copies then land
        // on patterns that are played and recorded.
        if (gen.chance(15)) song->highestusedpatt = gen.pick(0, song->highestusedpatt);
        const auto outcome = expectsametrace(*song);
        if (testing::Test::HasFailure()) return;
        const Conversion& conv = *outcome->conv;
        remapped += conv.remappedpatterns > 0;
        limited += outcome->fatal.has_value();
        for (int i = 0; i < conv.remappedpatterns; ++i) {
            const auto& copy = conv.patttempo[conv.pattremapdest[std::size_t(i)]];
            midrow += copy[0] == 0 && copy[1] != 0;
        }
    }
    // The generator keeps reaching the paths that matter.
    EXPECT_GT(remapped, seedblock / 2);
    EXPECT_GT(limited, seedblock / 25);
    EXPECT_GT(midrow, seedblock / 25);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TraceCompare, testing::Range(0, 6));

} // namespace kv2px2
