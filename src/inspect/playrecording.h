#pragma once

// A play compared on its own: what it files and what reaches past it, recorded to be filed
// again at each play it stands for.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelobserver.h"
#include "inspect/leftovers.h"

namespace kv2px2::channelcomparison {

// What comparing a play on its own files, to be filed again at each play it stands for.
struct FiledDifference {
    Difference difference; // frames from the play's start, pitches at the transpose mark
    CauseQuery query;
    Place key;
    int instrument = 0;
    int phase = 0;
    bool slips = false; // a timing slip, which then records its largest shift
    int maxshift = 0;
};

// The events of one kind of a play compared on its own that did not pair where the file should
// have them, and whom each of the song's paired with within the window: the channel pairs them
// again across its plays.
struct PlayLeftovers {
    std::vector<Leftover> song; // sorted by key, then index
    std::vector<Leftover> file;
    std::vector<int> partner; // by song leftover: the file event it paired with, or -1
    std::size_t songevents = 0; // of the kind in the play
    std::size_t fileevents = 0;
};

// A play compared on its own: what it filed, and what reaches past it.
struct PlayRecording {
    std::vector<FiledDifference> filed; // in the order filed
    // The instruments its notes use, in the order first used, each with its difference in
    // filed (a sound the file plays without part of it) or -1.
    std::vector<std::pair<int, int>> firstuses;
    std::vector<std::pair<int, int>> shifted; // events a slip shifts: its finding, the frame
    std::array<PlayLeftovers, 4> leftovers; // by kind: note, slide, gateoff, gateon
    // Nothing it files depends on what came before it but through the state it was entered
    // in, nor, but for the leftovers, on an event of another play.
    bool selfcontained = true;
    int exitslip = -1; // the slip the rows after it carry, -1 for the one carried into it
    Sound exitsound;
    CommandColumns exitenvelope;
    bool setssetter = false; // the setter of its exit sound is one of its rows
    SetterFacts exitsetter;
};

class PlayRecorder : public ChannelObserver {
public:
    explicit PlayRecorder(PlayRecording& recording) : rec_(recording) {}

    void filed(const Difference& d, const CauseQuery& q, Place key, int instrument, int phase,
               std::optional<int> maxshift) override;
    void shifted(int slip, int frame) override { rec_.shifted.emplace_back(slip, frame); }
    void paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                const std::vector<int>& mb, const std::vector<Leftover>& ra,
                const std::vector<Leftover>& rb) override;
    void reachesback() override { rec_.selfcontained = false; }
    void firstuse(int instrument, bool filed) override;
    void exited(int slip, const Sound& sound, const CommandColumns& envelope,
                const SetterFacts* setter) override;

private:
    PlayRecording& rec_;
};

} // namespace kv2px2::channelcomparison
