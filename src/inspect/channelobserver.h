#pragma once

// What a channel's comparison tells beside what it files, as it goes: what drawing the
// channel's notes and recording a play compared on its own take from it. Each watcher takes
// only what it needs; the comparison is the same whoever watches it.

#include <optional>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/leftovers.h"

namespace kv2px2::channelcomparison {

class ChannelObserver {
public:
    ChannelObserver() = default;
    ChannelObserver(const ChannelObserver&) = delete;
    ChannelObserver& operator=(const ChannelObserver&) = delete;
    virtual ~ChannelObserver() = default;
    // A difference filed under its finding (d.finding), with the place and instrument it is
    // filed by and the phase of the comparison; a timing slip with its largest shift.
    virtual void filed(const Difference&, const CauseQuery&, Place, int, int, std::optional<int>) {}
    // A paired event of the song's at frame that a slip's finding shifts.
    virtual void shifted(int, int) {}
    // The events of a kind on both sides, whom each paired with (or -1), and what pairing them
    // where the file should have them left over.
    virtual void paired(EventKind, const std::vector<const TimelineEvent*>&,
                        const std::vector<const TimelineEvent*>&, const std::vector<int>&,
                        const std::vector<int>&, const std::vector<Leftover>&,
                        const std::vector<Leftover>&) {}
    // Something filed depends on what came before the rows compared, not only on their entry.
    virtual void reachesback() {}
    // The first note of the channel that uses the instrument, and whether its sound was filed.
    virtual void firstuse(int, bool) {}
    // The state the rows compared leave the channel in: the slip their last rows carry (-1
    // for the one carried in), the song's sound, the file's envelope, the sound's setter row.
    virtual void exited(int, const Sound&, const CommandColumns&, const SetterFacts*) {}
};

// Two watchers of one comparison, each told all of it: a play's recording and its notes.
class BothObservers : public ChannelObserver {
public:
    BothObservers(ChannelObserver& first, ChannelObserver& second) : first_(first), second_(second) {}

    void filed(const Difference& d, const CauseQuery& q, Place key, int instrument, int phase,
               std::optional<int> maxshift) override {
        first_.filed(d, q, key, instrument, phase, maxshift);
        second_.filed(d, q, key, instrument, phase, maxshift);
    }
    void shifted(int slip, int frame) override {
        first_.shifted(slip, frame);
        second_.shifted(slip, frame);
    }
    void paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                const std::vector<int>& mb, const std::vector<Leftover>& ra,
                const std::vector<Leftover>& rb) override {
        first_.paired(kind, a, b, ma, mb, ra, rb);
        second_.paired(kind, a, b, ma, mb, ra, rb);
    }
    void reachesback() override {
        first_.reachesback();
        second_.reachesback();
    }
    void firstuse(int instrument, bool filed) override {
        first_.firstuse(instrument, filed);
        second_.firstuse(instrument, filed);
    }
    void exited(int slip, const Sound& sound, const CommandColumns& envelope,
                const SetterFacts* setter) override {
        first_.exited(slip, sound, envelope, setter);
        second_.exited(slip, sound, envelope, setter);
    }

private:
    ChannelObserver& first_;
    ChannelObserver& second_;
};

} // namespace kv2px2::channelcomparison
