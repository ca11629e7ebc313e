/*
 * Gathers the findings of every song into changes, one for each key of cause and place, and puts
 * them in the order they are listed. A finding either opens a change or joins the one its key
 * already has, adding its song, channel and counts to it. The edits come first, then the one
 * change for the faithful conversion, built from the edits' findings, then what the target cannot
 * play.
 */
#include "inspect/changes.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <map>
#include <tuple>

#include "inspect/causes.h"

namespace kv2px2 {

// The middle number keeps three kinds of key apart: -1 for an instrument, -2 less the channel
// where no row is known, and a pattern's number otherwise. With no known row, channel 2 of song 1
// gives -4 and 1, so it is grouped within its own song and channel.
ChangeKey changekey(const Finding& f) {
    if (f.instrument > 0) return {static_cast<int>(f.cause), -1, f.instrument};
    if (!f.source.known) return {static_cast<int>(f.cause), -2 - f.channel, f.song};
    return {static_cast<int>(f.cause), f.source.pattern, f.source.row};
}

namespace {

// Keeps v ascending without duplicates, which the search needs and which makes front() the lowest
// song or channel when the changes are sorted.
void addunique(std::vector<int>& v, int x) {
    const auto it = std::lower_bound(v.begin(), v.end(), x);
    if (it == v.end() || *it != x) v.insert(it, x);
}

void addfinding(Change& c, const Finding& f, FindingRef ref) {
    if (c.findings.empty()) {
        c.cause = f.cause;
        c.source = f.source;
        c.instrument = f.instrument;
        c.firstframe = f.firstframe;
        c.words = f.words;
        c.advice = f.advice;
    }
    c.findings.push_back(ref);
    addunique(c.songs, f.song);
    addunique(c.channels, f.channel);
    c.plays += f.plays;
    c.events += f.events;
    // The largest slip is kept with its sign: after +3 and -5 it is -5, and a later +5 leaves it
    // so.
    if (std::abs(f.frames) > std::abs(c.frames)) c.frames = f.frames;
}

} // namespace

std::vector<Change> groupchanges(const FidelityReport& report) {
    std::map<ChangeKey, std::size_t> index;
    std::vector<Change> found;
    for (const SongComparison& s : report.songs) {
        for (std::size_t i = 0; i < s.findings.size(); ++i) {
            const Finding& f = s.findings[i];
            // found.size() is the index a new change is about to get; an index stays good when
            // found grows and moves its elements.
            const auto [it, fresh] = index.try_emplace(changekey(f), found.size());
            if (fresh) {
                found.emplace_back();
                found.back().kind = cannotplay(f.cause) ? ChangeKind::cannot : ChangeKind::edit;
            }
            addfinding(found[it->second], f, {s.song, static_cast<int>(i)});
        }
    }
    // In the order of the song: by the song and frame each first arises at.
    std::stable_sort(found.begin(), found.end(), [](const Change& a, const Change& b) {
        return std::tuple(a.songs.front(), a.firstframe, a.channels.front()) <
               std::tuple(b.songs.front(), b.firstframe, b.channels.front());
    });
    std::vector<Change> out;
    out.reserve(found.size() + 1);
    for (Change& c : found) {
        if (c.kind == ChangeKind::edit) out.push_back(std::move(c));
    }
    // A file of the default conversion: the timing findings that the faithful conversion's
    // file has not.
    if (!report.check.faithful) {
        Change faithful;
        faithful.kind = ChangeKind::faithful;
        for (std::size_t n = 0; n < out.size(); ++n) {
            bool kept = false;
            for (const FindingRef& ref : out[n].findings) {
                const SongComparison& s = report.songs[static_cast<std::size_t>(ref.song - 1)];
                const Finding& f = s.findings[static_cast<std::size_t>(ref.finding)];
                if (faithfulkeeps(f.cause) != FaithfulKeeps::timing || !f.faithfulremoves) continue;
                addfinding(faithful, f, ref);
                kept = true;
            }
            // Counted from 1 in out, where the edits stand first, so the numbers hold when more is
            // appended.
            if (kept) faithful.keeps.push_back(static_cast<int>(n) + 1);
        }
        if (!faithful.findings.empty()) {
            // addfinding took these from the first finding alone, so they are replaced by ones
            // that suit the whole group.
            faithful.cause = Cause::unknown;
            faithful.source = {};
            faithful.instrument = 0;
            faithful.words = "the faithful conversion plays every row for the frames the song "
                             "plays it";
            faithful.advice = "convert with --faithful";
            out.push_back(std::move(faithful));
        }
    }
    for (Change& c : found) {
        if (c.kind == ChangeKind::cannot) out.push_back(std::move(c));
    }
    return out;
}

int FidelityReport::changecount(ChangeKind kind) const {
    return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                          [&](const Change& c) { return c.kind == kind; }));
}

} // namespace kv2px2
