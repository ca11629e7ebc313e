/*
 * Turns packed pattern streams and track blocks back into row groups and track entries.
 * decodepattern walks a slot from event to event: readevent separates the event from its command
 * flag, the command and duration bytes follow where present, and classify names the finished
 * group. decodetracks cuts a song's block into channels by their stored lengths. A malformed
 * pattern stream throws nothing: the groups read so far are returned with a problem text.
 */
#include "format/pxdecode.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "format/pxpattern.h"

namespace kv2px2 {

namespace {

struct EventByte {
    bool valid = false;
    std::uint8_t event = 0;
    bool hascommand = false;
};

// The flag works in opposite ways: on key-on and key-off it says that no command byte follows, on
// notes that one does. The event is returned without it; a byte that fits no form gives valid =
// false.
EventByte readevent(std::uint8_t b) {
    if (b == eventkeyon || b == eventkeyoff) return {true, b, true};
    if (b == (eventkeyon | nocmdflag) || b == (eventkeyoff | nocmdflag)) {
        return {true, static_cast<std::uint8_t>(b & ~nocmdflag), false};
    }
    if (b == eventslideup + notecmdflag) return {true, eventslideup, true};
    if (b >= eventfirstnote && b <= eventlastnote + notecmdflag) {
        return {true, static_cast<std::uint8_t>(b & ~notecmdflag), (b & notecmdflag) != 0};
    }
    return {};
}

// Needs the command already stored, since legato() looks at it. The note is filled in for every
// kind, but names no pitch for held and released.
void classify(PxRowGroup& group) {
    group.note = group.event / 2;
    if (group.event == eventkeyon) {
        group.kind = GroupEvent::held;
    } else if (group.event == eventkeyoff) {
        group.kind = GroupEvent::released;
    } else if (group.event == eventslideup) {
        group.kind = GroupEvent::slideup;
    } else if (group.event == eventfirstnote && group.legato()) {
        // A slide down is the lowest note with its slide command, like a toneportamento to it.
        group.kind = GroupEvent::slidedown;
    } else {
        group.kind = GroupEvent::note;
    }
}

} // namespace

int durationconstant(bool binaryfile) { return binaryfile ? 1 : 2; }

PxPatternStream decodepattern(std::span<const std::uint8_t> slot, int constant, int carried) {
    PxPatternStream out;
    int duration = carried;
    std::size_t pos = 0;
    // Reads pos when called, so the text names the byte where decoding stopped, or the slot's size
    // when the data ran out.
    const auto cut = [&](const char* why) {
        out.problem = strprintf("%s at offset %zu", why, pos);
        out.bytes = static_cast<int>(slot.size());
    };
    while (pos < slot.size()) {
        const std::uint8_t b = slot[pos];
        if (b == eventend) {
            out.ended = true;
            out.bytes = static_cast<int>(pos) + 1;
            return out;
        }
        const EventByte e = readevent(b);
        if (!e.valid) {
            cut(b >= firstduration ? "a duration byte where an event belongs"
                                   : "a byte that is no event");
            return out;
        }
        PxRowGroup group;
        group.offset = static_cast<int>(pos);
        group.frame = out.frames;
        group.event = e.event;
        ++pos;
        if (e.hascommand) {
            // The slot ends where the command byte should be: the half-read group is dropped and
            // the stream is reported as having no end byte.
            if (pos == slot.size()) break;
            group.command = slot[pos++];
        }
        if (pos < slot.size() && slot[pos] >= firstduration) {
            // With constant 1 a byte of 251 gives (1 - 251) & 255 = 6 frames, with constant 2 it
            // gives 7. The value stays in effect for later groups that bring no duration byte.
            duration = (constant - slot[pos]) & 0xff;
            group.durationgiven = true;
            ++pos;
        }
        group.duration = duration;
        classify(group);
        out.frames += duration;
        out.groups.push_back(group);
    }
    cut("no end byte");
    return out;
}

int tracktranspose(std::uint8_t entry) {
    // Seven-bit two's complement, -64 to 63: 0xfd leaves 0x7d = 125, which becomes -3.
    const int v = entry & 0x7f;
    return v >= 0x40 ? v - 0x80 : v;
}

std::array<PxChannelTrack, pxchannels> decodetracks(const TargetSong& px, int s) {
    std::array<PxChannelTrack, pxchannels> out{};
    // A song number out of range gives three empty tracks.
    if (s < 0 || s >= pxmaxsongs) return out;
    const auto slot = static_cast<std::size_t>(s);
    const auto& block = px.pxtracks[slot];
    int start = 0;
    for (std::size_t c = 0; c < out.size(); ++c) {
        PxChannelTrack& track = out[c];
        track.start = start;
        track.length = px.pxsonglen[slot][c];
        // Stored lengths can add up to more than the block, so reading is capped at its end; a
        // channel that starts beyond it gets no entries.
        const int end = std::min(start + track.length, pxtracksize);
        for (int i = start; i < end; ++i) {
            const std::uint8_t b = block[static_cast<std::size_t>(i)];
            PxTrackEntry entry;
            entry.offset = i;
            if (b == trackend) {
                entry.kind = TrackEntryKind::end;
                entry.restart = i + 1 < pxtracksize ? block[static_cast<std::size_t>(i + 1)] : 0;
                track.entries.push_back(entry);
                // Stops here so that the restart byte is not taken for another entry.
                break;
            }
            if ((b & tracktransposeflag) != 0) {
                entry.kind = TrackEntryKind::transpose;
                entry.transpose = tracktranspose(b);
            } else {
                // Patterns are stored one up: byte 1 is pattern 0.
                entry.pattern = b - 1;
            }
            track.entries.push_back(entry);
        }
        // Advances by the stored length, not by the bytes read, so an early end marker does not
        // shift the next channel.
        start += track.length;
    }
    return out;
}

std::string notename(int note) {
    static constexpr const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                              "F#", "G-", "G#", "A-", "A#", "B-"};
    constexpr int octave = 12;
    constexpr int octaves = 10; // one digit each
    // Rounded down, so that note -11 is C# of octave -1.
    const int number = note / octave - (note % octave < 0 ? 1 : 0);
    const char* n = names[static_cast<std::size_t>(note % octave + (note % octave < 0 ? octave : 0))];
    if (number >= 0 && number < octaves) return {n[0], n[1], static_cast<char>('0' + number)};
    // Drops the dash of a natural note, so 120 reads "C in octave 10".
    std::string out(n, n[1] == '#' ? 2 : 1);
    out += " in octave ";
    out += std::to_string(number);
    return out;
}

} // namespace kv2px2
