/*
 * Finds out why a converted song differs from its source and words the reason and a remedy. A
 * CauseQuery holds the facts of one difference; findcause runs the tests of causetable from the
 * top, and the first that holds gives the Cause. That Cause is then the key by which causewords,
 * causeadvice, findingplace and the short lookups read the other columns of the same table row.
 * They take the same query again, because the words print fields whose meaning the row's test has
 * established. faithfulfacts fills in the query's facts about the faithful conversion, which the
 * end of causeadvice depends on, so it has to run before that. fallbackwords and fallbackadvice
 * work without the table, from a FaithfulFallback alone.
 */
#include "inspect/causes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "format/pxpattern.h"
#include "convert/rowrules.h"
#include "format/pxwave.h"
#include "inspect/changedrows.h"
#include "inspect/describe.h"
#include "inspect/pxdecode.h"
#include "inspect/textout.h"

namespace kv2px2 {

namespace {

// Toneportamento does not count as a slide here; the tests that concern it compare with
// pattcmd::toneporta themselves.
bool isslide(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }
bool isgate(EventKind e) { return e == EventKind::gateoff || e == EventKind::gateon; }
// The kinds where an event itself is absent, surplus or at another time. Tests that also accept
// timing, speed or lost differences name those kinds beside this call.
bool isevent(DiffKind k) {
    return k == DiffKind::missing || k == DiffKind::extra || k == DiffKind::moved;
}
// The upper bound is exclusive: with pxlowestnote at 108, note byte 107 is still octave 0 and 108
// is the first the target plays.
bool isoctave0(std::uint8_t note) { return note >= firstnote && note < pxlowestnote; }
// Looks at the note and the command alone, so whatever else the row holds does not stop it from
// being a plain rest.
bool isplainrest(const PatternRow& r) { return r[rownote] == rest && r[rowcommand] == 0; }

// What the row after the place holds, where it is no plain rest that could take an effect.
std::string nextrowwords(const CauseQuery& q) {
    // Has to come first, since next describes a row only when hasnext is set.
    if (!q.hasnext) return "the pattern's end marker";
    const std::uint8_t note = q.next[rownote];
    if (note == keyoff) return "a key-off";
    if (note == keyon) return "a key-on";
    if (note >= firstnote && note <= lastnote) return "a note";
    // The caller has ruled out a plain rest, so a row that is no key change and no note is here
    // for its command.
    return "a command";
}

std::string at(const CauseQuery& q) { return textf("pattern %d row %d", q.pattern, q.row); }

// The rows of a timing slip: one row, or the first to the last of it.
std::string sliprows(const CauseQuery& q) {
    // A count above 1 is not enough for a range: where lastrow does not lie after row, the text
    // would run backwards or name one row twice, so it names the single row instead.
    if (q.rows > 1 && q.lastrow > q.row) {
        return textf("pattern %d rows %d to %d", q.pattern, q.row, q.lastrow);
    }
    return at(q);
}

// The end of a timing cause's advice: for the default conversion, the option that keeps the
// timing; a faithful file already has it, but for a song that keeps the default timing, whose
// line says what would make it fit.
std::string faithfuladvice(const CauseQuery& q, const char* usefaithful) {
    // The text brings its own leading separator, because it is appended straight to a finished
    // advice. Where there is nothing to add, the empty string leaves that advice as it is.
    if (!q.faithful) return usefaithful;
    if (q.fellback) {
        return "; the faithful conversion keeps the default timing for this song (its line above "
               "says why, and what would make it fit)";
    }
    return {};
}

// Why a faithful file has a difference that it keeps where it can.
std::string soundsleftoutwords(const CauseQuery& q) {
    // Completes the sentence below as "the limit of 64 commands (70 needed)", so each word has to
    // read well after a number.
    const char* what = "";
    switch (q.soundslimit) {
    case FaithfulLimit::commands: what = "commands"; break;
    case FaithfulLimit::wavetable: what = "wave table entries"; break;
    case FaithfulLimit::vibratos: what = "vibratos"; break;
    case FaithfulLimit::patternsize: what = "bytes a pattern"; break;
    case FaithfulLimit::trackdata: what = "bytes of track data"; break;
    // A duration that cannot be stored has no limit and count to print, so this case returns a
    // whole sentence of its own and skips the shared one.
    case FaithfulLimit::duration: return "the faithful conversion keeps this where the target can, "
                                         "but not in this song, where it would need a duration "
                                         "the pattern data cannot store";
    case FaithfulLimit::patterns: what = "patterns"; break;
    }
    return textf("the faithful conversion keeps this where the target can, but not in this song, "
                 "where it would pass the limit of %d %s (%d needed)",
                 q.soundslimitvalue, what, q.soundsneeded);
}

// ---- the tests, in the table's order ----

bool filediffers(const CauseQuery& q) {
    // The other tests explain a difference by what the conversion does with this song. That
    // reasoning fails for a file that a fresh conversion would not give, so this test stands first
    // in the table.
    return q.kind == DiffKind::song || q.trackdiffers || q.filepatterndiffers;
}

// A note that names no instrument and has no effect gets no command byte and plays with the
// command in effect, which an effect on a row without a new note may have given. It comes
// before the causes of the row that set the note's sound in the song: naming the instrument on
// the note mends it whatever came before.
bool effectcommand(const CauseQuery& q) {
    // Where the instrument has no command, naming it would mend nothing, and where the note has an
    // effect of its own the command comes from that; both are left to later entries. The plain
    // effectcommand here is the query's field, not this function.
    return q.kind == DiffKind::instrument && !q.namesinstrument && !q.effectonnote &&
           q.instrumenthascommand && q.effectcommand;
}

bool octave0(const CauseQuery& q) {
    // For a changed sound the octave-0 note is not this row but the earlier one that set the
    // instrument, so the row's own bytes are not looked at.
    if (q.kind == DiffKind::instrument) return q.setterisoctave0;
    // A row the file's pattern does not hold is lost for that, whatever its note.
    return q.hasrow && !q.pastend && isoctave0(q.bytes[rownote]) &&
           (q.event == EventKind::note || q.kind == DiffKind::lost || isevent(q.kind));
}

// For a lost effect, the effect field alone picks the cause. octave0 stands before these tests in
// the table, so an effect lost together with its octave-0 note is put down to the note.
bool vibratoonnote(const CauseQuery& q) {
    return q.kind == DiffKind::lost && q.effect == pattcmd::vibrato;
}
bool slideonnote(const CauseQuery& q) { return q.kind == DiffKind::lost && isslide(q.effect); }
bool droppedcommand(const CauseQuery& q) {
    return q.kind == DiffKind::lost && q.effect == pattcmd::command11;
}
bool unsupportedcommand(const CauseQuery& q) {
    return q.kind == DiffKind::lost && isunsupportedcommand(q.effect);
}

bool slideonkeyrow(const CauseQuery& q) {
    // Read before hasrow is known, but the value counts only once hasrow holds in the condition
    // below.
    const std::uint8_t note = q.bytes[rownote];
    // The key change is what went missing, so the event has to be a gate while the row's bytes
    // show both the key byte and a slide. A slide with data 0 does not count, and such a row goes
    // on to the later gate tests.
    return isevent(q.kind) && isgate(q.event) && q.hasrow && (note == keyoff || note == keyon) &&
           isslide(q.bytes[rowcommand]) && q.bytes[rowdata] != 0;
}

// Declared ahead because slidespeedchange, which stands before it in the table, has to pass capped
// slides on to it.
bool slidespeedcap(const CauseQuery& q);

// A new slide that the file starts at the speed the song changes to is capped, not lost.
bool slidespeedchange(const CauseQuery& q) {
    // Needs the same slide command on two rows running with different data, such as slide up with
    // data 3 and then with data 5. A change from up to down differs in the command byte and is not
    // this cause.
    return (isevent(q.kind) || q.kind == DiffKind::speed) && !slidespeedcap(q) &&
           q.event == EventKind::slide &&
           q.hasrow && q.hasprevious && isslide(q.bytes[rowcommand]) &&
           q.previous[rowcommand] == q.bytes[rowcommand] && q.previous[rowdata] != q.bytes[rowdata];
}

bool slidespeedcap(const CauseQuery& q) {
    // Both halves are needed: a song speed of $2000 with a file speed of $1EFF is the cap, while
    // any other file speed has another reason. $1EFF is held as left value 224 + $1E = 254 with
    // $FF on the right.
    return q.kind == DiffKind::speed && q.speed > pxfastestslide &&
           q.filespeed == pxfastestslide;
}

// The row pass stores no command for a note whose command is the one it stored last: a second
// toneportamento at the same speed then has no slide command and plays as a new note.
bool repeatedtoneporta(const CauseQuery& q) {
    // The slip can show from either side, as the song's slide that is missing or as the file's new
    // note that is extra, so both events are accepted. A filecommandbyte of 0 is the proof that no
    // command was stored; with one stored, the cause lies elsewhere.
    return isevent(q.kind) && (q.event == EventKind::slide || q.event == EventKind::note) &&
           q.hasrow && !q.pastend && q.bytes[rowcommand] == pattcmd::toneporta &&
           q.bytes[rownote] >= pxlowestnote && q.bytes[rownote] <= lastnote &&
           q.filecommandbyte == 0;
}

// A key-on row codes as a row without a note while the key is on, and the reshaping joins such
// a row into a slide before it: after a slide played with the key off, the key-on is lost.
bool keyonafterslide(const CauseQuery& q) {
    // An extra key-on is not accepted, since joining the row away can only take the event out or
    // shift it. The range on the file's event before it runs from 24 to 190, so it takes in note
    // events as well as the two slide codes.
    return (q.kind == DiffKind::missing || q.kind == DiffKind::moved) &&
           q.event == EventKind::gateon && q.hasrow && q.bytes[rownote] == keyon &&
           q.previousfileevent >= eventfirstnote && q.previousfileevent <= eventslideup;
}

bool legato(const CauseQuery& q) {
    // The early start shortens one row and lengthens the next, so it can show as a timing slip or
    // as events at the wrong frame. A legato of 0 means that no toneportamento was moved here.
    return (q.kind == DiffKind::timing || isevent(q.kind)) && q.hasrow && !q.pastend &&
           q.legato != 0;
}

bool emptypattern(const CauseQuery& q) {
    // Takes the rows past the end that legato and othertempo turn away. midrowtempo does not look
    // at pastend, so this entry has to stand before it to claim such timing slips.
    return (q.kind == DiffKind::timing || isevent(q.kind)) && q.hasrow && q.pastend;
}

bool midrowtempo(const CauseQuery& q) {
    // A row normally lasts as many frames as its tempo, with tempo 0 counted as 1. At tempo 6 a
    // row that the song played for 4 frames was therefore cut by a change in its middle.
    return q.kind == DiffKind::timing && q.sourceduration != std::max(q.tempo, 1);
}

bool untracedtempo(const CauseQuery& q) {
    // A note that names its instrument depends on its own row having been measured; one that names
    // none depends on the row that set the sound, which setteruntraced describes.
    if (q.kind == DiffKind::instrument) return (q.untraced && q.namesinstrument) || q.setteruntraced;
    // Gate events are decided here alone: a measured gate row gives false at once, and keystate
    // can then claim it.
    if (isevent(q.kind) && isgate(q.event)) return q.untraced;
    return q.kind == DiffKind::timing && q.untraced;
}

bool othertempo(const CauseQuery& q) {
    // The file's duration has to be the recorded one and not merely different. With 8 recorded, 8
    // in the file and 6 in the song this holds; with 7 in the file something else is at work. A
    // recordedtempo of 0 stands for no record.
    return q.kind == DiffKind::timing && q.hasrow && !q.pastend && q.recordedtempo != 0 &&
           q.fileduration == q.recordedtempo && q.recordedtempo != q.sourceduration;
}

bool keystate(const CauseQuery& q) {
    // Stands after untracedtempo in the table, so the recorded key state is compared only for gate
    // rows that are not marked untraced.
    return isevent(q.kind) && isgate(q.event) && q.hasrow && q.recordedkeyon != q.keyon;
}

bool effectwithoutinstrument(const CauseQuery& q) {
    // The counterpart of effectcommand: here the effect is on the note's own row, there on an
    // earlier one. It goes before noinstrument, so a note with an effect and no instrument is
    // explained by that, even if its instrument has no command.
    return q.kind == DiffKind::instrument && q.effectonnote && !q.namesinstrument;
}

bool noinstrument(const CauseQuery& q) {
    // Without a command neither the instrument's notes nor its vibrato can match, so this stands
    // before the two vibrato tests.
    return (q.kind == DiffKind::instrument || q.kind == DiffKind::sound) &&
           !q.instrumenthascommand;
}

bool envelopenotstored(const CauseQuery& q) {
    return q.kind == DiffKind::instrument && q.envelopenotstored;
}

// Comes before vibratodelaylost in the table, so a vibrato left out altogether is not reported as
// one with a wrong delay.
bool vibratodropped(const CauseQuery& q) { return q.kind == DiffKind::sound && q.vibratoskipped; }
bool vibratodelaylost(const CauseQuery& q) {
    return q.kind == DiffKind::sound && q.vibdelay != q.filevibdelay;
}

// ---- words and advice ----

// The row whose change a row that FILE holds otherwise follows from.
int changedrow(const CauseQuery& q) {
    // If row 12 differs only because row 8 changed, this gives 8, and the finding points at the
    // row to look at. The marker retimedrow is no row number, so callers ask retimed first.
    return q.hasrow && !q.trackdiffers && q.changedrow >= 0 ? q.changedrow : q.row;
}
// A row that FILE holds otherwise only as its pattern plays at a tempo set outside it.
bool retimed(const CauseQuery& q) {
    return q.hasrow && !q.trackdiffers && q.changedrow == retimedrow;
}

// The cases go from coarse to fine: number of songs, order of patterns, channel, tempo, single
// row. Each relies on those before it having been ruled out, so the last one can name a row and a
// copy.
std::string filediffers_words(const CauseQuery& q) {
    if (q.kind == DiffKind::song) {
        return textf("the file holds %d song%s, the song file %d", q.filesongs,
                     q.filesongs == 1 ? "" : "s", q.sourcesongs);
    }
    if (q.trackdiffers) {
        return textf("the file's order of patterns for song %d is not what converting the song "
                     "gives now",
                     q.song);
    }
    if (!q.hasrow) {
        return textf("the file's patterns for song %d channel %d are not what converting the "
                     "song gives now",
                     q.song, q.channel);
    }
    if (retimed(q)) {
        return textf("the file's pattern %d plays pattern %d at another tempo than the song now "
                     "does, set outside the pattern",
                     q.copy, q.pattern);
    }
    return textf("the file's pattern %d is not what converting pattern %d row %d gives now",
                 q.copy, q.pattern, changedrow(q));
}
std::string filediffers_advice(const CauseQuery&) {
    return "the file was made from another version of the song, or changed since: convert the "
           "song again";
}

std::string effectcommand_words(const CauseQuery& q) {
    // An instrument of 0 or less means that the song had none in effect. effectcommand_advice
    // splits on the same test, so the two texts agree.
    const std::string sound =
        q.instrument > 0 ? textf("instrument %d", q.instrument) : std::string("no instrument");
    return textf("the note at %s names no instrument, so the file gives it no command byte, and "
                 "it plays with command %d, which an effect on an earlier row without a new note "
                 "put in effect; the song plays it with %s",
                 at(q), q.filecommand, sound);
}
std::string effectcommand_advice(const CauseQuery& q) {
    if (q.instrument > 0) return textf("name the instrument (%d) on the note", q.instrument);
    return "name an instrument on the note";
}

std::string octave0_words(const CauseQuery& q) {
    // Names the setter's row in place of this one, matching octave0_place, so the text and the
    // place where the finding is filed point at the same note.
    if (q.kind == DiffKind::instrument) {
        return textf("this note names no instrument, so the song plays it with the instrument "
                     "that the octave-0 note at pattern %d row %d set; the file leaves that note "
                     "out and keeps the sound before it",
                     q.setterpattern, q.setterrow);
    }
    // notename counts from 0, so the first note byte is taken off before the call.
    return textf("%s holds %s, an octave-0 note; the target has no octave 0, so the file leaves "
                 "the note out",
                 at(q), notename(q.bytes[rownote] - firstnote));
}
std::string octave0_advice(const CauseQuery&) {
    return "move the note up an octave (to octave 1 or higher), or transpose its pattern up";
}

std::string vibratoonnote_words(const CauseQuery& q) {
    return textf("%s starts a new note and a vibrato (command 4) on the same row; the target "
                 "cannot do both, so the file leaves the vibrato out",
                 at(q));
}
// Where an effect that a note row cannot hold goes: the rest after the note where there is one,
// else what the song can do instead.
std::string effectonnote_advice(const CauseQuery& q, const char* effect, const char* instead) {
    // The moved effect leaves its command in effect, and a later note without an instrument would
    // play with it, which is the effectcommand difference. The advice therefore asks for the
    // instrument on that note as well.
    if (q.hasnext && isplainrest(q.next)) {
        return textf("put the %s on the row after the note, and name the instrument on the next "
                     "note that names none (it would play with the %s's command), or %s",
                     effect, effect, instead);
    }
    // Reached both with no next row and with one that is in use. nextrowwords tells the two apart,
    // so the sentence fits either.
    return textf("the row after the note holds %s, so the %s has no row of its own after it: %s, "
                 "or make the note a row longer and put the %s on a rest after it",
                 nextrowwords(q), effect, instead, effect);
}

std::string vibratoonnote_advice(const CauseQuery& q) {
    return effectonnote_advice(q, "vibrato", "give the instrument its vibrato");
}

std::string slideonnote_words(const CauseQuery& q) {
    // slideonnote lets only the two slide commands through, so anything but slide up is a slide
    // down.
    return textf("%s starts a new note and a %s (command %d) on the same row; the target cannot "
                 "do both, so the file leaves the slide out",
                 at(q), q.effect == pattcmd::slideup ? "slide up" : "slide down", q.effect);
}
std::string slideonnote_advice(const CauseQuery& q) {
    return effectonnote_advice(q, "slide", "use a toneportamento (command 3) to slide into the note");
}

std::string droppedcommand_words(const CauseQuery& q) {
    return textf("%s holds command B, which the target has no counterpart for; the file leaves "
                 "it out",
                 at(q));
}
std::string droppedcommand_advice(const CauseQuery&) { return "remove command B from the row"; }

std::string unsupported_words(const CauseQuery& q) {
    return textf("%s holds %s, which the target has no counterpart for; the file leaves it out",
                 at(q), sourcecommandname(q.effect));
}
std::string unsupported_advice(const CauseQuery& q) {
    // Commands are printed as one hex digit, the way they stand in a pattern, so 13 reads as D.
    // The two filter commands get a way to the same result, while for the rest removal is all
    // there is to say.
    switch (q.effect) {
    case pattcmd::resonance:
    case pattcmd::filtersetting:
        return textf("remove command %X, and set the filter with command A (filter program) "
                     "starting a filter program that sets it",
                     q.effect);
    default: return textf("remove command %X from the row", q.effect);
    }
}

std::string slideonkeyrow_words(const CauseQuery& q) {
    // The test admits only key-off and key-on rows, so one comparison is enough to choose the
    // word.
    return textf("%s has a key-%s and starts a slide; the target's pattern gives a row one event "
                 "byte, which the slide takes (a slide neither closes nor opens the key), so the "
                 "file leaves the key-%s out",
                 at(q), q.bytes[rownote] == keyoff ? "off" : "on",
                 q.bytes[rownote] == keyoff ? "off" : "on");
}
std::string slideonkeyrow_advice(const CauseQuery& q) {
    const char* key = q.bytes[rownote] == keyoff ? "key-off" : "key-on";
    // The following row is tried first, since there the slide keeps its place and only the key
    // moves. With a key-off and a slide on row 8 and a rest on row 9, the key-off goes to row 9.
    if (q.hasnext && isplainrest(q.next)) {
        return textf("move the %s to row %d, which holds a rest, and keep the slide on row %d",
                     key, q.row + 1, q.row);
    }
    // The second choice keeps the key in time and starts the slide a row early: for row 8, the
    // slide goes on row 7.
    if (q.hasprevious && isplainrest(q.previous)) {
        return textf("start the slide a row earlier, on row %d, which holds a rest, and leave the "
                     "%s on row %d without it",
                     q.row - 1, key, q.row);
    }
    // Also reached at a pattern's edge, where the row beside it does not exist.
    return textf("neither row beside it holds a plain rest to take the slide or the %s: leave out "
                 "one of the two, or give the pattern a row between the note before and the %s",
                 key, key);
}

std::string slidespeedchange_words(const CauseQuery& q) {
    return textf("the slide changes its speed at %s (speed table position %d to %d); the "
                 "target's slide goes on at its first speed",
                 at(q), q.previous[rowdata], q.bytes[rowdata]);
}
std::string slidespeedchange_advice(const CauseQuery&) {
    return "keep one speed for a slide, or leave a row without the slide before the new speed";
}

std::string slidespeedcap_words(const CauseQuery& q) {
    // Speeds are printed in decimal and in hex, since the speed table is edited in hex: 8192
    // ($2000) against 7935 ($1EFF).
    return textf("the slide at %s has speed %d ($%X), faster than the target's fastest, %d ($%X); "
                 "the file slides at that",
                 at(q), q.speed, q.speed, pxfastestslide, pxfastestslide);
}
std::string slidespeedcap_advice(const CauseQuery&) {
    return textf("give the slide a speed table entry of at most $%X", pxfastestslide);
}

std::string repeatedtoneporta_words(const CauseQuery& q) {
    // A negative earlierrow means that the row of the earlier command is not known, so no number
    // can be printed. A slide can be the earlier one too, because what counts is that both rows
    // make the same stored command.
    const std::string earlier =
        q.earlierrow < 0 ? std::string("the command before it")
        : q.earliercommand == pattcmd::toneporta
            ? textf("the toneportamento at row %d", q.earlierrow)
            : textf("the %s at row %d", q.earliercommand == pattcmd::slideup ? "slide up" : "slide down",
                    q.earlierrow);
    return textf("the toneportamento at %s makes the same command as %s; the conversion stores "
                 "no command for it, so the file plays a new note there instead of sliding",
                 at(q), earlier);
}
std::string repeatedtoneporta_advice(const CauseQuery&) {
    return "give the toneportamento another speed table entry (one of the same speed will do), "
           "or put a note with its instrument between the two";
}

std::string keyonafterslide_words(const CauseQuery& q) {
    return textf("the key-on at %s comes right after a slide played with the key off; the "
                 "conversion joins the row into the slide's, so the file does not open the key "
                 "there",
                 at(q));
}
std::string keyonafterslide_advice(const CauseQuery&) {
    return "put the key-on before the slide, or give the row a note";
}

std::string legato_words(const CauseQuery& q) {
    // Names legatorow, the toneportamento's row, and not the row where the difference was noticed.
    // If the slid note lasts 6 frames in the song and keeps 3, the toneportamento comes 3 frames
    // early.
    return textf("the toneportamento at pattern %d row %d follows a slid note; the target plays "
                 "the two legato, so the file starts the toneportamento %d frames early and the "
                 "slid note keeps 3 frames",
                 q.pattern, q.legatorow, q.legato);
}
std::string legato_advice(const CauseQuery& q) {
    // The slid note is the row before the toneportamento, so row 5 points at row 4. At row 0 it
    // belongs to the pattern played before, whose number is not at hand, and the advice stays
    // general.
    if (q.legatorow > 0) {
        return textf("take the slide off the slid note at pattern %d row %d (the file leaves it out "
                     "anyway: the target cannot start a note and a slide on one row), and the "
                     "toneportamento keeps its row",
                     q.pattern, q.legatorow - 1);
    }
    return "take the slide off the slid note before the toneportamento";
}

std::string emptypattern_words(const CauseQuery& q) {
    // A slip from row 0 or over several rows is told as a count of rows, a lone later row by its
    // position. emptypattern_advice splits on the same condition, and the two have to stay in
    // step. A count of 0 is printed as 1 row.
    if (q.row == 0 || q.rows > 1) {
        return textf("the song plays %d row%s of pattern %d from its end marker on (a pattern whose "
                     "first row is its end marker plays its cleared rows), the file none",
                     std::max(q.rows, 1), q.rows > 1 ? "s" : "", q.pattern);
    }
    return textf("the song plays %s, at or after the pattern's end marker; the file's pattern ends "
                 "before it",
                 at(q));
}
std::string emptypattern_advice(const CauseQuery& q) {
    if (q.row == 0 || q.rows > 1) {
        return textf("take pattern %d out of the order list here, as the file plays it", q.pattern);
    }
    return "give the pattern the rows it is meant to play before its end marker, or take it out "
           "of the order list";
}

std::string midrowtempo_words(const CauseQuery& q) {
    // A tempochannel of 0 means that the source of the change was not found; the sentence then
    // names no channel, pattern or row. midrowtempo_advice makes the same choice.
    const std::string who =
        q.tempochannel > 0 ? textf("channel %d's tempo command at pattern %d row %d changes",
                                   q.tempochannel, q.tempopattern, q.temporow)
                           : std::string("another channel changes");
    return textf("%s the tempo in the middle of %s: the song plays the row for %d frames, the "
                 "file for %d",
                 who, at(q), q.sourceduration, q.fileduration);
}
std::string midrowtempo_advice(const CauseQuery& q) {
    const std::string what =
        q.tempochannel > 0 ? textf("move channel %d's tempo command at pattern %d row %d",
                                   q.tempochannel, q.tempopattern, q.temporow)
                           : std::string("put the tempo command");
    return what + " to a row that starts together with this channel's rows";
}

std::string untracedtempo_words(const CauseQuery& q) {
    // Where the row that set the sound is the unmeasured one, the text is about that row and not
    // the note's. untracedtempo_place picks the same row.
    const int pattern = q.setteruntraced ? q.setterpattern : q.pattern;
    const int row = q.setteruntraced ? q.setterrow : q.row;
    // The unmeasured row is the copy's: the song's row itself plays as written.
    const std::string copy =
        q.copy != pattern
            ? textf("the file plays pattern %d here as a copy of its own (its pattern %d), whose "
                    "row %d the conversion never measured",
                    pattern, q.copy, row)
            : textf("the conversion never measured row %d of pattern %d at the tempo this play "
                    "has",
                    row, pattern);
    const char* why = " (only a tempo change in the middle of a row leads a play there)";
    if (q.kind == DiffKind::instrument) {
        return copy + why + ", so the file gives its note no command, and the note plays with "
                            "the command before it";
    }
    // The test admits instrument, gate and timing differences. With the first handled above,
    // anything that is not timing is a gate event, and the last return is left for timing.
    if (q.kind != DiffKind::timing) return copy + why + ", so the file codes it with the key off";
    return copy + why +
           textf(", so the file plays it for %d frames, the song for %d", q.fileduration,
                 q.sourceduration);
}
std::string untracedtempo_advice(const CauseQuery&) {
    return "put tempo commands on rows that start together on all channels";
}

std::string othertempo_words(const CauseQuery& q) {
    // The plays that share the file's pattern: the first few entries, each with its repeats.
    std::string plays;
    // A pattern can be shared by many plays, so the list is cut short: with 6 sharers it names 4
    // and ends in "; and 2 more".
    constexpr std::size_t shown = 4;
    for (std::size_t k = 0; k < q.sharers.size() && k < shown; ++k) {
        const CauseQuery::Sharer& e = q.sharers[k];
        plays += k == 0 ? "" : "; ";
        plays += textf("song %d channel %d at position %d of its order list", e.song, e.channel,
                       e.orderpos);
        if (e.plays > 1) plays += textf(", %d times by a repeat", e.plays);
    }
    if (q.sharers.size() > shown) plays += textf("; and %d more", q.sharers.size() - shown);
    // With no sharers listed the sentence still reads well with a bare "elsewhere", and the
    // pattern number of the file is left out.
    const std::string where =
        plays.empty() ? std::string("elsewhere")
                      : textf("elsewhere, in one of the plays that share the file's pattern %d (%s)",
                              q.copy, plays);
    // The two durations printed below belong to q.row alone, so for a slip of several rows the
    // text gives the range first and then that row.
    const std::string rows =
        q.rows > 1 ? textf("%s otherwise, row %d", sliprows(q), q.row) : at(q);
    return textf("pattern %d is played at another tempo %s: here the song plays %s for %d frames, "
                 "the file for %d, as it plays there",
                 q.pattern, where, rows, q.sourceduration, q.fileduration);
}
std::string othertempo_advice(const CauseQuery& q) {
    return textf("play a copy of pattern %d (the same rows under a pattern number of its own) where "
                 "it is played at the other tempo, or set the tempo at the pattern's first row",
                 q.pattern);
}

std::string keystate_words(const CauseQuery& q) {
    // keystate holds only when recordedkeyon and keyon differ, so the state elsewhere can be
    // printed as the opposite of keyon. A key that is on here was recorded as off, and the file
    // turns it off.
    return textf("the song reaches %s with the key %s here and %s elsewhere; the file codes the "
                 "row for the other, so the key goes %s there",
                 at(q), q.keyon ? "on" : "off", q.keyon ? "off" : "on",
                 q.recordedkeyon ? "on" : "off");
}
std::string keystate_advice(const CauseQuery& q) {
    return textf("play a copy of pattern %d (the same rows under a pattern number of its own) "
                 "where the order lists enter it with the key %s, so that the other plays stay "
                 "as they are",
                 q.pattern, q.keyon ? "on" : "off");
}

std::string effectwithoutinstrument_words(const CauseQuery& q) {
    return textf("%s sets the %s of a note that names no instrument; the file's command for it "
                 "takes none of instrument %d's other settings",
                 at(q), sourcecommandname(q.bytes[rowcommand]), q.instrument);
}
std::string effectwithoutinstrument_advice(const CauseQuery& q) {
    return textf("name the instrument (%d) on the row with the effect", q.instrument);
}

std::string noinstrument_words(const CauseQuery& q) {
    // A byte from maxinstr up names no instrument at all, so blaming a missing wave program would
    // mislead; below that, the missing program is the reason.
    if (q.instrument >= maxinstr) {
        return textf("the note plays instrument byte %d, which names no instrument; the file "
                     "plays it with the command in effect",
                     q.instrument);
    }
    return textf("instrument %d has no wave program, so it became no command, and the file plays "
                 "its notes with the command in effect",
                 q.instrument);
}
std::string noinstrument_advice(const CauseQuery&) {
    return "give the instrument a wave program, or play the notes with another instrument";
}

std::string envelopenotstored_words(const CauseQuery& q) {
    // With 10 commands, of which command 7 is the last to have both values non-zero, commands 8 to
    // 10 have no envelope in the text and their notes keep the one before.
    return textf("the assembler text stores no attack/decay and sustain/release for command %d "
                 "(the commands after the last one that has both non-zero have none), so the "
                 "note at %s keeps those of the note before it",
                 q.filecommand, at(q));
}
std::string envelopenotstored_advice(const CauseQuery&) {
    return "give the instruments and effects that end the command list a non-zero attack/decay "
           "and sustain/release, or use kv2px2, whose binary file keeps them";
}

std::string vibratodelaylost_words(const CauseQuery& q) {
    // The delay's words may come from a temporary string. Its c_str() stays valid because the
    // temporary lives until the outer textf call has returned; kept in a variable beforehand, the
    // pointer would dangle.
    return textf("instrument %d's vibrato delay of %s cannot be held by the target: the "
                 "delay entry of its wave table holds %d to %d frames; its command starts the "
                 "vibrato %s",
                 q.instrument, counted(q.vibdelay, "frame"), pxfirstdelay, pxlastdelay,
                 q.filevibdelay == 0 ? "at once"
                                     : textf("after %d frames", q.filevibdelay).c_str());
}
std::string vibratodelaylost_advice(const CauseQuery& q) {
    // Delays of 2 to 47 frames can be held, so the ones lost lie on either side. A delay of 60 is
    // offered 47 or 0, a delay of 1 is offered 0 or 2.
    if (q.vibdelay > pxlastdelay) {
        return textf("the target cannot delay a vibrato by %s; the nearest it can are %d frames, "
                     "its longest, and 0 (at once): give the instrument one of them",
                     counted(q.vibdelay, "frame"), pxlastdelay);
    }
    return textf("the target cannot delay a vibrato by %s; the nearest it can are 0 (at once) "
                 "and %d frames: give the instrument one of them",
                 counted(q.vibdelay, "frame"), pxfirstdelay);
}

std::string vibratodropped_words(const CauseQuery& q) {
    return textf("instrument %d has a vibrato and a wave program that loops (an arpeggio); the "
                 "target cannot have both, so its command has no vibrato",
                 q.instrument);
}
std::string vibratodropped_advice(const CauseQuery& q) {
    // The vibrato in the pattern leaves its own command in effect, so the next note that names no
    // instrument would play with it; that is why the advice also asks for the instrument there.
    return textf("keep the wave program's loop, take the vibrato out of instrument %d (no vibrato "
                 "speed) and put it in the pattern instead: a vibrato (command 4) on the row after "
                 "each of its notes, and the instrument named on the next note after each that "
                 "names none",
                 q.instrument);
}

std::string unknown_words(const CauseQuery&) {
    return "no known cause: this points at a fault of the converter or of px2info";
}
std::string unknown_advice(const CauseQuery&) { return "please report it, with the song"; }

// One row of the table: how a cause is recognised, worded, filed and grouped. words, advice and
// place assume a query that the row's own test accepted, so they read fields without testing them
// again.
struct CauseEntry {
    Cause cause;
    // Also the key for looking up a cause by text in faithfulkeeps, so two entries must not share
    // a name.
    const char* name;
    bool timing; // its findings are timing slips
    // What of it the faithful conversion keeps in the songs that keep the faithful timing.
    FaithfulKeeps keeps;
    bool byinstrument; // its findings are filed by instrument too
    // The target cannot play it as written at all: listed apart from the changes to make.
    bool cannotplay;
    // The three functions are filled in for every entry and called without a null test, unlike
    // place and usefaithful.
    bool (*applies)(const CauseQuery&);
    std::string (*words)(const CauseQuery&);
    std::string (*advice)(const CauseQuery&);
    // Where its finding is filed, where that is not the difference's own row.
    Place (*place)(DiffKind, const CauseQuery&) = nullptr;
    // The end of its advice for a default file, pointing at the faithful conversion.
    const char* usefaithful = nullptr;
};

// Test of the last entry, which makes it catch whatever the others leave. Put any higher, it would
// hide the entries below it.
bool always(const CauseQuery&) { return true; }

// Differences on the slid note and on the toneportamento are both filed at the toneportamento's
// row, so they come together as one finding.
Place legato_place(DiffKind, const CauseQuery& q) {
    return {q.hasrow, q.pattern, q.legatorow};
}
// The rows of a play that the file's pattern does not hold are one slip, from the first.
Place emptypattern_place(DiffKind, const CauseQuery& q) {
    // Rows count from 0, so copyrows is the first row that the file's pattern lacks. If it holds
    // 16 rows, differences on rows 17 and 20 are both filed at row 16.
    return {q.hasrow, q.pattern, q.pastend ? q.copyrows : q.row};
}
// A note's sound is changed where the row that set it is.
Place octave0_place(DiffKind kind, const CauseQuery& q) {
    // The setter's row is a real one whatever hasrow says about this difference, hence the fixed
    // true.
    if (kind == DiffKind::instrument) return {true, q.setterpattern, q.setterrow};
    return {q.hasrow, q.pattern, q.row};
}
// A row that FILE holds otherwise only as it follows from an earlier one's length is that one's;
// one that it holds otherwise only at a tempo set elsewhere is none of the song's rows.
Place filediffers_place(DiffKind, const CauseQuery& q) {
    // The tempo was set outside the pattern, so the place keeps the pattern and gives row -1 with
    // no row claimed.
    if (retimed(q)) return {false, q.pattern, -1};
    return {q.hasrow, q.pattern, changedrow(q)};
}
Place untracedtempo_place(DiffKind, const CauseQuery& q) {
    if (q.setteruntraced) return {true, q.setterpattern, q.setterrow};
    return {q.hasrow, q.pattern, q.row};
}

// The order is the precedence: the first entry whose test holds names the cause.
constexpr CauseEntry causetable[] = {
    {Cause::filediffers, "file-differs", false, FaithfulKeeps::no, false, false, filediffers,
     filediffers_words, filediffers_advice, filediffers_place},
    {Cause::effectcommand, "command-of-effect-row", false, FaithfulKeeps::sounds, false, false,
     effectcommand, effectcommand_words, effectcommand_advice},
    {Cause::octave0, "octave-0-note", false, FaithfulKeeps::no, false, true, octave0, octave0_words,
     octave0_advice, octave0_place},
    {Cause::vibratoonnote, "new-note-with-vibrato", false, FaithfulKeeps::no, false, false,
     vibratoonnote, vibratoonnote_words, vibratoonnote_advice},
    {Cause::slideonnote, "slide-on-note-row", false, FaithfulKeeps::no, false, false, slideonnote,
     slideonnote_words, slideonnote_advice},
    {Cause::droppedcommand, "dropped-command", false, FaithfulKeeps::no, false, true,
     droppedcommand, droppedcommand_words, droppedcommand_advice},
    {Cause::unsupportedcommand, "unsupported-command", false, FaithfulKeeps::no, false, true,
     unsupportedcommand, unsupported_words, unsupported_advice},
    {Cause::slideonkeyrow, "slide-on-key-row", false, FaithfulKeeps::no, false, false,
     slideonkeyrow, slideonkeyrow_words, slideonkeyrow_advice},
    {Cause::slidespeedchange, "slide-speed-change", false, FaithfulKeeps::sounds, false, false,
     slidespeedchange, slidespeedchange_words, slidespeedchange_advice},
    {Cause::slidespeedcap, "slide-speed-cap", false, FaithfulKeeps::no, false, true, slidespeedcap,
     slidespeedcap_words, slidespeedcap_advice},
    {Cause::repeatedtoneporta, "repeated-toneportamento", false, FaithfulKeeps::sounds, false,
     false, repeatedtoneporta, repeatedtoneporta_words, repeatedtoneporta_advice},
    {Cause::keyonafterslide, "key-on-after-slide", false, FaithfulKeeps::sounds, false, false,
     keyonafterslide, keyonafterslide_words, keyonafterslide_advice},
    {Cause::legato, "toneportamento-legato-shift", true, FaithfulKeeps::sounds, false, false,
     legato, legato_words, legato_advice, legato_place},
    {Cause::emptypattern, "rows-after-end-marker", true, FaithfulKeeps::timing, false, false,
     emptypattern, emptypattern_words, emptypattern_advice, emptypattern_place,
     "; --faithful keeps these rows"},
    {Cause::midrowtempo, "mid-row-tempo-change", true, FaithfulKeeps::timing, false, false,
     midrowtempo, midrowtempo_words, midrowtempo_advice, nullptr, ", or use --faithful"},
    {Cause::untracedtempo, "untraced-row-tempo", true, FaithfulKeeps::timing, false, false,
     untracedtempo, untracedtempo_words, untracedtempo_advice, untracedtempo_place,
     ", or use --faithful"},
    {Cause::othertempo, "row-tempo-of-another-play", true, FaithfulKeeps::timing, false, false,
     othertempo, othertempo_words, othertempo_advice, nullptr, ", or use --faithful"},
    {Cause::keystate, "key-state-of-another-play", false, FaithfulKeeps::sounds, false, false,
     keystate, keystate_words, keystate_advice, nullptr, ", or use --faithful"},
    {Cause::effectwithoutinstrument, "effect-without-instrument", false, FaithfulKeeps::sounds,
     false, false, effectwithoutinstrument, effectwithoutinstrument_words,
     effectwithoutinstrument_advice},
    {Cause::noinstrument, "no-command-for-instrument", false, FaithfulKeeps::sounds, true, false,
     noinstrument, noinstrument_words, noinstrument_advice},
    {Cause::envelopenotstored, "envelope-not-in-text", false, FaithfulKeeps::no, false, true,
     envelopenotstored, envelopenotstored_words, envelopenotstored_advice},
    {Cause::vibratodropped, "vibrato-dropped", false, FaithfulKeeps::no, true, true, vibratodropped,
     vibratodropped_words, vibratodropped_advice},
    {Cause::vibratodelaylost, "vibrato-delay-lost", false, FaithfulKeeps::sounds, true, false,
     vibratodelaylost, vibratodelaylost_words, vibratodelaylost_advice},
    {Cause::unknown, "unknown", false, FaithfulKeeps::no, false, false, always, unknown_words,
     unknown_advice},
};

const CauseEntry& entry(Cause cause) {
    for (const CauseEntry& e : causetable) {
        if (e.cause == cause) return e;
    }
    // A cause without an entry is treated as the last one, so the unknown entry has to stay at the
    // end of the table.
    return causetable[std::size(causetable) - 1];
}

} // namespace

Cause findcause(const CauseQuery& q) {
    // Several tests can hold for one query, so moving an entry changes which cause is reported.
    // Some tests count on this order and do not exclude what an earlier entry has claimed.
    for (const CauseEntry& e : causetable) {
        if (e.applies(q)) return e.cause;
    }
    // Not reached while the last entry's test accepts every query; it keeps the result defined if
    // that entry is moved or taken out.
    return Cause::unknown;
}

std::string causewords(Cause cause, const CauseQuery& q) { return entry(cause).words(q); }
std::string causeadvice(Cause cause, const CauseQuery& q) {
    const CauseEntry& e = entry(cause);
    std::string advice = e.advice(q);
    // Added only for causes whose sound the faithful conversion keeps where it can, and only if
    // faithfulfacts found that it had to leave sounds out for this song. For other causes the
    // limit would explain nothing.
    if (e.keeps == FaithfulKeeps::sounds && q.soundsleftout) advice += "; " + soundsleftoutwords(q);
    return advice + faithfuladvicepart(cause, q);
}

std::string faithfuladvicepart(Cause cause, const CauseQuery& q) {
    const CauseEntry& e = entry(cause);
    // Entries without a usefaithful text get no ending, even for a song that fell back to the
    // default timing.
    return e.usefaithful != nullptr ? faithfuladvice(q, e.usefaithful) : std::string();
}

// The causes come out in table order, which is their precedence. The catch-all is left out, as it
// names no cause.
std::vector<Cause> knowncauses() {
    std::vector<Cause> out;
    for (const CauseEntry& e : causetable) {
        if (e.cause != Cause::unknown) out.push_back(e.cause);
    }
    return out;
}
const char* causename(Cause cause) { return entry(cause).name; }
bool istimingcause(Cause cause) { return entry(cause).timing; }

Place findingplace(Cause cause, DiffKind kind, const CauseQuery& q) {
    const CauseEntry& e = entry(cause);
    // Without a place function the finding is filed at the difference's own row, and hasrow says
    // whether that row means anything.
    return e.place != nullptr ? e.place(kind, q) : Place{q.hasrow, q.pattern, q.row};
}

bool filedbyinstrument(Cause cause) { return entry(cause).byinstrument; }
bool cannotplay(Cause cause) { return entry(cause).cannotplay; }

void faithfulfacts(CauseQuery& q, const Conversion& conv, int song) {
    // A fresh query supplies the default values. Writing them back first keeps the limits of one
    // song from staying in a query that is used again for another.
    const CauseQuery none;
    q.faithful = conv.faithful;
    // A fallback of another song does not matter here: one song can keep the default timing while
    // the rest of the file is faithful.
    q.fellback = std::any_of(conv.fallbacks.begin(), conv.fallbacks.end(),
                             [&](const FaithfulFallback& f) { return f.song == song; });
    q.soundsleftout = none.soundsleftout;
    q.soundslimit = none.soundslimit;
    q.soundsneeded = none.soundsneeded;
    q.soundslimitvalue = none.soundslimitvalue;
    // The loop does not stop at the first match, so with several entries for one song the last one
    // supplies the limit that is reported.
    for (const FaithfulFallback& f : conv.soundsleftout) {
        if (f.song != song) continue;
        q.soundsleftout = true;
        q.soundslimit = f.kind;
        q.soundsneeded = f.needed;
        q.soundslimitvalue = f.limit;
    }
}

FaithfulKeeps faithfulkeeps(Cause cause) { return entry(cause).keeps; }

FaithfulKeeps faithfulkeeps(std::string_view name) {
    for (const CauseEntry& e : causetable) {
        if (e.name == name) return e.keeps;
    }
    // A name that the table does not hold is answered like a cause that the faithful conversion
    // does not keep, with no sign of the mistake.
    return FaithfulKeeps::no;
}

std::string sourcecommandname(std::uint8_t cmd) {
    // Indexed by command number. A null entry has no name to show, and the command is then printed
    // by its number alone.
    static constexpr std::array<const char*, 16> what{
        nullptr,          "slide up",         "slide down",   "toneportamento",
        "vibrato",        "attack/decay",     "sustain/release", nullptr,
        "wave program",   "pulse program",    "filter program", nullptr,
        nullptr,          "resonance",        "filter setting", "tempo"};
    // The size is tested before the table is read, so numbers from 16 up get no name. 4 gives
    // "command 4 (vibrato)", 11 gives "command B" and 20 gives "command 14", in hex.
    const char* w = cmd < what.size() ? what[cmd] : nullptr;
    return w == nullptr ? textf("command %X", cmd) : textf("command %X (%s)", cmd, w);
}

const char* faithfullimitname(FaithfulLimit kind) {
    // One-word names, unlike the phrases that soundsleftoutwords builds for a sentence. The last
    // kind leaves the switch, so the closing return serves it and gives any value outside the list
    // a name too.
    switch (kind) {
    case FaithfulLimit::patterns: return "patterns";
    case FaithfulLimit::trackdata: return "trackdata";
    case FaithfulLimit::patternsize: return "patternsize";
    case FaithfulLimit::duration: return "duration";
    case FaithfulLimit::commands: return "commands";
    case FaithfulLimit::wavetable: return "wavetable";
    case FaithfulLimit::vibratos: break;
    }
    return "vibratos";
}

std::string fallbackwords(const FaithfulFallback& f) {
    switch (f.kind) {
    case FaithfulLimit::patterns:
        // Gives the total and the excess, so the reader sees how much to save: 130 needed against
        // a limit of 120 reads as "10 over the limit of 120".
        return textf("the faithful conversion keeps the default timing for this song: its "
                     "faithful patterns would make %d patterns beside the other songs', %d over "
                     "the limit of %d",
                     f.needed, f.needed - f.limit, f.limit);
    case FaithfulLimit::trackdata:
        // No count of bytes needed is printed here, only the limit that the order lists did not
        // fit.
        return textf("the faithful conversion keeps the default timing for this song: its "
                     "faithful order lists would not fit in the %d bytes of a song's track data",
                     f.limit);
    case FaithfulLimit::patternsize:
        return textf("the faithful conversion keeps the default timing for this song: pattern %d "
                     "as it plays would pack into %d bytes, %d over the limit of %d",
                     f.pattern, f.needed, f.needed - f.limit, f.limit);
    case FaithfulLimit::duration:
        return textf("the faithful conversion keeps the default timing for this song: pattern %d "
                     "as it plays would need a duration of %d frames, which the pattern data "
                     "cannot store",
                     f.pattern, f.needed);
    case FaithfulLimit::commands:
    case FaithfulLimit::wavetable:
    case FaithfulLimit::vibratos: break;
    }
    // Shared by the three kinds that leave the switch. The count is worded "at least", so the
    // excess printed after it is a lower bound too.
    return textf("the faithful conversion keeps the default timing for this song: its faithful "
                 "patterns would need at least %d %s, %d over the limit of %d",
                 f.needed,
                 f.kind == FaithfulLimit::commands    ? "commands"
                 : f.kind == FaithfulLimit::wavetable ? "wave table entries"
                                                      : "vibratos",
                 f.needed - f.limit, f.limit);
}

std::string fallbackadvice(const FaithfulFallback& f) {
    switch (f.kind) {
    case FaithfulLimit::patterns: {
        std::string alike;
        constexpr std::size_t shown = 4;
        // Caps the list at four patterns; the remainder is told as a number.
        const std::size_t listed = std::min(f.ways.size(), shown);
        for (std::size_t i = 0; i < listed; ++i) {
            // "and" goes before the last pattern only when the list is complete; otherwise it is
            // kept for the remainder. Two patterns read "pattern 3 (2 ways) and pattern 5 (4
            // ways)", six read as four with commas and then "and 2 more".
            if (i > 0) alike += i + 1 == listed && f.ways.size() <= shown ? " and " : ", ";
            alike += textf("pattern %d (%d ways)", f.ways[i].first, f.ways[i].second);
        }
        if (f.ways.size() > shown) alike += textf(" and %d more", f.ways.size() - shown);
        std::string out;
        if (!alike.empty()) {
            out = "make the plays of " + alike + " alike (each at one tempo, the same wherever " +
                  "it starts): each way fewer saves a pattern";
        }
        // A file of its own helps only if the song alone stays within the limit, so it is not
        // offered when it would fall back there as well.
        if (f.alone <= f.limit) {
            out += textf("%sconvert the song from a file of its own, where its faithful form "
                         "takes %d patterns",
                         out.empty() ? "" : ", or ", f.alone);
        }
        // Used when no pattern plays in different ways and the song is too large even alone, so
        // that the advice is never empty.
        return out.empty() ? textf("play fewer patterns in the song, or play them alike") : out;
    }
    case FaithfulLimit::trackdata:
        return "play runs of repeats alike, or split the song's order lists";
    case FaithfulLimit::patternsize:
        return textf("split pattern %d into two patterns", f.pattern);
    case FaithfulLimit::duration:
        return textf("play pattern %d at tempo 2 or more, and with rows no longer than the target "
                     "stores",
                     f.pattern);
    case FaithfulLimit::commands:
    case FaithfulLimit::wavetable:
    case FaithfulLimit::vibratos: break;
    }
    // The three remaining limits get one piece of advice, which uses none of the numbers in f.
    return "convert the song from a file of its own, with the songs it shares the rows after an "
           "end marker with";
}

} // namespace kv2px2
