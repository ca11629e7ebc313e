#pragma once

// Row lists written as lists of (event, command, duration) entries, for the reshaping and
// packing tests.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "convert/rowlist.h"

namespace kv2px2 {

struct Entry {
    int event;
    int cmd;
    int dur;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.event << ", " << e.cmd << ", " << e.dur << ")";
}

using Entries = std::vector<Entry>;

// The entries followed by the end entry; at most rowlistsize - 1 entries.
inline RowList makerowlist(const Entries& entries) {
    RowList rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        rows.rowevent.at(i) = static_cast<std::uint8_t>(entries[i].event);
        rows.rowcmd.at(i) = static_cast<std::uint8_t>(entries[i].cmd);
        rows.rowdur.at(i) = static_cast<std::uint8_t>(entries[i].dur);
    }
    rows.rowevent.at(entries.size()) = eventend;
    return rows;
}

// The entries before the end entry.
inline Entries entriesof(const RowList& rows) {
    Entries entries;
    for (std::size_t i = 0; i < rowlistend(rows); ++i) {
        entries.push_back({rows.rowevent[i], rows.rowcmd[i], rows.rowdur[i]});
    }
    return entries;
}

// n copies of one entry.
inline Entries repeated(std::size_t n, Entry e) {
    return Entries(n, e);
}

inline Entries operator+(Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The row pass's list of a pattern at tempo 6: two notes of command 1's instrument, a rest,
// a third note, a key off and two rests.
inline const Entries rowpassexample = {{72, 1, 6}, {80, 0, 6}, {4, 0, 6}, {86, 0, 6},
                                       {8, 0, 6},  {8, 0, 6},  {8, 0, 6}};

} // namespace kv2px2
