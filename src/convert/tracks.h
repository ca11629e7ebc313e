#pragma once

#include "song/sourcesong.h"

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
struct Conversion;
class Console;

// Turns every song's three order lists into its block of track data, with the channel
// lengths (and, where the program keeps them, the song lengths). Throws FatalError when a
// song needs more than 256 bytes.
void converttracks(const SourceSong& song, TargetSong& px, const Conversion& conv,
                   Console& console);

// The bytes of track data one channel's order list becomes, however many they are.
int channeltracklength(const OrderList& list);

} // namespace kv2px2
