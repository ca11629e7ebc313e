/*
 * Answers questions about single source rows and instruments from the source patterns and the
 * conversion's maps, keeping no state of its own. Two threads run through it: columns, which start
 * from a command's five settings and change one effect at a time through witheffect, and the
 * channel's sound, which soundafterrow carries from row to row and columnsinpattern turns back
 * into columns. markkeptinstruments is the one function here that writes to the conversion, and
 * playedinkeptpattern and instrumentvibratodelay read what it stored, so it has to run before
 * them. Pattern numbers index arrays directly in several functions, so callers must pass valid
 * ones.
 */
#include "convert/rowrules.h"

#include <algorithm>
#include <cstddef>

#include "convert/conversion.h"
#include "convert/tables.h"
#include "format/pxwave.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

constexpr int legatolimit = 65; // fixed: it does not follow maxdur
constexpr int legatokept = 3;   // frames the slid note keeps

} // namespace

// Commands count from 1 while the arrays count from 0, so command 1 is slot 0. The upper bound is
// the smaller of the length in use and the array capacity, which keeps the index valid even if the
// length exceeds the capacity. A real command whose settings are all 0 gives the same result as a
// number out of range.
CommandColumns commandcolumns(const TargetSong& px, int n) {
    if (n < 1 || n > std::min<int>(px.pxcmdlen, pxmaxcmds)) return {};
    const auto slot = static_cast<std::size_t>(n - 1);
    return {px.pxcmdad[slot], px.pxcmdsr[slot], px.pxcmdwavepos[slot], px.pxcmdpulsepos[slot],
            px.pxcmdfiltpos[slot]};
}

// Searches upwards, so among commands with equal columns the lowest number wins. It only asks for
// numbers in use, so the all-zero answer for an invalid number cannot be taken for a match.
int findcommand(const TargetSong& px, const CommandColumns& columns) {
    for (int n = 1; n <= std::min<int>(px.pxcmdlen, pxmaxcmds); ++n) {
        if (commandcolumns(px, n) == columns) return n;
    }
    return 0;
}

bool isenvelopeeffect(std::uint8_t cmd) { return cmd == pattcmd::ad || cmd == pattcmd::sr; }

bool iscolumneffect(std::uint8_t cmd) {
    return isenvelopeeffect(cmd) || cmd == pattcmd::wave || cmd == pattcmd::pulse ||
           cmd == pattcmd::filter;
}

// Works on its own copy of the columns. Envelope bytes are taken over as they are, while the three
// program starts are positions in the source's tables and must be translated to the target's. The
// empty result for other commands lets a caller offer the command of any row and keep its old
// columns when nothing comes back.
std::optional<CommandColumns> witheffect(CommandColumns c, std::uint8_t cmd, std::uint8_t data,
                                         const Conversion& conv, const TargetSong& px) {
    switch (cmd) {
    case pattcmd::ad: c.ad = data; break;
    case pattcmd::sr: c.sr = data; break;
    case pattcmd::wave: c.wave = conv.wavetblmap[data]; break;
    case pattcmd::pulse: c.pulse = pulsetblpos(px, data); break;
    case pattcmd::filter: c.filt = conv.filttblmap[data]; break;
    default: return std::nullopt;
    }
    return c;
}

bool isunsupportedcommand(std::uint8_t cmd) {
    return cmd == pattcmd::command7 || cmd == pattcmd::command12 || cmd == pattcmd::resonance ||
           cmd == pattcmd::filtersetting;
}

bool isslidecommand(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }

bool isplayablenote(std::uint8_t note) { return note >= pxlowestnote && note <= lastnote; }

namespace {

// A row that is a slide's continuation keeps its key-off or key-on; as a new slide it would not.
bool changeskey(const PatternRow& row) { return row[rownote] == keyoff || row[rownote] == keyon; }

} // namespace

// Speed 0 starts nothing. Example: a slide up with data 20 right after one with data 10 goes on as
// one slide by default, but starts a new one in a pattern that keeps its sounds, unless the row
// holds a key-off or key-on. With equal data it goes on in both cases.
bool startsslide(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous) {
    const std::uint8_t cmd = row[rowcommand];
    return isslidecommand(cmd) && row[rowdata] != 0 &&
           (previous == nullptr || (*previous)[rowcommand] != cmd ||
            (conv.keepsounds[static_cast<std::size_t>(p)] && (*previous)[rowdata] != row[rowdata] &&
             !changeskey(row)));
}

int legatoframes(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous,
                 int duration, int previousduration) {
    if (conv.keepsounds[static_cast<std::size_t>(p)] || previous == nullptr ||
        !isplayablenote(row[rownote]) ||
        row[rowcommand] != pattcmd::toneporta || row[rowdata] == 0) {
        return 0;
    }
    const std::uint8_t prevnote = (*previous)[rownote];
    if (prevnote < firstnote || prevnote > lastnote || !isslidecommand((*previous)[rowcommand])) {
        return 0;
    }
    // Example: a previous row of 6 frames and a row of 6 give w = 3, and 6 + 3 is within the
    // limit, so the start moves 3 frames earlier. A previous row of 3 frames has nothing to give,
    // and a row of 60 after one of 9 would reach 66, so both return 0.
    const int w = previousduration - legatokept;
    return w > 0 && duration + w <= legatolimit ? w : 0;
}

// Without an end marker this is the full number of row slots, so the result is a count and not
// always a valid index.
int rowsbeforeend(const Pattern& patt) {
    int r = 0;
    while (r < static_cast<int>(patt.size()) && patt[static_cast<std::size_t>(r)][rownote] != endpatt) {
        ++r;
    }
    return r;
}

// A recorded tempo of 0 means that the tracing never reached the row.
int convertedrowduration(const Conversion& conv, int p, int r) {
    const int tempo = conv.patttempo[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    return tempo == 0 ? untracedrowtempo : tempo;
}

int instrumentcommandin(const Conversion& conv, int p, int instrument) {
    // Bytes above 63 name no instrument.
    if (instrument < 0 || instrument >= static_cast<int>(conv.instrmap.size())) return 0;
    const auto i = static_cast<std::size_t>(instrument);
    // The ordinary command comes first; the one made for patterns that keep their sounds is used
    // only where there is no ordinary one. A pattern number out of range counts as a pattern that
    // does not keep them.
    if (conv.instrmap[i] != 0) return conv.instrmap[i];
    const bool kept = p >= 0 && p < maxpatterns && conv.keepsounds[static_cast<std::size_t>(p)];
    return kept ? conv.keptinstrmap[i] : 0;
}

// Takes the instrument the tracing recorded, not the row's own byte. Neither p nor r is checked
// here.
int instrumentcommand(const Conversion& conv, int p, int r) {
    return instrumentcommandin(
        conv, p, conv.pattinstr[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)]);
}


void markkeptinstruments(const SourceSong& song, Conversion& conv) {
    // Cleared before the early return, so that no marks of an earlier run stay when the option is
    // off.
    conv.keptinstruments.fill(false);
    if (!conv.faithfulsounds) return;
    for (std::size_t p = 0; p < conv.keepsounds.size(); ++p) {
        if (!conv.keepsounds[p]) continue;
        for (std::size_t r = 0; r < patternrows; ++r) {
            const std::uint8_t i = conv.pattinstr[p][r];
            // The traced byte may lie beyond the array, so it is checked before it is used as an
            // index.
            if (i < conv.keptinstruments.size() && isplayablenote(song.pattern[p][r][rownote])) {
                conv.keptinstruments[i] = true;
            }
        }
    }
}

bool playedinkeptpattern(const Conversion& conv, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < conv.keptinstruments.size() &&
           conv.keptinstruments[static_cast<std::size_t>(i)];
}

// The range begins at firstnote and not at pxlowestnote: a note too low for the target still
// changes the channel's sound, and the notes after it depend on that.
bool startsnote(const PatternRow& row) {
    return row[rownote] >= firstnote && row[rownote] <= lastnote &&
           row[rowcommand] != pattcmd::toneporta;
}

namespace {

// The column effects in the order of SoundInEffect's settings.
constexpr std::array<std::uint8_t, 5> soundeffects = {pattcmd::ad, pattcmd::sr, pattcmd::wave,
                                                      pattcmd::pulse, pattcmd::filter};

bool namesinstrument(const PatternRow& row) {
    return startsnote(row) && row[rowinstrument] != 0;
}

} // namespace

// The instrument is taken first because it discards the effects set before it, while an effect on
// the same row must survive. Example: a note with instrument 5 and a pulse effect of data 3 gives
// instrument 5, set = 8 (bit 3) and data[3] = 3.
SoundInEffect soundafterrow(SoundInEffect sound, const PatternRow& row) {
    if (!startsnote(row)) return sound;
    if (row[rowinstrument] != 0) sound = {row[rowinstrument], 0, {}};
    for (std::size_t k = 0; k < soundeffects.size(); ++k) {
        if (row[rowcommand] != soundeffects[k]) continue;
        sound.set = static_cast<std::uint8_t>(sound.set | 1u << k);
        sound.data[k] = row[rowdata];
    }
    return sound;
}

// A plain note is only remembered, since an effect further down outranks it; an effect ends the
// search at once. Example: a plain note on row 0 and an attack/decay effect on row 4 give effects,
// but if row 2 names an instrument the search stops there with notes.
EntrySoundUse entrysounduse(const Pattern& patt, int rows) {
    EntrySoundUse use = EntrySoundUse::none;
    for (int r = 0; r < rows && r < static_cast<int>(patt.size()); ++r) {
        const PatternRow& row = patt[static_cast<std::size_t>(r)];
        if (namesinstrument(row)) break;
        if (!startsnote(row)) continue;
        if (iscolumneffect(row[rowcommand])) return EntrySoundUse::effects;
        if (isplayablenote(row[rownote])) use = EntrySoundUse::notes;
    }
    return use;
}

bool usesentrysound(const Pattern& patt, int rows) {
    return entrysounduse(patt, rows) != EntrySoundUse::none;
}

bool playssoundineffect(const PatternRow& row) {
    return startsnote(row) && row[rowinstrument] == 0 && !iscolumneffect(row[rowcommand]);
}

std::optional<CommandColumns> columnsinpattern(const SourceSong& song, const Conversion& conv,
                                               const TargetSong& px, int p, int r) {
    if (p < 0 || p >= maxpatterns || !conv.keepsounds[static_cast<std::size_t>(p)]) return {};
    const Pattern& patt = song.pattern[static_cast<std::size_t>(p)];
    // Looks back from the row before r, as the caller's note names no instrument itself; -1 means
    // that no earlier note in the pattern names one.
    int named = r - 1;
    while (named >= 0 && !namesinstrument(patt[static_cast<std::size_t>(named)])) --named;
    CommandColumns columns;
    if (named >= 0) {
        const int command = instrumentcommand(conv, p, named);
        if (command == 0) return {};
        columns = commandcolumns(px, command);
    } else {
        if (!conv.entrysoundknown[static_cast<std::size_t>(p)]) return {};
        // Instrument byte 0: no note of the channel has named one, and its notes have only the
        // settings that effects put in effect.
        const SoundInEffect& entry = conv.entrysound[static_cast<std::size_t>(p)];
        // A channel without any yet plays no command, which no command byte can say.
        bool any = entry != SoundInEffect{};
        for (int k = 0; k < r && !any; ++k) {
            const PatternRow& row = patt[static_cast<std::size_t>(k)];
            any = startsnote(row) && iscolumneffect(row[rowcommand]);
        }
        if (!any) return {};
        const int command = instrumentcommandin(conv, p, entry.instrument);
        // Instrument 0 with command 0 is accepted: the columns then start at all 0 and receive
        // only the settings made by effects.
        if (entry.instrument != 0 && command == 0) return {};
        columns = commandcolumns(px, command);
        for (std::size_t k = 0; k < soundeffects.size(); ++k) {
            if ((entry.set >> k & 1u) == 0) continue;
            if (const auto c = witheffect(columns, soundeffects[k], entry.data[k], conv, px)) {
                columns = *c;
            }
        }
        // The entry sound holds only what came before the pattern, so the effects of its rows are
        // applied from row 0.
        named = 0;
    }
    // Starts at the naming row itself, which can carry a column effect of its own, and stops
    // before r, whose effect is left to the caller.
    for (int k = named; k < r; ++k) {
        const PatternRow& row = patt[static_cast<std::size_t>(k)];
        if (!startsnote(row)) continue;
        if (const auto c = witheffect(columns, row[rowcommand], row[rowdata], conv, px)) {
            columns = *c;
        }
    }
    return columns;
}

int playedvibratodelay(int delay) {
    return delay >= pxfirstdelay && delay <= pxlastdelay ? delay : 0;
}

// Needs the marks of markkeptinstruments. A delay that is too long and not marked is returned
// unchanged, and playedvibratodelay then makes it 0.
std::uint8_t instrumentvibratodelay(const SourceSong& song, const Conversion& conv, int i) {
    const std::uint8_t delay = song.instr[static_cast<std::size_t>(i)].vibdelay;
    return delay > pxlastdelay && playedinkeptpattern(conv, i) ? pxlastdelay : delay;
}

} // namespace kv2px2
