#pragma once

// The key changes of a channel that the two sides play otherwise, and the chain of their
// causes: one that has no cause of its own follows from the key change or the note before it
// that plays otherwise in the file.

#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"

namespace kv2px2::channelcomparison {

class Gates {
public:
    explicit Gates(const ChannelFacts& facts);

    // A note that one side plays and the other does not, which opens the key on one side only.
    void setter(int frame, const NoteCause& why) { setters_.push_back({frame, why}); }
    // A note that both play, which opens both again (in frame order).
    void matchednote(int frame) { matchednoteframes_.push_back(frame); }
    // A key change that differs at row, with the facts of its row.
    void add(Difference d, CauseQuery q, int row);
    // Files the key changes in the order they happen.
    void file(ChannelFiling& filing);

private:
    struct GateSetter {
        int frame = 0;
        NoteCause why;
    };
    const GateSetter* lastsetter(int frame);
    bool matchednoteinbetween(int from, int to) const;

    const ChannelFacts& facts_;
    // By source row: the latest row of its play whose key state the file codes from another
    // play, or -1.
    std::vector<int> latestkeystate_;
    std::vector<GateSetter> setters_;
    bool setterssorted_ = false;
    std::vector<int> matchednoteframes_;
    // Key changes that differ, in the order found.
    std::vector<Difference> gates_;
    std::vector<CauseQuery> gatequeries_;
    std::vector<int> gaterows_;
};

} // namespace kv2px2::channelcomparison
