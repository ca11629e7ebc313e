/*
 * Copies what the comparison of one play reports into the caller's PlayRecording. The order of
 * calls matters, since a first use refers to the difference filed last.
 */
#include "inspect/playrecording.h"

namespace kv2px2::channelcomparison {

void PlayRecorder::filed(const Difference& d, const CauseQuery& q, Place key, int instrument,
                         int phase, std::optional<int> maxshift) {
    rec_.filed.push_back({d, q, key, instrument, phase, maxshift.has_value(), maxshift.value_or(0)});
}

void PlayRecorder::paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                          const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                          const std::vector<int>&, const std::vector<Leftover>& ra,
                          const std::vector<Leftover>& rb) {
    PlayLeftovers& left = rec_.leftovers[static_cast<std::size_t>(kind)];
    left.song = ra;
    left.file = rb;
    left.songevents = a.size();
    left.fileevents = b.size();
    // Keeps partner parallel to left.song. It is appended to while left.song is replaced, so a
    // kind must be paired only once per recording.
    for (const Leftover& l : ra) left.partner.push_back(ma[l.index]);
}

void PlayRecorder::firstuse(int instrument, bool filed) {
    // With three differences filed so far the index is 2, so the difference must be filed before
    // its first use is reported.
    rec_.firstuses.emplace_back(instrument, filed ? static_cast<int>(rec_.filed.size()) - 1 : -1);
}

void PlayRecorder::exited(int slip, const Sound& sound, const CommandColumns& envelope,
                          const SetterFacts* setter) {
    rec_.exitslip = slip;
    rec_.exitsound = sound;
    rec_.exitenvelope = envelope;
    rec_.setssetter = setter != nullptr;
    if (setter != nullptr) rec_.exitsetter = *setter;
}

} // namespace kv2px2::channelcomparison
