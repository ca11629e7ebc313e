#pragma once

// The events that pairing at the frames where the file should have them leaves over, and how
// they pair as moved events: the channel's comparison pairs them so, and the comparison by
// plays pairs a channel's again across its plays to see that no play's pair with another's.

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace kv2px2::channelcomparison {

// An event without a match: its key, its place in the order of its side's events of its kind,
// and its frame (where the file should have it, for the song's).
struct Leftover {
    int key = 0;
    std::size_t index = 0;
    int frame = 0;
    int play = 0; // of the row that holds it: an event moves within its pattern play
};

// Events of the same kind further apart than this, once the timing slips are applied, are not
// taken for one moved event: what moves an event by itself (a legato toneportamento) moves it by
// less than a row of the longest duration.
constexpr int movewindow = 64;

void sortbykey(std::vector<Leftover>& v);

// The leftovers of each key paired in order where they lie within the window of each other;
// both sorted by key, then index.
template <class Paired>
void pairwithinwindow(const std::vector<Leftover>& ra, const std::vector<Leftover>& rb, Paired paired) {
    for (std::size_t ka = 0, kb = 0; ka < ra.size() && kb < rb.size();) {
        if (ra[ka].key != rb[kb].key) {
            (ra[ka].key < rb[kb].key ? ka : kb) += 1;
            continue;
        }
        const int key = ra[ka].key;
        std::size_t i = ka, j = kb;
        while (i < ra.size() && ra[i].key == key && j < rb.size() && rb[j].key == key) {
            const int x = ra[i].frame;
            const int y = rb[j].frame;
            if (std::abs(x - y) <= movewindow && ra[i].play == rb[j].play) {
                paired(i, j);
                ++i;
                ++j;
            } else if (y < x) {
                ++j;
            } else {
                ++i;
            }
        }
        while (ka < ra.size() && ra[ka].key == key) ++ka;
        while (kb < rb.size() && rb[kb].key == key) ++kb;
    }
}

} // namespace kv2px2::channelcomparison
