#pragma once

// Both sides of a song played frame by frame, as timelines of events per song and channel:
// the source song through the source sequencer (every order list once through to its end
// marker, tempo commands for all channels and for one, repeats, transposes), and a target
// song file through its track data and pattern streams. The two are made independently: the
// source side from the source model as loaded, the file side from the file's model alone.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "song/sourcesong.h"

namespace kv2px2 {

struct TargetSong;

enum class EventKind : std::uint8_t {
    note,   // a new note starts (and opens the gate)
    slide,  // a slide starts: up, down, or to a note without restarting it
    gateoff, // the gate closes (a key-off)
    gateon,  // the gate opens again without a new note
    lost,   // source only: an effect of the row that a target song cannot hold
};

enum class SlideKind : std::uint8_t { up, down, tonote };

// The slide speed a toneportamento without a speed table position slides at.
inline constexpr int defaultslidespeed = 0x1eff;

struct TimelineEvent {
    int frame = 0;
    EventKind kind = EventKind::note;
    SlideKind slide = SlideKind::up;
    int pitch = 0; // note number with the transpose in effect, C-0 being 0
    int transpose = 0;
    int speed = 0; // of a slide; -1 when the file's command names no slide entry
    // Source: the instrument in effect for the note. File: the command in effect.
    int instrument = 0;
    int instrumentrow = -1;  // source: index in rows of the row that set the instrument
    // File: a row group that starts no note with it (an effect's) gave the command in effect.
    bool commandbyeffect = false;
    std::uint8_t effect = 0; // a lost effect's command byte
    int row = 0;             // index in the channel's rows of the row that holds the event
};

// One row as played: a source row, or a row group of the file.
struct RowPlay {
    int frame = 0;
    int duration = 0;
    int pattern = 0;
    int row = 0;      // source: row in the pattern; file: row group in the pattern
    int orderpos = 0; // source: order list index; file: offset of the track entry
    int tempo = 0;    // source: the tempo its first frame was played at
    // Pattern plays counted from 0 on the channel; a song and its file play their patterns
    // in the same order, one play per pattern entry and repeat.
    int play = 0;
    std::uint8_t keyon = 0; // source: the gate state the row leaves
};

// Where a pattern play starts; a play of a file pattern without row groups has one too.
struct PlayStart {
    int frame = 0;
    int pattern = 0;
    int orderpos = 0; // as in RowPlay
};

struct ChannelTimeline {
    std::vector<TimelineEvent> events;
    std::vector<RowPlay> rows;
    std::vector<PlayStart> plays; // by play number
    int frames = 0; // until the channel stops

    // The row playing at frame, or -1 before the first.
    int rowat(int frame) const;
};

struct SongTimeline {
    std::array<ChannelTimeline, channels> bychannel;
    int starttempo = 0; // frames per row of the song's first row on channel 1
    int frames() const;
};

// Songs 0 to highestusedsong.
std::vector<SongTimeline> replaysource(const SourceSong& song);
SongTimeline replaysourcesong(const SourceSong& song, int s);
// The same into out, whose lists keep the room they have.
void replaysourcesong(const SourceSong& song, int s, SongTimeline& out);

// Songs 0 to songs - 1 of a file read back; binaryfile says how its durations are packed.
std::vector<SongTimeline> replayfile(const TargetSong& px, int songs, bool binaryfile);
SongTimeline replayfilesong(const TargetSong& px, int s, bool binaryfile);

// Plays a file's songs one after another, decoding each pattern once for all of them.
class FileReplay {
public:
    FileReplay(const TargetSong& px, bool binaryfile);
    ~FileReplay();
    FileReplay(const FileReplay&) = delete;
    FileReplay& operator=(const FileReplay&) = delete;
    // Song s into out, whose lists keep the room they have.
    void song(int s, SongTimeline& out);

private:
    struct Patterns;
    const TargetSong& px_;
    std::unique_ptr<Patterns> patterns_;
};

// ---- pattern plays: both sides played a pattern at a time ----
//
// A pattern play comes out the same from the same state at entry, so each side keeps one record
// of it for each pattern and state at entry that makes a difference, and a channel is the list
// of its plays. Frames in a record count from the play's start, rows from its first row, and
// every pitch that carries the channel's transpose is given at transposemark, which no real
// transpose comes near: playedpitch turns it into the play's own.

inline constexpr int transposemark = 1 << 16;
inline int playedpitch(int recorded, int transpose) {
    return recorded >= transposemark / 2 ? recorded - transposemark + transpose : recorded;
}

struct PatternPlayRecord {
    std::vector<RowPlay> rows; // play 0, orderpos 0
    std::vector<TimelineEvent> events;
    int frames = 0;
};

// The source side: a play as its channel plays it alone, from its tempo and key state at entry.
struct SourcePlayRecord : PatternPlayRecord {
    int endtempo = 0;
    std::uint8_t endkeyon = 0;
    std::vector<int> temporows; // the rows with a tempo command
    // Those that set every channel's tempo: the frame, from the play's start, and the tempo.
    std::vector<std::pair<int, int>> alltempos;
    // The instrument its last note that names one names, and that note's row; 0 for none.
    int endinstrument = 0;
    int endinstrumentrow = -1;
};

// The file side: a play from the duration carried into it, its gate and the command in effect.
struct FilePlayRecord : PatternPlayRecord {
    bool endgate = false;
    int endcommand = 0;
    bool endcommandbyeffect = false;
    int endduration = 0;
};

// One play of a channel: its record, where it starts and at what transpose.
struct ChannelPlay {
    int record = 0;
    int frame = 0;
    int transpose = 0;
    int pattern = 0;
    int orderpos = 0; // as in RowPlay
};

struct ChannelPlays {
    std::vector<ChannelPlay> plays;
    int frames = 0; // until the channel stops
};

struct ReplayedSong {
    std::array<ChannelPlays, channels> bychannel;
    int starttempo = 0;
    // Source: a row that some channel plays sets every channel's tempo to another than one of
    // the others plays at then, so that a channel's plays depend on the others' and the
    // channels cannot be played one at a time.
    bool channelsdepend = false;
};

// The source song's songs, each channel alone; records are kept across songs.
class SourcePlays {
public:
    explicit SourcePlays(const SourceSong& song);
    SourcePlays(const SourcePlays&) = delete;
    SourcePlays& operator=(const SourcePlays&) = delete;
    void song(int s, ReplayedSong& out);
    const SourcePlayRecord& record(int id) const { return records_[static_cast<std::size_t>(id)]; }
    // The channel row by row, as replaysourcesong plays it.
    void expand(const ChannelPlays& channel, ChannelTimeline& out) const;

private:
    int find(int pattern, int tempo, std::uint8_t keystate);
    int tempoat(const ChannelPlays& channel, int frame) const;
    bool tempochanges(const ReplayedSong& song, std::size_t c, const ChannelPlay& play) const;
    bool setsalltemposinmidplay(int pattern);
    const SourceSong& song_;
    // By pattern: 1 when a row after its first sets every channel's tempo, 0 when none does,
    // -1 when not looked at yet.
    std::array<std::int8_t, maxpatterns> midplaytempos_;
    std::vector<SourcePlayRecord> records_;
    std::map<std::tuple<int, int, int>, int> index_;
};

// A file's songs by pattern plays; records are kept across songs.
class FilePlays {
public:
    FilePlays(const TargetSong& px, bool binaryfile);
    ~FilePlays();
    FilePlays(const FilePlays&) = delete;
    FilePlays& operator=(const FilePlays&) = delete;
    void song(int s, ReplayedSong& out);
    const FilePlayRecord& record(int id) const { return records_[static_cast<std::size_t>(id)]; }
    // The channel row by row, as FileReplay plays it.
    void expand(const ChannelPlays& channel, ChannelTimeline& out) const;

private:
    struct Patterns;
    int find(int pattern, int carried, bool gate, int command, bool byeffect);
    const TargetSong& px_;
    std::unique_ptr<Patterns> patterns_;
    std::vector<FilePlayRecord> records_;
    std::map<std::tuple<int, int, int, int, int>, int> index_;
};

// The speed a source slide at speed table position k has (the default for 0).
int sourceslidespeed(const SourceSong& song, std::uint8_t k);

} // namespace kv2px2
