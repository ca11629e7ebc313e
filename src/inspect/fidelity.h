#pragma once

// The fidelity report as data: whether FILE is the conversion of SONG, and per song what the
// listener hears differently, as findings (one per cause and place, with how often it happens
// and what to change) over the raw differences they group. The text report, the JSON
// document and the pictures all render this and compute nothing of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convertsongfile.h"
#include "inspect/conversionwarnings.h"
#include "inspect/picture.h"
#include "inspect/replay.h"

namespace kv2px2 {

enum class DiffKind : std::uint8_t {
    timing,     // rows the file plays for other frames than the song: the events after them shift
    moved,      // the same event at another frame than where the shift puts it
    missing,    // in the song, not in FILE
    extra,      // in FILE, not in the song
    instrument, // a note that FILE plays with other settings than the song gives it
    speed,      // a slide at another speed
    lost,       // an effect that FILE cannot hold
    sound,      // an instrument that FILE plays without part of its sound
    length,     // the channel ends at another frame than its timing slips explain
    song,       // a song that only one side has
};

// Why the file plays a part of the song differently. The order is that of the cause table
// (inspect/causes.cpp), which is also the precedence.
enum class Cause : std::uint8_t {
    unknown,
    filediffers,
    octave0,
    vibratoonnote,
    slideonnote,
    droppedcommand,
    unsupportedcommand,
    slideonkeyrow,
    slidespeedchange,
    slidespeedcap,
    repeatedtoneporta,
    keyonafterslide,
    legato,
    emptypattern,
    midrowtempo,
    untracedtempo,
    othertempo,
    keystate,
    effectwithoutinstrument,
    noinstrument,
    effectcommand,
    envelopenotstored,
    vibratodelaylost,
    vibratodropped,
};

struct Place {
    bool known = false;
    int pattern = 0;
    int row = 0; // the song's: row; FILE's: row group
};

struct Difference {
    DiffKind kind = DiffKind::missing;
    EventKind event = EventKind::note;
    int song = 0;    // from 1
    int channel = 0; // from 1
    int frame = 0;   // in the song; for an extra event, where the song is when FILE plays it
    int fileframe = 0;
    int pitch = 0;
    SlideKind slide = SlideKind::up;
    int speed = 0;
    int filespeed = 0;
    int instrument = 0;      // the source note's instrument in effect
    int expectedcommand = 0; // the first command of FILE with the settings the song gives
    int filecommand = 0;     // the command FILE's note is played with
    int effect = 0;          // a lost effect's command byte
    int shift = 0;           // timing: frames the file is late (+) or early (-) after the rows
    int rows = 0;            // timing: how many rows in a row it concerns
    Place source;
    Place file;
    Cause cause = Cause::unknown;
    int finding = -1; // index in the song's findings
};

struct Finding {
    Cause cause = Cause::unknown;
    int song = 0;
    int channel = 0;
    DiffKind kind = DiffKind::missing; // of its first difference
    EventKind event = EventKind::note;
    int pitch = 0;
    Place source; // where in the song it arises
    Place file;   // and in FILE, at its first occurrence
    int instrument = 0; // for the causes that belong to an instrument
    int plays = 0;      // pattern plays it arises in
    int events = 0;     // events it changes: its differences, and for a timing slip every later
                        // event that it shifts
    int frames = 0;     // the largest slip or move, in frames
    int firstframe = 0;
    int lastframe = 0;
    std::string words;  // what the listener hears differently and why, in the song's terms
    std::string advice; // what to change in the song, or what the target cannot do
    // The characters that end the advice by pointing a default file at --faithful; 0 for none.
    std::size_t faithfulpart = 0;
    // A file of the default conversion: the faithful conversion's file has not this finding.
    bool faithfulremoves = false;
};

// What a change asks of the musician.
enum class ChangeKind : std::uint8_t {
    edit,     // a change to make in the song
    faithful, // in a file of the default conversion: converting with --faithful keeps these
    cannot,   // a thing the target cannot play as the song has it
};

// A finding of the report: its song (from 1) and its index in that song's findings.
struct FindingRef {
    int song = 0;
    int finding = 0;
};

// The findings that one edit of the song removes together: one cause at one place of the
// song (a pattern's row, or an instrument), over every song, channel and play it arises in.
struct Change {
    ChangeKind kind = ChangeKind::edit;
    Cause cause = Cause::unknown;
    Place source;       // where in the song, where known
    int instrument = 0; // for a change of an instrument
    std::vector<int> songs;    // from 1, rising
    std::vector<int> channels; // from 1, rising
    int plays = 0;
    int events = 0;
    int frames = 0; // the largest slip or move
    int firstframe = 0; // in its first song
    std::string words;  // of its first finding
    std::string advice;
    std::vector<FindingRef> findings; // song by song, each in frame order
    std::vector<int> keeps; // faithful: the numbers of the changes whose findings it removes
};

struct ChannelSummary {
    int sourcenotes = 0;
    int same = 0;    // at the same frame and pitch
    int shifted = 0; // where a timing slip puts them
    int moved = 0;
    int maxmove = 0; // frames
    int missing = 0;
    int extra = 0;
    int sourceframes = 0;
    int fileframes = 0;
    // The song's slide starts and key changes (key-offs and key-ons without a note), with
    // those that FILE leaves out and those that only FILE has.
    int sourceslides = 0;
    int missingslides = 0;
    int extraslides = 0;
    int sourcekeys = 0;
    int missingkeys = 0;
    int extrakeys = 0;
};

struct TempoCommand {
    int channel = 0; // from 1
    int pattern = 0;
    int row = 0;
    int tempo = 0;
    bool allchannels = true;
    int firstframe = 0;
    int plays = 0;
    std::vector<int> frames; // every frame it is played at, in order
};

struct SongComparison {
    int song = 0; // from 1
    int starttempo = 0;
    std::vector<TempoCommand> tempos; // the song's tempo commands, in the order first played
    std::array<ChannelSummary, channels> summary{};
    std::vector<Difference> differences; // in frame order
    std::vector<Finding> findings;       // in frame order
    // For a faithful file whose conversion keeps the default timing for the song: why, and
    // what in the song would make it fit; empty otherwise.
    std::string fallbacklimit; // "patterns", "trackdata", ...: the limit, as the JSON names it
    std::string fallback;
    std::string fallbackadvice;
};

struct ConversionCheck {
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur;  // as asked for
    bool matches = false;        // FILE is the conversion with maxdur
    // The conversion that FILE is (with maxdur, or with othermaxdur) is the faithful one.
    bool faithful = false;
    int othermaxdur = 0;         // another maxdur that makes FILE equal; 0 for none
    int othermaxdurlast = 0;     // the last of the maxdur values from othermaxdur up that do
    std::string firstdifference; // where FILE first departs from the conversion with maxdur
    bool maxdurgiven = false;    // maxdur was given: no other value is tried
    // For a file that no conversion makes (held): the conversion the report holds it to,
    // the one whose patterns FILE holds the most of, in any of its slots.
    bool held = false;
    int heldmaxdur = 0;
    bool heldfaithful = false;
    int patternsheld = 0; // of that conversion's patterns, those FILE holds
    int patterns = 0;
};

// A value of the conversion that the assembler text writes as it writes another, so that it
// reads back as that one: the text's recoding merges the two.
struct TextMerge {
    bool pulse = false; // a pulse speed; else a wave table left value
    int position = 0;   // in its table, from 1 as the listing numbers it
    int value = 0;      // the conversion's
    int reads = 0;      // what the text reads back: the value it shares its code with
    int code = 0;       // what the text holds for both
};

struct FidelityReport {
    std::string filename;
    std::string songname;
    ConversionCheck check;
    // For an assembler text: the values of the conversion its recoding merges with another,
    // in table order; none for a binary file (textfile false).
    bool textfile = false;
    std::vector<TextMerge> textmerges;
    std::vector<SongComparison> songs;
    int sourcesongs = 0;
    int filesongs = 0;
    std::vector<SongPicture> pictures;  // one per song, when asked for
    std::vector<PlacedWarning> warnings; // the conversion's own, with their places
    std::vector<std::string> findings; // the validator's, of FILE
    // The findings as changes: those to make in the song, numbered from 1 in the order of the
    // song; the faithful conversion's, if any; the things the target cannot play, numbered
    // from 1 apart.
    std::vector<Change> changes;
    // For a file made from another version of the song: the rows of SONG, as written, that
    // FILE holds otherwise than converting them gives now, in the order of patterns and rows.
    // The differences on every other row are filed as for a current file.
    std::vector<Place> changedrows;

    int findingcount() const;
    int songswithfindings() const;
    int differencecount() const;
    int changecount(ChangeKind kind) const;
};

} // namespace kv2px2
