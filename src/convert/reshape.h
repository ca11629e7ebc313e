#pragma once

#include "convert/rowlist.h"

namespace kv2px2 {

// The four passes that shorten a pattern's row list before it is packed, in the order in
// which reshaperows runs them. None of them changes the pattern's length in frames.

// Folds entries that only continue the one before into it, up to maxdur frames.
void joinrows(RowList& rows, int maxdur);
// Gives two joinable neighbours of an even total the same duration.
void evenoutrows(RowList& rows);
// Splits a note twice as long as both its neighbours into two halves.
void splitdoublenotes(RowList& rows);
// Clears every duration that equals the one in effect; the first entry keeps its own.
void droprepeateddurations(RowList& rows);

void reshaperows(RowList& rows, int maxdur);

} // namespace kv2px2
