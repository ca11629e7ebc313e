#pragma once

// The fidelity comparison: a source song's timelines against those of a converted file,
// channel by channel, with the cause of every difference that the conversion knows of.
// The timelines come from replay.h; the conversion of the song (its models and its log) only
// names causes and tells which command each instrument became.

#include <array>
#include <string>
#include <vector>

#include "convert/convertsong.h"
#include "inspect/replay.h"

namespace kv2px2 {

enum class DiffKind {
    moved,      // the same event at another frame
    missing,    // in the song, not in FILE
    extra,      // in FILE, not in the song
    instrument, // a note played with another command than its instrument became
    speed,      // a slide at another speed
    lost,       // an effect that FILE cannot hold
    sound,      // an instrument that FILE plays without part of its sound
    length,     // the channel plays for another number of frames
    song,       // a song that only one side has
};

enum class Cause {
    unknown,
    filediffers,        // FILE's pattern or track data is not what converting the song gives
    octave0,            // the target has no octave 0
    vibratoonnote,      // new note and vibrato on the same row
    unsupportedcommand, // commands 7, 12, 13 and 14
    droppedcommand,     // command 11, dropped without a warning
    slideonnote,        // a slide command on a row with a new note
    slideonkeyrow,      // a slide on a key-off or key-on row takes the row's event
    slidespeedchange,   // a slide that changes its speed on a following row
    slidespeedcap,      // a slide faster than the target's fastest
    legato,             // toneportamento after a slid note: its row starts earlier
    midrowtempo,        // a tempo change from another channel in the middle of a row
    untracedtempo,      // a row whose tempo the tracing never recorded
    othertempo,         // a row recorded at the tempo of another play of its pattern
    emptypattern,       // rows the source plays after a pattern's end marker
    keystate,           // a pattern played with the key on in one place and off in another
    vibratodelaylost,   // a vibrato delay the target cannot hold
    vibratodropped,     // a vibrato on a looping wave program
    noinstrument,       // an instrument that became no command
    effectwithoutinstrument, // an effect on a note row that names no instrument
};

const char* diffkindname(DiffKind kind);
const char* causename(Cause cause);
const char* eventkindname(EventKind kind);

struct Place {
    bool known = false;
    int pattern = 0;
    int row = 0; // source: row; FILE: row group
};

struct Difference {
    DiffKind kind = DiffKind::missing;
    EventKind event = EventKind::note;
    int song = 0;    // from 1
    int channel = 0; // from 1
    int frame = 0;   // in the song; for an extra event, in FILE
    int fileframe = 0;
    int pitch = 0;
    SlideKind slide = SlideKind::up;
    int speed = 0;
    int filespeed = 0;
    int instrument = 0;      // the source note's instrument
    int expectedcommand = 0; // the command that instrument (with the row's effect) became
    int filecommand = 0;     // the command FILE's note is played with
    int effect = 0;          // a lost effect's command byte
    Place source;
    Place file;
    Cause cause = Cause::unknown;
    std::string detail; // the cause in words, with its particulars
};

struct ChannelSummary {
    int sourcenotes = 0;
    int same = 0; // at the same frame and pitch
    int moved = 0;
    int maxmove = 0; // frames
    int missing = 0;
    int extra = 0;
    int sourceframes = 0;
    int fileframes = 0;
};

struct SongComparison {
    int song = 0; // from 1
    int starttempo = 0;
    std::array<ChannelSummary, channels> summary{};
    std::vector<Difference> differences; // in frame order
};

struct ComparisonInput {
    const SourceSong& song; // as loaded
    const TargetSong& filemodel;
    const ConvertedSong& converted; // the conversion that names the causes
    const std::string& conversionlog;
    // FILE's patterns (by number) and songs that differ from the conversion's.
    std::vector<bool> patternsdiffer;
    std::vector<bool> tracksdiffer;
};

// Song s (from 0) of both sides; a side without the song passes none.
SongComparison comparesong(const ComparisonInput& input, int s, const SongTimeline* source,
                           const SongTimeline* file);

} // namespace kv2px2
