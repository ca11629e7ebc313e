#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "convert/rowrules.h"
#include "song/sourcesong.h"

namespace kv2px2 {

struct SourceSong;
struct Conversion;

// A pattern as one play of it played it: each row's frames (a tempo change by another channel
// in the middle of a row included), key-on state and instrument byte, and the sound the
// channel entered it with where the pattern's conversion depends on it. Plays alike in all of
// these convert alike. A play of a pattern whose first row is its end marker goes on over the
// rows behind it, up to the next end marker, and has them all.
struct PlayedPattern {
    int pattnum = 0; // as written: a tempo copy stands for the pattern it copies
    int rows = 0;
    // Rows from rows on hold 0, so that plays compare whole.
    std::array<std::uint8_t, patternrows> rowframes{};
    std::array<std::uint8_t, patternrows> rowkeyon{};
    std::array<std::uint8_t, patternrows> rowinstr{};
    // None where usesentrysound does not hold, so that plays alike in their rows stay one.
    SoundInEffect entrysound;
    bool operator==(const PlayedPattern&) const = default;
};

// Every pattern play of every song, channel by channel in the order played, as indexes into
// the distinct ways the patterns are played.
class SongPlays {
public:
    // The index of played among the distinct plays, added when it is new.
    int intern(const PlayedPattern& played);
    // Channel c of song s plays the distinct play id, times times in a row.
    void add(int s, int c, int id, int times);
    // Takes back the last n plays of song s, channel c.
    void drop(int s, int c, int n);

    const std::vector<PlayedPattern>& distinct() const { return distinct_; }
    // Song s's plays of channel c; none for a song that was not played.
    const std::vector<int>& plays(int s, int c) const;
    int songs() const { return static_cast<int>(songs_.size()); }

private:
    std::vector<PlayedPattern> distinct_;
    std::unordered_map<std::uint64_t, std::vector<int>> byhash_;
    std::vector<std::array<std::vector<int>, channels>> songs_;
};

// One channel's play, described row by row while it is traced, and the channel's sound in
// effect, which goes on from play to play.
struct PlayRecorder {
    bool open = false;
    int pattnum = 0; // as the channel entered it
    std::int64_t startframe = 0;
    int rows = 0;
    std::array<std::int64_t, patternrows> rowstart{};
    std::array<std::uint8_t, patternrows> rowkeyon{};
    std::array<std::uint8_t, patternrows> rowinstr{};
    SoundInEffect entrysound;
    SoundInEffect sound; // after the rows read so far

    void begin(int pattern, std::int64_t frame);
    // Row row (source, the row itself) started at frame with this key-on state and instrument
    // byte; rows come in order.
    void addrow(int row, std::int64_t frame, std::uint8_t key, std::uint8_t instr,
                const PatternRow& source);
    // The play of patt, ending at frame (the row start after its last row); pattnum as written.
    PlayedPattern close(std::int64_t frame, int written, const Pattern& patt);
};

// The sound after a play of rows rows of patt entered with sound. A second play of the same
// rows ends in the sound the first ended in.
SoundInEffect soundafterplay(SoundInEffect sound, const Pattern& patt, int rows);

// The same for a play that ends in fromnone when entered with no sound: a play that names an
// instrument ends in a sound of its own, any other puts its settings over the one entered with.
SoundInEffect soundafterplay(SoundInEffect sound, const SoundInEffect& fromnone);

// Each pattern's pattern as written, for the patterns the tracing has played: a tempo copy is
// the pattern it copies (one copy may be made from another). Remembers what it has found,
// since a pattern number once played never becomes another pattern's copy.
class WrittenPatterns {
public:
    int of(const Conversion& conv, int p);

private:
    std::array<std::int16_t, maxpatterns> known_ = [] {
        std::array<std::int16_t, maxpatterns> a{};
        a.fill(-1);
        return a;
    }();
};

// The plays of every song, found by playing every frame of the song as loaded: the reference
// that the tracer's plays are held to. The tempo copies play as the patterns they copy, so the
// song needs no tracing of its own.
SongPlays songplaysbyframe(const SourceSong& song);

} // namespace kv2px2
