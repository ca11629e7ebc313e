/*
 * Turns the pairing of one channel's notes into drawn notes, added to the caller's list: first the
 * song's, classed by whether the partner starts at the same frame, then those of the file that
 * agree with none, and sorts the list by frame.
 */
#include "inspect/notedrawing.h"

#include "inspect/framesort.h"

namespace kv2px2::channelcomparison {

namespace {

// A note sounds until the next note or key-off of its channel.
int noteend(const TimelineEvent& e, const ChannelTimeline& tl) {
    // e must be an element of tl.events itself, not a copy: its address gives the index from which
    // the search goes on.
    for (std::size_t k = static_cast<std::size_t>(&e - tl.events.data()) + 1; k < tl.events.size(); ++k) {
        const EventKind kind = tl.events[k].kind;
        if (kind == EventKind::note || kind == EventKind::gateoff) return tl.events[k].frame;
    }
    return tl.frames;
}

} // namespace

void NoteDrawing::paired(EventKind kind, const std::vector<const TimelineEvent*>& a,
                         const std::vector<const TimelineEvent*>& b, const std::vector<int>& ma,
                         const std::vector<int>& mb, const std::vector<Leftover>&,
                         const std::vector<Leftover>&) {
    if (kind != EventKind::note) return;
    notes_.reserve(a.size() + b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool agree = ma[i] >= 0 && b[at(ma[i])]->frame == a[i]->frame;
        notes_.push_back({a[i]->frame, noteend(*a[i], song_), a[i]->pitch,
                          agree ? NoteClass::agree : NoteClass::songonly});
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        const bool agree = mb[j] >= 0 && a[at(mb[j])]->frame == b[j]->frame;
        // An agreeing pair is already drawn from the song's side. A pair at frames 10 and 12 is
        // drawn twice, as songonly and as fileonly.
        if (!agree) notes_.push_back({b[j]->frame, noteend(*b[j], file_), b[j]->pitch, NoteClass::fileonly});
    }
    sortby(notes_, [](const DrawnNote& n) { return std::pair(n.frame, 0); });
}

} // namespace kv2px2::channelcomparison
