#include "convert/patternplay.h"

#include <algorithm>
#include <cstddef>

namespace kv2px2 {

namespace {

constexpr int tempos = 128; // a tempo command sets 0 to 127
constexpr int keystates = 2;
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
    if (ch.tick == rowframes(r)) {
        ch.pattrow = r + 1;
        ch.tick = 0;
    }
    ch.tempo = rowtempo[at(r)];
    ch.keyon = rowkeyon[at(r)];
    ch.rowinstr = rowinstr[at(r)];
    return ch;
}

PlayRecords::PlayRecords() : index_(at(maxpatterns * tempos * keystates), 0) {}

std::size_t PlayRecords::slot(int pattnum, int tempo, std::uint8_t keystate) const {
    return (at(pattnum) * tempos + at(tempo)) * keystates + keystate;
}

int PlayRecords::reusable(int pattnum, int tempo, std::uint8_t keystate) const {
    const int id = index_[slot(pattnum, tempo, keystate)] - 1;
    if (id < 0 || storedchanges_[at(id)] != changes_[at(pattnum)]) return -1;
    return id;
}

void PlayRecords::changed(int pattnum) {
    ++changes_[at(pattnum)];
}

std::uint32_t PlayRecords::changes(int pattnum) const {
    return changes_[at(pattnum)];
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
    p.play.rows = 0;
    p.play.sharedtempos = 0;
}

void PlayRecords::addrow(PlayInProgress& p, int row, const ChannelTrace& ch,
                         std::int64_t frame) {
    PatternPlay& play = p.play;
    // Rows come in order from 0; a row lasts at most 127 frames, the highest tempo.
    if (row != play.rows) {
        p.undisturbed = false;
        return;
    }
    const std::size_t r = at(play.rows++);
    play.rowstart[r] = static_cast<std::uint16_t>(frame - p.startframe);
    play.rowtempo[r] = static_cast<std::uint8_t>(ch.tempo);
    play.rowkeyon[r] = ch.keyon;
    play.rowinstr[r] = ch.rowinstr;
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
    play.rowstart[at(play.rows)] = static_cast<std::uint16_t>(frame - p.startframe);
    const auto end = play.rowtempo.begin() + play.rows;
    play.steadytempo = std::all_of(play.rowtempo.begin(), end,
                                   [&](std::uint8_t t) { return t == play.rowtempo[0]; });
    if (reusable(pattnum, play.entrytempo, play.entrykeyon) >= 0) return;
    std::uint16_t& entry = index_[slot(pattnum, play.entrytempo, play.entrykeyon)];
    if (entry == 0) {
        if (plays_.size() >= maxstoredplays) return;
        plays_.push_back(play);
        storedchanges_.push_back(changes_[at(pattnum)]);
        entry = static_cast<std::uint16_t>(plays_.size());
        return;
    }
    // A play stored for this state before its pattern changed.
    plays_[at(entry - 1)] = play;
    storedchanges_[at(entry - 1)] = changes_[at(pattnum)];
}

} // namespace kv2px2
