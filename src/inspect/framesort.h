#pragma once

// Every ordering of the comparison is by a frame and then a channel or nothing, equal keys
// keeping their order. One sort serves them all (each sort instance is a few kilobytes of the
// web module).

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace kv2px2::channelcomparison {

struct SortKey {
    int first = 0;
    int second = 0;
    std::size_t index = 0;
    bool operator<(const SortKey& other) const {
        return std::tie(first, second, index) < std::tie(other.first, other.second, other.index);
    }
};

// The indices 0..count-1 in ascending order of key(i), ties in index order.
template <class Key>
std::vector<std::size_t> ascending(std::size_t count, Key key) {
    std::vector<SortKey> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::pair<int, int> k = key(i);
        keys[i] = {k.first, k.second, i};
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].index;
    return order;
}

// items in ascending order of key(item), ties in their order.
template <class T, class Key>
void sortby(std::vector<T>& items, Key key) {
    const std::vector<std::size_t> order =
        ascending(items.size(), [&](std::size_t i) { return key(items[i]); });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

} // namespace kv2px2::channelcomparison
