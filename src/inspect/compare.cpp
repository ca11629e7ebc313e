#include "inspect/compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "convert/conversion.h"
#include "convert/rowlist.h"
#include "convert/rowrules.h"
#include "format/pxwave.h"
#include "inspect/causes.h"
#include "inspect/describe.h"
#include "inspect/textout.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

// Every ordering here is by a frame and then a channel or nothing, equal keys keeping their
// order. One sort serves them all (each sort instance is a few kilobytes of the web module).
struct SortKey {
    int first = 0;
    int second = 0;
    std::size_t index = 0;
    bool operator<(const SortKey& other) const {
        return std::tie(first, second, index) < std::tie(other.first, other.second, other.index);
    }
};

// The indices 0..count-1 in ascending order of key(i), ties in index order.
template <class Key>
std::vector<std::size_t> ascending(std::size_t count, Key key) {
    std::vector<SortKey> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::pair<int, int> k = key(i);
        keys[i] = {k.first, k.second, i};
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].index;
    return order;
}

// items in ascending order of key(item), ties in their order.
template <class T, class Key>
void sortby(std::vector<T>& items, Key key) {
    const std::vector<std::size_t> order =
        ascending(items.size(), [&](std::size_t i) { return key(items[i]); });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// Events of the same kind further apart than this, once the timing slips are applied, are not
// taken for one moved event: what moves an event by itself (a legato toneportamento) moves it by
// less than a row of the longest duration.
constexpr int movewindow = 64;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool isnote(std::uint8_t note) { return note >= firstnote && note <= lastnote; }
bool isoctave0(std::uint8_t note) { return note >= firstnote && note < pxlowestnote; }

// The sound the song gives a note: the instrument in effect, with the settings that effects on
// note rows have put in effect since a note last named an instrument. The source player keeps
// them until a note names an instrument again; effects on rows without a note change only the
// note that sounds.
struct Sound {
    bool any = false;         // an instrument has been named on the channel
    bool hascommand = false;  // ... and it became a command
    int instrument = 0;
    CommandColumns columns;
    int setter = -1; // row index of the note that last named the instrument or set a setting
    bool operator==(const Sound&) const = default;
};

struct NoteCause {
    bool set = false;
    Cause cause = Cause::unknown;
    CauseQuery query;
    NoteCause() = default;
    NoteCause(Cause c, CauseQuery q) : set(true), cause(c), query(std::move(q)) {}
};

// A note that one side plays and the other does not, which opens the key on one side only.
struct GateSetter {
    int frame = 0;
    NoteCause why;
};

// What a note's sound takes from the row that set it: its place, whether it is an octave-0
// note, whether the tracing never recorded the instrument it names, and how the note on it
// plays otherwise in FILE, if it does.
struct SetterFacts {
    int pattern = 0;
    int row = 0;
    bool isoctave0 = false;
    bool untraced = false;
    NoteCause cause;
};

struct NoteSound {
    Sound sound;
    bool namesinstrument = false;
    bool effect = false; // the row's effect set a setting
};

// The setter of a sound that a play compared on its own takes from a row before it.
constexpr int setterbefore = -2;

// A play compared on its own starts from the state the channel is in at its start.
struct PlayEntry {
    int predicted = 0;   // where the rows before it put the play's start in the file
    Sound sound;         // the sound in effect, its setter none or setterbefore
    CommandColumns envelope; // the file's attack/decay and sustain/release in effect
    int copy = 0;        // the conversion's pattern of the play
    int carriedslip = -1; // the finding that stands for the slip carried into the play
    const SetterFacts* setter = nullptr; // of the sound's setter before the play
    int setterpair = -1; // the pair whose play set it: entries of one pair have the same facts
};

// What comparing a play on its own files, to be filed again at each play it stands for.
struct FiledDifference {
    Difference difference; // frames from the play's start, pitches at the transpose mark
    CauseQuery query;
    Place key;
    int instrument = 0;
    int phase = 0;
    bool slips = false; // a timing slip, which then records its largest shift
    int maxshift = 0;
};

// An event that pairing events at the frames where the file should have them left without a
// match: its key, its place in the order of its side's events of its kind, and its frame (where
// the file should have it, for the song's).
struct Leftover {
    int key = 0;
    std::size_t index = 0;
    int frame = 0;
    int play = 0; // of the row that holds it: an event moves within its pattern play
};

// The leftovers of each key paired in order where they lie within the window of each other;
// both sorted by key, then index.
template <class Paired>
void pairwithinwindow(const std::vector<Leftover>& ra, const std::vector<Leftover>& rb, Paired paired) {
    for (std::size_t ka = 0, kb = 0; ka < ra.size() && kb < rb.size();) {
        if (ra[ka].key != rb[kb].key) {
            (ra[ka].key < rb[kb].key ? ka : kb) += 1;
            continue;
        }
        const int key = ra[ka].key;
        std::size_t i = ka, j = kb;
        while (i < ra.size() && ra[i].key == key && j < rb.size() && rb[j].key == key) {
            const int x = ra[i].frame;
            const int y = rb[j].frame;
            if (std::abs(x - y) <= movewindow && ra[i].play == rb[j].play) {
                paired(i, j);
                ++i;
                ++j;
            } else if (y < x) {
                ++j;
            } else {
                ++i;
            }
        }
        while (ka < ra.size() && ra[ka].key == key) ++ka;
        while (kb < rb.size() && rb[kb].key == key) ++kb;
    }
}

void sortbykey(std::vector<Leftover>& v) {
    std::sort(v.begin(), v.end(), [](const Leftover& x, const Leftover& y) {
        return std::tie(x.key, x.index) < std::tie(y.key, y.index);
    });
}

// The events of one kind of a play compared on its own that did not pair where the file should
// have them, and whom each of the song's paired with within the window: the channel pairs them
// again across its plays.
struct PlayLeftovers {
    std::vector<Leftover> song; // sorted by key, then index
    std::vector<Leftover> file;
    std::vector<int> partner; // by song leftover: the file event it paired with, or -1
    std::size_t songevents = 0; // of the kind in the play
    std::size_t fileevents = 0;
};

// A play compared on its own: what it filed, and what reaches past it.
struct PlayRecording {
    std::vector<FiledDifference> filed; // in the order filed
    // The instruments its notes use, in the order first used, each with its difference in
    // filed (a sound the file plays without part of it) or -1.
    std::vector<std::pair<int, int>> firstuses;
    std::vector<std::pair<int, int>> shifted; // events a slip shifts: its finding, the frame
    std::array<PlayLeftovers, 4> leftovers; // by kind: note, slide, gateoff, gateon
    // Nothing it files depends on what came before it but through the state it was entered
    // in, nor, but for the leftovers, on an event of another play.
    bool selfcontained = true;
    int exitslip = -1; // the slip the rows after it carry, -1 for the one carried into it
    Sound exitsound;
    CommandColumns exitenvelope;
    bool setssetter = false; // the setter of its exit sound is one of its rows
    SetterFacts exitsetter;
};

// What a channel's comparison tells beside what it files, as it goes: what drawing the
// channel's notes and recording a play compared on its own take from it. Each tells only what
// it needs; the comparison is the same whoever watches it.
class ChannelObserver {
public:
    ChannelObserver() = default;
    ChannelObserver(const ChannelObserver&) = delete;
    ChannelObserver& operator=(const ChannelObserver&) = delete;
    virtual ~ChannelObserver() = default;
    // A difference filed under its finding (a timing slip with its largest shift).
    virtual void filed(const Difference&, const CauseQuery&, Place, int, int, std::optional<int>) {}
    // A paired event where a slip's finding puts it.
    virtual void shifted(int, int) {}
    // The events of a kind and what pairing them where the file should have them left over.
    virtual void paired(EventKind, const std::vector<const TimelineEvent*>&,
                        const std::vector<const TimelineEvent*>&, const std::vector<int>&,
                        const std::vector<int>&, const std::vector<Leftover>&,
                        const std::vector<Leftover>&) {}
    // Something filed depends on what came before the rows compared, not only on their entry.
    virtual void reachesback() {}
    // The first note of the channel that uses the instrument, and whether its sound was filed.
    virtual void firstuse(int, bool) {}
    // The state the rows compared leave the channel in.
    virtual void exited(int, const Sound&, const CommandColumns&, const SetterFacts*) {}
};

// One timing slip: the rows of one cause in one pattern play that the file plays for other
// frames than the song.
struct Run {
    int first = 0;    // row index of the first
    int rows = 0;
    int shift = 0;    // frames after them, added up
    int maxshift = 0; // the largest on the way, with its sign
    std::vector<int> origins;
};

// The findings of one song, by cause and place.
class Findings {
public:
    explicit Findings(SongComparison& out) : out_(out) {}

    // The finding of the difference, made at its first difference.
    int add(Difference& d, const CauseQuery& q, int play, Place keyplace, int instrument) {
        const bool byinstrument = instrument > 0;
        const Key key{static_cast<int>(d.cause), d.channel, byinstrument ? -1 : keyplace.pattern,
                      byinstrument ? instrument : keyplace.row};
        auto [it, fresh] = index_.try_emplace(key, static_cast<int>(out_.findings.size()));
        if (fresh) {
            Finding f;
            f.cause = d.cause;
            f.song = d.song;
            f.channel = d.channel;
            f.kind = d.kind;
            f.event = d.event;
            f.pitch = d.pitch;
            f.source = keyplace;
            f.file = d.file;
            f.instrument = instrument;
            f.firstframe = d.frame;
            f.lastframe = d.frame;
            out_.findings.push_back(std::move(f));
            queries_.push_back(q);
            // A difference filed again at another play keeps the facts it was found with, but
            // for its song and channel.
            queries_.back().song = d.song;
            queries_.back().channel = d.channel;
            lastplay_.push_back(-1);
        }
        const int n = it->second;
        Finding& f = out_.findings[at(n)];
        if (play != lastplay_[at(n)]) {
            ++f.plays;
            lastplay_[at(n)] = play;
        }
        f.firstframe = std::min(f.firstframe, d.frame);
        f.lastframe = std::max(f.lastframe, d.frame);
        if (d.kind != DiffKind::timing) ++f.events;
        if (d.kind == DiffKind::moved) {
            f.frames = std::max(f.frames, std::abs(d.fileframe - d.frame - d.shift));
        }
        d.finding = n;
        return n;
    }

    // A finding that stands for one made elsewhere: the slip a play compared on its own carries
    // from the plays before it.
    int standin() {
        out_.findings.emplace_back();
        queries_.emplace_back();
        lastplay_.push_back(-1);
        return static_cast<int>(out_.findings.size()) - 1;
    }

    // Room for at most n findings.
    void reserve(std::size_t n) {
        out_.findings.reserve(n);
        queries_.reserve(n);
        lastplay_.reserve(n);
        index_.reserve(n);
    }

    // A timing slip's finding changes the events that it shifts.
    void shifted(int finding, int frame) {
        Finding& f = out_.findings[at(finding)];
        ++f.events;
        f.lastframe = std::max(f.lastframe, frame);
    }

    void slip(int finding, int frames) {
        Finding& f = out_.findings[at(finding)];
        if (std::abs(frames) > std::abs(f.frames)) f.frames = frames;
    }

    // The words of the findings in the order given, each from the facts of its first
    // difference; only the first described ones get words, the others are not shown.
    void describe(const std::vector<std::size_t>& order, std::size_t described) {
        for (std::size_t k = 0; k < order.size() && k < described; ++k) {
            Finding& f = out_.findings[order[k]];
            f.words = causewords(f.cause, queries_[order[k]]);
            f.advice = causeadvice(f.cause, queries_[order[k]]);
        }
    }

private:
    using Key = std::tuple<int, int, int, int>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = 0;
            for (const int v : {std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)}) {
                h = h * 1000003u ^ std::hash<int>{}(v);
            }
            return h;
        }
    };
    SongComparison& out_;
    std::unordered_map<Key, int, KeyHash> index_;
    std::vector<int> lastplay_;
    std::vector<CauseQuery> queries_; // by finding: the facts of its first difference
};

// The conversion's pattern of every play of the channel: the pattern entries of its order list
// as played, a repeated entry once for each of its plays.
std::vector<int> playcopies(const ComparisonInput& in, int s, int c) {
    std::vector<int> out;
    const OrderList& list = in.converted.played->songorder[at(s)][at(c)];
    for (int pos = 0; pos < orderlistlen;) {
        const OrderStep step = readorderstep(list, pos);
        if (step.ended) break;
        for (int n = 0; n < step.plays; ++n) out.push_back(list[at(step.patternpos)]);
        pos = step.patternpos + 1;
    }
    return out;
}

// Frames the file gives a row of the conversion's pattern copy: its duration in the row list;
// 0 for a row at or past the end of the file's pattern.
int convertedframes(const ComparisonInput& in, int copy, int row) {
    if (copy < 0 || at(copy) >= in.rowlistends.size() || row >= in.rowlistends[at(copy)]) return 0;
    return in.converted.conv->rowlists[at(copy)].rowdur[at(row)];
}

// What a channel's comparison files, in its order; within each, the plays in their order:
// timing slips; for each kind of event those of the song's events, then the file's extra ones;
// key changes; lost effects; sounds.
constexpr int gatesphase = 9;
constexpr int lostphase = 10;
constexpr int soundphase = 11;
constexpr int phases = 12;

// One channel of one song: both timelines and what the conversion made of the song's rows.
class ChannelComparison {
public:
    // With an entry, one play on its own, from the channel's state at its start.
    ChannelComparison(const ComparisonInput& in, int s, int c, const ChannelTimeline& src,
                      const ChannelTimeline& file, Findings& findings, ChannelObserver& observer,
                      const PlayEntry* entry = nullptr)
        : in_(in), s_(s), c_(c), src_(src), file_(file), findings_(findings),
          observer_(observer), entry_(entry) {}

    void run(SongComparison& out) {
        ChannelSummary& sum = out.summary[at(c_)];
        sum.sourceframes = src_.frames;
        sum.fileframes = file_.frames;
        findplaypatterns();
        expectframes();
        findkeystates();
        phase_ = 0;
        timing(out.differences);
        sounds();
        EventsByKind a, b;
        split(src_, a);
        split(file_, b);
        for (const EventKind kind :
             {EventKind::note, EventKind::slide, EventKind::gateoff, EventKind::gateon}) {
            phase_ = 1 + 2 * static_cast<int>(kind);
            matchkind(kind, a[static_cast<std::size_t>(kind)], b[static_cast<std::size_t>(kind)],
                      sum, out.differences);
        }
        phase_ = gatesphase;
        filegates(out.differences);
        phase_ = lostphase;
        for (const TimelineEvent& e : src_.events) {
            if (e.kind == EventKind::lost) lost(e, out.differences);
        }
        phase_ = soundphase;
        instrumentsounds(out.differences);
        std::optional<SetterFacts> setter;
        if (exitsound_.setter >= 0) setter = setterfacts(exitsound_.setter, notesrow_.size());
        observer_.exited(exitslip_, exitsound_, exitenvelope_, setter ? &*setter : nullptr);
        // A play compared on its own ends where the next one starts: its length is the
        // channel's to tell.
        if (entry_ == nullptr && file_.frames != expectedend_) length(out.differences);
    }

private:
    const ConvertedSong& conv() const { return in_.converted; }
    const Conversion& cv() const { return *conv().conv; }

    const PatternRow& srcrow(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        return in_.song.pattern[at(r.pattern)][at(r.row)];
    }

    // The pattern the converted song plays at this row: that of the row's play in the order
    // list as the conversion left it, which names the copy where a pattern was remapped.
    int copyof(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        return at(r.play) < playpatterns_.size() ? playpatterns_[at(r.play)] : r.pattern;
    }

    void findplaypatterns() {
        if (entry_ != nullptr) {
            playpatterns_.assign(1, entry_->copy);
        } else {
            playpatterns_ = playcopies(in_, s_, c_);
        }
    }

    const RowList* rowlist(int copy) const {
        const auto& lists = cv().rowlists;
        return copy >= 0 && at(copy) < lists.size() ? &lists[at(copy)] : nullptr;
    }

    // Rows the conversion made of the pattern (it plays none from its end marker on); 0 for a
    // pattern it never converted.
    int rowsof(int copy) const {
        return copy >= 0 && at(copy) < in_.rowlistends.size() ? in_.rowlistends[at(copy)] : 0;
    }

    // Frames the file gives the row: its duration in the row list; 0 for a row at or past the
    // end of the file's pattern.
    int fileduration(int i) const { return convertedframes(in_, copyof(i), src_.rows[at(i)].row); }

    bool trackdiffers() const {
        return at(s_) < in_.tracksdiffer.size() && in_.tracksdiffer[at(s_)];
    }
    bool patterndiffers(int p) const {
        return p >= 0 && at(p) < in_.patternsdiffer.size() && in_.patternsdiffer[at(p)];
    }

    // Where the file should start every row: at its play's start in the file, and then after
    // the durations the conversion gave the rows before it.
    void expectframes() {
        const std::size_t n = src_.rows.size();
        expected_.assign(n, 0);
        duration_.assign(n, 0);
        int x = entry_ != nullptr ? entry_->predicted : 0;
        int play = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const RowPlay& r = src_.rows[i];
            if (r.play != play) {
                play = r.play;
                const int predicted = x;
                if (at(play) < file_.plays.size()) x = file_.plays[at(play)].frame;
                if (x != predicted) misaligned_.emplace_back(static_cast<int>(i), x - predicted);
            }
            expected_[i] = x;
            duration_[i] = fileduration(static_cast<int>(i));
            x += duration_[i];
        }
        expectedend_ = n == 0 ? file_.frames : x;
    }

    int shiftat(int i) const { return expected_[at(i)] - src_.rows[at(i)].frame; }

    // The rows of a play whose key state the file codes from another play: a row without a new
    // note takes the state the tracing last recorded for it.
    void findkeystates() {
        latestkeystate_.assign(src_.rows.size(), -1);
        int latest = -1;
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            const int n = static_cast<int>(i);
            if (i > 0 && src_.rows[i - 1].play != src_.rows[i].play) latest = -1;
            const RowPlay& r = src_.rows[i];
            const int copy = copyof(n);
            if (!isnote(srcrow(n)[rownote]) && r.row < rowsof(copy) &&
                cv().pattkeyon[at(copy)][at(r.row)] != r.keyon) {
                latest = n;
            }
            latestkeystate_[i] = latest;
        }
    }

    int legatoat(int copy, int row) const {
        if (row <= 0 || row >= rowsof(copy)) return 0;
        const Pattern& p = conv().played->pattern[at(copy)];
        return legatoframes(cv(), copy, p[at(row)], &p[at(row - 1)],
                            convertedrowduration(cv(), copy, row),
                            convertedrowduration(cv(), copy, row - 1));
    }

    CauseQuery query(DiffKind kind, EventKind event) const {
        CauseQuery q;
        q.kind = kind;
        q.event = event;
        q.song = s_ + 1;
        q.channel = c_ + 1;
        q.trackdiffers = trackdiffers();
        q.sourcesongs = in_.sourcesongs;
        q.filesongs = in_.filesongs;
        q.faithful = cv().faithful;
        q.fellback = std::any_of(cv().fallbacks.begin(), cv().fallbacks.end(),
                                 [&](const FaithfulFallback& f) { return f.song == s_; });
        for (const FaithfulFallback& f : cv().soundsleftout) {
            if (f.song != s_) continue;
            q.soundsleftout = true;
            q.soundslimit = f.kind;
            q.soundsneeded = f.needed;
            q.soundslimitvalue = f.limit;
        }
        return q;
    }

    // The facts of row i for the cause table.
    CauseQuery rowquery(int i, DiffKind kind, EventKind event) const {
        CauseQuery q = query(kind, event);
        if (i < 0 || at(i) >= src_.rows.size()) return q;
        const RowPlay& r = src_.rows[at(i)];
        q.hasrow = true;
        q.pattern = r.pattern;
        q.row = r.row;
        q.bytes = srcrow(i);
        if (r.row > 0) {
            q.hasprevious = true;
            q.previous = in_.song.pattern[at(r.pattern)][at(r.row - 1)];
        }
        q.tempo = r.tempo;
        q.sourceduration = r.duration;
        q.keyon = r.keyon != 0;
        const int copy = copyof(i);
        q.copy = copy;
        q.filepatterndiffers = patterndiffers(copy);
        const RowList* list = rowlist(copy);
        q.pastend = r.row >= rowsof(copy);
        if (!q.pastend) {
            q.fileevent = list->rowevent[at(r.row)];
            if (r.row > 0) q.previousfileevent = list->rowevent[at(r.row - 1)];
            q.filecommandbyte = list->rowcmd[at(r.row)];
            q.fileduration = list->rowdur[at(r.row)];
            q.recordedtempo = cv().patttempo[at(copy)][at(r.row)];
            q.untraced = q.recordedtempo == 0;
            q.recordedkeyon = cv().pattkeyon[at(copy)][at(r.row)] != 0;
            q.legato = legatoat(copy, r.row);
            q.legatorow = r.row;
            if (q.legato == 0) {
                q.legato = legatoat(copy, r.row + 1);
                q.legatorow = r.row + 1;
            }
        } else {
            q.recordedkeyon = q.keyon;
        }
        return q;
    }

    Place sourceplace(int i) const {
        if (i < 0 || at(i) >= src_.rows.size()) return {};
        return {true, src_.rows[at(i)].pattern, src_.rows[at(i)].row};
    }

    // FILE's row group at the frame, in the play of source row i.
    Place fileplaceat(int frame, int play) const {
        const int j = file_.rowat(frame);
        if (j < 0 || at(j) >= file_.rows.size() || file_.rows[at(j)].play != play) return {};
        return {true, file_.rows[at(j)].pattern, file_.rows[at(j)].row};
    }
    Place fileplace(int i) const {
        if (i < 0 || at(i) >= src_.rows.size()) return {};
        return fileplaceat(expected_[at(i)], src_.rows[at(i)].play);
    }

    // The song's row that the file plays at frame: the last whose expected start is not after it.
    int sourcerowat(int frame) const {
        const auto it = std::upper_bound(expected_.begin(), expected_.end(), frame);
        return static_cast<int>(it - expected_.begin()) - 1;
    }

    Difference make(DiffKind kind, EventKind event, int row) const {
        Difference d;
        d.kind = kind;
        d.event = event;
        d.song = s_ + 1;
        d.channel = c_ + 1;
        d.source = sourceplace(row);
        d.file = fileplace(row);
        if (row >= 0 && at(row) < src_.rows.size()) {
            d.frame = src_.rows[at(row)].frame;
            d.fileframe = expected_[at(row)];
            d.shift = shiftat(row);
        }
        return d;
    }

    int play(int row) const {
        return row >= 0 && at(row) < src_.rows.size() ? src_.rows[at(row)].play : -1;
    }

    // Sets the cause and files the difference under its finding. The finding's place is the
    // row of the query, or the instrument's for the causes that belong to one.
    void file(Difference d, const CauseQuery& q, int row, std::vector<Difference>& out,
              int instrument = 0, std::optional<Cause> cause = std::nullopt,
              std::optional<int> maxshift = std::nullopt) {
        d.cause = cause ? *cause : findcause(q);
        const bool byinstrument = d.cause == Cause::noinstrument ||
                                  d.cause == Cause::vibratodelaylost ||
                                  d.cause == Cause::vibratodropped;
        Place key{q.hasrow, q.pattern, q.row};
        if (d.cause == Cause::legato) key.row = q.legatorow;
        // The rows of a play that the file's pattern does not hold are one slip, from the first.
        if (d.cause == Cause::emptypattern && q.pastend) key.row = rowsof(q.copy);
        if (d.cause == Cause::octave0 && d.kind == DiffKind::instrument) {
            key = {true, q.setterpattern, q.setterrow};
        }
        if (d.cause == Cause::untracedtempo && q.setteruntraced) {
            key = {true, q.setterpattern, q.setterrow};
        }
        const int keyinstrument = byinstrument ? std::max(instrument, 1) : 0;
        const int n = findings_.add(d, q, play(row), key, keyinstrument);
        lastfinding_ = n;
        observer_.filed(d, q, key, keyinstrument, phase_, maxshift);
        out.push_back(std::move(d));
    }

    // ---- timing ----

    // Rows that the file plays for other frames than the song: in each pattern play, those of
    // one cause make one slip, from its first row on; a play that starts elsewhere in the file
    // than the rows before it put it is a slip of its own.
    void timing(std::vector<Difference>& out) {
        slipat_.assign(src_.rows.size(), -1);
        std::vector<Run> open; // of the play, with their causes and queries
        std::vector<Cause> causes;
        std::vector<CauseQuery> queries;
        const auto close = [&] {
            for (std::size_t k = 0; k < open.size(); ++k) {
                Run& run = open[k];
                Difference d = make(DiffKind::timing, EventKind::note, run.first);
                d.shift = run.shift;
                d.rows = run.rows;
                queries[k].rows = run.rows;
                queries[k].shift = run.shift;
                file(d, queries[k], run.first, out, 0, causes[k], run.maxshift);
                findings_.slip(lastfinding_, run.maxshift);
                for (const int row : run.origins) origin_[at(row)] = lastfinding_;
            }
            open.clear();
            causes.clear();
            queries.clear();
        };
        origin_.assign(src_.rows.size(), -1);
        std::size_t m = 0;
        int play = -1;
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            const int n = static_cast<int>(i);
            if (src_.rows[i].play != play) {
                close();
                play = src_.rows[i].play;
            }
            if (m < misaligned_.size() && misaligned_[m].first == n) {
                CauseQuery q = query(DiffKind::timing, EventKind::note);
                q.shift = misaligned_[m].second;
                Difference d = make(DiffKind::timing, EventKind::note, n);
                d.shift = misaligned_[m].second;
                file(d, q, n, out);
                startslip_.emplace_back(n, lastfinding_);
                ++m;
            }
            const int delta = duration_[i] - src_.rows[i].duration;
            if (delta == 0) continue;
            CauseQuery q = rowquery(n, DiffKind::timing, EventKind::note);
            const Cause cause = findcause(q);
            std::size_t k = 0;
            while (k < causes.size() && causes[k] != cause) ++k;
            if (k == causes.size()) {
                open.push_back({n, 0, 0, 0, {}});
                causes.push_back(cause);
                queries.push_back(q);
            }
            Run& run = open[k];
            ++run.rows;
            run.shift += delta;
            run.origins.push_back(n);
            if (std::abs(run.shift) > std::abs(run.maxshift)) run.maxshift = run.shift;
        }
        close();
        // The slip whose shift each row's events carry: that of the latest row before it that
        // the file plays for other frames, or of the row's own play when it starts elsewhere.
        std::size_t next = 0;
        const int carried = entry_ != nullptr ? entry_->carriedslip : -1;
        int latest = carried;
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            while (next < startslip_.size() && startslip_[next].first == static_cast<int>(i)) {
                latest = startslip_[next++].second;
            }
            slipat_[i] = latest;
            if (origin_[i] >= 0) latest = origin_[i];
        }
        exitslip_ = latest == carried ? -1 : latest;
    }

    int slipof(int i) const { return i >= 0 && at(i) < slipat_.size() ? slipat_[at(i)] : -1; }

    // ---- sounds ----

    // The sound the song gives each of its notes, in the order of the channel's notes.
    void sounds() {
        const TargetSong& px = *conv().px;
        Sound sound = entry_ != nullptr ? entry_->sound : Sound{};
        for (const TimelineEvent& e : src_.events) {
            if (e.kind != EventKind::note) continue;
            const PatternRow& row = srcrow(e.row);
            NoteSound ns;
            const int named = row[rowinstrument];
            if (named != 0) {
                ns.namesinstrument = true;
                sound.any = true;
                sound.instrument = named;
                const int cmd = instrumentcommandin(cv(), copyof(e.row), named);
                sound.hascommand = cmd != 0;
                sound.columns = commandcolumns(px, cmd);
                sound.setter = e.row;
            }
            if (const auto c = witheffect(sound.columns, row[rowcommand], row[rowdata], cv(), px)) {
                ns.effect = true;
                sound.columns = *c;
                sound.setter = e.row;
            }
            ns.sound = sound;
            notesounds_.push_back(ns);
            notesrow_.push_back(e.row);
            noteframes_.push_back(e.frame);
        }
        exitsound_ = sound;
    }

    // ---- events ----

    using EventsByKind = std::array<std::vector<const TimelineEvent*>, 5>;

    // Counted first: a channel holds tens of thousands of events, nearly all of one kind.
    static void split(const ChannelTimeline& tl, EventsByKind& out) {
        std::array<std::size_t, std::tuple_size_v<EventsByKind>> counts{};
        for (const auto& e : tl.events) ++counts[static_cast<std::size_t>(e.kind)];
        for (std::size_t k = 0; k < counts.size(); ++k) out[k].reserve(counts[k]);
        for (const auto& e : tl.events) out[static_cast<std::size_t>(e.kind)].push_back(&e);
    }

    static bool samekey(const TimelineEvent& a, const TimelineEvent& b) { return keyof(a) == keyof(b); }
    static int keyof(const TimelineEvent& e) {
        if (e.kind == EventKind::note) return e.pitch;
        if (e.kind == EventKind::slide) {
            return static_cast<int>(e.slide) * 1000 + (e.slide == SlideKind::tonote ? e.pitch : 0);
        }
        return 0;
    }

    int expectedframe(const TimelineEvent& e) const {
        return expected_[at(e.row)] + e.frame - src_.rows[at(e.row)].frame;
    }

    // The events without a match, by key and then in their order.
    std::vector<Leftover> unmatched(const std::vector<const TimelineEvent*>& events,
                                    const std::vector<int>& matches, bool song) const {
        std::vector<Leftover> out;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const TimelineEvent& e = *events[i];
            if (matches[i] >= 0 || (song && duration_[at(e.row)] == 0)) continue;
            const int play = (song ? src_ : file_).rows[at(e.row)].play;
            out.push_back({keyof(e), i, song ? expectedframe(e) : e.frame, play});
        }
        sortbykey(out);
        return out;
    }

    void matchkind(EventKind kind, const std::vector<const TimelineEvent*>& a,
                   const std::vector<const TimelineEvent*>& b, ChannelSummary& sum,
                   std::vector<Difference>& out) {
        std::vector<int> ma(a.size(), -1), mb(b.size(), -1);
        // Where the file should have them: the expected frames only grow, as the file's do. An
        // event of a row that the file's pattern does not hold (past its end marker) pairs with
        // none: the file's event at that frame belongs to the row after it.
        for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
            if (duration_[at(a[i]->row)] == 0) {
                ++i;
                continue;
            }
            const int x = expectedframe(*a[i]);
            if (x < b[j]->frame) {
                ++i;
            } else if (b[j]->frame < x) {
                ++j;
            } else {
                if (samekey(*a[i], *b[j])) {
                    ma[i] = static_cast<int>(j);
                    mb[j] = static_cast<int>(i);
                }
                ++i;
                ++j;
            }
        }
        // Moved: the rest of each key paired in order, within the window.
        const std::vector<Leftover> ra = unmatched(a, ma, true), rb = unmatched(b, mb, false);
        pairwithinwindow(ra, rb, [&](std::size_t i, std::size_t j) {
            ma[ra[i].index] = static_cast<int>(rb[j].index);
            mb[rb[j].index] = static_cast<int>(ra[i].index);
        });
        observer_.paired(kind, a, b, ma, mb, ra, rb);
        if (kind == EventKind::note) {
            notematch_ = ma;
            notecause_.assign(a.size(), NoteCause{});
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (ma[i] >= 0) matchednoteframes_.push_back(a[i]->frame);
            }
            filesounds(b);
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const TimelineEvent& x = *a[i];
            if (kind == EventKind::note) ++sum.sourcenotes;
            if (ma[i] < 0) {
                if (kind == EventKind::note) ++sum.missing;
                Difference d = make(DiffKind::missing, kind, x.row);
                fillevent(d, x);
                if (kind == EventKind::note) {
                    const CauseQuery q = rowquery(x.row, DiffKind::missing, kind);
                    notecause_[i] = {findcause(q), q};
                    gatesetters_.push_back({x.frame, notecause_[i]});
                }
                eventdifference(d, x.row, kind, out);
                continue;
            }
            const TimelineEvent& y = *b[at(ma[i])];
            const int shift = shiftat(x.row);
            if (y.frame == x.frame) {
                if (kind == EventKind::note) ++sum.same;
            } else if (y.frame == x.frame + shift) {
                if (kind == EventKind::note) ++sum.shifted;
                const int slip = slipof(x.row);
                if (slip >= 0) findings_.shifted(slip, x.frame);
                if (slip >= 0) observer_.shifted(slip, x.frame);
            } else {
                if (kind == EventKind::note) {
                    ++sum.moved;
                    sum.maxmove = std::max(sum.maxmove, std::abs(y.frame - x.frame - shift));
                }
                Difference d = make(DiffKind::moved, kind, x.row);
                fillevent(d, x);
                d.fileframe = y.frame;
                eventdifference(d, x.row, kind, out);
            }
            if (kind == EventKind::note) checkinstrument(i, x, y, out);
            if (kind == EventKind::slide) checkspeed(x, y, out);
        }
        ++phase_;
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (mb[j] >= 0) continue;
            const TimelineEvent& y = *b[j];
            if (kind == EventKind::note) ++sum.extra;
            const int i = sourcerowat(y.frame);
            Difference d = make(DiffKind::extra, kind, i);
            fillevent(d, y);
            d.file = {true, file_.rows[at(y.row)].pattern, file_.rows[at(y.row)].row};
            d.fileframe = y.frame;
            if (i >= 0) d.frame = src_.rows[at(i)].frame + y.frame - expected_[at(i)];
            if (kind == EventKind::note) {
                const CauseQuery q = rowquery(i, DiffKind::extra, kind);
                gatesetters_.push_back({d.frame, NoteCause(findcause(q), q)});
            }
            eventdifference(d, i, kind, out);
        }
    }

    static void fillevent(Difference& d, const TimelineEvent& e) {
        d.pitch = e.pitch;
        d.slide = e.slide;
        d.speed = e.speed;
    }

    void eventdifference(Difference& d, int row, EventKind kind, std::vector<Difference>& out) {
        CauseQuery q = rowquery(row, d.kind, kind);
        // An event that the file plays elsewhere: the row the file plays it at may be the cause.
        if (d.kind == DiffKind::moved && findcause(q) == Cause::unknown) {
            const CauseQuery there = rowquery(sourcerowat(d.fileframe), d.kind, kind);
            if (findcause(there) != Cause::unknown) q = there;
        }
        const bool gate = kind == EventKind::gateoff || kind == EventKind::gateon;
        if (!gate) {
            file(std::move(d), q, row, out);
            return;
        }
        // A row whose key state the file codes from another play changes the gate there, and
        // the song's next key change then finds the file's gate as it wants it already.
        const int k = row >= 0 ? latestkeystate_[at(row)] : -1;
        if (k >= 0 && findcause(q) == Cause::unknown) q = rowquery(k, d.kind, kind);
        gates_.push_back(std::move(d));
        gatequeries_.push_back(q);
        gaterows_.push_back(row);
    }

    // Key changes of the two sides, in the order they happen: one that has no cause of its own
    // follows from the key change or the note before it that plays otherwise in the file (a
    // note opens the key), until a note that both play opens both again.
    void filegates(std::vector<Difference>& out) {
        const std::vector<std::size_t> order =
            ascending(gates_.size(), [&](std::size_t i) { return std::pair(gates_[i].frame, 0); });
        bool hasprevious = false;
        int lastframe = -1;
        CauseQuery previous;
        Cause previouscause = Cause::unknown;
        for (const std::size_t i : order) {
            CauseQuery q = gatequeries_[i];
            Cause cause = findcause(q);
            const int frame = gates_[i].frame;
            if (cause == Cause::unknown) {
                // Its cause follows from what came before it, maybe in another play.
                observer_.reachesback();
                const GateSetter* n = lastgatesetter(frame);
                const bool fromnote = n != nullptr && (!hasprevious || n->frame >= lastframe) &&
                                      !matchednoteinbetween(n->frame, frame);
                if (fromnote) {
                    q = n->why.query;
                    cause = n->why.cause;
                } else if (hasprevious && !matchednoteinbetween(lastframe, frame)) {
                    q = previous;
                    cause = previouscause;
                }
            }
            lastframe = frame;
            previous = q;
            previouscause = cause;
            hasprevious = true;
            file(gates_[i], q, gaterows_[i], out, 0, cause);
        }
    }

    // The last note before frame that one side plays and the other does not (a note opens the
    // key), if its cause is known.
    const GateSetter* lastgatesetter(int frame) {
        if (!setterssorted_) {
            sortby(gatesetters_, [](const GateSetter& g) { return std::pair(g.frame, 0); });
            setterssorted_ = true;
        }
        const auto it = std::lower_bound(gatesetters_.begin(), gatesetters_.end(), frame,
                                         [](const GateSetter& g, int f) { return g.frame < f; });
        if (it == gatesetters_.begin()) return nullptr;
        const GateSetter& last = *std::prev(it);
        return last.why.cause == Cause::unknown ? nullptr : &last;
    }

    bool matchednoteinbetween(int from, int to) const {
        const auto it = std::upper_bound(matchednoteframes_.begin(), matchednoteframes_.end(), from);
        return it != matchednoteframes_.end() && *it < to;
    }

    // A note that the file plays with other settings than the song gives it.
    void checkinstrument(std::size_t note, const TimelineEvent& x, const TimelineEvent& y,
                         std::vector<Difference>& out) {
        if (note >= notesounds_.size()) return;
        const NoteSound& ns = notesounds_[note];
        const std::size_t j = at(notematch_[note]);
        const CommandColumns filecolumns = filesounds_[j];
        if (!ns.sound.any && y.instrument == 0) return;
        if (ns.sound.any && ns.sound.hascommand && filecolumns == ns.sound.columns &&
            y.instrument != 0) {
            return;
        }
        Difference d = make(DiffKind::instrument, EventKind::note, x.row);
        d.frame = x.frame;
        d.fileframe = y.frame;
        d.pitch = x.pitch;
        d.instrument = ns.sound.instrument;
        d.expectedcommand = ns.sound.hascommand ? findcommand(in_.filemodel, ns.sound.columns) : 0;
        d.filecommand = y.instrument;
        CauseQuery q = rowquery(x.row, DiffKind::instrument, EventKind::note);
        q.instrument = ns.sound.instrument;
        q.namesinstrument = ns.namesinstrument;
        q.instrumenthascommand = !ns.sound.any || ns.sound.hascommand;
        q.effectonnote = ns.effect;
        q.filecommand = y.instrument;
        q.envelopenotstored = !fileenvelope_[j] &&
                              (filecolumns.ad != ns.sound.columns.ad ||
                               filecolumns.sr != ns.sound.columns.sr);
        const bool tablesalike = filecolumns.wave == ns.sound.columns.wave &&
                                 filecolumns.pulse == ns.sound.columns.pulse &&
                                 filecolumns.filt == ns.sound.columns.filt;
        q.effectcommand = y.commandbyeffect && !(q.envelopenotstored && tablesalike);
        const int setter = ns.sound.setter;
        std::optional<SetterFacts> facts;
        if (setter >= 0 && setter != x.row) {
            facts = setterfacts(setter, note);
        } else if (setter == setterbefore && entry_->setter != nullptr) {
            facts = *entry_->setter;
        } else if (setter == setterbefore) {
            observer_.reachesback();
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
            notecause_[note] = *inherited;
            file(std::move(d), sq, x.row, out, sq.instrument, inherited->cause);
            return;
        }
        notecause_[note] = {cause, q};
        file(std::move(d), q, x.row, out, ns.sound.instrument, cause);
    }

    // The settings each of FILE's notes plays with: its command's, but for a command that holds
    // no envelope, which keeps the attack/decay and sustain/release that the channel has.
    void filesounds(const std::vector<const TimelineEvent*>& b) {
        filesounds_.assign(b.size(), CommandColumns{});
        fileenvelope_.assign(b.size(), true);
        CommandColumns envelope = entry_ != nullptr ? entry_->envelope : CommandColumns{};
        for (std::size_t j = 0; j < b.size(); ++j) {
            const int cmd = b[j]->instrument;
            CommandColumns c = commandcolumns(in_.filemodel, cmd);
            if (cmd > in_.envelopecommands) {
                c.ad = envelope.ad;
                c.sr = envelope.sr;
                fileenvelope_[j] = false;
            }
            envelope = c;
            filesounds_[j] = c;
        }
        exitenvelope_ = envelope;
    }

    // The facts of the setter row of a sound, with the cause under which its note (one of the
    // first notes) plays otherwise in FILE (missing there, or of another sound), if it does.
    SetterFacts setterfacts(int setter, std::size_t notes) const {
        SetterFacts f;
        const RowPlay& r = src_.rows[at(setter)];
        f.pattern = r.pattern;
        f.row = r.row;
        f.isoctave0 = isoctave0(srcrow(setter)[rownote]);
        const CauseQuery sq = rowquery(setter, DiffKind::instrument, EventKind::note);
        f.untraced = !sq.pastend && sq.untraced && srcrow(setter)[rowinstrument] != 0;
        for (std::size_t k = notes; k-- > 0;) {
            if (notesrow_[k] != setter) continue;
            if (k < notecause_.size() && notecause_[k].set) f.cause = notecause_[k];
            break;
        }
        return f;
    }

    void checkspeed(const TimelineEvent& x, const TimelineEvent& y, std::vector<Difference>& out) {
        if (y.speed == x.speed) return;
        Difference d = make(DiffKind::speed, EventKind::slide, x.row);
        fillevent(d, x);
        d.frame = x.frame;
        d.fileframe = y.frame;
        d.filespeed = y.speed;
        CauseQuery q = rowquery(x.row, DiffKind::speed, EventKind::slide);
        q.speed = x.speed;
        q.filespeed = y.speed;
        file(std::move(d), q, x.row, out);
    }

    void lost(const TimelineEvent& e, std::vector<Difference>& out) {
        Difference d = make(DiffKind::lost, EventKind::lost, e.row);
        d.frame = e.frame;
        d.effect = e.effect;
        CauseQuery q = rowquery(e.row, DiffKind::lost, EventKind::lost);
        q.effect = e.effect;
        file(std::move(d), q, e.row, out);
    }

    // Instruments whose command plays them without part of their vibrato: once per channel,
    // at the first note that uses one.
    void instrumentsounds(std::vector<Difference>& out) {
        std::array<bool, maxinstr> seen{};
        std::size_t note = 0;
        for (const TimelineEvent& e : src_.events) {
            if (e.kind != EventKind::note) continue;
            const int ins = note < notesounds_.size() ? notesounds_[note].sound.instrument : 0;
            ++note;
            if (ins <= 0 || ins >= maxinstr || seen[at(ins)]) continue;
            seen[at(ins)] = true;
            const Instrument& instr = in_.song.instr[at(ins)];
            if (cv().instrmap[at(ins)] == 0 || instr.speedptr() == 0 ||
                ins > in_.song.highestusedinstr) {
                observer_.firstuse(ins, false);
                continue;
            }
            const bool skipped = cv().vibratoskipped[at(ins)];
            const int held = playedvibratodelay(instrumentvibratodelay(*conv().played, cv(), ins));
            if (!skipped && held == instr.vibdelay) {
                observer_.firstuse(ins, false);
                continue;
            }
            Difference d = make(DiffKind::sound, EventKind::note, e.row);
            d.frame = e.frame;
            d.instrument = ins;
            CauseQuery q = rowquery(e.row, DiffKind::sound, EventKind::note);
            q.instrument = ins;
            q.vibdelay = instr.vibdelay;
            q.filevibdelay = held;
            q.vibratoskipped = skipped;
            file(std::move(d), q, e.row, out, ins);
            observer_.firstuse(ins, true);
        }
    }

    void length(std::vector<Difference>& out) {
        Difference d = make(DiffKind::length, EventKind::note, -1);
        d.frame = src_.frames;
        d.fileframe = file_.frames;
        d.shift = file_.frames - expectedend_;
        CauseQuery q = query(DiffKind::length, EventKind::note);
        file(std::move(d), q, -1, out);
    }

    const ComparisonInput& in_;
    int s_;
    int c_;
    const ChannelTimeline& src_;
    const ChannelTimeline& file_;
    Findings& findings_;
    ChannelObserver& observer_;
    const PlayEntry* entry_ = nullptr;
    int phase_ = 0; // of what run() files: timing, each kind of event, gates, effects, sounds
    std::vector<int> playpatterns_; // by play: the conversion's pattern
    std::vector<int> expected_; // by source row: where the file should start it
    std::vector<int> duration_; // by source row: the frames the file gives it
    int expectedend_ = 0;
    std::vector<std::pair<int, int>> misaligned_; // rows whose play starts elsewhere, by how much
    std::vector<int> origin_;  // by source row: the slip's finding of a row the file times otherwise
    std::vector<int> slipat_;  // by source row: the finding of the slip its events carry
    std::vector<std::pair<int, int>> startslip_; // plays that start elsewhere: row, finding
    std::vector<int> latestkeystate_;
    std::vector<NoteSound> notesounds_;
    std::vector<int> notesrow_;
    std::vector<int> noteframes_;
    std::vector<int> matchednoteframes_;
    std::vector<CommandColumns> filesounds_; // by file note: the settings it plays with
    std::vector<bool> fileenvelope_;          // by file note: its command holds its envelope
    std::vector<int> notematch_;
    std::vector<NoteCause> notecause_; // by source note: why it plays otherwise in FILE
    std::vector<GateSetter> gatesetters_;
    bool setterssorted_ = false;
    int lastfinding_ = -1;
    int exitslip_ = -1;
    Sound exitsound_;
    CommandColumns exitenvelope_;
    // Key changes that differ, in the order found, for their chain of causes.
    std::vector<Difference> gates_;
    std::vector<CauseQuery> gatequeries_;
    std::vector<int> gaterows_;
};

// Draws the channel's notes: those both sides play at one frame, and those of one side only.
class NoteDrawing : public ChannelObserver {
public:
    NoteDrawing(const ChannelTimeline& song, const ChannelTimeline& file, std::vector<DrawnNote>& notes)
        : song_(song), file_(file), notes_(notes) {}

    void paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                const std::vector<int>& mb, const std::vector<Leftover>&,
                const std::vector<Leftover>&) override {
        if (kind != EventKind::note) return;
        notes_.reserve(a.size() + b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const bool agree = ma[i] >= 0 && b[at(ma[i])]->frame == a[i]->frame;
            notes_.push_back({a[i]->frame, noteend(*a[i], song_), a[i]->pitch,
                              agree ? NoteClass::agree : NoteClass::songonly});
        }
        for (std::size_t j = 0; j < b.size(); ++j) {
            const bool agree = mb[j] >= 0 && a[at(mb[j])]->frame == b[j]->frame;
            if (!agree) notes_.push_back({b[j]->frame, noteend(*b[j], file_), b[j]->pitch, NoteClass::fileonly});
        }
        sortby(notes_, [](const DrawnNote& n) { return std::pair(n.frame, 0); });
    }

private:
    // A note sounds until the next note or key-off of its channel.
    static int noteend(const TimelineEvent& e, const ChannelTimeline& tl) {
        for (std::size_t k = static_cast<std::size_t>(&e - tl.events.data()) + 1;
             k < tl.events.size(); ++k) {
            const EventKind kind = tl.events[k].kind;
            if (kind == EventKind::note || kind == EventKind::gateoff) return tl.events[k].frame;
        }
        return tl.frames;
    }

    const ChannelTimeline& song_;
    const ChannelTimeline& file_;
    std::vector<DrawnNote>& notes_;
};

// Records what comparing a play on its own files and what reaches past it, to be filed again
// at each play it stands for.
class PlayRecorder : public ChannelObserver {
public:
    explicit PlayRecorder(PlayRecording& recording) : rec_(recording) {}

    void filed(const Difference& d, const CauseQuery& q, Place key, int instrument, int phase,
               std::optional<int> maxshift) override {
        rec_.filed.push_back({d, q, key, instrument, phase, maxshift.has_value(), maxshift.value_or(0)});
    }
    void shifted(int slip, int frame) override { rec_.shifted.emplace_back(slip, frame); }
    void paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                const std::vector<int>&, const std::vector<Leftover>& ra,
                const std::vector<Leftover>& rb) override {
        PlayLeftovers& left = rec_.leftovers[static_cast<std::size_t>(kind)];
        left.song = ra;
        left.file = rb;
        left.songevents = a.size();
        left.fileevents = b.size();
        for (const Leftover& l : ra) left.partner.push_back(ma[l.index]);
    }
    void reachesback() override { rec_.selfcontained = false; }
    void firstuse(int instrument, bool filed) override {
        rec_.firstuses.emplace_back(instrument, filed ? static_cast<int>(rec_.filed.size()) - 1 : -1);
    }
    void exited(int slip, const Sound& sound, const CommandColumns& envelope,
                const SetterFacts* setter) override {
        rec_.exitslip = slip;
        rec_.exitsound = sound;
        rec_.exitenvelope = envelope;
        rec_.setssetter = setter != nullptr;
        if (setter != nullptr) rec_.exitsetter = *setter;
    }

private:
    PlayRecording& rec_;
};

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
                {c + 1, pattern, row, data < 128 ? data : data - 128, data < 128, frame, 0});
            lastplay_.push_back(-1);
        }
        TempoCommand& t = out_.tempos[it->second];
        if (play != lastplay_[it->second]) ++t.plays;
        lastplay_[it->second] = play;
    }

    void finish() {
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
// described.
void finishsong(const ComparisonInput& input, Findings& findings, SongComparison& song) {
    const std::vector<std::size_t> order = ascending(song.findings.size(), [&](std::size_t i) {
        return std::pair(song.findings[i].firstframe, song.findings[i].channel);
    });
    findings.describe(order, input.describedfindings);
    std::vector<int> renumber(order.size());
    std::vector<Finding> sorted;
    sorted.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        renumber[order[k]] = static_cast<int>(k);
        sorted.push_back(std::move(song.findings[order[k]]));
    }
    song.findings = std::move(sorted);
    // A timing slip says where it starts and how far the file then runs from the song.
    for (Finding& f : song.findings) {
        if (f.kind != DiffKind::timing || f.frames == 0) continue;
        f.words = textf("from frame %d the file runs %d frames %s: ", f.firstframe,
                        std::abs(f.frames), f.frames < 0 ? "early" : "late") +
                  f.words;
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
};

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
        ChannelComparison(in_, s_, c_, source, file, findings, recorder, &from).run(alone);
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

ComparisonInput comparisoninput(const SourceSong& song, const TargetSong& filemodel,
                                const ConvertedSong& converted) {
    ComparisonInput in{song, filemodel, converted, {}, {}, 0, 0, pxmaxcmds, {}, SIZE_MAX, true};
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
            ChannelComparison(input, s, static_cast<int>(c), a, b, findings,
                              drawing ? static_cast<ChannelObserver&>(*drawing) : none)
                .run(song);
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
        picture->song = s + 1;
        picture->starttempo = song.starttempo;
        int frames = 0;
        for (const auto* side : {source, file}) {
            if (side != nullptr) frames = std::max(frames, side->frames());
        }
        picture->frames = frames;
        picture->heading = textf("song %d: %s", s + 1, countof(song.findings.size(), "finding"));
        for (const Finding& f : song.findings) {
            picture->marks.push_back({f.firstframe, f.channel,
                                      f.event == EventKind::note && f.kind != DiffKind::timing
                                          ? f.pitch
                                          : -1,
                                      f.words});
        }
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
                                              PlayComparisons& pairs) {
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
            ++out.channelsbyplays;
            continue;
        }
        sourceplays.expand(source.bychannel[c], a);
        fileplays.expand(file.bychannel[c], b);
        ChannelObserver none;
        ChannelComparison(input, s, static_cast<int>(c), a, b, findings, none).run(song);
    }
    finishsong(input, findings, song);
    return out;
}

} // namespace kv2px2
