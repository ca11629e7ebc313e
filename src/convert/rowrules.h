#pragma once

// The rules by which the pattern conversion turns a source row into the target's event,
// command and duration, for the conversion itself and for the fidelity report, which must
// know what the conversion made of a row without working it out a second time.

#include <array>
#include <cstdint>
#include <optional>

#include "convert/soundineffect.h"
#include "song/sourcesong.h"

namespace kv2px2 {

struct TargetSong;
struct Conversion;

// The five settings of a target command.
struct CommandColumns {
    std::uint8_t ad = 0, sr = 0, wave = 0, pulse = 0, filt = 0;
    auto operator<=>(const CommandColumns&) const = default;
};

// Command n's columns; all 0 for a number that names no command.
CommandColumns commandcolumns(const TargetSong& px, int n);

// The first command with these columns; 0 when there is none.
int findcommand(const TargetSong& px, const CommandColumns& columns);

// Pattern commands that set one setting of a note's sound: attack/decay, sustain/release and
// the starts of the wave, pulse and filter programs.
bool iscolumneffect(std::uint8_t cmd);
bool isenvelopeeffect(std::uint8_t cmd);

// The columns with the one that the effect (a column effect and its data byte) sets; the
// target's table positions come from the conversion's maps. None for any other command.
std::optional<CommandColumns> witheffect(CommandColumns columns, std::uint8_t cmd,
                                         std::uint8_t data, const Conversion& conv,
                                         const TargetSong& px);

// Commands that the target has nothing for: dropped with a warning.
bool isunsupportedcommand(std::uint8_t cmd);

bool isslidecommand(std::uint8_t cmd);

// A new note as the target plays it: octave 0 it cannot.
bool isplayablenote(std::uint8_t note);

// A slide command on a row without a new note starts a slide in the target unless the row
// before it in the pattern holds the same command: the target's slide goes on over it,
// whatever its data. A pattern p that keeps its sounds starts a new slide where the speed
// changes, as the song does, but on a row with a key-off or key-on, which the slide would
// lose.
bool startsslide(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous);

// A toneportamento with a speed on a note row right after a note with a slide: the default
// conversion plays the two legato, moving the toneportamento's start so that the slid note
// keeps 3 frames. The frames its start moves earlier, 0 when the rule does not apply; durations
// are the row's and the previous row's in the target. A pattern p that keeps its sounds starts
// the toneportamento at its own row, as the song does.
int legatoframes(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous,
                 int duration, int previousduration);

// The rows before the pattern's first end marker: those the default conversion converts.
int rowsbeforeend(const Pattern& patt);

// Frames the target gives row r of pattern p (a pattern of the conversion: copies have their
// own numbers): the tempo the tracing recorded for it, or the tempo of a row that no song
// reaches.
int convertedrowduration(const Conversion& conv, int p, int r);

// The command that a note naming the instrument byte plays in pattern p (a pattern of the
// conversion); 0 for none.
int instrumentcommandin(const Conversion& conv, int p, int instrument);

// Finds the instruments that notes of the patterns keeping the sounds name (song is the one
// the conversion converts, whose patterns are numbered as the conversion's), once, before the
// instruments are converted; then whether instrument i is one.
void markkeptinstruments(const SourceSong& song, Conversion& conv);
bool playedinkeptpattern(const Conversion& conv, int i);

// The frames a vibrato made for the delay waits in the target before it starts: a delay entry
// of the wave table holds pxfirstdelay to pxlastdelay frames, and a vibrato of any other delay
// starts at once.
int playedvibratodelay(int delay);

// The delay that the conversion makes instrument i's vibrato for: the instrument's own, but
// the longest the target holds for a longer one that a pattern keeping the sounds plays.
std::uint8_t instrumentvibratodelay(const SourceSong& song, const Conversion& conv, int i);

// A note that the song's player starts anew, one that no toneportamento slides to: only such a
// note names the instrument its channel plays, and only its column effect changes that sound.
bool startsnote(const PatternRow& row);

// The channel's sound once it has read the row.
SoundInEffect soundafterrow(SoundInEffect sound, const PatternRow& row);

// What of the conversion of the pattern's first rows (those of a play) depends on the sound the
// play enters it with, by the notes that name no instrument before every note that names one:
// nothing; the command of a note with a column effect, and so of every note there; or only the
// commands of notes the target plays with the sound in effect. In that order, as a layout that
// cannot tell every play apart by its sound keeps the effects first.
enum class EntrySoundUse : std::uint8_t { none, effects, notes };
inline constexpr int entrysounduses = 3;
EntrySoundUse entrysounduse(const Pattern& patt, int rows);
bool usesentrysound(const Pattern& patt, int rows);

// A note that plays the sound in effect: one that the song's player starts anew, that names no
// instrument and sets none of its settings.
bool playssoundineffect(const PatternRow& row);

// For a note at row r of pattern p (a pattern of the conversion) that names no instrument, in
// a pattern that keeps the sounds: the settings the song plays it with, those of the command of
// the latest note before it that names an instrument, or of the sound the pattern's play
// entered it with (conv.entrysound) where none does, with the settings that the effects of the
// notes since have put in effect. None in any other pattern, for a named instrument that
// became no command, where the play's sound is needed but not known, and for a channel with no
// sound yet (no note has named an instrument or set a setting).
std::optional<CommandColumns> columnsinpattern(const SourceSong& song, const Conversion& conv,
                                               const TargetSong& px, int p, int r);

// The command made from the instrument that the tracing recorded for the row; 0 for none.
int instrumentcommand(const Conversion& conv, int p, int r);

} // namespace kv2px2
