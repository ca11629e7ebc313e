#pragma once

// Pairing a channel's events of one kind where the file should have them, with every timing
// slip applied, and then the rest of each key within the window: what does not pair is
// missing or extra, what pairs elsewhere is moved, and a pair can still sound otherwise.

#include <array>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"
#include "inspect/gates.h"
#include "inspect/instrumentsounds.h"
#include "inspect/timingslips.h"

namespace kv2px2::channelcomparison {

// A timeline's events by kind.
using EventsByKind = std::array<std::vector<const TimelineEvent*>, 5>;
void splitbykind(const ChannelTimeline& tl, EventsByKind& out);

class EventPairing {
public:
    EventPairing(const ChannelFacts& facts, ChannelFiling& filing, const TimingSlips& slips,
                 InstrumentSounds& sounds, Gates& gates)
        : facts_(facts), filing_(filing), slips_(slips), sounds_(sounds), gates_(gates) {}

    // The song's events a and the file's b of the kind, counted in sum for notes. Key changes
    // go to the gates, to be filed in their order; the notes' sounds are checked as they pair.
    void pair(EventKind kind, const std::vector<const TimelineEvent*>& a,
              const std::vector<const TimelineEvent*>& b, ChannelSummary& sum);

private:
    std::vector<Leftover> unmatched(const std::vector<const TimelineEvent*>& events,
                                    const std::vector<int>& matches, bool song) const;
    void eventdifference(Difference& d, int row, EventKind kind);
    void checkspeed(const TimelineEvent& x, const TimelineEvent& y);

    const ChannelFacts& facts_;
    ChannelFiling& filing_;
    const TimingSlips& slips_;
    InstrumentSounds& sounds_;
    Gates& gates_;
};

} // namespace kv2px2::channelcomparison
