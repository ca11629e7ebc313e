#include "inspect/compare.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <tuple>

#include "console.h"
#include "convert/conversion.h"
#include "convert/tables.h"
#include "target/targetsong.h"
#include "inspect/pxdecode.h"
#include "inspect/textout.h"
#include "format/pxwave.h"

namespace kv2px2 {

namespace {

// Events of the same kind further apart than this are not taken for one moved event.
constexpr int movewindow = 512;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool isslide(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }
bool isnote(std::uint8_t note) { return note >= firstnote && note <= lastnote; }

// Effects on a note row that change the note's command.
bool ishandled(std::uint8_t cmd) {
    return cmd == pattcmd::ad || cmd == pattcmd::sr || cmd == pattcmd::wave ||
           cmd == pattcmd::pulse || cmd == pattcmd::filter;
}

int patternlength(const Pattern& p) {
    for (int r = 0; r < patternrows; ++r) {
        if (p[at(r)][rownote] == endpatt) return r;
    }
    return patternrows;
}

using PatternLengths = std::array<int, maxpatterns>;

struct Columns {
    int ad = 0, sr = 0, wave = 0, pulse = 0, filt = 0;
    auto operator<=>(const Columns&) const = default;
};

Columns commandcolumns(const TargetSong& px, int n) {
    if (n < 1 || n > std::min<int>(px.pxcmdlen, pxmaxcmds)) return {};
    const auto slot = at(n - 1);
    return {px.pxcmdad[slot], px.pxcmdsr[slot], px.pxcmdwavepos[slot], px.pxcmdpulsepos[slot],
            px.pxcmdfiltpos[slot]};
}

// The first command with the columns, by its columns: notes with effects look one up each.
using CommandIndex = std::map<Columns, int>;

CommandIndex indexcommands(const TargetSong& px) {
    CommandIndex out;
    for (int n = 1; n <= std::min<int>(px.pxcmdlen, pxmaxcmds); ++n) {
        out.emplace(commandcolumns(px, n), n);
    }
    return out;
}

int findcommand(const CommandIndex& commands, const Columns& cols) {
    const auto it = commands.find(cols);
    return it == commands.end() ? 0 : it->second;
}

struct Found {
    Cause cause = Cause::unknown;
    std::string detail;
};

// One channel of one song: both timelines and what the conversion knows about its rows.
class ChannelComparison {
public:
    ChannelComparison(const ComparisonInput& in, int s, int c, const ChannelTimeline& src,
                      const ChannelTimeline& file, const PatternLengths& lengths,
                      const CommandIndex& commands)
        : in_(in), s_(s), c_(c), src_(src), file_(file), lengths_(lengths), commands_(commands) {
        playstarts(src_, srcplays_);
        playstarts(file_, fileplays_);
        findtimingcauses();
        findkeystates();
    }

    void run(SongComparison& out) {
        ChannelSummary& sum = out.summary[at(c_)];
        sum.sourceframes = src_.frames;
        sum.fileframes = file_.frames;
        EventsByKind a, b;
        split(src_, a);
        split(file_, b);
        for (const EventKind kind :
             {EventKind::note, EventKind::slide, EventKind::gateoff, EventKind::gateon}) {
            matchkind(kind, a[static_cast<std::size_t>(kind)], b[static_cast<std::size_t>(kind)],
                      sum, out.differences);
        }
        for (const TimelineEvent& e : src_.events) {
            if (e.kind == EventKind::lost) out.differences.push_back(lost(e));
        }
        checksounds(out.differences);
        if (src_.frames != file_.frames) out.differences.push_back(length());
    }

private:
    // The first row of every pattern play; -1 for a play without rows (an empty pattern of
    // the file).
    static void playstarts(const ChannelTimeline& tl, std::vector<int>& starts) {
        for (std::size_t i = 0; i < tl.rows.size(); ++i) {
            const std::size_t play = at(tl.rows[i].play);
            if (starts.size() <= play) {
                starts.resize(play + 1, -1);
                starts[play] = static_cast<int>(i);
            }
        }
    }

    const ConvertedSong& conv() const { return in_.converted; }
    const SourceSong& played() const { return *conv().played; }

    const PatternRow& srcrow(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        return in_.song.pattern[at(r.pattern)][at(r.row)];
    }
    const PatternRow* srcprev(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        return r.row > 0 ? &in_.song.pattern[at(r.pattern)][at(r.row - 1)] : nullptr;
    }

    // The pattern the converted song plays at this row: the order list entry as the tracing
    // left it, which names the copy where a pattern was remapped.
    int copyof(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        const std::uint8_t e = orderlistentry(played().songorder[at(s_)][at(c_)], r.orderpos);
        return e < firstrepeat ? e : r.pattern;
    }

    bool filepatterndiffers(int p) const {
        return p >= 0 && at(p) < in_.patternsdiffer.size() && in_.patternsdiffer[at(p)];
    }
    bool trackdiffers() const { return at(s_) < in_.tracksdiffer.size() && in_.tracksdiffer[at(s_)]; }

    // The row at the same place of the same pattern play on the other side, -1 for none.
    static int maprow(const ChannelTimeline& from, const std::vector<int>& fromplays,
                      const ChannelTimeline& to, const std::vector<int>& toplays, int i) {
        if (i < 0 || at(i) >= from.rows.size()) return -1;
        const int play = from.rows[at(i)].play;
        if (at(play) >= toplays.size() || toplays[at(play)] < 0) return -1;
        const int offset = from.rows[at(i)].frame - from.rows[at(fromplays[at(play)])].frame;
        int j = toplays[at(play)];
        const int base = to.rows[at(j)].frame;
        while (at(j + 1) < to.rows.size() && to.rows[at(j + 1)].play == play &&
               to.rows[at(j + 1)].frame - base <= offset) {
            ++j;
        }
        return j;
    }
    int filerowfor(int i) const { return maprow(src_, srcplays_, file_, fileplays_, i); }
    int srcrowfor(int j) const { return maprow(file_, fileplays_, src_, srcplays_, j); }

    // Frames FILE gives the row; 0 for a row that lies past the end of the file's pattern.
    int fileduration(int i) const {
        const int copy = copyof(i);
        const int row = src_.rows[at(i)].row;
        if (row >= lengths_[at(copy)]) return 0;
        const int t = conv().conv->patttempo[at(copy)][at(row)];
        return t == 0 ? untracedrowtempo : t;
    }

    // Only which rows have a timing cause is kept; the words are made for the rows reported.
    void findtimingcauses() {
        int latest = -1;
        latesttiming_.assign(src_.rows.size(), -1);
        timed_.assign(src_.rows.size(), false);
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            latesttiming_[i] = latest; // rows before i
            const int n = static_cast<int>(i);
            timed_[i] = timingkind(n) != Cause::unknown;
            if (timed_[i]) latest = n;
        }
    }

    Cause timingkind(int i) const {
        const RowPlay& r = src_.rows[at(i)];
        const int copy = copyof(i);
        if ((i == 0 || src_.rows[at(i - 1)].play != r.play) && filepatterndiffers(copy)) {
            return Cause::filediffers;
        }
        const int d = fileduration(i);
        if (d == r.duration) return Cause::unknown;
        if (d == 0) return Cause::emptypattern;
        if (r.duration != std::max(r.tempo, 1)) return Cause::midrowtempo;
        if (conv().conv->patttempo[at(copy)][at(r.row)] == 0) return Cause::untracedtempo;
        return Cause::othertempo;
    }

    Found timingcause(int i) const {
        if (!timed_[at(i)]) return {};
        const RowPlay& r = src_.rows[at(i)];
        const int copy = copyof(i);
        if ((i == 0 || src_.rows[at(i - 1)].play != r.play) && filepatterndiffers(copy)) {
            return {Cause::filediffers,
                    textf("the file's pattern %d is not what converting the song gives", copy)};
        }
        const int d = fileduration(i);
        if (d == r.duration) return {};
        if (d == 0) {
            return {Cause::emptypattern,
                    textf("the song plays row %d of pattern %d, at or after its end marker; "
                              "the file's pattern ends before it",
                              r.row, r.pattern)};
        }
        if (r.duration != std::max(r.tempo, 1)) {
            return {Cause::midrowtempo,
                    textf("a tempo change from another channel in the middle of pattern %d "
                              "row %d: the song plays it for %d frames, the file for %d",
                              r.pattern, r.row, r.duration, d)};
        }
        if (conv().conv->patttempo[at(copy)][at(r.row)] == 0) {
            return {Cause::untracedtempo,
                    textf("the tracing never recorded the tempo of the file's pattern %d row %d: "
                              "the file gives it %d frames, the song %d",
                              copy, r.row, d, r.duration)};
        }
        return {Cause::othertempo,
                textf("the file's pattern %d row %d was recorded at tempo %d where another play "
                          "of it reached it; here the song plays it for %d frames",
                          copy, r.row, d, r.duration)};
    }

    // Rows without a new note are coded key on or key off as the tracing last recorded them.
    void findkeystates() {
        latestkeystate_.assign(src_.rows.size(), -1);
        int latest = -1;
        for (std::size_t i = 0; i < src_.rows.size(); ++i) {
            const int n = static_cast<int>(i);
            if (i > 0 && src_.rows[i - 1].play != src_.rows[i].play) latest = -1;
            const RowPlay& r = src_.rows[i];
            const int copy = copyof(n);
            if (!isnote(srcrow(n)[rownote]) && r.row < lengths_[at(copy)] &&
                conv().conv->pattkeyon[at(copy)][at(r.row)] != r.keyon) {
                latest = n;
            }
            latestkeystate_[i] = latest;
        }
    }

    Found rowcause(int i, EventKind kind) const {
        const PatternRow& row = srcrow(i);
        const PatternRow* prev = srcprev(i);
        const RowPlay& r = src_.rows[at(i)];
        const std::uint8_t note = row[rownote];
        const std::uint8_t cmd = row[rowcommand];
        const std::uint8_t data = row[rowdata];
        if (note >= firstnote && note < pxlowestnote) {
            return {Cause::octave0, textf("pattern %d row %d: an octave-0 note (%s), which "
                                              "the target cannot play",
                                              r.pattern, r.row, notename(note - firstnote).c_str())};
        }
        if ((note == keyoff || note == keyon) && isslide(cmd) && data != 0 &&
            (kind == EventKind::gateoff || kind == EventKind::gateon)) {
            return {Cause::slideonkeyrow, textf("pattern %d row %d: a slide on a key-%s row "
                                                    "takes the row's event in the file",
                                                    r.pattern, r.row, note == keyoff ? "off" : "on")};
        }
        if (kind == EventKind::slide && isslide(cmd) && prev != nullptr &&
            (*prev)[rowcommand] == cmd && (*prev)[rowdata] != data) {
            return {Cause::slidespeedchange,
                    textf("pattern %d row %d: the slide changes its speed table position "
                              "from %d to %d, and the file goes on with the first",
                              r.pattern, r.row, (*prev)[rowdata], data)};
        }
        if (kind == EventKind::slide && cmd == pattcmd::toneporta && data != 0 && prev != nullptr &&
            isnote((*prev)[rownote]) && isslide((*prev)[rowcommand])) {
            return {Cause::legato,
                    textf("pattern %d row %d: toneportamento after a slid note; the file "
                              "shortens the row before it to 3 frames (legato)",
                              r.pattern, r.row)};
        }
        if (r.row >= lengths_[at(copyof(i))]) {
            return timingcause(i);
        }
        if (kind == EventKind::gateoff || kind == EventKind::gateon) {
            const int k = latestkeystate_[at(i)];
            if (k >= 0) {
                const RowPlay& kr = src_.rows[at(k)];
                return {Cause::keystate,
                        textf("the file's pattern %d is played with the key %s here and %s "
                                  "elsewhere; its row %d is coded for the other place",
                                  copyof(k), kr.keyon ? "on" : "off", kr.keyon ? "off" : "on",
                                  kr.row)};
            }
        }
        return {};
    }

    Found causeat(int i, EventKind kind) const {
        if (trackdiffers()) {
            return {Cause::filediffers, textf("the file's track data of song %d is not what "
                                                  "converting the song gives",
                                                  s_ + 1)};
        }
        if (i < 0) return {};
        const int copy = copyof(i);
        if (filepatterndiffers(copy)) {
            return {Cause::filediffers,
                    textf("the file's pattern %d is not what converting the song gives", copy)};
        }
        Found f = rowcause(i, kind);
        if (f.cause != Cause::unknown) return f;
        const int t = latesttiming_[at(i)];
        if (t >= 0) return timingcause(t);
        return {};
    }

    Place sourceplace(int i) const {
        if (i < 0 || at(i) >= src_.rows.size()) return {};
        return {true, src_.rows[at(i)].pattern, src_.rows[at(i)].row};
    }
    Place fileplace(int j) const {
        if (j < 0 || at(j) >= file_.rows.size()) return {};
        return {true, file_.rows[at(j)].pattern, file_.rows[at(j)].row};
    }

    Difference make(DiffKind kind, const TimelineEvent& e, int srcrowindex, int filerowindex) const {
        Difference d;
        d.kind = kind;
        d.event = e.kind;
        d.song = s_ + 1;
        d.channel = c_ + 1;
        d.frame = e.frame;
        d.fileframe = e.frame;
        d.pitch = e.pitch;
        d.slide = e.slide;
        d.speed = e.speed;
        d.source = sourceplace(srcrowindex);
        d.file = fileplace(filerowindex);
        return d;
    }

    void setcause(Difference& d, const Found& f) const {
        d.cause = f.cause;
        d.detail = f.cause == Cause::unknown ? "no known cause" : f.detail;
    }

    static bool samekey(const TimelineEvent& a, const TimelineEvent& b) {
        if (a.kind == EventKind::note) return a.pitch == b.pitch;
        if (a.kind == EventKind::slide) {
            return a.slide == b.slide && (a.slide != SlideKind::tonote || a.pitch == b.pitch);
        }
        return true;
    }
    static int keyof(const TimelineEvent& e) {
        if (e.kind == EventKind::note) return e.pitch;
        if (e.kind == EventKind::slide) {
            return static_cast<int>(e.slide) * 1000 + (e.slide == SlideKind::tonote ? e.pitch : 0);
        }
        return 0;
    }

    using EventsByKind = std::array<std::vector<const TimelineEvent*>, 5>;

    // Counted first: a channel holds tens of thousands of events, nearly all of one kind.
    static void split(const ChannelTimeline& tl, EventsByKind& out) {
        std::array<std::size_t, std::tuple_size_v<EventsByKind>> counts{};
        for (const auto& e : tl.events) ++counts[static_cast<std::size_t>(e.kind)];
        for (std::size_t k = 0; k < counts.size(); ++k) out[k].reserve(counts[k]);
        for (const auto& e : tl.events) out[static_cast<std::size_t>(e.kind)].push_back(&e);
    }

    struct Keyed {
        int key = 0;
        std::size_t index = 0;
    };

    // The events without an exact match, by key and then in their order.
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
                   std::vector<Difference>& out) const {
        std::vector<int> ma(a.size(), -1), mb(b.size(), -1);
        // Exact matches: the same frame and key.
        // Both sides list their events in frame order, and a channel starts one row a frame.
        for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
            if (a[i]->frame < b[j]->frame) {
                ++i;
            } else if (b[j]->frame < a[i]->frame) {
                ++j;
            } else {
                if (keyof(*a[i]) == keyof(*b[j])) {
                    ma[i] = static_cast<int>(j);
                    mb[j] = static_cast<int>(i);
                }
                ++i;
                ++j;
            }
        }
        // Moved: the rest of each key paired in order, within the window. Keys do not meet,
        // so each side's rest sorted by key and then by order gives every key's list in turn.
        const std::vector<Keyed> ra = unmatched(a, ma), rb = unmatched(b, mb);
        for (std::size_t ka = 0, kb = 0; ka < ra.size() && kb < rb.size();) {
            if (ra[ka].key != rb[kb].key) {
                (ra[ka].key < rb[kb].key ? ka : kb) += 1;
                continue;
            }
            const int key = ra[ka].key;
            std::size_t i = ka, j = kb;
            while (i < ra.size() && ra[i].key == key && j < rb.size() && rb[j].key == key) {
                const TimelineEvent& x = *a[ra[i].index];
                const TimelineEvent& y = *b[rb[j].index];
                if (std::abs(x.frame - y.frame) <= movewindow && samekey(x, y)) {
                    ma[ra[i].index] = static_cast<int>(rb[j].index);
                    mb[rb[j].index] = static_cast<int>(ra[i].index);
                    ++i;
                    ++j;
                } else if (y.frame < x.frame) {
                    ++j;
                } else {
                    ++i;
                }
            }
            while (ka < ra.size() && ra[ka].key == key) ++ka;
            while (kb < rb.size() && rb[kb].key == key) ++kb;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const TimelineEvent& x = *a[i];
            if (kind == EventKind::note) ++sum.sourcenotes;
            if (ma[i] < 0) {
                if (kind == EventKind::note) ++sum.missing;
                Difference d = make(DiffKind::missing, x, x.row, filerowfor(x.row));
                setcause(d, causeat(x.row, kind));
                out.push_back(std::move(d));
                continue;
            }
            const TimelineEvent& y = *b[at(ma[i])];
            if (y.frame == x.frame) {
                if (kind == EventKind::note) ++sum.same;
            } else {
                if (kind == EventKind::note) {
                    ++sum.moved;
                    sum.maxmove = std::max(sum.maxmove, std::abs(y.frame - x.frame));
                }
                Difference d = make(DiffKind::moved, x, x.row, y.row);
                d.fileframe = y.frame;
                setcause(d, causeat(x.row, kind));
                out.push_back(std::move(d));
            }
            if (kind == EventKind::note) checkinstrument(x, y, out);
            if (kind == EventKind::slide) checkspeed(x, y, out);
        }
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (mb[j] >= 0) continue;
            const TimelineEvent& y = *b[j];
            if (kind == EventKind::note) ++sum.extra;
            const int i = srcrowfor(y.row);
            Difference d = make(DiffKind::extra, y, i, y.row);
            setcause(d, causeat(i, kind));
            out.push_back(std::move(d));
        }
    }

    // The command the note's instrument became, with the row's effect on its columns.
    int expectedcommand(const TimelineEvent& x, Found& why) const {
        const int ins = x.instrument;
        if (ins == 0) return 0;
        if (ins >= maxinstr) {
            why = {Cause::noinstrument, textf("instrument byte %d names no instrument", ins)};
            return 0;
        }
        const Conversion& cv = *conv().conv;
        const TargetSong& px = *conv().px;
        // An instrument without a command is reported once, as a sound of its own.
        const int base = cv.instrmap[at(ins)];
        if (base == 0) return 0;
        const PatternRow& row = srcrow(x.row);
        if (!ishandled(row[rowcommand])) return base;
        Columns cols = commandcolumns(px, base);
        const std::uint8_t data = row[rowdata];
        bool effect = true;
        switch (row[rowcommand]) {
        case pattcmd::ad: cols.ad = data; break;
        case pattcmd::sr: cols.sr = data; break;
        case pattcmd::wave: cols.wave = cv.wavetblmap[data]; break;
        case pattcmd::pulse: cols.pulse = pulsetblpos(px, data); break;
        case pattcmd::filter: cols.filt = cv.filttblmap[data]; break;
        default: effect = false;
        }
        if (effect && row[rowinstrument] == 0) {
            why = {Cause::effectwithoutinstrument,
                   textf("pattern %d row %d names no instrument, so the file's command for its "
                             "effect takes none of instrument %d's settings",
                             src_.rows[at(x.row)].pattern, src_.rows[at(x.row)].row, ins)};
        }
        return findcommand(commands_, cols);
    }

    // Two commands with the same columns sound the same, whatever their numbers.
    bool samesound(int expected, int filecommand) const {
        if (expected == filecommand) return true;
        const TargetSong& px = *conv().px;
        return expected != 0 && filecommand != 0 &&
               commandcolumns(px, expected) == commandcolumns(px, filecommand);
    }

    // A note that names no instrument plays the one in effect; in FILE, the command in
    // effect. When the row that set the instrument is one FILE plays as no note, the two part.
    Found instrumentsetter(const TimelineEvent& x) const {
        const int i = x.instrumentrow;
        if (i < 0 || i == x.row) return {};
        const PatternRow& row = srcrow(i);
        if (row[rownote] >= firstnote && row[rownote] < pxlowestnote) {
            const RowPlay& r = src_.rows[at(i)];
            return {Cause::octave0,
                    textf("the note names no instrument, and instrument %d was set by the "
                              "octave-0 note at pattern %d row %d, which the file does not play",
                              x.instrument, r.pattern, r.row)};
        }
        return {};
    }

    // A row the tracing never reached has no instrument recorded, so its note names none.
    Found untracedinstrument(const TimelineEvent& x) const {
        const int copy = copyof(x.row);
        const int row = src_.rows[at(x.row)].row;
        if (conv().conv->patttempo[at(copy)][at(row)] != 0) return {};
        return {Cause::untracedtempo,
                textf("the tracing never recorded row %d of the file's pattern %d, so its note "
                          "names no command", row, copy)};
    }

    void checkinstrument(const TimelineEvent& x, const TimelineEvent& y,
                         std::vector<Difference>& out) const {
        Found why;
        const int expected = expectedcommand(x, why);
        if (samesound(expected, y.instrument) && why.cause == Cause::unknown) return;
        if (expected != 0 && samesound(expected, y.instrument)) return;
        Difference d = make(DiffKind::instrument, x, x.row, y.row);
        d.fileframe = y.frame;
        d.instrument = x.instrument;
        d.expectedcommand = expected;
        d.filecommand = y.instrument;
        if (why.cause == Cause::unknown) why = instrumentsetter(x);
        if (why.cause == Cause::unknown) why = untracedinstrument(x);
        if (why.cause == Cause::unknown) why = causeat(x.row, EventKind::note);
        setcause(d, why);
        out.push_back(std::move(d));
    }

    void checkspeed(const TimelineEvent& x, const TimelineEvent& y,
                    std::vector<Difference>& out) const {
        const int expected = std::min(x.speed, pxfastestslide);
        if (y.speed == x.speed) return;
        Difference d = make(DiffKind::speed, x, x.row, y.row);
        d.fileframe = y.frame;
        d.filespeed = y.speed;
        if (y.speed == expected) {
            setcause(d, {Cause::slidespeedcap,
                         textf("speed %d is faster than the target's fastest slide, %d",
                                   x.speed, pxfastestslide)});
        } else {
            setcause(d, causeat(x.row, EventKind::slide));
        }
        out.push_back(std::move(d));
    }

    Difference lost(const TimelineEvent& e) const {
        Difference d = make(DiffKind::lost, e, e.row, filerowfor(e.row));
        d.effect = e.effect;
        const RowPlay& r = src_.rows[at(e.row)];
        if (e.effect == pattcmd::vibrato) {
            setcause(d, {Cause::vibratoonnote,
                         textf("pattern %d row %d: new note and vibrato on the same row; the "
                                   "vibrato is dropped", r.pattern, r.row)});
        } else if (isslide(e.effect)) {
            setcause(d, {Cause::slideonnote,
                         textf("pattern %d row %d: a slide on a row with a new note is "
                                   "dropped", r.pattern, r.row)});
        } else if (e.effect == 11) {
            setcause(d, {Cause::droppedcommand,
                         textf("pattern %d row %d: command B is dropped", r.pattern, r.row)});
        } else {
            setcause(d, {Cause::unsupportedcommand,
                         textf("pattern %d row %d: command %X is unsupported", r.pattern,
                                   r.row, e.effect)});
        }
        return d;
    }

    bool vibratoskipped(int ins) const {
        const std::string line = textf("Warning: instrument %d has both vibrato and a looping "
                                           "arpeggio, skipping vibrato\n",
                                           ins + 1);
        return in_.conversionlog.find(line) != std::string::npos;
    }

    // Instruments whose command plays them without part of their vibrato: once per channel,
    // at the first note that uses one.
    void checksounds(std::vector<Difference>& out) const {
        std::array<bool, maxinstr> seen{};
        for (const TimelineEvent& e : src_.events) {
            const int ins = e.instrument;
            if (e.kind != EventKind::note || ins <= 0 || ins >= maxinstr || seen[at(ins)]) continue;
            seen[at(ins)] = true;
            const Instrument& instr = in_.song.instr[at(ins)];
            Found f;
            if (conv().conv->instrmap[at(ins)] == 0) {
                f = {Cause::noinstrument,
                     textf("instrument %d has no wave table program, so it became no command, "
                               "and its notes play with the command in effect", ins)};
            } else if (instr.ptr[3] == 0 || ins > in_.song.highestusedinstr) {
                continue;
            } else if (vibratoskipped(ins)) {
                f = {Cause::vibratodropped,
                     textf("instrument %d has a vibrato and a looping wave program; its "
                               "command has no vibrato", ins)};
            } else if (instr.vibdelay == 1 || instr.vibdelay > pxlastdelay) {
                f = {Cause::vibratodelaylost,
                     textf("instrument %d's vibrato delay %d cannot be held; its command "
                               "starts the vibrato at once", ins, instr.vibdelay)};
            } else {
                continue;
            }
            Difference d = make(DiffKind::sound, e, e.row, filerowfor(e.row));
            d.instrument = ins;
            setcause(d, f);
            out.push_back(std::move(d));
        }
    }

    Difference length() const {
        TimelineEvent end;
        end.frame = std::min(src_.frames, file_.frames);
        Difference d = make(DiffKind::length, end, -1, -1);
        d.frame = src_.frames;
        d.fileframe = file_.frames;
        const int last = static_cast<int>(src_.rows.size()) - 1;
        Found f;
        if (trackdiffers()) {
            f = causeat(last, EventKind::lost);
        } else {
            for (int i = last; i >= 0 && f.cause == Cause::unknown; --i) f = timingcause(i);
        }
        setcause(d, f);
        return d;
    }

    const ComparisonInput& in_;
    int s_;
    int c_;
    const ChannelTimeline& src_;
    const ChannelTimeline& file_;
    std::vector<int> srcplays_;
    std::vector<int> fileplays_;
    std::vector<int> latesttiming_;
    std::vector<bool> timed_; // rows with a timing cause
    std::vector<int> latestkeystate_;
    const PatternLengths& lengths_; // of the song as played, up to its end marker
    const CommandIndex& commands_;  // of the conversion
};

} // namespace

const char* diffkindname(DiffKind kind) {
    switch (kind) {
    case DiffKind::moved: return "moved";
    case DiffKind::missing: return "missing";
    case DiffKind::extra: return "extra";
    case DiffKind::instrument: return "instrument";
    case DiffKind::speed: return "speed";
    case DiffKind::lost: return "lost";
    case DiffKind::sound: return "sound";
    case DiffKind::length: return "length";
    case DiffKind::song: return "song";
    }
    return "?";
}

const char* causename(Cause cause) {
    switch (cause) {
    case Cause::unknown: return "unknown";
    case Cause::filediffers: return "file-differs";
    case Cause::octave0: return "octave-0-note";
    case Cause::vibratoonnote: return "new-note-with-vibrato";
    case Cause::unsupportedcommand: return "unsupported-command";
    case Cause::droppedcommand: return "dropped-command";
    case Cause::slideonnote: return "slide-on-note-row";
    case Cause::slideonkeyrow: return "slide-on-key-row";
    case Cause::slidespeedchange: return "slide-speed-change";
    case Cause::slidespeedcap: return "slide-speed-cap";
    case Cause::legato: return "toneportamento-legato-shift";
    case Cause::midrowtempo: return "mid-row-tempo-change";
    case Cause::untracedtempo: return "untraced-row-tempo";
    case Cause::othertempo: return "row-tempo-of-another-play";
    case Cause::emptypattern: return "rows-after-end-marker";
    case Cause::keystate: return "key-state-of-another-play";
    case Cause::vibratodelaylost: return "vibrato-delay-lost";
    case Cause::vibratodropped: return "vibrato-dropped";
    case Cause::noinstrument: return "no-command-for-instrument";
    case Cause::effectwithoutinstrument: return "effect-without-instrument";
    }
    return "?";
}

const char* eventkindname(EventKind kind) {
    switch (kind) {
    case EventKind::note: return "note";
    case EventKind::slide: return "slide";
    case EventKind::gateoff: return "key off";
    case EventKind::gateon: return "key on";
    case EventKind::lost: return "effect";
    }
    return "?";
}

SongComparison comparesong(const ComparisonInput& input, int s, const SongTimeline* source,
                           const SongTimeline* file) {
    SongComparison song;
    song.song = s + 1;
    if (source != nullptr) song.starttempo = source->starttempo;
    if (source != nullptr && file != nullptr) {
        PatternLengths lengths{};
        for (std::size_t p = 0; p < lengths.size(); ++p) {
            lengths[p] = patternlength(input.converted.played->pattern[p]);
        }
        const CommandIndex commands = indexcommands(*input.converted.px);
        for (std::size_t c = 0; c < channels; ++c) {
            ChannelComparison(input, s, static_cast<int>(c), source->bychannel[c],
                              file->bychannel[c], lengths, commands)
                .run(song);
        }
    }
    std::stable_sort(song.differences.begin(), song.differences.end(),
                     [](const Difference& a, const Difference& b) {
                         return std::tie(a.frame, a.channel) < std::tie(b.frame, b.channel);
                     });
    return song;
}

} // namespace kv2px2
