#pragma once

// What every part of a channel's comparison reads: the channel's rows and events on both
// sides, where the file should play each of the song's rows by what the conversion made of
// them, and the facts of a row that the cause table is asked with.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "convert/rowrules.h"
#include "format/pxwave.h"
#include "inspect/causes.h"
#include "inspect/comparisoninput.h"

namespace kv2px2::channelcomparison {

inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

inline bool isnote(std::uint8_t note) { return note >= firstnote && note <= lastnote; }
inline bool isoctave0(std::uint8_t note) { return note >= firstnote && note < pxlowestnote; }

// The sound the song gives a note: the instrument in effect, with the settings that effects on
// note rows have put in effect since a note last named an instrument. The source player keeps
// them until a note names an instrument again; effects on rows without a note change only the
// note that sounds.
struct Sound {
    bool any = false;         // an instrument has been named on the channel
    bool hascommand = false;  // ... and it became a command
    int instrument = 0;
    CommandColumns columns;
    int setter = -1; // row index of the note that last named the instrument or set a setting
    bool operator==(const Sound&) const = default;
};

struct NoteCause {
    bool set = false;
    Cause cause = Cause::unknown;
    CauseQuery query;
    NoteCause() = default;
    NoteCause(Cause c, CauseQuery q) : set(true), cause(c), query(std::move(q)) {}
};

// What a note's sound takes from the row that set it: its place, whether it is an octave-0
// note, whether the tracing never recorded the instrument it names, and how the note on it
// plays otherwise in FILE, if it does.
struct SetterFacts {
    int pattern = 0;
    int row = 0;
    bool isoctave0 = false;
    bool untraced = false;
    NoteCause cause;
};

// The setter of a sound that a play compared on its own takes from a row before it.
constexpr int setterbefore = -2;

// A play compared on its own starts from the state the channel is in at its start.
struct PlayEntry {
    int predicted = 0;   // where the rows before it put the play's start in the file
    Sound sound;         // the sound in effect, its setter none or setterbefore
    CommandColumns envelope; // the file's attack/decay and sustain/release in effect
    int copy = 0;        // the conversion's pattern of the play
    int carriedslip = -1; // the finding that stands for the slip carried into the play
    const SetterFacts* setter = nullptr; // of the sound's setter before the play
    int setterpair = -1; // the pair whose play set it: entries of one pair have the same facts
};

// The conversion's pattern of every play of the channel: the pattern entries of its order list
// as played, a repeated entry once for each of its plays.
std::vector<int> playcopies(const ComparisonInput& in, int s, int c);

// Frames the file gives a row of the conversion's pattern copy: its duration in the row list;
// 0 for a row at or past the end of the file's pattern.
int convertedframes(const ComparisonInput& in, int copy, int row);

// One channel of one song: both timelines and what the conversion made of the song's rows.
class ChannelFacts {
public:
    // With an entry, one play on its own, from the channel's state at its start.
    // With the song's tempo commands, a timing slip names the one that makes it.
    ChannelFacts(const ComparisonInput& in, int s, int c, const ChannelTimeline& src,
                 const ChannelTimeline& file, const PlayEntry* entry = nullptr,
                 const std::vector<TempoCommand>* tempos = nullptr);
    ChannelFacts(const ChannelFacts&) = delete;
    ChannelFacts& operator=(const ChannelFacts&) = delete;

    const ComparisonInput& in;
    const int s;
    const int c;
    const ChannelTimeline& src;
    const ChannelTimeline& file;
    const PlayEntry* const entry;
    const std::vector<TempoCommand>* const tempos;

    const ConvertedSong& conv() const { return in.converted; }
    const Conversion& cv() const { return *conv().conv; }
    const PatternRow& srcrow(int i) const;
    // The pattern the converted song plays at this row: that of the row's play in the order
    // list as the conversion left it, which names the copy where a pattern was remapped.
    int copyof(int i) const;
    // Rows the conversion made of the pattern (it plays none from its end marker on); 0 for a
    // pattern it never converted.
    int rowsof(int copy) const;
    // Whether the file holds row i otherwise than the conversion gives it now: a row of a song
    // changed since the file was made (see ComparisonInput::rowsfrom).
    bool heldotherwise(int i) const;
    // Whether it holds any row of the channel so (any before row index before, where given).
    bool holdsarowotherwise(std::size_t before = SIZE_MAX) const;

    // Where the file should start row i, and the frames it gives it.
    int expected(int i) const { return expected_[at(i)]; }
    int duration(int i) const { return duration_[at(i)]; }
    int shiftat(int i) const { return expected_[at(i)] - src.rows[at(i)].frame; }
    // Where the file should end the channel.
    int expectedend() const { return expectedend_; }
    // The rows whose play starts elsewhere in the file than the rows before it put it, by how much.
    const std::vector<std::pair<int, int>>& misaligned() const { return misaligned_; }
    // Where the file should have the song's event.
    int expectedframe(const TimelineEvent& e) const {
        return expected_[at(e.row)] + e.frame - src.rows[at(e.row)].frame;
    }
    // The song's row that the file plays at frame: the last whose expected start is not after it.
    int sourcerowat(int frame) const;
    int play(int row) const {
        return row >= 0 && at(row) < src.rows.size() ? src.rows[at(row)].play : -1;
    }

    CauseQuery query(DiffKind kind, EventKind event) const;
    // The facts of row i for the cause table.
    CauseQuery rowquery(int i, DiffKind kind, EventKind event) const;
    // A difference at row i, in its places on both sides.
    Difference make(DiffKind kind, EventKind event, int row) const;

private:
    const RowList* rowlist(int copy) const;
    int legatoat(int copy, int row) const;
    void timingplaces(int i, CauseQuery& q) const;
    Place sourceplace(int i) const;
    Place fileplace(int i) const;

    std::vector<int> playpatterns_; // by play: the conversion's pattern
    std::vector<int> expected_;     // by source row: where the file should start it
    std::vector<int> duration_;     // by source row: the frames the file gives it
    int expectedend_ = 0;
    std::vector<std::pair<int, int>> misaligned_;
};

} // namespace kv2px2::channelcomparison
