#pragma once

// What the player reads from a target song: the row groups of a packed pattern stream and the
// entries of a song's track data, decoded from the file's model alone. The listing and the
// replay of the file both read the song through these.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "target/targetsong.h"

namespace kv2px2 {

// The packed duration byte is (durationconstant - d) mod 256; the constant depends on the
// program that wrote the file: 1 for the binary song file, 2 for the assembler text.
int durationconstant(bool binaryfile);

enum class GroupEvent { held, released, note, slideup, slidedown }; // held: no new note, key on

// One row group: an event, maybe a command, maybe a new duration.
struct PxRowGroup {
    int offset = 0;         // of its event byte in the pattern slot
    int frame = 0;          // at which it starts, counted from the pattern's start
    std::uint8_t event = 0; // as packed, command flag cleared: 4, 8, 24 to 184 even, or 190
    GroupEvent kind = GroupEvent::held;
    int note = 0;          // note number (event / 2) of a note; 12 for a slide down, 95 up
    std::uint8_t command = 0; // command byte as stored; 0 for none
    int duration = 0;         // frames, the one in effect when the group gives none
    bool durationgiven = false;
    // A command byte of 128 or more does not restart the note: on a note it slides to it.
    bool legato() const { return command >= 128; }
    int commandnumber() const { return command & 0x7f; }
};

struct PxPatternStream {
    std::vector<PxRowGroup> groups;
    int frames = 0;    // length of the pattern
    int bytes = 0;     // stream length, end byte included; the slot's size when it has none
    bool ended = false;
    // Why decoding stopped early, for a stream the validator also finds fault with.
    std::string problem;
};

// Decodes a slot. The first row group carries its duration; a stream without one starts
// with carried, the duration in effect before the pattern.
PxPatternStream decodepattern(std::span<const std::uint8_t> slot, int durationconstant,
                              int carried = 0);

enum class TrackEntryKind { pattern, transpose, end };

struct PxTrackEntry {
    int offset = 0; // in the song's block
    TrackEntryKind kind = TrackEntryKind::pattern;
    int pattern = 0;   // 0-based
    int transpose = 0; // semitones, signed
    int restart = 0;   // offset the end marker's restart byte names
};

struct PxChannelTrack {
    int start = 0;
    int length = 0; // bytes, end marker and restart byte included
    std::vector<PxTrackEntry> entries; // the last one is the end marker, when there is one
};

// Transpose entries hold the semitones in their low seven bits, as a signed value.
int tracktranspose(std::uint8_t entry);

// The three channel lists of song s, read from its block as the channel lengths divide it.
// Reading stops at the end marker or at the end of the channel's bytes.
std::array<PxChannelTrack, pxchannels> decodetracks(const TargetSong& px, int s);

// Note names, C-0 for note number 0, twelve to the octave: "C-0", "C#0", ..., "B-7". A note
// that a transpose takes out of the octaves 0 to 9 is named with its octave in words, as a
// note of the tracker would never be: note -11 is "C# in octave -1", note 120 "C in octave 10".
std::string notename(int note);

} // namespace kv2px2
