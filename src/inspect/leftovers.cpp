/*
 * Sorts leftovers so that equal keys lie together, letting pairwithinwindow walk two lists in one
 * forward pass.
 */
#include "inspect/leftovers.h"

#include <algorithm>
#include <tuple>

namespace kv2px2::channelcomparison {

void sortbykey(std::vector<Leftover>& v) {
    std::sort(v.begin(), v.end(), [](const Leftover& x, const Leftover& y) {
        return std::tie(x.key, x.index) < std::tie(y.key, y.index);
    });
}

} // namespace kv2px2::channelcomparison
