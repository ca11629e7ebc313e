#include "format/validate.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console.h"
#include "target/targetsong.h"
#include "format/pximage.h"
#include "format/pxpattern.h"

namespace kv2px2 {

namespace {

using Findings = std::vector<std::string>;

enum class Event { end, withcmd, nocmd, duration, unknown };

Event eventkind(std::uint8_t b) {
    if (b == eventend) return Event::end;
    if (b >= firstduration) return Event::duration;
    if (b == eventkeyon || b == eventkeyoff || b == eventslideup + notecmdflag) {
        return Event::withcmd;
    }
    if (b == (eventkeyon | nocmdflag) || b == (eventkeyoff | nocmdflag)) return Event::nocmd;
    if (b >= eventfirstnote && b <= eventlastnote + notecmdflag) {
        return (b & notecmdflag) != 0 ? Event::withcmd : Event::nocmd;
    }
    return Event::unknown;
}

// Commands 1 to the command count, with or without 128 added.
void checkcommandbyte(std::uint8_t cmd, int p, std::size_t pos, int cmdcount, Findings& findings) {
    const int n = cmd & ~cmdnoteless;
    if (n == 0) {
        findings.push_back(strprintf(
            "pattern %d: command byte 0x%02X at offset %zu names no command", p, cmd, pos));
    } else if (n > cmdcount) {
        findings.push_back(strprintf(
            "pattern %d: command byte 0x%02X at offset %zu names command %d, but the song has %d",
            p, cmd, pos, n, cmdcount));
    }
}

using PatternSlot = std::array<std::uint8_t, pxpattsize>;

// Row groups: an event byte, a command byte where the event says so, a duration byte where
// one follows. A duration that the program cannot store gives a byte below 192, which reads
// as the next event byte: it shows as a first row group without duration, an unknown event
// byte or an early end. After a byte that breaks the grouping, the rest of the slot means
// nothing, so the pattern's check ends there.
void checkpattern(const PatternSlot& slot, int p, int cmdcount, Findings& findings) {
    // An empty pattern packs to a lone end byte and has no duration, and a slot after the
    // last used pattern holds only zeros, which reads the same. Both are sound, so no count
    // of used patterns is needed: a slot that starts with the end byte is an empty pattern,
    // and every other slot must hold a whole stream.
    if (slot[0] == eventend) return;
    std::size_t pos = 0;
    bool first = true;
    while (pos < slot.size()) {
        const std::uint8_t event = slot[pos];
        const Event kind = eventkind(event);
        if (kind == Event::end) return;
        if (kind == Event::duration) {
            findings.push_back(strprintf(
                "pattern %d: duration byte 0x%02X at offset %zu stands where an event byte belongs",
                p, event, pos));
            return;
        }
        if (kind == Event::unknown) {
            findings.push_back(strprintf("pattern %d: byte 0x%02X at offset %zu is neither an "
                                         "event byte nor a storable duration byte",
                                         p, event, pos));
            return;
        }
        ++pos;
        if (kind == Event::withcmd) {
            if (pos == slot.size()) break;
            checkcommandbyte(slot[pos], p, pos, cmdcount, findings);
            ++pos;
        }
        if (pos == slot.size()) break;
        if (slot[pos] >= firstduration) {
            ++pos;
        } else if (first) {
            findings.push_back(strprintf("pattern %d: the first row group has no duration byte "
                                         "(offset %zu holds 0x%02X)",
                                         p, pos, slot[pos]));
        }
        first = false;
    }
    findings.push_back(strprintf("pattern %d: no end byte within its 192 bytes", p));
}

using TrackBlock = std::array<std::uint8_t, pxtracksize>;

struct Channel {
    int start;
    int len; // entries, end marker and restart byte
    int endpos() const { return start + len - 2; }
    int restartpos() const { return start + len - 1; }
};
using Channels = std::array<Channel, 3>;

// A restart that lands on a restart byte would make the player read an offset as an entry.
void checkrestart(const TrackBlock& block, const Channels& channels, int used, int s, std::size_t c,
                  Findings& findings) {
    const int restart = block[static_cast<std::size_t>(channels[c].restartpos())];
    const int ch = static_cast<int>(c) + 1;
    if (restart >= used) {
        findings.push_back(
            strprintf("song %d channel %d: restart offset %d lies past the song's %d bytes", s + 1,
                      ch, restart, used));
        return;
    }
    for (const Channel& other : channels) {
        if (other.len >= 2 && restart == other.restartpos()) {
            findings.push_back(strprintf(
                "song %d channel %d: restart offset %d names a restart byte, not an entry", s + 1,
                ch, restart));
        }
    }
}

// Pattern entries 1 to 127 and transposes 128 to 255 fill the list up to its end marker; any
// byte but 0 is one of them.
void checkchannel(const TrackBlock& block, const Channels& channels, int used, int s, std::size_t c,
                  Findings& findings) {
    const Channel& channel = channels[c];
    const int ch = static_cast<int>(c) + 1;
    if (channel.len < 2) {
        findings.push_back(strprintf("song %d channel %d: length %d leaves no room for the end "
                                     "marker and the restart byte",
                                     s + 1, ch, channel.len));
        return;
    }
    for (int i = channel.start; i < channel.endpos(); ++i) {
        if (block[static_cast<std::size_t>(i)] == trackend) {
            findings.push_back(strprintf("song %d channel %d: end marker at offset %d, inside the "
                                         "list whose end marker belongs at offset %d",
                                         s + 1, ch, i, channel.endpos()));
            return;
        }
    }
    const std::uint8_t end = block[static_cast<std::size_t>(channel.endpos())];
    if (end != trackend) {
        findings.push_back(
            strprintf("song %d channel %d: no end marker at offset %d, which holds 0x%02X", s + 1,
                      ch, channel.endpos(), end));
        return;
    }
    checkrestart(block, channels, used, s, c, findings);
}

void checksong(const TargetSong& px, int s, Findings& findings) {
    const auto slot = static_cast<std::size_t>(s);
    const auto& lens = px.pxsonglen[slot];
    // Song slots after the last song keep zero lengths.
    if (std::all_of(lens.begin(), lens.end(), [](std::uint8_t len) { return len == 0; })) return;
    Channels channels{};
    int used = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        channels[c] = {used, lens[c]};
        used += lens[c];
    }
    if (used > pxtracksize) {
        findings.push_back(strprintf("song %d: its channel lists take %d bytes, more than the "
                                     "block's %d",
                                     s + 1, used, pxtracksize));
        return;
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        checkchannel(px.pxtracks[slot], channels, used, s, c, findings);
    }
}

// A length byte holds at most 255, the most entries a table may have, so the lengths need no
// check of their own. Pulse jumps are left alone: the pulse table keeps the source's jumps as
// they are.
void checkjumps(const char* name, const PxTable& left, const PxTable& right, std::uint8_t len,
                Findings& findings) {
    for (std::size_t j = 0; j < len; ++j) {
        if (left[j] == pxtablejump && right[j] > len) {
            findings.push_back(strprintf("%s table: jump at position %zu names position %d, past "
                                         "its %d entries",
                                         name, j + 1, right[j], len));
        }
    }
}

void checkposition(int n, const char* table, std::uint8_t pos, std::uint8_t len,
                   Findings& findings) {
    if (pos > len) {
        findings.push_back(
            strprintf("command %d: %s position %d lies past the %s table's %d entries", n, table,
                      pos, table, len));
    }
}

void checkcommands(const TargetSong& px, int cmdcount, Findings& findings) {
    for (int n = 1; n <= cmdcount; ++n) {
        const auto slot = static_cast<std::size_t>(n - 1);
        checkposition(n, "wave", px.pxcmdwavepos[slot], px.wavelen(), findings);
        checkposition(n, "pulse", px.pxcmdpulsepos[slot], px.pulselen(), findings);
        checkposition(n, "filter", px.pxcmdfiltpos[slot], px.filtlen(), findings);
    }
}

void checkimage(const TargetSong& px, Findings& findings) {
    if (px.pxcmdlen > pxmaxcmds) {
        findings.push_back(strprintf("command count %d is more than %d", px.pxcmdlen, pxmaxcmds));
    }
    const int cmdcount = std::min(static_cast<int>(px.pxcmdlen), pxmaxcmds);
    for (int p = 0; p < pxmaxpatterns; ++p) {
        checkpattern(px.pxpatterns[static_cast<std::size_t>(p)], p, cmdcount, findings);
    }
    for (int s = 0; s < pxmaxsongs; ++s) checksong(px, s, findings);
    checkjumps("wave", px.pxwavetbl, px.pxnotetbl, px.wavelen(), findings);
    checkjumps("filter", px.pxfilttimetbl, px.pxfiltspdtbl, px.filtlen(), findings);
    checkcommands(px, cmdcount, findings);
}

} // namespace

std::vector<std::string> validatepxmodel(const TargetSong& px) {
    Findings findings;
    checkimage(px, findings);
    return findings;
}

std::vector<std::string> validatepxsong(std::span<const std::uint8_t> file) {
    return validateunpacked(unpackpximage(file));
}

std::vector<std::string> validateunpacked(const UnpackedImage& unpacked) {
    Findings findings = unpacked.findings;
    const auto& image = unpacked.image;
    if (image.empty()) return findings;
    if (image[0] != pximagemagic[0] || image[1] != pximagemagic[1]) {
        findings.push_back(
            strprintf("song image starts with 0x%02X 0x%02X, not \"P2\"", image[0], image[1]));
        return findings;
    }
    checkimage(pximagesong(image), findings);
    return findings;
}

} // namespace kv2px2
