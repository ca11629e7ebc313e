#include "inspect/compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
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

struct NoteSound {
    Sound sound;
    bool namesinstrument = false;
    bool effect = false; // the row's effect set a setting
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
    SongComparison& out_;
    std::map<Key, int> index_;
    std::vector<int> lastplay_;
    std::vector<CauseQuery> queries_; // by finding: the facts of its first difference
};

// One channel of one song: both timelines and what the conversion made of the song's rows.
class ChannelComparison {
public:
    ChannelComparison(const ComparisonInput& in, int s, int c, const ChannelTimeline& src,
                      const ChannelTimeline& file, Findings& findings)
        : in_(in), s_(s), c_(c), src_(src), file_(file), findings_(findings) {}

    void run(SongComparison& out, std::array<std::vector<DrawnNote>, channels>* picture) {
        ChannelSummary& sum = out.summary[at(c_)];
        sum.sourceframes = src_.frames;
        sum.fileframes = file_.frames;
        findplaypatterns();
        expectframes();
        findkeystates();
        timing(out.differences);
        sounds();
        EventsByKind a, b;
        split(src_, a);
        split(file_, b);
        for (const EventKind kind :
             {EventKind::note, EventKind::slide, EventKind::gateoff, EventKind::gateon}) {
            matchkind(kind, a[static_cast<std::size_t>(kind)], b[static_cast<std::size_t>(kind)],
                      sum, out.differences);
        }
        filegates(out.differences);
        for (const TimelineEvent& e : src_.events) {
            if (e.kind == EventKind::lost) lost(e, out.differences);
        }
        instrumentsounds(out.differences);
        if (file_.frames != expectedend_) length(out.differences);
        if (picture != nullptr) draw(a[0], b[0], (*picture)[at(c_)]);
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

    // The conversion's pattern of every play of the channel: the pattern entries of its order
    // list as played, a repeated entry once for each of its plays.
    void findplaypatterns() {
        const OrderList& list = conv().played->songorder[at(s_)][at(c_)];
        for (int pos = 0; pos < orderlistlen;) {
            const OrderStep step = readorderstep(list, pos);
            if (step.ended) break;
            for (int n = 0; n < step.plays; ++n) playpatterns_.push_back(list[at(step.patternpos)]);
            pos = step.patternpos + 1;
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
    int fileduration(int i) const {
        const int copy = copyof(i);
        const int row = src_.rows[at(i)].row;
        if (row >= rowsof(copy)) return 0;
        return cv().rowlists[at(copy)].rowdur[at(row)];
    }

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
        int x = 0;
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
        return legatoframes(p[at(row)], &p[at(row - 1)], convertedrowduration(cv(), copy, row),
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
              int instrument = 0, std::optional<Cause> cause = std::nullopt) {
        d.cause = cause ? *cause : findcause(q);
        const bool byinstrument = d.cause == Cause::noinstrument ||
                                  d.cause == Cause::vibratodelaylost ||
                                  d.cause == Cause::vibratodropped;
        Place key{q.hasrow, q.pattern, q.row};
        if (d.cause == Cause::legato) key.row = q.legatorow;
        if (d.cause == Cause::octave0 && d.kind == DiffKind::instrument) {
            key = {true, q.setterpattern, q.setterrow};
        }
        if (d.cause == Cause::untracedtempo && q.setteruntraced) {
            key = {true, q.setterpattern, q.setterrow};
        }
        const int n = findings_.add(d, q, play(row), key, byinstrument ? std::max(instrument, 1) : 0);
        lastfinding_ = n;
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
                file(d, queries[k], run.first, out, 0, causes[k]);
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
        int latest = -1;
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            while (next < startslip_.size() && startslip_[next].first == static_cast<int>(i)) {
                latest = startslip_[next++].second;
            }
            slipat_[i] = latest;
            if (origin_[i] >= 0) latest = origin_[i];
        }
    }

    int slipof(int i) const { return i >= 0 && at(i) < slipat_.size() ? slipat_[at(i)] : -1; }

    // ---- sounds ----

    // The sound the song gives each of its notes, in the order of the channel's notes.
    void sounds() {
        const TargetSong& px = *conv().px;
        Sound sound;
        for (const TimelineEvent& e : src_.events) {
            if (e.kind != EventKind::note) continue;
            const PatternRow& row = srcrow(e.row);
            NoteSound ns;
            const int named = row[rowinstrument];
            if (named != 0) {
                ns.namesinstrument = true;
                sound.any = true;
                sound.instrument = named;
                const int cmd = named < maxinstr ? cv().instrmap[at(named)] : 0;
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

    struct Keyed {
        int key = 0;
        std::size_t index = 0;
    };

    // The events without a match, by key and then in their order.
    static std::vector<Keyed> unmatched(const std::vector<const TimelineEvent*>& events,
                                        const std::vector<int>& matches) {
        std::vector<Keyed> out;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (matches[i] < 0) out.push_back({keyof(*events[i]), i});
        }
        std::sort(out.begin(), out.end(), [](const Keyed& x, const Keyed& y) {
            return std::tie(x.key, x.index) < std::tie(y.key, y.index);
        });
        return out;
    }

    void matchkind(EventKind kind, const std::vector<const TimelineEvent*>& a,
                   const std::vector<const TimelineEvent*>& b, ChannelSummary& sum,
                   std::vector<Difference>& out) {
        std::vector<int> ma(a.size(), -1), mb(b.size(), -1);
        // Where the file should have them: the expected frames only grow, as the file's do.
        for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
            const int x = expectedframe(*a[i]);
            if (x < b[j]->frame) {
                ++i;
            } else if (b[j]->frame < x) {
                ++j;
            } else {
                // Rows that the file does not play share an expected frame: the first of them
                // that has the file's event takes it.
                std::size_t k = i;
                while (k < a.size() && expectedframe(*a[k]) == x && !samekey(*a[k], *b[j])) ++k;
                if (k < a.size() && expectedframe(*a[k]) == x) {
                    ma[k] = static_cast<int>(j);
                    mb[j] = static_cast<int>(k);
                    if (k == i) ++i;
                }
                ++j;
            }
        }
        // Moved: the rest of each key paired in order, within the window.
        const std::vector<Keyed> ra = unmatched(a, ma), rb = unmatched(b, mb);
        for (std::size_t ka = 0, kb = 0; ka < ra.size() && kb < rb.size();) {
            if (ra[ka].key != rb[kb].key) {
                (ra[ka].key < rb[kb].key ? ka : kb) += 1;
                continue;
            }
            const int key = ra[ka].key;
            std::size_t i = ka, j = kb;
            while (i < ra.size() && ra[i].key == key && j < rb.size() && rb[j].key == key) {
                const int x = expectedframe(*a[ra[i].index]);
                const int y = b[rb[j].index]->frame;
                // An event moves within its pattern play: one of another play is another event.
                const bool sameplay = src_.rows[at(a[ra[i].index]->row)].play ==
                                      file_.rows[at(b[rb[j].index]->row)].play;
                if (std::abs(x - y) <= movewindow && sameplay) {
                    ma[ra[i].index] = static_cast<int>(rb[j].index);
                    mb[rb[j].index] = static_cast<int>(ra[i].index);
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
        if (kind == EventKind::note) {
            notematch_ = ma;
            filenotematch_ = mb;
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
        std::vector<std::size_t> order(gates_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            return gates_[x].frame < gates_[y].frame;
        });
        bool hasprevious = false;
        int lastframe = -1;
        CauseQuery previous;
        Cause previouscause = Cause::unknown;
        for (const std::size_t i : order) {
            CauseQuery q = gatequeries_[i];
            Cause cause = findcause(q);
            const int frame = gates_[i].frame;
            if (cause == Cause::unknown) {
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
            std::stable_sort(gatesetters_.begin(), gatesetters_.end(),
                             [](const GateSetter& x, const GateSetter& y) { return x.frame < y.frame; });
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
        const int setter = ns.sound.setter;
        const NoteCause* inherited = nullptr;
        if (setter >= 0 && setter != x.row) {
            const RowPlay& r = src_.rows[at(setter)];
            q.setterpattern = r.pattern;
            q.setterrow = r.row;
            q.setterisoctave0 = isoctave0(srcrow(setter)[rownote]);
            const CauseQuery sq = rowquery(setter, DiffKind::instrument, EventKind::note);
            q.setteruntraced = !sq.pastend && sq.untraced && srcrow(setter)[rowinstrument] != 0;
            inherited = settercause(note);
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
        CommandColumns envelope;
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
    }

    // The cause under which the note that set this note's sound plays otherwise in FILE (missing
    // there, or of another sound), if it does.
    const NoteCause* settercause(std::size_t note) const {
        const int setter = notesounds_[note].sound.setter;
        for (std::size_t k = note; k-- > 0;) {
            if (notesrow_[k] != setter) continue;
            return k < notecause_.size() && notecause_[k].set ? &notecause_[k] : nullptr;
        }
        return nullptr;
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
                continue;
            }
            const bool skipped = cv().vibratoskipped[at(ins)];
            if (!skipped && instr.vibdelay != 1 && instr.vibdelay <= pxlastdelay) continue;
            Difference d = make(DiffKind::sound, EventKind::note, e.row);
            d.frame = e.frame;
            d.instrument = ins;
            CauseQuery q = rowquery(e.row, DiffKind::sound, EventKind::note);
            q.instrument = ins;
            q.vibdelay = instr.vibdelay;
            q.vibratoskipped = skipped;
            file(std::move(d), q, e.row, out, ins);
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

    // ---- the picture ----

    static int noteend(const std::vector<const TimelineEvent*>& notes, std::size_t i,
                       const ChannelTimeline& tl) {
        // A note sounds until the next note or key-off of its channel.
        const TimelineEvent& e = *notes[i];
        for (std::size_t k = static_cast<std::size_t>(&e - tl.events.data()) + 1;
             k < tl.events.size(); ++k) {
            const EventKind kind = tl.events[k].kind;
            if (kind == EventKind::note || kind == EventKind::gateoff) return tl.events[k].frame;
        }
        return tl.frames;
    }

    void draw(const std::vector<const TimelineEvent*>& a, const std::vector<const TimelineEvent*>& b,
              std::vector<DrawnNote>& notes) const {
        notes.reserve(a.size() + b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const bool agree = i < notematch_.size() && notematch_[i] >= 0 &&
                               b[at(notematch_[i])]->frame == a[i]->frame;
            notes.push_back({a[i]->frame, noteend(a, i, src_), a[i]->pitch,
                             agree ? NoteClass::agree : NoteClass::songonly});
        }
        for (std::size_t j = 0; j < b.size(); ++j) {
            const bool agree = j < filenotematch_.size() && filenotematch_[j] >= 0 &&
                               a[at(filenotematch_[j])]->frame == b[j]->frame;
            if (!agree) notes.push_back({b[j]->frame, noteend(b, j, file_), b[j]->pitch, NoteClass::fileonly});
        }
        std::stable_sort(notes.begin(), notes.end(),
                         [](const DrawnNote& x, const DrawnNote& y) { return x.frame < y.frame; });
    }

    const ComparisonInput& in_;
    int s_;
    int c_;
    const ChannelTimeline& src_;
    const ChannelTimeline& file_;
    Findings& findings_;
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
    std::vector<int> filenotematch_;
    std::vector<NoteCause> notecause_; // by source note: why it plays otherwise in FILE
    int lastfinding_ = -1;
    std::vector<GateSetter> gatesetters_;
    bool setterssorted_ = false;
    // Key changes that differ, in the order found, for their chain of causes.
    std::vector<Difference> gates_;
    std::vector<CauseQuery> gatequeries_;
    std::vector<int> gaterows_;
};

// The song's tempo commands, from the rows every channel plays.
void findtempos(const ComparisonInput& in, const SongTimeline& source, SongComparison& out) {
    std::map<std::tuple<int, int, int>, std::size_t> index;
    std::vector<int> lastplay; // by tempo command
    for (std::size_t c = 0; c < source.bychannel.size(); ++c) {
        for (const RowPlay& r : source.bychannel[c].rows) {
            const PatternRow& row = in.song.pattern[at(r.pattern)][at(r.row)];
            if (row[rowcommand] != pattcmd::tempo) continue;
            const auto key = std::make_tuple(static_cast<int>(c), r.pattern, r.row);
            auto [it, fresh] = index.try_emplace(key, out.tempos.size());
            if (fresh) {
                const int data = row[rowdata];
                out.tempos.push_back({static_cast<int>(c) + 1, r.pattern, r.row,
                                      data < 128 ? data : data - 128, data < 128, r.frame, 0});
                lastplay.push_back(-1);
            }
            TempoCommand& t = out.tempos[it->second];
            if (r.play != lastplay[it->second]) ++t.plays;
            lastplay[it->second] = r.play;
        }
    }
    std::stable_sort(out.tempos.begin(), out.tempos.end(),
                     [](const TempoCommand& x, const TempoCommand& y) {
                         return std::tie(x.firstframe, x.channel) < std::tie(y.firstframe, y.channel);
                     });
}

} // namespace

ComparisonInput comparisoninput(const SourceSong& song, const TargetSong& filemodel,
                                const ConvertedSong& converted) {
    ComparisonInput in{song, filemodel, converted, {}, {}, 0, 0, pxmaxcmds, {}, SIZE_MAX};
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
            ChannelComparison(input, s, static_cast<int>(c), source->bychannel[c],
                              file->bychannel[c], findings)
                .run(song, picture != nullptr ? &picture->notes : nullptr);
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
    // In frame order; the findings renumbered to match, their differences with them.
    std::vector<std::size_t> order(song.findings.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return std::tie(song.findings[x].firstframe, song.findings[x].channel) <
               std::tie(song.findings[y].firstframe, song.findings[y].channel);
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
    std::stable_sort(song.differences.begin(), song.differences.end(),
                     [](const Difference& a, const Difference& b) {
                         return std::tie(a.frame, a.channel) < std::tie(b.frame, b.channel);
                     });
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

} // namespace kv2px2
