#include "inspect/lengths.h"

#include <utility>

namespace kv2px2::channelcomparison {

void filelength(const ChannelFacts& facts, ChannelFiling& filing) {
    // A play compared on its own ends where the next one starts: its length is the channel's
    // to tell.
    if (facts.entry != nullptr || facts.file.frames == facts.expectedend()) return;
    Difference d = facts.make(DiffKind::length, EventKind::note, -1);
    d.frame = facts.src.frames;
    d.fileframe = facts.file.frames;
    d.shift = facts.file.frames - facts.expectedend();
    CauseQuery q = facts.query(DiffKind::length, EventKind::note);
    // A channel that plays a row changed since the file was made may end elsewhere for it.
    q.filepatterndiffers = facts.holdsarowotherwise();
    filing.file(std::move(d), q, -1);
}

} // namespace kv2px2::channelcomparison
