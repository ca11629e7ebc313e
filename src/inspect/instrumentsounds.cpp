/*
 * Finds the sound that each source note should have and the one that the file's note gets, and
 * files a difference with its cause where they part. The constructor carries the sound through the
 * source's notes; filenotes does so for the file and must run before check, which reads what it
 * fills. check compares one pair and keeps the cause, so notes are to be checked in order for
 * later ones to inherit it. filevibratos needs just the constructor's results. Sound and envelope
 * come in through the entry facts, and those at the end are kept as exit values.
 */
#include "inspect/instrumentsounds.h"

#include <array>
#include <optional>
#include <utility>

#include "convert/conversion.h"

namespace kv2px2::channelcomparison {

// A note that names no instrument keeps the sound before it: after a note naming 3, a bare note
// also has 3. Events of other kinds are skipped, so notesounds_ and notesrow_ are indexed by note,
// not by event.
InstrumentSounds::InstrumentSounds(const ChannelFacts& facts) : facts_(facts) {
    const TargetSong& px = *facts_.conv().px;
    Sound sound = facts_.entry != nullptr ? facts_.entry->sound : Sound{};
    for (const TimelineEvent& e : facts_.src.events) {
        if (e.kind != EventKind::note) continue;
        const PatternRow& row = facts_.srcrow(e.row);
        NoteSound ns;
        const int named = row[rowinstrument];
        if (named != 0) {
            ns.namesinstrument = true;
            sound.any = true;
            sound.instrument = named;
            const int cmd = instrumentcommandin(facts_.cv(), facts_.copyof(e.row), named);
            sound.hascommand = cmd != 0;
            sound.columns = commandcolumns(px, cmd);
            // The row that last changed the sound, from which later notes trace their cause.
            sound.setter = e.row;
        }
        // Applied after the instrument, on top of its columns; the other way round, the instrument
        // would wipe out the effect.
        if (const auto c = witheffect(sound.columns, row[rowcommand], row[rowdata], facts_.cv(), px)) {
            ns.effect = true;
            sound.columns = *c;
            sound.setter = e.row;
        }
        ns.sound = sound;
        notesounds_.push_back(ns);
        notesrow_.push_back(e.row);
    }
    exitsound_ = sound;
}

// note counts the source's notes and j the file's; x and y are the events of that pair.
void InstrumentSounds::check(std::size_t note, std::size_t j, const TimelineEvent& x,
                             const TimelineEvent& y, ChannelFiling& filing) {
    if (note >= notesounds_.size()) return;
    const NoteSound& ns = notesounds_[note];
    const CommandColumns filecolumns = filesounds_[j];
    // Neither side has set a sound yet, so there is nothing to compare.
    if (!ns.sound.any && y.instrument == 0) return;
    // Equal columns are not enough: the source's instrument must have a command and the file's
    // note must carry one.
    if (ns.sound.any && ns.sound.hascommand && filecolumns == ns.sound.columns &&
        y.instrument != 0) {
        return;
    }
    Difference d = facts_.make(DiffKind::instrument, EventKind::note, x.row);
    d.frame = x.frame;
    d.fileframe = y.frame;
    d.pitch = x.pitch;
    d.instrument = ns.sound.instrument;
    d.expectedcommand = ns.sound.hascommand ? findcommand(facts_.in.filemodel, ns.sound.columns) : 0;
    d.filecommand = y.instrument;
    CauseQuery q = facts_.rowquery(x.row, DiffKind::instrument, EventKind::note);
    q.instrument = ns.sound.instrument;
    q.namesinstrument = ns.namesinstrument;
    q.instrumenthascommand = !ns.sound.any || ns.sound.hascommand;
    q.effectonnote = ns.effect;
    q.filecommand = y.instrument;
    // The file's command holds no envelope, and the one the channel kept is not the expected one.
    q.envelopenotstored = !fileenvelope_[j] &&
                          (filecolumns.ad != ns.sound.columns.ad ||
                           filecolumns.sr != ns.sound.columns.sr);
    const bool tablesalike = filecolumns.wave == ns.sound.columns.wave &&
                             filecolumns.pulse == ns.sound.columns.pulse &&
                             filecolumns.filt == ns.sound.columns.filt;
    // An effect is not given as the reason where the tables agree and just the kept envelope
    // differs.
    q.effectcommand = y.commandbyeffect && !(q.envelopenotstored && tablesalike);
    const int setter = ns.sound.setter;
    std::optional<SetterFacts> facts;
    // A sound set on this very row needs no tracing. One from another row here is looked up, and
    // one from before comes from the entry facts or, without them, is reported to the observer.
    if (setter >= 0 && setter != x.row) {
        facts = setterfacts(setter, note);
    } else if (setter == setterbefore && facts_.entry->setter != nullptr) {
        facts = *facts_.entry->setter;
    } else if (setter == setterbefore) {
        filing.observer().reachesback();
    }
    const NoteCause* inherited = nullptr;
    if (facts) {
        q.setterpattern = facts->pattern;
        q.setterrow = facts->row;
        q.setterisoctave0 = facts->isoctave0;
        q.setteruntraced = facts->untraced;
        if (facts->cause.set) inherited = &facts->cause;
    }
    Cause cause = findcause(q);
    // The notes after a note that plays otherwise, and take their sound from it, follow
    // from its cause: they are part of its finding.
    if (cause == Cause::unknown && inherited != nullptr && inherited->cause != Cause::unknown) {
        const CauseQuery sq = inherited->query;
        // Storing the inherited cause passes it on, so a third note gets the first one's cause
        // through the second.
        notecause_[note] = *inherited;
        filing.file(std::move(d), sq, x.row, sq.instrument, inherited->cause);
        return;
    }
    notecause_[note] = {cause, q};
    filing.file(std::move(d), q, x.row, ns.sound.instrument, cause);
}

// The settings each of FILE's notes plays with: its command's, but for a command that holds
// no envelope, which keeps the attack/decay and sustain/release that the channel has.
void InstrumentSounds::filenotes(const std::vector<const TimelineEvent*>& b, std::size_t songnotes) {
    // notecause_ goes by the source's notes and is filled by check; the other two go by the
    // file's.
    notecause_.assign(songnotes, NoteCause{});
    filesounds_.assign(b.size(), CommandColumns{});
    fileenvelope_.assign(b.size(), true);
    CommandColumns envelope = facts_.entry != nullptr ? facts_.entry->envelope : CommandColumns{};
    for (std::size_t j = 0; j < b.size(); ++j) {
        const int cmd = b[j]->instrument;
        CommandColumns c = commandcolumns(facts_.in.filemodel, cmd);
        // With envelopecommands at 10, command 12 keeps the previous note's ad and sr, while
        // command 10 brings its own.
        if (cmd > facts_.in.envelopecommands) {
            c.ad = envelope.ad;
            c.sr = envelope.sr;
            fileenvelope_[j] = false;
        }
        envelope = c;
        filesounds_[j] = c;
    }
    exitenvelope_ = envelope;
}

SetterFacts InstrumentSounds::setterfacts(int setter, std::size_t notes) const {
    SetterFacts f;
    const RowPlay& r = facts_.src.rows[at(setter)];
    f.pattern = r.pattern;
    f.row = r.row;
    f.isoctave0 = isoctave0(facts_.srcrow(setter)[rownote]);
    const CauseQuery sq = facts_.rowquery(setter, DiffKind::instrument, EventKind::note);
    f.untraced = !sq.pastend && sq.untraced && facts_.srcrow(setter)[rowinstrument] != 0;
    // Searches back from the note before notes, so a note cannot find itself. It stops at the
    // nearest note on the setter's row, and the cause stays unset if none was recorded there.
    for (std::size_t k = notes; k-- > 0;) {
        if (notesrow_[k] != setter) continue;
        if (k < notecause_.size() && notecause_[k].set) f.cause = notecause_[k];
        break;
    }
    return f;
}

// Compares vibrato once for each instrument, at its first note, and tells the observer whether a
// difference was filed.
void InstrumentSounds::filevibratos(ChannelFiling& filing) const {
    std::array<bool, maxinstr> seen{};
    std::size_t note = 0;
    for (const TimelineEvent& e : facts_.src.events) {
        if (e.kind != EventKind::note) continue;
        const int ins = note < notesounds_.size() ? notesounds_[note].sound.instrument : 0;
        ++note;
        if (ins <= 0 || ins >= maxinstr || seen[at(ins)]) continue;
        seen[at(ins)] = true;
        const Instrument& instr = facts_.in.song.instr[at(ins)];
        // Without a command, a vibrato or a place among the used instruments there is nothing to
        // compare.
        if (facts_.cv().instrmap[at(ins)] == 0 || instr.speedptr() == 0 ||
            ins > facts_.in.song.highestusedinstr) {
            filing.observer().firstuse(ins, false);
            continue;
        }
        const bool skipped = facts_.cv().vibratoskipped[at(ins)];
        const int held = playedvibratodelay(instrumentvibratodelay(*facts_.conv().played, facts_.cv(), ins));
        // The vibrato agrees if it was not skipped and the delay as played equals the instrument's
        // own.
        if (!skipped && held == instr.vibdelay) {
            filing.observer().firstuse(ins, false);
            continue;
        }
        Difference d = facts_.make(DiffKind::sound, EventKind::note, e.row);
        d.frame = e.frame;
        d.instrument = ins;
        CauseQuery q = facts_.rowquery(e.row, DiffKind::sound, EventKind::note);
        q.instrument = ins;
        q.vibdelay = instr.vibdelay;
        q.filevibdelay = held;
        q.vibratoskipped = skipped;
        filing.file(std::move(d), q, e.row, ins);
        filing.observer().firstuse(ins, true);
    }
}

} // namespace kv2px2::channelcomparison
