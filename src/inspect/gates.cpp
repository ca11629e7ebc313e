#include "inspect/gates.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "convert/conversion.h"
#include "inspect/framesort.h"

namespace kv2px2::channelcomparison {

// The rows of a play whose key state the file codes from another play: a row without a new
// note takes the state the tracing last recorded for it.
Gates::Gates(const ChannelFacts& facts) : facts_(facts) {
    const ChannelTimeline& src = facts.src;
    latestkeystate_.assign(src.rows.size(), -1);
    int latest = -1;
    for (std::size_t i = 0; i < src.rows.size(); ++i) {
        const int n = static_cast<int>(i);
        if (i > 0 && src.rows[i - 1].play != src.rows[i].play) latest = -1;
        const RowPlay& r = src.rows[i];
        const int copy = facts.copyof(n);
        if (!isnote(facts.srcrow(n)[rownote]) && r.row < facts.rowsof(copy) &&
            facts.cv().pattkeyon[at(copy)][at(r.row)] != r.keyon) {
            latest = n;
        }
        latestkeystate_[i] = latest;
    }
}

// A row whose key state the file codes from another play changes the gate there, and the
// song's next key change then finds the file's gate as it wants it already.
void Gates::add(Difference d, CauseQuery q, int row) {
    const int k = row >= 0 ? latestkeystate_[at(row)] : -1;
    if (k >= 0 && findcause(q) == Cause::unknown) q = facts_.rowquery(k, d.kind, d.event);
    gates_.push_back(std::move(d));
    gatequeries_.push_back(std::move(q));
    gaterows_.push_back(row);
}

// A key change that has no cause of its own follows from the key change or the note before it
// that plays otherwise in the file (a note opens the key), until a note that both play opens
// both again.
void Gates::file(ChannelFiling& filing) {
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
            filing.observer().reachesback();
            const GateSetter* n = lastsetter(frame);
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
        filing.file(gates_[i], q, gaterows_[i], 0, cause);
    }
}

// The last note before frame that one side plays and the other does not, if its cause is known.
const Gates::GateSetter* Gates::lastsetter(int frame) {
    if (!setterssorted_) {
        sortby(setters_, [](const GateSetter& g) { return std::pair(g.frame, 0); });
        setterssorted_ = true;
    }
    const auto it = std::lower_bound(setters_.begin(), setters_.end(), frame,
                                     [](const GateSetter& g, int f) { return g.frame < f; });
    if (it == setters_.begin()) return nullptr;
    const GateSetter& last = *std::prev(it);
    return last.why.cause == Cause::unknown ? nullptr : &last;
}

bool Gates::matchednoteinbetween(int from, int to) const {
    const auto it = std::upper_bound(matchednoteframes_.begin(), matchednoteframes_.end(), from);
    return it != matchednoteframes_.end() && *it < to;
}

} // namespace kv2px2::channelcomparison
