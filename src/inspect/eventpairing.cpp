/*
 * Matches the song's events of one kind with the file's in two passes and files a difference for
 * what disagrees. pair walks both lists in frame order for exact hits, then hands the leftovers to
 * the window pairing; the match lists ma and mb hold each partner's index or -1 and drive the
 * counting after that. Missing, extra and moved events pass through eventdifference, which chooses
 * the row that explains them and sends key changes to the gates and the rest to the filing. The
 * lists from splitbykind point into the timeline, which has to outlive them.
 */
#include "inspect/eventpairing.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "inspect/leftovers.h"

namespace kv2px2::channelcomparison {

namespace {

// Events pair only if their keys are equal. A slide's kind takes the thousands and its target
// pitch the rest, so slides to different notes differ while up and down slides ignore the pitch;
// this needs pitches from 0 to 999. Kinds other than notes and slides share key 0.
int keyof(const TimelineEvent& e) {
    if (e.kind == EventKind::note) return e.pitch;
    if (e.kind == EventKind::slide) {
        return static_cast<int>(e.slide) * 1000 + (e.slide == SlideKind::tonote ? e.pitch : 0);
    }
    return 0;
}

bool samekey(const TimelineEvent& a, const TimelineEvent& b) { return keyof(a) == keyof(b); }

void fillevent(Difference& d, const TimelineEvent& e) {
    d.pitch = e.pitch;
    d.slide = e.slide;
    d.speed = e.speed;
}

} // namespace

// Counted first: a channel holds tens of thousands of events, nearly all of one kind.
void splitbykind(const ChannelTimeline& tl, EventsByKind& out) {
    std::array<std::size_t, std::tuple_size_v<EventsByKind>> counts{};
    for (const auto& e : tl.events) ++counts[static_cast<std::size_t>(e.kind)];
    for (std::size_t k = 0; k < counts.size(); ++k) out[k].reserve(counts[k]);
    // These are pointers into tl.events, so adding to that vector later would leave them dangling.
    for (const auto& e : tl.events) out[static_cast<std::size_t>(e.kind)].push_back(&e);
}

// The events without a match, by key and then in their order.
std::vector<Leftover> EventPairing::unmatched(const std::vector<const TimelineEvent*>& events,
                                const std::vector<int>& matches, bool song) const {
    std::vector<Leftover> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TimelineEvent& e = *events[i];
        // Song events on rows of duration 0 are not offered to the window pairing either, so they
        // stay at -1 and are counted as missing.
        if (matches[i] >= 0 || (song && facts_.duration(e.row) == 0)) continue;
        const int play = (song ? facts_.src : facts_.file).rows[at(e.row)].play;
        // A song event carries the frame where the file should have it, so both sides are measured
        // on the file's clock.
        out.push_back({keyof(e), i, song ? facts_.expectedframe(e) : e.frame, play});
    }
    sortbykey(out);
    return out;
}

void EventPairing::pair(EventKind kind, const std::vector<const TimelineEvent*>& a,
                        const std::vector<const TimelineEvent*>& b, ChannelSummary& sum) {
    std::vector<int> ma(a.size(), -1), mb(b.size(), -1);
    // Where the file should have them: the expected frames only grow, as the file's do. An
    // event of a row that the file's pattern does not hold (past its end marker) pairs with
    // none: the file's event at that frame belongs to the row after it.
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (facts_.duration(a[i]->row) == 0) {
            ++i;
            continue;
        }
        const int x = facts_.expectedframe(*a[i]);
        // The earlier side steps on alone. With expected frames 10 and 20 and file frames 10, 14
        // and 20, the first two pair, 14 is passed over, and 20 meets 20. This needs both lists in
        // rising frame order.
        if (x < b[j]->frame) {
            ++i;
        } else if (b[j]->frame < x) {
            ++j;
        } else {
            // Different keys on the same frame do not pair: both events are left for the window
            // pass and may end as one missing and one extra.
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
    // Here i and j count leftovers, not events; index leads back to the event's place in a or b.
    pairwithinwindow(ra, rb, [&](std::size_t i, std::size_t j) {
        ma[ra[i].index] = static_cast<int>(rb[j].index);
        mb[rb[j].index] = static_cast<int>(ra[i].index);
    });
    filing_.observer().paired(kind, a, b, ma, mb, ra, rb);
    if (kind == EventKind::note) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (ma[i] >= 0) gates_.matchednote(a[i]->frame);
        }
        sounds_.filenotes(b, a.size());
    }
    const bool iskey = kind == EventKind::gateoff || kind == EventKind::gateon;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const TimelineEvent& x = *a[i];
        if (kind == EventKind::note) ++sum.sourcenotes;
        if (kind == EventKind::slide) ++sum.sourceslides;
        if (iskey) ++sum.sourcekeys;
        if (ma[i] < 0) {
            if (kind == EventKind::note) ++sum.missing;
            if (kind == EventKind::slide) ++sum.missingslides;
            if (iskey) ++sum.missingkeys;
            Difference d = facts_.make(DiffKind::missing, kind, x.row);
            fillevent(d, x);
            if (kind == EventKind::note) {
                const CauseQuery q = facts_.rowquery(x.row, DiffKind::missing, kind);
                // The cause is stored under the note's index and read back for the gates in the
                // next step, so this call has to come first.
                sounds_.missing(i, {findcause(q), q});
                gates_.setter(x.frame, sounds_.cause(i));
            }
            eventdifference(d, x.row, kind);
            continue;
        }
        const TimelineEvent& y = *b[at(ma[i])];
        const int shift = facts_.shiftat(x.row);
        if (y.frame == x.frame) {
            if (kind == EventKind::note) ++sum.same;
        } else if (y.frame == x.frame + shift) {
            // On time once the shift in force is applied, so no difference is filed for it; the
            // slip that covers the row, if there is one, is told of the event instead.
            if (kind == EventKind::note) ++sum.shifted;
            const int slip = slips_.of(x.row);
            if (slip >= 0) {
                filing_.findings().shifted(slip, x.frame);
                filing_.observer().shifted(slip, x.frame);
            }
        } else {
            if (kind == EventKind::note) {
                ++sum.moved;
                sum.maxmove = std::max(sum.maxmove, std::abs(y.frame - x.frame - shift));
            }
            Difference d = facts_.make(DiffKind::moved, kind, x.row);
            fillevent(d, x);
            d.fileframe = y.frame;
            eventdifference(d, x.row, kind);
        }
        // Pairs are checked for sound and speed even when they moved, so one event can give more
        // than one difference.
        if (kind == EventKind::note) sounds_.check(i, at(ma[i]), x, y, filing_);
        if (kind == EventKind::slide) checkspeed(x, y);
    }
    filing_.nextphase();
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (mb[j] >= 0) continue;
        const TimelineEvent& y = *b[j];
        if (kind == EventKind::note) ++sum.extra;
        if (kind == EventKind::slide) ++sum.extraslides;
        if (iskey) ++sum.extrakeys;
        const int i = facts_.sourcerowat(y.frame);
        Difference d = facts_.make(DiffKind::extra, kind, i);
        fillevent(d, y);
        d.file = {true, facts_.file.rows[at(y.row)].pattern, facts_.file.rows[at(y.row)].row};
        d.fileframe = y.frame;
        // Carries the file's frame back to the song's clock: a song row at frame 100 that is
        // expected at 104, with a file event at 106, gives 102. Without a song row (i below 0)
        // there is nothing to measure from.
        if (i >= 0) d.frame = facts_.src.rows[at(i)].frame + y.frame - facts_.expected(i);
        if (kind == EventKind::note) {
            const CauseQuery q = facts_.rowquery(i, DiffKind::extra, kind);
            gates_.setter(d.frame, NoteCause(findcause(q), q));
        }
        eventdifference(d, i, kind);
    }
}

// Hands d on with std::move, so a caller must not read it after the call.
void EventPairing::eventdifference(Difference& d, int row, EventKind kind) {
    CauseQuery q = facts_.rowquery(row, d.kind, kind);
    // An event that the file plays elsewhere: the row the file plays it at may be the cause.
    if (d.kind == DiffKind::moved && findcause(q) == Cause::unknown) {
        const CauseQuery there = facts_.rowquery(facts_.sourcerowat(d.fileframe), d.kind, kind);
        if (findcause(there) != Cause::unknown) q = there;
    }
    const bool gate = kind == EventKind::gateoff || kind == EventKind::gateon;
    if (!gate) {
        filing_.file(std::move(d), q, row);
        return;
    }
    gates_.add(std::move(d), std::move(q), row);
}

void EventPairing::checkspeed(const TimelineEvent& x, const TimelineEvent& y) {
    if (y.speed == x.speed) return;
    Difference d = facts_.make(DiffKind::speed, EventKind::slide, x.row);
    fillevent(d, x);
    d.frame = x.frame;
    d.fileframe = y.frame;
    d.filespeed = y.speed;
    CauseQuery q = facts_.rowquery(x.row, DiffKind::speed, EventKind::slide);
    // rowquery is given only a row and kinds, so the two speeds have to be added to the query by
    // hand.
    q.speed = x.speed;
    q.filespeed = y.speed;
    filing_.file(std::move(d), q, x.row);
}

} // namespace kv2px2::channelcomparison
