#pragma once

// How each part of a channel's comparison files a difference: its cause from the cause table
// (or the one given), under its finding, told to the observer, in the channel's differences.

#include <optional>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelobserver.h"
#include "inspect/findings.h"

namespace kv2px2::channelcomparison {

// What a channel's comparison files, in its order; within each, the plays in their order:
// timing slips; for each kind of event those of the song's events, then the file's extra ones;
// key changes; lost effects; sounds.
constexpr int gatesphase = 9;
constexpr int lostphase = 10;
constexpr int soundphase = 11;
constexpr int phases = 12;

class ChannelFiling {
public:
    ChannelFiling(const ChannelFacts& facts, Findings& findings, ChannelObserver& observer,
                  std::vector<Difference>& out)
        : facts_(facts), findings_(findings), observer_(observer), out_(out) {}

    // Sets the cause and files the difference under its finding, which it returns. The
    // finding's place is the row of the query, or the instrument's for the causes that belong
    // to one. A timing slip gives its largest shift.
    int file(Difference d, const CauseQuery& q, int row, int instrument = 0,
             std::optional<Cause> cause = std::nullopt, std::optional<int> maxshift = std::nullopt);

    void setphase(int phase) { phase_ = phase; }
    void nextphase() { ++phase_; }
    Findings& findings() { return findings_; }
    ChannelObserver& observer() { return observer_; }

private:
    const ChannelFacts& facts_;
    Findings& findings_;
    ChannelObserver& observer_;
    std::vector<Difference>& out_;
    int phase_ = 0;
};

} // namespace kv2px2::channelcomparison
