#include "inspect/timingslips.h"

#include <cstdlib>

namespace kv2px2::channelcomparison {

namespace {

// One timing slip: the rows of one cause in one pattern play that the file plays for other
// frames than the song.
struct Run {
    int first = 0;    // row index of the first
    int rows = 0;
    int shift = 0;    // frames after them, added up
    int maxshift = 0; // the largest on the way, with its sign
    std::vector<int> origins;
};

} // namespace

TimingSlips::TimingSlips(const ChannelFacts& facts, ChannelFiling& filing) {
    const ChannelTimeline& src = facts.src;
    slipat_.assign(src.rows.size(), -1);
    std::vector<int> origin(src.rows.size(), -1); // by row: the slip of a row timed otherwise
    std::vector<std::pair<int, int>> startslip;    // plays that start elsewhere: row, finding
    std::vector<Run> open; // of the play, with their causes and queries
    std::vector<Cause> causes;
    std::vector<CauseQuery> queries;
    const auto close = [&] {
        for (std::size_t k = 0; k < open.size(); ++k) {
            Run& run = open[k];
            Difference d = facts.make(DiffKind::timing, EventKind::note, run.first);
            d.shift = run.shift;
            d.rows = run.rows;
            queries[k].rows = run.rows;
            queries[k].shift = run.shift;
            queries[k].lastrow = src.rows[at(run.origins.back())].row;
            const int n = filing.file(d, queries[k], run.first, 0, causes[k], run.maxshift);
            for (const int row : run.origins) origin[at(row)] = n;
        }
        open.clear();
        causes.clear();
        queries.clear();
    };
    const std::vector<std::pair<int, int>>& misaligned = facts.misaligned();
    std::size_t m = 0;
    int play = -1;
    for (std::size_t i = 0; i < src.rows.size(); ++i) {
        const int n = static_cast<int>(i);
        if (src.rows[i].play != play) {
            close();
            play = src.rows[i].play;
        }
        if (m < misaligned.size() && misaligned[m].first == n) {
            CauseQuery q = facts.query(DiffKind::timing, EventKind::note);
            q.shift = misaligned[m].second;
            // A play after a row changed since the file was made may start elsewhere for it.
            q.filepatterndiffers = facts.holdsarowotherwise(i);
            Difference d = facts.make(DiffKind::timing, EventKind::note, n);
            d.shift = misaligned[m].second;
            startslip.emplace_back(n, filing.file(d, q, n));
            ++m;
        }
        const int delta = facts.duration(n) - src.rows[i].duration;
        if (delta == 0) continue;
        CauseQuery q = facts.rowquery(n, DiffKind::timing, EventKind::note);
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
    const int carried = facts.entry != nullptr ? facts.entry->carriedslip : -1;
    int latest = carried;
    for (std::size_t i = 0; i < src.rows.size(); ++i) {
        while (next < startslip.size() && startslip[next].first == static_cast<int>(i)) {
            latest = startslip[next++].second;
        }
        slipat_[i] = latest;
        if (origin[i] >= 0) latest = origin[i];
    }
    exitslip_ = latest == carried ? -1 : latest;
}

} // namespace kv2px2::channelcomparison
