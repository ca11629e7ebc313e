/*
 * Records plays of patterns and gives them back for replay. A play is opened by begin, filled row
 * by row, and closed by end, which stores it unless something disturbed it; reusable then finds it
 * by pattern, entry tempo and key state, and channelat rebuilds the channel at a frame inside it.
 * A change count per pattern ties these together: a stored play is current only while the count
 * saved with it equals the pattern's.
 */
#include "convert/patternplay.h"

#include <algorithm>
#include <cstddef>

namespace kv2px2 {

namespace {

// At most this many plays are stored, about 1.6 MB; later ones are traced row by row.
constexpr std::size_t maxstoredplays = 2048;

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

} // namespace

ChannelTrace PatternPlay::channelat(const ChannelTrace& entry, int offset, Point point) const {
    const auto first = rowstart.begin();
    const auto last = rowstart.begin() + rows + 1;
    // The last row started before this frame's row start, or by this frame's timing.
    const auto next = point == Point::beforerowstart ? std::lower_bound(first, last, offset)
                                                      : std::upper_bound(first, last, offset);
    const int r = static_cast<int>(next - first) - 1;
    ChannelTrace ch = entry;
    ch.pattrow = r;
    ch.tick = offset - rowstart[at(r)];
    // With rows starting at 0, 6 and 12, offset 6 before the row start finds row 0 at tick 6,
    // which becomes row 1 at tick 0 while tempo, key state and instrument stay row 0's, as row 1
    // is not read yet. Before timing, the same offset finds row 1 itself.
    if (ch.tick == rowframes(r)) {
        ch.pattrow = r + 1;
        ch.tick = 0;
    }
    ch.tempo = rowtempo[at(r)];
    ch.keyon = rowkeyon[at(r)];
    ch.rowinstr = rowinstr[at(r)];
    return ch;
}

int PlayRecords::find(int pattnum, int tempo, std::uint8_t keystate) const {
    // Links hold index + 1, so a link of 0 gives -1 and ends the walk.
    for (int id = firstplay_[at(pattnum)] - 1; id >= 0; id = nextplay_[at(id)] - 1) {
        const PatternPlay& play = plays_[at(id)];
        if (play.entrytempo == tempo && play.entrykeyon == keystate) return id;
    }
    return -1;
}

int PlayRecords::reusable(int pattnum, int tempo, std::uint8_t keystate) const {
    const int id = find(pattnum, tempo, keystate);
    if (id < 0 || storedchanges_[at(id)] != changes_[at(pattnum)]) return -1;
    return id;
}

void PlayRecords::begin(PlayInProgress& p, int pattnum, int tempo, std::uint8_t keystate,
                        std::int64_t frame) const {
    p.open = true;
    p.undisturbed = true;
    p.changesatstart = changes_[at(pattnum)];
    p.ownchanges = 0;
    p.startframe = frame;
    p.play.pattnum = pattnum;
    p.play.entrytempo = tempo;
    p.play.entrykeyon = keystate;
    // Only the counts are reset; array entries past them may be left from an earlier play.
    p.play.rows = 0;
    p.play.sharedtempos = 0;
}

void PlayRecords::addsharedtempo(PlayInProgress& p, int row) {
    PatternPlay& play = p.play;
    play.sharedtemporow[at(play.sharedtempos++)] = static_cast<std::uint8_t>(row);
}

void PlayRecords::end(PlayInProgress& p, std::int64_t frame) {
    if (!p.open) return;
    p.open = false;
    PatternPlay& play = p.play;
    const int pattnum = play.pattnum;
    const bool ownchangesonly = changes_[at(pattnum)] == p.changesatstart + p.ownchanges;
    if (!p.undisturbed || play.rows == 0 || !ownchangesonly) return;
    // Closes the last row, whose length is the difference between this entry and the one before.
    play.rowstart[at(play.rows)] = static_cast<std::uint16_t>(frame - p.startframe);
    const auto end = play.rowtempo.begin() + play.rows;
    play.steadytempo = std::all_of(play.rowtempo.begin(), end,
                                   [&](std::uint8_t t) { return t == play.rowtempo[0]; });
    const int id = find(pattnum, play.entrytempo, play.entrykeyon);
    // Another channel may have stored the same play meanwhile.
    if (id >= 0 && storedchanges_[at(id)] == changes_[at(pattnum)]) return;
    if (id >= 0) {
        // Stored for this state before the pattern changed.
        plays_[at(id)] = play;
        storedchanges_[at(id)] = changes_[at(pattnum)];
        return;
    }
    if (plays_.size() >= maxstoredplays) return;
    plays_.push_back(play);
    storedchanges_.push_back(changes_[at(pattnum)]);
    // The new play goes to the head of its pattern's list, so the old head must be read before it
    // is replaced.
    nextplay_.push_back(firstplay_[at(pattnum)]);
    firstplay_[at(pattnum)] = static_cast<std::uint16_t>(plays_.size());
}

} // namespace kv2px2
