#pragma once

// The causes of the differences between a song and its file, as one ordered table: each entry
// has its name, its test on the facts of a difference, its words and its advice, and the first
// entry whose test holds is the cause. Adding a cause is adding an entry (and its test).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.h"
#include "inspect/fidelity.h"
#include "song/sourcesong.h"

namespace kv2px2 {

// What the comparison knows about one difference: the difference itself and the facts of the
// song's row it concerns, of what the conversion made of that row, and of FILE.
struct CauseQuery {
    DiffKind kind = DiffKind::missing;
    EventKind event = EventKind::note;
    int song = 0;    // from 1
    int channel = 0; // from 1

    // The song's row: its place as written, its bytes and those of the row before it.
    bool hasrow = false;
    int pattern = 0;
    int row = 0;
    PatternRow bytes{};
    bool hasprevious = false;
    PatternRow previous{};
    bool hasnext = false; // a row before the pattern's end marker follows
    PatternRow next{};
    int tempo = 0;          // the tempo the row starts at
    int sourceduration = 0; // frames the song plays it for

    // What the conversion made of it: the pattern the file plays (a tempo copy has a number of
    // its own), and the row's event, command byte and duration there.
    int copy = 0;
    int copyrows = 0;      // the rows the file's pattern holds of it
    bool pastend = false;  // the row lies at or after its pattern's end marker
    bool untraced = false; // the tracing never recorded the row
    std::uint8_t fileevent = 0;
    std::uint8_t previousfileevent = 0; // of the row before it, 0 for none
    std::uint8_t filecommandbyte = 0;
    int fileduration = 0;
    int recordedtempo = 0; // the tracing's tempo of the row, 0 for none
    // Frames by which the file moves a toneportamento that follows a slid note (legato): the
    // toneportamento's row, or the slid note's before it; 0 when neither is such a row.
    int legato = 0;
    int legatorow = 0; // the toneportamento's row
    bool recordedkeyon = false;
    bool keyon = false; // the song's key state after the row

    // FILE's own parts, as against the conversion: for a row it holds otherwise, the row of the
    // pattern whose change that follows from (the row itself, or one before whose length
    // changed); -1 for none.
    bool filepatterndiffers = false;
    int changedrow = -1;
    bool trackdiffers = false;
    bool filehasfewersongs = false; // a song only in the song file (else only in FILE)
    int sourcesongs = 0;
    int filesongs = 0;

    // timing: the frames the file runs late (+) or early (-) after the rows; and the most
    int shift = 0;
    int rows = 0;
    int lastrow = 0; // the slip's last row, in the same pattern
    int firstframe = 0;
    // A tempo change in the middle of the row: the command another channel plays then (its
    // channel from 1; 0 for none found).
    int tempochannel = 0;
    int tempopattern = 0;
    int temporow = 0;
    // A row played at another tempo elsewhere: the order-list entries that name the file's
    // pattern (song and channel from 1), with how often each plays it.
    struct Sharer {
        int song = 0;
        int channel = 0;
        int orderpos = 0;
        int plays = 1;
    };
    std::vector<Sharer> sharers;

    // notes: the instrument in effect, whether the row names one, and the row that set it
    int instrument = 0;
    bool namesinstrument = false;
    bool instrumenthascommand = true;
    bool effectonnote = false; // the row's effect sets a setting of the note's sound
    bool setterisoctave0 = false;
    bool setteruntraced = false;
    int setterpattern = 0;
    int setterrow = 0;
    // FILE plays the note with a command that a row group starting no note with it (an
    // effect's) put in effect, and not with the song's sound short of an envelope the text
    // does not store.
    bool effectcommand = false;
    // FILE's command for the note holds no attack/decay and sustain/release (the assembler
    // text's commands after the last that has both), so the note keeps the channel's.
    bool envelopenotstored = false;
    int filecommand = 0;

    // slides
    int speed = 0;
    int filespeed = 0;
    // A toneportamento stored without a command: the last row before it in the pattern with a
    // slide or toneportamento (-1 for none), and that row's command.
    int earlierrow = -1;
    std::uint8_t earliercommand = 0;

    // a lost effect's command byte
    std::uint8_t effect = 0;

    // an instrument's sound
    int vibdelay = 0;
    int filevibdelay = 0; // the frames the file's vibrato waits, 0: it starts at once
    bool vibratoskipped = false;

    // FILE is a faithful conversion, and the song one that keeps the default timing there
    bool faithful = false;
    bool fellback = false;
    // ...that keeps the faithful timing there without the sounds the default conversion
    // loses, as keeping them would pass a limit
    bool soundsleftout = false;
    FaithfulLimit soundslimit = FaithfulLimit::commands;
    int soundsneeded = 0;
    int soundslimitvalue = 0;
};

// What the conversion says of the song's faithful timing (song from 0), into q.
void faithfulfacts(CauseQuery& q, const Conversion& conv, int song);

// The first cause of the table whose test holds; unknown when none does.
Cause findcause(const CauseQuery& q);

// The cause's words and advice for the difference.
std::string causewords(Cause cause, const CauseQuery& q);
std::string causeadvice(Cause cause, const CauseQuery& q);

// "file-differs", "octave-0-note", ..., as the JSON names them.
const char* causename(Cause cause);

// Every cause of the table but the unknown one, in the table's order.
std::vector<Cause> knowncauses();

// The part of a cause's advice that points at --faithful, at the end of its advice; empty
// where the advice has none.
std::string faithfuladvicepart(Cause cause, const CauseQuery& q);

// Whether a cause's findings are timing slips, which shift every later event of the channel.
bool istimingcause(Cause cause);

// Where in the song a difference of the cause is to be changed, which its finding is filed
// under with the others there, and whether it is filed by instrument too.
Place findingplace(Cause cause, DiffKind kind, const CauseQuery& q);
bool filedbyinstrument(Cause cause);

// Whether the target cannot play a cause's difference as the song has it at all (an octave-0
// note, a command it has no counterpart for, a speed past its fastest): such a place is listed
// apart from the changes to make, with advice only where some edit of the song plays alike.
bool cannotplay(Cause cause);

// What the faithful conversion keeps of a cause, by its name as the JSON gives it, in the songs
// that keep the faithful timing: the timing its layout keeps (no such finding there, ever), or
// the sound it keeps where the target can hold it.
enum class FaithfulKeeps { no, timing, sounds };
FaithfulKeeps faithfulkeeps(std::string_view name);
FaithfulKeeps faithfulkeeps(Cause cause);

// Why a song of a faithful conversion keeps the default timing, and what in the song would
// make it fit.
std::string fallbackwords(const FaithfulFallback& f);
std::string fallbackadvice(const FaithfulFallback& f);
// "patterns", "trackdata", ..., as the JSON names the limit.
const char* faithfullimitname(FaithfulLimit kind);

// Pattern commands by their letter and what they do: "command 5 (attack/decay)".
std::string sourcecommandname(std::uint8_t cmd);

} // namespace kv2px2
