#pragma once

// The timing slips of a channel: the rows that the file plays for other frames than the song,
// and the slip whose shift each row's events carry.

#include <utility>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"

namespace kv2px2::channelcomparison {

class TimingSlips {
public:
    // Files the slips: in each pattern play, the rows of one cause make one slip, from its
    // first row on; a play that starts elsewhere in the file than the rows before it put it is
    // a slip of its own.
    TimingSlips(const ChannelFacts& facts, ChannelFiling& filing);

    // The finding of the slip whose shift row i's events carry, or -1.
    int of(int i) const { return i >= 0 && at(i) < slipat_.size() ? slipat_[at(i)] : -1; }
    // The slip the rows after the channel's carry, -1 for the one carried into it.
    int exitslip() const { return exitslip_; }

private:
    std::vector<int> slipat_; // by source row
    int exitslip_ = -1;
};

} // namespace kv2px2::channelcomparison
