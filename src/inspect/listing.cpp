#include "inspect/listing.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <set>

#include "console.h"
#include "format/pxtext.h"

namespace kv2px2 {

namespace {

constexpr int lastwaveform = 143;
constexpr int delaybase = 142; // a delay entry of d frames holds d + 142
constexpr int firstvibrato = 192;
constexpr int firstslide = 224;
constexpr int vibratooffset = 64;
constexpr int keepfrequency = 128;
constexpr int pulsewidthcode = 128;
constexpr int filtersetcode = 128;

std::string name(const TargetSong& px, int number) {
    if (number < 1 || number > pxmaxcmds) return {};
    const auto& slot = px.pxcmdnames[static_cast<std::size_t>(number - 1)];
    std::string out;
    for (std::size_t i = 0; i + 1 < slot.size() && slot[i] != 0; ++i) {
        out += static_cast<char>(slot[i]);
    }
    // The binary file pads names with spaces.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string jump(int right) {
    return right == 0 ? "stop" : strprintf("jump to %d", right);
}

std::string signedvalue(int v) { return strprintf("%+d", v); }

std::string wavenote(int right) {
    if (right < keepfrequency) return "note " + signedvalue(right);
    if (right == keepfrequency) return "note unchanged";
    return "note " + notename(right - keepfrequency);
}

std::string wavemeaning(int left, int right, bool slide) {
    if (left == pxtablejump) return jump(right);
    if (left <= lastwaveform) return strprintf("waveform %02X, %s", left, wavenote(right).c_str());
    if (left < firstvibrato) return strprintf("delay %d frames", left - delaybase);
    if (slide && left >= firstslide) {
        return strprintf("slide, speed %d", (left - firstslide) * 256 + right);
    }
    return strprintf("vibrato, speed %d, depth %d", (left + vibratooffset) & 0xff, right);
}

std::string pulsemeaning(int left, int right) {
    if (left == pxtablejump) return jump(right);
    if (left >= pulsewidthcode) return strprintf("set width %03X", right << 4);
    const int speed = right >= 128 ? right - 256 : right;
    return strprintf("modulate for %d frames at speed %+d", left, speed);
}

std::string filtermeaning(int left, int right) {
    if (left == pxtablejump) return jump(right);
    if (left == 0 || left >= filtersetcode) {
        return strprintf("set %02X, cutoff %02X", left, right);
    }
    const int speed = right >= 128 ? right - 256 : right;
    return strprintf("for %d frames at speed %+d", left, speed);
}

// Wave positions of the commands that slide: those a note or slide event carries as its
// legato command. Slide and vibrato entries share left values, and only their use tells
// them apart.
std::set<int> slidepositions(const TargetSong& px, const std::vector<ListedPattern>& patterns) {
    std::set<int> out;
    for (const auto& p : patterns) {
        for (const auto& g : p.stream.groups) {
            const int n = g.commandnumber();
            if (!g.legato() || g.kind == GroupEvent::held || g.kind == GroupEvent::released) continue;
            if (n >= 1 && n <= pxmaxcmds) out.insert(px.pxcmdwavepos[static_cast<std::size_t>(n - 1)]);
        }
    }
    return out;
}

void listtables(const TargetSong& px, PxListing& out) {
    const std::set<int> slides = slidepositions(px, out.patterns);
    const std::array<std::pair<const PxTable*, const PxTable*>, pxtables> columns{{
        {&px.pxwavetbl, &px.pxnotetbl},
        {&px.pxpulsetimetbl, &px.pxpulsespdtbl},
        {&px.pxfilttimetbl, &px.pxfiltspdtbl},
    }};
    for (std::size_t t = 0; t < columns.size(); ++t) {
        for (int i = 0; i < px.pxtbllen[t]; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            ListedTableEntry e{i + 1, (*columns[t].first)[slot], (*columns[t].second)[slot], {}};
            if (t == 0) e.meaning = wavemeaning(e.left, e.right, slides.count(i + 1) != 0);
            if (t == 1) e.meaning = pulsemeaning(e.left, e.right);
            if (t == 2) e.meaning = filtermeaning(e.left, e.right);
            out.tables[t].push_back(e);
        }
    }
}

void findrestart(ListedSong& song, std::size_t c) {
    ListedChannel& channel = song.channels[c];
    if (channel.track.entries.empty()) return;
    const PxTrackEntry& end = channel.track.entries.back();
    if (end.kind != TrackEntryKind::end) return;
    for (std::size_t other = 0; other < song.channels.size(); ++other) {
        const auto& entries = song.channels[other].track.entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].offset == end.restart && entries[i].kind != TrackEntryKind::end) {
                channel.restartentry = static_cast<int>(i);
                channel.restartchannel = static_cast<int>(other);
                return;
            }
        }
    }
}

std::string groupevent(const PxRowGroup& g) {
    switch (g.kind) {
    case GroupEvent::held: return "rest";
    case GroupEvent::released: return "key off";
    case GroupEvent::slideup: return "slide up";
    case GroupEvent::slidedown: return "slide down";
    case GroupEvent::note: break;
    }
    return g.legato() ? "slide to " + notename(g.note) : notename(g.note);
}

int durationconstantof(PxFileKind kind) { return durationconstant(kind == PxFileKind::binary); }

} // namespace

const char* pxfilekindname(PxFileKind kind) {
    return kind == PxFileKind::binary ? "binary song file" : "assembler text";
}

PxListing buildlisting(const ReadPxSong& read, const ListingSections& sections) {
    const TargetSong& px = *read.px;
    PxListing out;
    out.kind = read.kind;
    out.songcount = read.songs;
    out.patterncount = read.patterns;
    out.commandcount = std::min<int>(px.pxcmdlen, pxmaxcmds);
    for (std::size_t t = 0; t < out.tablelengths.size(); ++t) out.tablelengths[t] = px.pxtbllen[t];
    for (int s = 0; sections.songs && s < out.songcount; ++s) {
        ListedSong song;
        song.number = s + 1;
        const auto tracks = decodetracks(px, s);
        for (std::size_t c = 0; c < tracks.size(); ++c) song.channels[c].track = tracks[c];
        for (std::size_t c = 0; c < tracks.size(); ++c) findrestart(song, c);
        out.songs.push_back(std::move(song));
    }
    const int withenvelope =
        read.kind == PxFileKind::text ? textcommandcounts(px).trimmed : out.commandcount;
    for (int n = 1; sections.commands && n <= out.commandcount; ++n) {
        const auto slot = static_cast<std::size_t>(n - 1);
        out.commands.push_back({n, name(px, n), n <= withenvelope, px.pxcmdad[slot],
                                px.pxcmdsr[slot],
                                {px.pxcmdwavepos[slot], px.pxcmdpulsepos[slot],
                                 px.pxcmdfiltpos[slot]}});
    }
    // The tables need the patterns too: only their use tells slides from vibratos.
    for (int p = 0; (sections.patterns || sections.tables) && p < out.patterncount; ++p) {
        ListedPattern pattern;
        pattern.number = p;
        pattern.stream = decodepattern(px.pxpatterns[static_cast<std::size_t>(p)],
                                       durationconstantof(read.kind));
        for (const PxRowGroup& g : pattern.stream.groups) {
            if (sections.patterns) {
                pattern.groups.push_back({g, groupevent(g), name(px, g.commandnumber())});
            }
        }
        out.patterns.push_back(std::move(pattern));
    }
    if (sections.tables) listtables(px, out);
    if (!sections.patterns) out.patterns.clear();
    out.findings = read.findings;
    return out;
}

namespace {

std::string orblank(int v) { return v == 0 ? "-" : std::to_string(v); }

void rendersummary(const PxListing& l, std::string& out) {
    appendprintf(out, "%s: %d songs, %d patterns, %d commands\n", pxfilekindname(l.kind),
                     l.songcount, l.patterncount, l.commandcount);
    appendprintf(out, "tables: wave %d entries, pulse %d, filter %d\n", l.tablelengths[0],
                     l.tablelengths[1], l.tablelengths[2]);
}

std::string describeentry(const PxTrackEntry& e) {
    switch (e.kind) {
    case TrackEntryKind::pattern: return strprintf("pattern %d", e.pattern);
    case TrackEntryKind::transpose: return "transpose " + signedvalue(e.transpose);
    case TrackEntryKind::end: break;
    }
    return "end";
}

void renderrestart(const ListedSong& song, std::size_t c, const PxTrackEntry& end,
                   std::string& out) {
    const ListedChannel& ch = song.channels[c];
    appendprintf(out, "  %3d  end, restart at offset %d", end.offset, end.restart);
    if (ch.restartentry >= 0) {
        const auto& target = song.channels[static_cast<std::size_t>(ch.restartchannel)];
        const PxTrackEntry& e = target.track.entries[static_cast<std::size_t>(ch.restartentry)];
        appendprintf(out, ": %s", describeentry(e).c_str());
        if (ch.restartchannel != static_cast<int>(c)) {
            appendprintf(out, " of channel %d", ch.restartchannel + 1);
        }
    } else {
        out += " (no entry)";
    }
    out += "\n";
}

void rendersongs(const PxListing& l, std::string& out) {
    for (const ListedSong& song : l.songs) {
        appendprintf(out, "\nsong %d\n", song.number);
        for (std::size_t c = 0; c < song.channels.size(); ++c) {
            const ListedChannel& ch = song.channels[c];
            appendprintf(out, " channel %zu, offset %d, %d bytes\n", c + 1, ch.track.start,
                             ch.track.length);
            for (const PxTrackEntry& e : ch.track.entries) {
                if (e.kind == TrackEntryKind::end) {
                    renderrestart(song, c, e, out);
                } else {
                    appendprintf(out, "  %3d  %s\n", e.offset, describeentry(e).c_str());
                }
            }
        }
    }
}

void rendercommands(const PxListing& l, std::string& out) {
    out += "\ncommands\n  cmd  name       AD  SR  wave pulse filter\n";
    for (const ListedCommand& c : l.commands) {
        const std::string ad = c.envelope ? strprintf("%02X", c.ad) : "--";
        const std::string sr = c.envelope ? strprintf("%02X", c.sr) : "--";
        appendprintf(out, "  %3d  %-9s  %s  %s  %4s %5s %6s\n", c.number,
                         c.name.empty() ? "-" : c.name.c_str(), ad.c_str(), sr.c_str(),
                         orblank(c.positions[0]).c_str(), orblank(c.positions[1]).c_str(),
                         orblank(c.positions[2]).c_str());
    }
}

void rendertables(const PxListing& l, std::string& out) {
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
        appendprintf(out, "\n%s table\n", tablenames[t]);
        for (const ListedTableEntry& e : l.tables[t]) {
            appendprintf(out, "  %3d  %02X %02X  %s\n", e.position, e.left, e.right,
                             e.meaning.c_str());
        }
    }
}

// Row groups make most of a listing's lines, so they are laid out by hand.
void rightaligned(std::string& out, int value, std::size_t width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    if (n < width) out.append(width - n, ' ');
    out.append(digits, n);
}

void leftaligned(std::string& out, const std::string& text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void rendergroup(const ListedGroup& g, std::string& out) {
    std::string cmd = "-";
    if (g.group.command != 0) {
        cmd = std::to_string(g.group.commandnumber());
        if (!g.commandname.empty()) cmd += " " + g.commandname;
    }
    out += "  ";
    rightaligned(out, g.group.frame, 5);
    out += "  ";
    leftaligned(out, g.event, 13);
    out += "  ";
    leftaligned(out, cmd, 15);
    out += "  ";
    rightaligned(out, g.group.duration, 6);
    out += '\n';
}

void renderpatterns(const PxListing& l, std::string& out) {
    for (const ListedPattern& p : l.patterns) {
        appendprintf(out, "\npattern %d, %d bytes, %d frames\n", p.number, p.stream.bytes,
                         p.stream.frames);
        out += "  frame  event          command          frames\n";
        for (const ListedGroup& g : p.groups) rendergroup(g, out);
        if (!p.stream.problem.empty()) out += "  stops: " + p.stream.problem + "\n";
    }
}

} // namespace

std::string renderlisting(const PxListing& l, const ListingSections& sections) {
    std::string out;
    if (sections.summary) rendersummary(l, out);
    if (sections.songs) rendersongs(l, out);
    if (sections.commands) rendercommands(l, out);
    if (sections.tables) rendertables(l, out);
    if (sections.patterns) renderpatterns(l, out);
    if (!l.findings.empty()) {
        appendprintf(out, "\n%zu finding%s\n", l.findings.size(), l.findings.size() == 1 ? "" : "s");
        for (const auto& f : l.findings) out += "  " + f + "\n";
    }
    // A listing of no section at all starts with its findings.
    if (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

} // namespace kv2px2
