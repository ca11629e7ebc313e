#include "convert/reshape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kv2px2 {

namespace {

// A split may grow the list to this many entries, the end entry included. The longer list
// of a pattern without end marker is never split, so its end entry keeps the last slot.
constexpr std::size_t splitentries = rowlistsize - 1;

// Durations are bytes: a longer join would wrap and change the pattern's length.
constexpr int longestjoin = 255;

bool isnoteorslide(std::uint8_t event) {
    return event >= eventfirstnote && event <= eventslideup;
}

// Whether entry i + 1 only continues what entry i plays.
bool joinable(const RowList& rows, std::size_t i) {
    if (rows.rowcmd[i + 1] != 0 || rows.rowopens[i + 1] != 0) return false;
    const std::uint8_t a = rows.rowevent[i];
    const std::uint8_t b = rows.rowevent[i + 1];
    if (a == eventkeyoff && b == eventkeyoff) return true;
    return b == eventkeyon && (a == eventkeyon || isnoteorslide(a));
}

// Entries i + 1 to end move up by one place. The new end entry is written, so that a list
// closed only by its last slot is closed where its entries now stop.
void removeentry(RowList& rows, std::size_t i, std::size_t end) {
    for (auto* column : {&rows.rowevent, &rows.rowcmd, &rows.rowdur, &rows.rowopens}) {
        for (std::size_t k = i; k < end; ++k) (*column)[k] = (*column)[k + 1];
    }
    rows.rowevent[end - 1] = eventend;
}

// Entries i to end move down by one place; the caller makes sure that slot end + 1 exists.
void insertentry(RowList& rows, std::size_t i, std::size_t end, std::uint8_t event,
                 std::uint8_t dur) {
    for (auto* column : {&rows.rowevent, &rows.rowcmd, &rows.rowdur, &rows.rowopens}) {
        for (std::size_t k = end + 1; k > i; --k) (*column)[k] = (*column)[k - 1];
    }
    rows.rowevent[i] = event;
    rows.rowcmd[i] = 0;
    rows.rowdur[i] = dur;
    rows.rowopens[i] = 0;
}

} // namespace

void joinrows(RowList& rows, int maxdur) {
    const int limit = std::min(maxdur, longestjoin);
    std::size_t end = rowlistend(rows);
    std::size_t i = 0;
    while (i < end) {
        if (i + 1 < end && rows.rowdur[i] + rows.rowdur[i + 1] <= limit && joinable(rows, i)) {
            rows.rowdur[i] = static_cast<std::uint8_t>(rows.rowdur[i] + rows.rowdur[i + 1]);
            removeentry(rows, i + 1, end);
            --end;
        } else {
            ++i;
        }
    }
}

void evenoutrows(RowList& rows) {
    const std::size_t end = rowlistend(rows);
    std::size_t i = 0;
    while (i + 1 < end) {
        const int a = rows.rowdur[i];
        const int b = rows.rowdur[i + 1];
        const int sum = a + b;
        const bool nextdiffers = i + 2 == end || rows.rowdur[i + 2] != b;
        if (sum % 2 == 0 && a != b && joinable(rows, i) && nextdiffers) {
            rows.rowdur[i] = static_cast<std::uint8_t>(sum / 2);
            rows.rowdur[i + 1] = rows.rowdur[i];
            i += 2;
        } else {
            ++i;
        }
    }
}

void splitdoublenotes(RowList& rows) {
    std::size_t end = rowlistend(rows);
    for (std::size_t i = 1; i + 1 < end; ++i) {
        const std::uint8_t half = rows.rowdur[i - 1];
        if (end + 1 < splitentries && rows.rowdur[i + 1] == half && rows.rowdur[i] == 2 * half &&
            isnoteorslide(rows.rowevent[i])) {
            insertentry(rows, i + 1, end, eventkeyon, half);
            rows.rowdur[i] = half;
            ++end;
        }
    }
}

void droprepeateddurations(RowList& rows) {
    const std::size_t end = rowlistend(rows);
    std::uint8_t ineffect = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t dur = rows.rowdur[i];
        if (dur == 0) continue;
        if (dur == ineffect) {
            rows.rowdur[i] = 0;
        } else {
            ineffect = dur;
        }
    }
}

void reshaperows(RowList& rows, int maxdur) {
    joinrows(rows, maxdur);
    evenoutrows(rows);
    splitdoublenotes(rows);
    droprepeateddurations(rows);
}

} // namespace kv2px2
