/*
 * Turns each lost event of the song's timeline into a difference and a query for its cause, both
 * carrying the effect, and files them under the event's row.
 */
#include "inspect/losteffects.h"

#include <utility>

namespace kv2px2::channelcomparison {

void filelosteffects(const ChannelFacts& facts, ChannelFiling& filing) {
    for (const TimelineEvent& e : facts.src.events) {
        if (e.kind != EventKind::lost) continue;
        Difference d = facts.make(DiffKind::lost, EventKind::lost, e.row);
        d.frame = e.frame;
        d.effect = e.effect;
        CauseQuery q = facts.rowquery(e.row, DiffKind::lost, EventKind::lost);
        q.effect = e.effect;
        filing.file(std::move(d), q, e.row);
    }
}

} // namespace kv2px2::channelcomparison
