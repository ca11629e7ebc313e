#pragma once

// The notes of a channel's picture: those both sides play at one frame, and those of one side
// only, drawn as the comparison pairs them.

#include <vector>

#include "inspect/channelobserver.h"
#include "inspect/picture.h"

namespace kv2px2::channelcomparison {

class NoteDrawing : public ChannelObserver {
public:
    NoteDrawing(const ChannelTimeline& song, const ChannelTimeline& file, std::vector<DrawnNote>& notes)
        : song_(song), file_(file), notes_(notes) {}

    void paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                const std::vector<int>& mb, const std::vector<Leftover>&,
                const std::vector<Leftover>&) override;

private:
    const ChannelTimeline& song_;
    const ChannelTimeline& file_;
    std::vector<DrawnNote>& notes_;
};

} // namespace kv2px2::channelcomparison
