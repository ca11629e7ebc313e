#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/traceframe.h"
#include "song/sourcesong.h"

namespace kv2px2 {

// One play of a pattern on a channel, from the frame in which its first row starts to the
// frame in which the row after its last one starts (the pattern's end marker, or the row
// past its last slot): what the tracing needs to replay it in one step, and what a reader of
// the played rows needs (each row's frames and values, the key state at entry).
struct PatternPlay {
    int pattnum = 0;
    // The channel's state as the play began: before its first row was read.
    int entrytempo = 0;
    std::uint8_t entrykeyon = 0;
    // Rows 0 to rows - 1 were played; row r started rowstart[r] frames after the first, and
    // rowstart[rows] is the length of the whole play.
    int rows = 0;
    std::array<std::uint16_t, patternrows + 1> rowstart{};
    // What row r recorded: its tempo, key-on state and instrument byte.
    std::array<std::uint8_t, patternrows> rowtempo{};
    std::array<std::uint8_t, patternrows> rowkeyon{};
    std::array<std::uint8_t, patternrows> rowinstr{};
    // Every row has the same tempo, so the channel has it in every frame of the play.
    bool steadytempo = false;
    // The rows whose tempo command sets every channel's tempo, in order.
    int sharedtempos = 0;
    std::array<std::uint8_t, patternrows> sharedtemporow{};

    int frames() const { return rowstart[static_cast<std::size_t>(rows)]; }
    int rowframes(int r) const {
        return rowstart[static_cast<std::size_t>(r) + 1] - rowstart[static_cast<std::size_t>(r)];
    }
    int endtempo() const { return rowtempo[static_cast<std::size_t>(rows) - 1]; }
    std::uint8_t endkeyon() const { return rowkeyon[static_cast<std::size_t>(rows) - 1]; }
    // The next play of the same entry starts in the state this one started in, so every
    // repeat of the entry plays alike.
    bool endsasentered() const { return endtempo() == entrytempo && endkeyon() == entrykeyon; }

    // The channel's state offset frames into the play: before its own row start in that frame
    // (offset 1 to frames()), or after it, ready for its timing (offset 0 to frames() - 1).
    // entry is the channel as it was after the first row start; repeats are the extra plays
    // its entry still had due.
    enum class Point { beforerowstart, beforetiming };
    ChannelTrace channelat(const ChannelTrace& entry, int offset, Point point) const;
};

// A play traced row by row, described in full as it goes (a row's frames include any change
// of tempo in mid-row), and stored for reuse when it ends undisturbed. A replay that goes
// back to row by row tracing in mid-play is the stored play up to that frame and no
// recording.
struct PlayInProgress {
    bool open = false;
    // Nothing from outside changed what it does: no other channel changed its tempo inside
    // it, it remapped nothing, and it began at its first row.
    bool undisturbed = false;
    std::uint32_t changesatstart = 0; // of its pattern's recorded rows and contents
    std::uint32_t ownchanges = 0;
    std::int64_t startframe = 0;
    PatternPlay play;
};

// The stored plays, one for each pattern and state at entry, and for each pattern a count
// of the changes to its rows and to what is recorded for them.
class PlayRecords {
public:
    // A stored play of the pattern entered in this state that a new play can stand for, or
    // -1: it was stored with nothing recorded for the pattern changed since, so every row of
    // the new play finds its recorded values equal to its own and changes nothing.
    int reusable(int pattnum, int tempo, std::uint8_t keystate) const;
    const PatternPlay& stored(int id) const { return plays_[static_cast<std::size_t>(id)]; }
    // Changes each time the stored play id is replaced by a newer one.
    std::uint32_t storedversion(int id) const { return storedchanges_[static_cast<std::size_t>(id)]; }

    void changed(int pattnum) { ++changes_[static_cast<std::size_t>(pattnum)]; }

    // Begins recording a play of pattnum at frame.
    void begin(PlayInProgress& p, int pattnum, int tempo, std::uint8_t keystate,
               std::int64_t frame) const;
    // Adds row, just recorded in its first frame by ch, and a row start whose tempo command
    // sets every channel's tempo.
    static void addrow(PlayInProgress& p, int row, const ChannelTrace& ch, std::int64_t frame) {
        PatternPlay& play = p.play;
        // Rows come in order from 0; a row lasts at most 127 frames, the highest tempo.
        if (row != play.rows) {
            p.undisturbed = false;
            return;
        }
        const auto r = static_cast<std::size_t>(play.rows++);
        play.rowstart[r] = static_cast<std::uint16_t>(frame - p.startframe);
        play.rowtempo[r] = static_cast<std::uint8_t>(ch.tempo);
        play.rowkeyon[r] = ch.keyon;
        play.rowinstr[r] = ch.rowinstr;
    }
    static void addsharedtempo(PlayInProgress& p, int row);
    // Ends the play at frame, the row start after its last row, and stores it when it can be
    // reused: undisturbed, and every change to its pattern since it began was its own.
    void end(PlayInProgress& p, std::int64_t frame);

private:
    // The stored play of the pattern entered in this state, current or not, or -1.
    int find(int pattnum, int tempo, std::uint8_t keystate) const;

    std::vector<PatternPlay> plays_;
    std::vector<std::uint32_t> storedchanges_;
    // Each pattern's stored plays, one for each state at entry, as a list through plays_:
    // index + 1 of the first and of the next, 0 for none.
    std::array<std::uint16_t, maxpatterns> firstplay_{};
    std::vector<std::uint16_t> nextplay_;
    std::array<std::uint32_t, maxpatterns> changes_{};
};

} // namespace kv2px2
