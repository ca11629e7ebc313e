#include "inspect/compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "convert/rowlist.h"
#include "inspect/causes.h"
#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"
#include "inspect/describe.h"
#include "inspect/eventpairing.h"
#include "inspect/findings.h"
#include "inspect/framesort.h"
#include "inspect/gates.h"
#include "inspect/instrumentsounds.h"
#include "inspect/lengths.h"
#include "inspect/leftovers.h"
#include "inspect/losteffects.h"
#include "inspect/notedrawing.h"
#include "inspect/playrecording.h"
#include "inspect/textout.h"
#include "inspect/timingslips.h"

namespace kv2px2 {

namespace {

using namespace channelcomparison;

// One channel of one song, each part filing in its phase; the observer watches.
void comparechannel(const ChannelFacts& facts, Findings& findings, ChannelObserver& observer,
                    SongComparison& out) {
    ChannelSummary& sum = out.summary[at(facts.c)];
    sum.sourceframes = facts.src.frames;
    sum.fileframes = facts.file.frames;
    ChannelFiling filing(facts, findings, observer, out.differences);
    Gates gates(facts);
    filing.setphase(0);
    const TimingSlips slips(facts, filing);
    InstrumentSounds sounds(facts);
    EventsByKind a, b;
    splitbykind(facts.src, a);
    splitbykind(facts.file, b);
    EventPairing pairing(facts, filing, slips, sounds, gates);
    for (const EventKind kind :
         {EventKind::note, EventKind::slide, EventKind::gateoff, EventKind::gateon}) {
        filing.setphase(1 + 2 * static_cast<int>(kind));
        pairing.pair(kind, a[static_cast<std::size_t>(kind)], b[static_cast<std::size_t>(kind)], sum);
    }
    filing.setphase(gatesphase);
    gates.file(filing);
    filing.setphase(lostphase);
    filelosteffects(facts, filing);
    filing.setphase(soundphase);
    sounds.filevibratos(filing);
    std::optional<SetterFacts> setter;
    const Sound& exit = sounds.exitsound();
    if (exit.setter >= 0) setter = sounds.setterfacts(exit.setter, sounds.notes());
    observer.exited(slips.exitslip(), exit, sounds.exitenvelope(), setter ? &*setter : nullptr);
    filelength(facts, filing);
}

// The song's tempo commands, from the rows every channel plays, given channel by channel in
// the order played.
class TempoCommands {
public:
    TempoCommands(const ComparisonInput& in, SongComparison& out) : in_(in), out_(out) {}

    void row(int c, int pattern, int row, int frame, int play) {
        const PatternRow& bytes = in_.song.pattern[at(pattern)][at(row)];
        if (bytes[rowcommand] != pattcmd::tempo) return;
        auto [it, fresh] = index_.try_emplace(std::make_tuple(c, pattern, row), out_.tempos.size());
        if (fresh) {
            const int data = bytes[rowdata];
            out_.tempos.push_back(
                {c + 1, pattern, row, data < 128 ? data : data - 128, data < 128, frame, 0, {}});
            lastplay_.push_back(-1);
        }
        TempoCommand& t = out_.tempos[it->second];
        t.frames.push_back(frame);
        if (play != lastplay_[it->second]) ++t.plays;
        lastplay_[it->second] = play;
    }

    void finish() {
        for (TempoCommand& t : out_.tempos) std::sort(t.frames.begin(), t.frames.end());
        sortby(out_.tempos, [](const TempoCommand& t) { return std::pair(t.firstframe, t.channel); });
    }

private:
    const ComparisonInput& in_;
    SongComparison& out_;
    std::map<std::tuple<int, int, int>, std::size_t> index_;
    std::vector<int> lastplay_; // by tempo command
};

void findtempos(const ComparisonInput& in, const SongTimeline& source, SongComparison& out) {
    TempoCommands tempos(in, out);
    for (std::size_t c = 0; c < source.bychannel.size(); ++c) {
        for (const RowPlay& r : source.bychannel[c].rows) {
            tempos.row(static_cast<int>(c), r.pattern, r.row, r.frame, r.play);
        }
    }
    tempos.finish();
}

// The findings in frame order and numbered so, their differences with them, the shown ones
// described, or their facts kept to describe them later where the input asks.
void finishsong(const ComparisonInput& input, Findings& findings, SongComparison& song) {
    const std::vector<std::size_t> order = ascending(song.findings.size(), [&](std::size_t i) {
        return std::pair(song.findings[i].firstframe, song.findings[i].channel);
    });
    std::vector<CauseQuery> unsorted = findings.takequeries();
    std::vector<CauseQuery> queries;
    queries.reserve(order.size());
    std::vector<int> renumber(order.size());
    std::vector<Finding> sorted;
    sorted.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        renumber[order[k]] = static_cast<int>(k);
        sorted.push_back(std::move(song.findings[order[k]]));
        queries.push_back(std::move(unsorted[order[k]]));
    }
    song.findings = std::move(sorted);
    if (input.keptqueries != nullptr) {
        input.keptqueries->push_back(std::move(queries));
    } else {
        std::set<ChangeKey> ofthissong;
        describefindings(song.findings, queries, input.describedfindings,
                         input.describedchanges != nullptr ? *input.describedchanges : ofthissong);
    }
    for (Difference& d : song.differences) {
        if (d.finding >= 0) d.finding = renumber[at(d.finding)];
    }
    // Sorted as indices: a difference is large to move.
    const std::vector<std::size_t> byframe = ascending(song.differences.size(), [&](std::size_t i) {
        return std::pair(song.differences[i].frame, song.differences[i].channel);
    });
    std::vector<Difference> differences;
    differences.reserve(byframe.size());
    for (const std::size_t i : byframe) differences.push_back(std::move(song.differences[i]));
    song.differences = std::move(differences);
}

// A mark per finding of the song, with its words.
void markfindings(const SongComparison& song, SongPicture& picture) {
    picture.marks.clear();
    for (const Finding& f : song.findings) {
        picture.marks.push_back(
            {f.firstframe, f.channel,
             f.event == EventKind::note && f.kind != DiffKind::timing ? f.pitch : -1, f.words});
    }
}

// The picture of the song compared, its notes drawn: what it says beside them, a mark per
// finding.
void finishpicture(const SongComparison& song, int frames, SongPicture& picture) {
    picture.song = song.song;
    picture.starttempo = song.starttempo;
    picture.frames = frames;
    picture.heading = textf("song %d: %s", song.song, countof(song.findings.size(), "finding"));
    markfindings(song, picture);
}

// ---- by pattern plays ----

// A pair of plays (a source record and a file record) compared on its own, from a state at
// entry: what it files at every play of the pair that enters it in that state.
struct PlayPair {
    int source = 0;
    int file = 0;
    int copy = 0;
    int shift = 0; // frames the file runs late at the play's start
    // What of the channel's state the play's notes use: the sound in effect until a note names
    // an instrument, and the file's envelope until a command holds one.
    bool usessound = false;
    Sound sound;
    int setterpair = -1;
    bool usesenvelope = false;
    CommandColumns envelope;
    bool keepssound = false;    // it plays no note
    bool keepsenvelope = false; // the file plays no note in it
    int expectedframes = 0;     // the frames the file should give it
    PlayRecording recording;
    bool standsforplays = false; // see standsforeveryplay
    int findings = 0; // made comparing it on its own, the stand-in for the carried slip first
    ChannelSummary summary; // its notes' counts
    // Its notes as the picture draws them, from its start, pitches at the transpose mark, when
    // the pictures are drawn; a note that nothing in the play ends ends at the play's end.
    std::vector<DrawnNote> notes;
    // By side (song, file): the frame from its start where its first note or key-off ends the
    // note the play before left sounding, or none.
    std::array<std::optional<int>, 2> firstnoteend;
    std::array<int, 2> frames{}; // by side, from its start: where it ends
};

// The frame of the first event of the timeline that ends a sounding note: a note or a key-off.
std::optional<int> firstnoteend(const ChannelTimeline& tl) {
    for (const TimelineEvent& e : tl.events) {
        if (e.kind == EventKind::note || e.kind == EventKind::gateoff) return e.frame;
    }
    return std::nullopt;
}

// Whether what comparing a pair on its own filed is what comparing the whole channel files at
// each of its plays: nothing it filed depends on what came before it but through the state it
// was entered in (not so a key change whose cause follows from an earlier one; the events it
// left unpaired the channel pairs again, see leftoverspairalone), its file rows all take time,
// and its last row ends inside it, so that no row of it lies where the next play starts.
bool standsforeveryplay(const PlayPair& pair, const FilePlayRecord& file) {
    if (!pair.recording.selfcontained || pair.expectedframes < 0) return false;
    return std::all_of(file.rows.begin(), file.rows.end(),
                       [](const RowPlay& r) { return r.duration > 0; });
}

// The frames the file should give a play of the record as the copy; -1 when its last row
// takes none, so that the row lies where the next play starts.
int expectedplayframes(const ComparisonInput& in, const SourcePlayRecord& record, int copy) {
    int frames = 0;
    int last = 0;
    for (const RowPlay& r : record.rows) {
        last = convertedframes(in, copy, r.row);
        frames += last;
    }
    return last > 0 ? frames : -1;
}

} // namespace

struct PlayComparisons::Store {
    std::map<std::tuple<int, int, int, int>, std::vector<int>> index; // source, file, copy, shift
    std::vector<PlayPair> pairs;
    // The pairs of records (source, file, copy) the song file plays, and its plays.
    std::set<std::tuple<int, int, int>> recordpairs;
    std::size_t plays = 0;
    bool wherever = false;

    // Comparing a pair on its own costs more than comparing its play row by row, and pairs
    // of the same records entered otherwise are compared again: only a song file that plays
    // its pairs of records several times over on the average is worth comparing by plays.
    bool worthpairing() const {
        return wherever || plays >= playsperrecordpair * recordpairs.size();
    }
    static constexpr std::size_t playsperrecordpair = 3;
};

PlayComparisons::PlayComparisons(bool wherever) : store_(std::make_unique<Store>()) {
    store_->wherever = wherever;
}
PlayComparisons::~PlayComparisons() = default;

namespace {

// One channel of a song by its plays: each play's pair, and the state the channel enters it in.
class ChannelByPlays {
public:
    ChannelByPlays(const ComparisonInput& in, int s, int c, const ChannelPlays& source,
                   const SourcePlays& sourceplays, const ChannelPlays& file,
                   const FilePlays& fileplays, PlayComparisons::Store& store)
        : in_(in), s_(s), c_(c), source_(source), sourceplays_(sourceplays), file_(file),
          fileplays_(fileplays), store_(store) {}

    // Finds each play's pair, comparing the new ones; false when some play cannot stand for
    // its pair, or the channel's plays do not pair up one for one in step.
    bool pairplays() {
        if (source_.plays.size() != file_.plays.size()) return false;
        const std::vector<int> copies = playcopies(in_, s_, c_);
        PlayEntry entry;
        for (std::size_t k = 0; k < source_.plays.size(); ++k) {
            const ChannelPlay& a = source_.plays[k];
            const ChannelPlay& b = file_.plays[k];
            if (a.transpose != b.transpose || b.frame != entry.predicted) return false;
            entry.copy = k < copies.size() ? copies[k] : a.pattern;
            const int id = findpair(a, b, entry);
            if (id < 0) return false;
            const PlayPair& pair = store_.pairs[at(id)];
            pairs_.push_back(id);
            entry.predicted = b.frame + pair.expectedframes;
            if (!pair.keepssound) {
                entry.sound = pair.recording.exitsound;
                if (entry.sound.setter >= 0) entry.sound.setter = setterbefore;
                if (pair.recording.setssetter) entry.setterpair = id;
            }
            if (!pair.keepsenvelope) entry.envelope = pair.recording.exitenvelope;
        }
        // The channel ends where the file's plays put its end: no length to tell of.
        if (!source_.plays.empty() && file_.frames != entry.predicted) return false;
        for (std::size_t kind = 0; kind < std::tuple_size_v<decltype(PlayRecording::leftovers)>; ++kind) {
            if (!leftoverspairalone(kind)) return false;
        }
        return true;
    }

    // How many differences it files, at most.
    std::size_t differences() const {
        std::size_t n = 0;
        for (const int id : pairs_) n += store_.pairs[at(id)].recording.filed.size();
        return n;
    }

    // Files the differences of every play, in the order comparing the whole channel files
    // them: by what is filed, and within that by play.
    void file(SongComparison& out, Findings& findings) {
        ChannelSummary& sum = out.summary[at(c_)];
        sum.sourceframes = source_.frames;
        sum.fileframes = file_.frames;
        std::vector<std::vector<int>> madeas(pairs_.size()); // by play: finding of each own one
        std::vector<int> carried(pairs_.size(), -1);
        int latest = -1;
        std::array<bool, maxinstr> seen{};
        for (int phase = 0; phase < phases; ++phase) {
            for (std::size_t k = 0; k < pairs_.size(); ++k) {
                const PlayPair& pair = store_.pairs[at(pairs_[k])];
                std::vector<int>& made = madeas[k];
                if (phase == 0) {
                    made.assign(at(pair.findings), -1);
                    carried[k] = latest;
                    made[0] = latest;
                    const ChannelSummary& played = pair.summary;
                    sum.sourcenotes += played.sourcenotes;
                    sum.same += played.same;
                    sum.shifted += played.shifted;
                    sum.moved += played.moved;
                    sum.maxmove = std::max(sum.maxmove, played.maxmove);
                    sum.missing += played.missing;
                    sum.extra += played.extra;
                    sum.sourceslides += played.sourceslides;
                    sum.missingslides += played.missingslides;
                    sum.extraslides += played.extraslides;
                    sum.sourcekeys += played.sourcekeys;
                    sum.missingkeys += played.missingkeys;
                    sum.extrakeys += played.extrakeys;
                }
                const auto& filed = pair.recording.filed;
                if (phase == soundphase) {
                    for (const auto& [ins, difference] : pair.recording.firstuses) {
                        if (seen[at(ins)]) continue;
                        seen[at(ins)] = true;
                        if (difference >= 0) refile(filed[at(difference)], k, made, out, findings);
                    }
                } else {
                    for (const FiledDifference& f : filed) {
                        if (f.phase == phase) refile(f, k, made, out, findings);
                    }
                }
                if (phase == 0 && pair.recording.exitslip >= 0) {
                    latest = made[at(pair.recording.exitslip)];
                }
            }
        }
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            const PlayPair& pair = store_.pairs[at(pairs_[k])];
            for (const auto& [finding, frame] : pair.recording.shifted) {
                const int n = madeas[k][at(finding)];
                if (n >= 0) findings.shifted(n, source_.plays[k].frame + frame);
            }
        }
    }

    // The channel's notes as the picture draws them, each play's drawn again where it plays:
    // the song's, then the file's own, in frame order, as drawing the whole channel gives them.
    void draw(std::vector<DrawnNote>& notes) const {
        std::array<std::vector<DrawnNote>, 2> sides; // song (agreeing or its own), file's own
        std::array<std::vector<std::size_t>, 2> sounding; // by side: notes no event ended yet
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            const PlayPair& pair = store_.pairs[at(pairs_[k])];
            const ChannelPlay& play = source_.plays[k];
            for (std::size_t side = 0; side < sides.size(); ++side) {
                if (!pair.firstnoteend[side]) continue;
                for (const std::size_t n : sounding[side]) {
                    sides[side][n].end = play.frame + *pair.firstnoteend[side];
                }
                sounding[side].clear();
            }
            for (const DrawnNote& n : pair.notes) {
                const std::size_t side = n.kind == NoteClass::fileonly ? 1 : 0;
                DrawnNote drawn = n;
                drawn.frame += play.frame;
                drawn.end += play.frame;
                drawn.pitch = playedpitch(n.pitch, play.transpose);
                // Every event of a play lies inside it, so an end at the play's end is no event's.
                if (n.end == pair.frames[side]) sounding[side].push_back(sides[side].size());
                sides[side].push_back(drawn);
            }
        }
        // What nothing ends sounds until the channel stops.
        const std::array<int, 2> ends{source_.frames, file_.frames};
        for (std::size_t side = 0; side < sides.size(); ++side) {
            for (const std::size_t n : sounding[side]) sides[side][n].end = ends[side];
        }
        // Each side is in frame order already: merged, the song's first where they tie.
        const auto earlier = [](const DrawnNote& x, const DrawnNote& y) { return x.frame < y.frame; };
        notes.clear();
        notes.reserve(sides[0].size() + sides[1].size());
        if (std::is_sorted(sides[0].begin(), sides[0].end(), earlier) &&
            std::is_sorted(sides[1].begin(), sides[1].end(), earlier)) {
            std::merge(sides[0].begin(), sides[0].end(), sides[1].begin(), sides[1].end(),
                       std::back_inserter(notes), earlier);
            return;
        }
        notes = std::move(sides[0]);
        notes.insert(notes.end(), sides[1].begin(), sides[1].end());
        sortby(notes, [](const DrawnNote& n) { return std::pair(n.frame, 0); });
    }

private:
    // Whether the events of the kind that did not pair where the file should have them pair
    // across the channel's plays as each play's paired on its own: with none from another.
    bool leftoverspairalone(std::size_t kind) const {
        std::vector<Leftover> song, file;
        std::vector<std::pair<std::size_t, std::size_t>> alone, together; // by index
        std::size_t songbase = 0, filebase = 0;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            const PlayLeftovers& left = store_.pairs[at(pairs_[k])].recording.leftovers[kind];
            const int start = source_.plays[k].frame;
            for (std::size_t i = 0; i < left.song.size(); ++i) {
                const Leftover& l = left.song[i];
                song.push_back({l.key, songbase + l.index, l.frame + start, static_cast<int>(k)});
                if (left.partner[i] >= 0) {
                    alone.emplace_back(songbase + l.index, filebase + at(left.partner[i]));
                }
            }
            for (const Leftover& l : left.file) {
                file.push_back({l.key, filebase + l.index, l.frame + start, static_cast<int>(k)});
            }
            songbase += left.songevents;
            filebase += left.fileevents;
        }
        if (song.empty() || file.empty()) return true;
        sortbykey(song);
        sortbykey(file);
        pairwithinwindow(song, file, [&](std::size_t i, std::size_t j) {
            together.emplace_back(song[i].index, file[j].index);
        });
        std::sort(alone.begin(), alone.end());
        std::sort(together.begin(), together.end());
        return alone == together;
    }

    // The pair of these plays entered in this state: one compared before, or a new one; -1
    // when it cannot stand for its plays.
    int findpair(const ChannelPlay& a, const ChannelPlay& b, const PlayEntry& entry) {
        const int shift = b.frame - a.frame;
        auto& ids = store_.index[std::make_tuple(a.record, b.record, entry.copy, shift)];
        for (const int id : ids) {
            const PlayPair& p = store_.pairs[at(id)];
            if ((!p.usessound || (p.sound == entry.sound && p.setterpair == entry.setterpair)) &&
                (!p.usesenvelope || p.envelope == entry.envelope)) {
                return p.standsforplays ? id : -1;
            }
        }
        const int id = static_cast<int>(store_.pairs.size());
        store_.pairs.push_back(comparepair(a, b, entry, shift));
        ids.push_back(id);
        return store_.pairs.back().standsforplays ? id : -1;
    }

    PlayPair comparepair(const ChannelPlay& a, const ChannelPlay& b, const PlayEntry& entry,
                         int shift) const {
        const SourcePlayRecord& src = sourceplays_.record(a.record);
        const FilePlayRecord& fil = fileplays_.record(b.record);
        PlayPair pair;
        pair.source = a.record;
        pair.file = b.record;
        pair.copy = entry.copy;
        pair.shift = shift;
        pair.expectedframes = expectedplayframes(in_, src, entry.copy);
        pair.keepssound = true;
        for (const TimelineEvent& e : src.events) {
            if (e.kind != EventKind::note) continue;
            const RowPlay& r = src.rows[at(e.row)];
            pair.usessound = in_.song.pattern[at(r.pattern)][at(r.row)][rowinstrument] == 0;
            pair.keepssound = false;
            break;
        }
        pair.keepsenvelope = true;
        for (const TimelineEvent& e : fil.events) {
            if (e.kind != EventKind::note) continue;
            pair.usesenvelope = e.instrument > in_.envelopecommands;
            pair.keepsenvelope = false;
            break;
        }
        pair.sound = entry.sound;
        pair.setterpair = entry.setterpair;
        pair.envelope = entry.envelope;
        if (pair.expectedframes < 0) return pair;
        // Both sides from the source play's start.
        ChannelTimeline source;
        source.rows = src.rows;
        source.events = src.events;
        source.plays.push_back({0, a.pattern, a.orderpos});
        source.frames = src.frames;
        ChannelTimeline file;
        file.rows = fil.rows;
        file.events = fil.events;
        for (RowPlay& r : file.rows) r.frame += shift;
        for (TimelineEvent& e : file.events) e.frame += shift;
        file.plays.push_back({shift, b.pattern, b.orderpos});
        file.frames = shift + fil.frames;
        SongComparison alone;
        Findings findings(alone);
        PlayEntry from = entry;
        if (entry.setterpair >= 0) from.setter = &store_.pairs[at(entry.setterpair)].recording.exitsetter;
        from.predicted = shift;
        from.carriedslip = findings.standin();
        PlayRecorder recorder(pair.recording);
        NoteDrawing drawing(source, file, pair.notes);
        ChannelObserver none;
        BothObservers observers(recorder, in_.drawsnotes ? static_cast<ChannelObserver&>(drawing) : none);
        comparechannel(ChannelFacts(in_, s_, c_, source, file, &from), findings, observers, alone);
        pair.firstnoteend = {firstnoteend(source), firstnoteend(file)};
        pair.frames = {source.frames, file.frames};
        pair.findings = static_cast<int>(alone.findings.size());
        pair.summary = alone.summary[at(c_)];
        pair.standsforplays = standsforeveryplay(pair, fil);
        return pair;
    }

    // A difference filed comparing the pair on its own, filed again at play k.
    void refile(const FiledDifference& f, std::size_t k, std::vector<int>& made,
                SongComparison& out, Findings& findings) const {
        const ChannelPlay& play = source_.plays[k];
        Difference d = f.difference;
        const int alone = d.finding;
        d.song = s_ + 1;
        d.channel = c_ + 1;
        d.frame += play.frame;
        d.fileframe += play.frame;
        d.pitch = playedpitch(d.pitch, play.transpose);
        const int n = findings.add(d, f.query, static_cast<int>(k), f.key, f.instrument);
        if (f.slips) findings.slip(n, f.maxshift);
        made[at(alone)] = n;
        if (in_.keepdifferences) out.differences.push_back(std::move(d));
    }

    const ComparisonInput& in_;
    int s_;
    int c_;
    const ChannelPlays& source_;
    const SourcePlays& sourceplays_;
    const ChannelPlays& file_;
    const FilePlays& fileplays_;
    PlayComparisons::Store& store_;
    std::vector<int> pairs_; // by play
};

} // namespace

void describereport(FidelityReport& report, std::vector<std::vector<CauseQuery>> queries,
                   const Conversion& conv, std::size_t described) {
    std::set<ChangeKey> changes;
    for (std::size_t s = 0; s < report.songs.size() && s < queries.size(); ++s) {
        SongComparison& song = report.songs[s];
        for (CauseQuery& q : queries[s]) faithfulfacts(q, conv, song.song - 1);
        describefindings(song.findings, queries[s], described, changes);
        if (s < report.pictures.size()) markfindings(song, report.pictures[s]);
    }
}

ComparisonInput comparisoninput(const SourceSong& song, const TargetSong& filemodel,
                                const ConvertedSong& converted) {
    ComparisonInput in{song,     filemodel, converted, {},      {},      {},   0,    0,
                       pxmaxcmds, {},       SIZE_MAX,  nullptr, nullptr, true, false};
    for (const RowList& list : converted.conv->rowlists) {
        in.rowlistends.push_back(static_cast<int>(rowlistend(list)));
    }
    return in;
}

SongComparison comparesong(const ComparisonInput& input, int s, const SongTimeline* source,
                           const SongTimeline* file, SongPicture* picture) {
    SongComparison song;
    song.song = s + 1;
    if (source != nullptr) {
        song.starttempo = source->starttempo;
        findtempos(input, *source, song);
    }
    Findings findings(song);
    if (source != nullptr && file != nullptr) {
        for (std::size_t c = 0; c < channels; ++c) {
            const ChannelTimeline& a = source->bychannel[c];
            const ChannelTimeline& b = file->bychannel[c];
            ChannelObserver none;
            std::optional<NoteDrawing> drawing;
            if (picture != nullptr) drawing.emplace(a, b, picture->notes[c]);
            comparechannel(ChannelFacts(input, s, static_cast<int>(c), a, b, nullptr, &song.tempos),
                           findings, drawing ? static_cast<ChannelObserver&>(*drawing) : none, song);
        }
    } else {
        Difference d;
        d.kind = DiffKind::song;
        d.event = EventKind::lost;
        d.song = s + 1;
        d.channel = 1;
        d.effect = source != nullptr ? 1 : 2;
        CauseQuery q;
        q.kind = DiffKind::song;
        q.song = s + 1;
        q.sourcesongs = input.sourcesongs;
        q.filesongs = input.filesongs;
        d.cause = findcause(q);
        findings.add(d, q, 0, {}, 0);
        song.differences.push_back(d);
    }
    finishsong(input, findings, song);
    if (picture != nullptr) {
        int frames = 0;
        for (const auto* side : {source, file}) {
            if (side != nullptr) frames = std::max(frames, side->frames());
        }
        finishpicture(song, frames, *picture);
    }
    return song;
}

void PlayComparisons::count(const ComparisonInput& input, int s, const ReplayedSong& source,
                            const ReplayedSong& file) {
    for (std::size_t c = 0; c < channels; ++c) {
        const auto& a = source.bychannel[c].plays;
        const auto& b = file.bychannel[c].plays;
        const std::vector<int> copies = playcopies(input, s, static_cast<int>(c));
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
            store_->recordpairs.insert({a[k].record, b[k].record, k < copies.size() ? copies[k] : a[k].pattern});
            ++store_->plays;
        }
    }
}

std::optional<SongByPlays> comparesongbyplays(const ComparisonInput& input, int s,
                                              const ReplayedSong& source,
                                              const SourcePlays& sourceplays,
                                              const ReplayedSong& file, const FilePlays& fileplays,
                                              PlayComparisons& pairs, SongPicture* picture) {
    // A tempo command for every channel makes the channels' plays depend on each other, and a
    // song whose track data is not the conversion's has every difference put to that.
    if (source.channelsdepend || (at(s) < input.tracksdiffer.size() && input.tracksdiffer[at(s)])) {
        return std::nullopt;
    }
    // A channel whose plays cannot stand for their pairs is compared row by row, from its
    // plays as a timeline.
    std::vector<ChannelByPlays> bychannel;
    bychannel.reserve(channels);
    std::array<bool, channels> paired{};
    for (std::size_t c = 0; c < channels; ++c) {
        bychannel.emplace_back(input, s, static_cast<int>(c), source.bychannel[c], sourceplays,
                               file.bychannel[c], fileplays, pairs.store());
        paired[c] = pairs.store().worthpairing() && bychannel.back().pairplays();
    }
    SongByPlays out;
    SongComparison& song = out.song;
    song.song = s + 1;
    song.starttempo = source.starttempo;
    TempoCommands tempos(input, song);
    for (std::size_t c = 0; c < channels; ++c) {
        const auto& plays = source.bychannel[c].plays;
        for (std::size_t k = 0; k < plays.size(); ++k) {
            const SourcePlayRecord& r = sourceplays.record(plays[k].record);
            for (const int row : r.temporows) {
                tempos.row(static_cast<int>(c), plays[k].pattern, row,
                           plays[k].frame + r.rows[at(row)].frame, static_cast<int>(k));
            }
        }
    }
    tempos.finish();
    Findings findings(song);
    if (std::all_of(paired.begin(), paired.end(), [](bool p) { return p; })) {
        std::size_t differences = 0;
        for (const ChannelByPlays& channel : bychannel) differences += channel.differences();
        findings.reserve(differences);
        if (input.keepdifferences) song.differences.reserve(differences);
    }
    ChannelTimeline a, b;
    for (std::size_t c = 0; c < channels; ++c) {
        if (paired[c]) {
            bychannel[c].file(song, findings);
            if (picture != nullptr) bychannel[c].draw(picture->notes[c]);
            ++out.channelsbyplays;
            continue;
        }
        sourceplays.expand(source.bychannel[c], a);
        fileplays.expand(file.bychannel[c], b);
        ChannelObserver none;
        std::optional<NoteDrawing> drawing;
        if (picture != nullptr) drawing.emplace(a, b, picture->notes[c]);
        comparechannel(ChannelFacts(input, s, static_cast<int>(c), a, b, nullptr, &song.tempos),
                       findings, drawing ? static_cast<ChannelObserver&>(*drawing) : none, song);
    }
    finishsong(input, findings, song);
    if (picture != nullptr) {
        int frames = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            frames = std::max({frames, source.bychannel[c].frames, file.bychannel[c].frames});
        }
        finishpicture(song, frames, *picture);
    }
    return out;
}

} // namespace kv2px2
