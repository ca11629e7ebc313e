/*
 * Turns a song file that has been read into a model of plain values, then prints that model as
 * text. buildlisting decodes tracks, commands, patterns and tables; renderlisting works from the
 * finished model and the section flags, appending each part to one string. Patterns are decoded
 * before the tables are described, because the way row groups use a command decides whether its
 * wave entry reads as a slide or a vibrato. Restarts are resolved once all of a song's channels
 * are decoded, since a restart offset may land in another channel.
 */
#include "inspect/listing.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include "console.h"
#include "format/pxtext.h"
#include "format/pxwave.h"
#include "inspect/textout.h"
#include "printable.h"

namespace kv2px2 {

namespace {

constexpr int keepfrequency = 128;
constexpr int pulsewidthcode = 128;
constexpr int filtersetcode = 128;

// Command numbers count from 1 and slots from 0. A number outside 1 to pxmaxcmds, such as the 0 of
// a row group without a command, gives an empty name instead of an index outside the array.
std::string name(const TargetSong& px, int number) {
    if (number < 1 || number > pxmaxcmds) return {};
    const auto& slot = px.pxcmdnames[static_cast<std::size_t>(number - 1)];
    // The scan ends at a zero byte or at the slot's last byte, which is never taken as part of the
    // name.
    std::size_t n = 0;
    while (n + 1 < slot.size() && slot[n] != 0) ++n;
    // The binary file pads names with spaces.
    while (n > 0 && slot[n - 1] == ' ') --n;
    return printablename(slot.data(), n);
}

// Table positions count from 1, which leaves 0 free to mean that the table stops.
std::string jump(int right) {
    if (right == 0) return "stop";
    std::string out = "jump to ";
    appendint(out, right);
    return out;
}

std::string signedvalue(int v) {
    std::string out;
    appendsigned(out, v);
    return out;
}

// Hex as the assembler text writes it: $41.
void appendmarkedhex(std::string& out, int v, std::size_t width) {
    out += '$';
    appendhex(out, static_cast<unsigned>(v), width);
}

std::string hex(int v, std::size_t width) {
    std::string out;
    appendmarkedhex(out, v, width);
    return out;
}

// The column holds three kinds of value: below 128 a number shown with its sign, 128 itself for no
// change, and above it a note counted from 128, so 130 is shown as notename(2).
std::string wavenote(int right) {
    if (right < keepfrequency) return "note " + signedvalue(right);
    if (right == keepfrequency) return "note unchanged";
    return "note " + notename(right - keepfrequency);
}

// The tests run from the jump marker upwards through the ranges of left, and each relies on the
// ones before it having returned. The jump goes first so that no range can claim it. Slides and
// vibratos overlap, so the caller has to say through slide which one is meant.
std::string wavemeaning(int left, int right, bool slide) {
    if (left == pxtablejump) return jump(right);
    if (left <= pxlastwaveform) return "waveform " + hex(left, 2) + ", " + wavenote(right);
    if (left < pxfirstvibrato) return "delay " + std::to_string(left - pxdelaybase) + " frames";
    if (slide && left >= pxfirstslide) {
        // The two columns form one 16-bit speed with left as its high byte: left one above
        // pxfirstslide and right 5 give 1 * 256 + 5 = 261.
        return "slide, speed " + std::to_string((left - pxfirstslide) * 256 + right);
    }
    // The mask keeps the sum within a byte, so an offset that carries past 255 wraps round as byte
    // arithmetic does.
    return "vibrato, speed " + std::to_string((left + pxvibratooffset) & 0xff) + ", depth " +
           std::to_string(right);
}

std::string pulsemeaning(int left, int right) {
    if (left == pxtablejump) return jump(right);
    // The right byte holds the upper eight bits of a 12-bit width, hence three digits: $80 is
    // shown as $800.
    if (left >= pulsewidthcode) return "set width " + hex(right << 4, 3);
    // Speeds are signed bytes kept as 0 to 255: 240 becomes 240 - 256 = -16, while 127 stays 127.
    const int speed = right >= 128 ? right - 256 : right;
    return "modulate for " + std::to_string(left) + " frames at speed " + signedvalue(speed);
}

std::string filtermeaning(int left, int right) {
    if (left == pxtablejump) return jump(right);
    // Unlike the pulse table, a left value of 0 also sets values here, so just 1 to 127 count
    // frames.
    if (left == 0 || left >= filtersetcode) return "set " + hex(left, 2) + ", cutoff " + hex(right, 2);
    const int speed = right >= 128 ? right - 256 : right;
    return "for " + std::to_string(left) + " frames at speed " + signedvalue(speed);
}

// Wave positions of the commands that slide: those a note or slide event carries as its
// legato command. Slide and vibrato entries share left values, and only their use tells
// them apart.
std::set<int> slidepositions(const TargetSong& px, const std::vector<ListedPattern>& patterns) {
    // The set holds positions counted from 1, as the commands store them. A command without a wave
    // position adds 0, which matches no entry because listtables looks up i + 1.
    std::set<int> out;
    for (const auto& p : patterns) {
        for (const auto& g : p.stream.groups) {
            const int n = g.commandnumber();
            // Held and released groups start no note or slide, so their command says nothing about
            // how its wave entry is used, even where legato() holds.
            if (!g.legato() || g.kind == GroupEvent::held || g.kind == GroupEvent::released) continue;
            // The check keeps the index within the array: number 0 would otherwise turn into a
            // huge unsigned index.
            if (n >= 1 && n <= pxmaxcmds) out.insert(px.pxcmdwavepos[static_cast<std::size_t>(n - 1)]);
        }
    }
    return out;
}

// A value read back from an assembler text that the text writes as it writes another, so
// that it may have been that one: its meaning says so.
template <typename Encode>
void sayifmerged(int readback, Encode encode, std::string& meaning) {
    // Tries each byte value and stops at the lowest other one with the same encoding. If 3 and 7
    // were written alike and 7 was read back, the text would name 3 and 7 and say that it may have
    // been 3. The counter is an int because a byte could never pass 0xff and end the loop.
    for (int v = 0; v <= 0xff; ++v) {
        if (v == readback || encode(static_cast<std::uint8_t>(v)) != encode(static_cast<std::uint8_t>(readback))) {
            continue;
        }
        meaning += textf(" (the assembler text writes %d and %d alike: it may have been %d)",
                         std::min(v, readback), std::max(v, readback), v);
        return;
    }
}

// Needs out.kind and out.patterns filled beforehand: without the patterns no wave position would
// count as a slide, and without the kind the notes on merged values would go wrong.
void listtables(const TargetSong& px, PxListing& out) {
    const std::set<int> slides = slidepositions(px, out.patterns);
    // Each pair is a table's left and right column, in the order wave, pulse, filter that
    // pxtbllen, out.tables and the tests on t below share.
    const std::array<std::pair<const PxTable*, const PxTable*>, pxtables> columns{{
        {&px.pxwavetbl, &px.pxnotetbl},
        {&px.pxpulsetimetbl, &px.pxpulsespdtbl},
        {&px.pxfilttimetbl, &px.pxfiltspdtbl},
    }};
    for (std::size_t t = 0; t < columns.size(); ++t) {
        for (int i = 0; i < px.pxtbllen[t]; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            ListedTableEntry e{i + 1, (*columns[t].first)[slot], (*columns[t].second)[slot], {}};
            // The lookup is by the entry's own position, so an entry counts as a slide where a
            // sliding command starts at it, not where one merely runs into it.
            if (t == 0) e.meaning = wavemeaning(e.left, e.right, slides.count(i + 1) != 0);
            if (t == 1) e.meaning = pulsemeaning(e.left, e.right);
            if (t == 2) e.meaning = filtermeaning(e.left, e.right);
            // Only the assembler text can merge values, and the remark is appended, so the meaning
            // has to be complete by now.
            if (out.kind == PxFileKind::text && t == 0) {
                sayifmerged(e.left, encodetextwave, e.meaning);
            }
            if (out.kind == PxFileKind::text && t == 1) {
                const auto time = static_cast<std::uint8_t>(e.left);
                // How a pulse speed is encoded depends on the time beside it, so the lambda fixes
                // this entry's time while sayifmerged varies the speed.
                sayifmerged(e.right, [time](std::uint8_t v) { return encodetextpulsespeed(time, v); },
                            e.meaning);
            }
            out.tables[t].push_back(e);
        }
    }
}

// Finds the entry at the offset where the channel's end marker restarts. The channel keeps its -1
// defaults when it has no entries, when its last entry is no end marker, or when nothing matches.
void findrestart(ListedSong& song, std::size_t c) {
    ListedChannel& channel = song.channels[c];
    if (channel.track.entries.empty()) return;
    const PxTrackEntry& end = channel.track.entries.back();
    if (end.kind != TrackEntryKind::end) return;
    // Every channel is searched, not just this one, because offsets are compared across the whole
    // song. The first match in channel order wins.
    for (std::size_t other = 0; other < song.channels.size(); ++other) {
        const auto& entries = song.channels[other].track.entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // An end marker is no place to restart from, so an offset that names one is left
            // without an entry.
            if (entries[i].offset == end.restart && entries[i].kind != TrackEntryKind::end) {
                channel.restartentry = static_cast<int>(i);
                channel.restartchannel = static_cast<int>(other);
                return;
            }
        }
    }
}

int durationconstantof(PxFileKind kind) { return durationconstant(kind == PxFileKind::binary); }

// The duration of the row group that the channel's first pattern starts with; 0 for none.
int firstrowframes(const TargetSong& px, const PxChannelTrack& track, int patterns,
                   int constant) {
    // The first pattern entry settles the result: if its number is out of range or its stream has
    // no groups, the answer is 0 and later patterns are not tried.
    for (const PxTrackEntry& e : track.entries) {
        if (e.kind != TrackEntryKind::pattern) continue;
        // The number must lie below both the file's pattern count and the size the pattern array
        // allows, as it is used as an index right after.
        if (e.pattern < 0 || e.pattern >= std::min(patterns, pxmaxpatterns)) return 0;
        const PxPatternStream stream =
            decodepattern(px.pxpatterns[static_cast<std::size_t>(e.pattern)], constant);
        return stream.groups.empty() ? 0 : stream.groups.front().duration;
    }
    return 0;
}

} // namespace

std::string groupevent(const PxRowGroup& g) {
    switch (g.kind) {
    case GroupEvent::held: return "rest";
    case GroupEvent::released: return "key off";
    case GroupEvent::slideup: return "slide up";
    case GroupEvent::slidedown: return "slide down";
    case GroupEvent::note: break;
    }
    // Only notes get here, since the other kinds return from the switch. A legato note is shown as
    // a slide because it glides to its pitch.
    return g.legato() ? "slide to " + notename(g.note) : notename(g.note);
}

const char* pxfilekindname(PxFileKind kind) {
    return kind == PxFileKind::binary ? "binary song file" : "assembler text";
}

// Dereferences read.px without a check, so the caller must make sure that it is set. Counts, table
// lengths, headroom and findings are filled whatever the sections; the lists depend on the flags,
// which are tested in the loop conditions.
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
        // Song labels count from 0 but pattern labels from 1, so s goes in unchanged here while p
        // + 1 is used for patterns.
        if (read.kind == PxFileKind::text) song.label = strprintf(textsonglabel, s);
        const auto tracks = decodetracks(px, s);
        for (std::size_t c = 0; c < tracks.size(); ++c) {
            song.channels[c].track = tracks[c];
            song.firstrowframes[c] =
                firstrowframes(px, tracks[c], out.patterncount, durationconstantof(read.kind));
        }
        // Runs as a second loop because findrestart looks into all channels, which need their
        // tracks by then.
        for (std::size_t c = 0; c < tracks.size(); ++c) findrestart(song, c);
        out.songs.push_back(std::move(song));
    }
    // The text may list envelopes for fewer commands than it has: with 5 commands and a trimmed
    // count of 3, commands 4 and 5 are marked as having none.
    const int withenvelope =
        read.kind == PxFileKind::text ? textcommandcounts(px).trimmed : out.commandcount;
    for (int n = 1; sections.commands && n <= out.commandcount; ++n) {
        const auto slot = static_cast<std::size_t>(n - 1);
        out.commands.push_back({n, name(px, n), n <= withenvelope, px.pxcmdad[slot],
                                px.pxcmdsr[slot],
                                {px.pxcmdwavepos[slot], px.pxcmdpulsepos[slot],
                                 px.pxcmdfiltpos[slot]}});
    }
    // Goes up to pxmaxcmds and not just commandcount, so that a row group naming a command past
    // the count still finds its slot. Index 0 stays empty and serves the groups without a command.
    for (int n = 1; sections.patterns && n <= pxmaxcmds; ++n) {
        out.commandnames[static_cast<std::size_t>(n)] = name(px, n);
    }
    // The tables need the patterns too: only their use tells slides from vibratos.
    for (int p = 0; (sections.patterns || sections.tables) && p < out.patterncount; ++p) {
        ListedPattern pattern;
        pattern.number = p;
        if (read.kind == PxFileKind::text) pattern.label = strprintf(textpattlabel, p + 1);
        pattern.stream = decodepattern(px.pxpatterns[static_cast<std::size_t>(p)],
                                       durationconstantof(read.kind));
        out.patterns.push_back(std::move(pattern));
    }
    if (sections.tables) listtables(px, out);
    // Patterns decoded just for the tables' sake are dropped again, so that the model holds no
    // section that was not asked for.
    if (!sections.patterns) out.patterns.clear();
    out.headroom = headroomof(read);
    out.findings = read.findings;
    return out;
}

namespace {

// Shows 0 as a dash aligned with the last digit: in width 4 that is three spaces and the dash. The
// width must be at least 1, as width - 1 is unsigned.
void orblank(std::string& out, int v, std::size_t width) {
    if (v == 0) {
        out.append(width - 1, ' ');
        out += '-';
    } else {
        appendright(out, v, width);
    }
}

void rendersummary(const PxListing& l, std::string& out) {
    out += pxfilekindname(l.kind);
    out += ": ";
    appendcount(out, l.songcount, "song", "songs");
    out += ", ";
    appendcount(out, l.patterncount, "pattern", "patterns");
    out += ", ";
    appendcount(out, l.commandcount, "command", "commands");
    out += "\ntables: wave ";
    appendcount(out, l.tablelengths[0], "entry", "entries");
    out += ", pulse ";
    appendint(out, l.tablelengths[1]);
    out += ", filter ";
    appendint(out, l.tablelengths[2]);
    out += '\n';
}

// "pattern 0" or, in the assembler text, "pattern 0 (patt1)".
void appendnumberandlabel(std::string& out, const char* what, int number,
                          const std::string& label) {
    out += what;
    out += ' ';
    appendint(out, number);
    if (label.empty()) return;
    out += " (";
    out += label;
    out += ')';
}

// The file keeps durations, not tempos: "first row group 6 frames", or with each channel's
// where they differ: "first row groups 24, 18 and 24 frames on channels 1, 2 and 3". A group
// the conversion joined from several rows lasts as long as all of them.
void rendertempo(const ListedSong& song, std::string& out) {
    // Channels with 0 frames have no first row group and are left out, so they neither make the
    // others look different nor appear in the lists. If none remains, the song's line says nothing
    // of durations.
    std::vector<int> channels;
    for (std::size_t c = 0; c < song.firstrowframes.size(); ++c) {
        if (song.firstrowframes[c] != 0) channels.push_back(static_cast<int>(c));
    }
    if (channels.empty()) return;
    const auto frames = [&](int c) { return song.firstrowframes[static_cast<std::size_t>(c)]; };
    const bool same = std::all_of(channels.begin(), channels.end(),
                                  [&](int c) { return frames(c) == frames(channels.front()); });
    // Writes one value per channel with commas between and "and" before the last, so two values
    // read "24 and 18". It is called once for the frames and once for the channel numbers, which
    // keeps both in the same order.
    const auto list = [&](const auto& value) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (i > 0) out += i + 1 == channels.size() ? " and " : ", ";
            appendint(out, value(channels[i]));
        }
    };
    if (same) {
        out += ", first row group ";
        appendcount(out, frames(channels.front()), "frame", "frames");
        return;
    }
    out += ", first row groups ";
    list(frames);
    out += " frames on channels ";
    list([](int c) { return c + 1; });
}

void describeentry(const PxTrackEntry& e, std::string& out) {
    switch (e.kind) {
    case TrackEntryKind::pattern:
        out += "pattern ";
        appendint(out, e.pattern);
        return;
    case TrackEntryKind::transpose:
        out += "transpose ";
        appendsigned(out, e.transpose);
        return;
    case TrackEntryKind::end: break;
    }
    // Reached for end markers alone, which carry neither a pattern nor a transpose to print.
    out += "end";
}

void renderrestart(const ListedSong& song, std::size_t c, const PxTrackEntry& end,
                   std::string& out) {
    const ListedChannel& ch = song.channels[c];
    out += "  ";
    appendright(out, end.offset, 3);
    out += "  end, restart at offset ";
    appendint(out, end.restart);
    // A negative index means that findrestart found nothing; testing it first keeps both lookups
    // below within their arrays.
    if (ch.restartentry >= 0) {
        const auto& target = song.channels[static_cast<std::size_t>(ch.restartchannel)];
        const PxTrackEntry& e = target.track.entries[static_cast<std::size_t>(ch.restartentry)];
        out += ": ";
        describeentry(e, out);
        // The channel is named only when the restart leads into another one, so the usual case
        // stays short.
        if (ch.restartchannel != static_cast<int>(c)) {
            out += " of channel ";
            appendint(out, ch.restartchannel + 1);
        }
    } else {
        out += " (no entry)";
    }
    out += "\n";
}

void rendersongs(const PxListing& l, std::string& out) {
    for (const ListedSong& song : l.songs) {
        out += '\n';
        appendnumberandlabel(out, "song", song.number, song.label);
        rendertempo(song, out);
        out += '\n';
        for (std::size_t c = 0; c < song.channels.size(); ++c) {
            const ListedChannel& ch = song.channels[c];
            out += " channel ";
            appendint(out, static_cast<long long>(c + 1));
            out += ", offset ";
            appendint(out, ch.track.start);
            out += ", ";
            appendcount(out, ch.track.length, "byte", "bytes");
            out += '\n';
            for (const PxTrackEntry& e : ch.track.entries) {
                if (e.kind == TrackEntryKind::end) {
                    renderrestart(song, c, e, out);
                } else {
                    out += "  ";
                    appendright(out, e.offset, 3);
                    out += "  ";
                    describeentry(e, out);
                    out += '\n';
                }
            }
        }
    }
}

void renderenvelope(const ListedCommand& c, int value, std::string& out) {
    if (c.envelope) {
        appendmarkedhex(out, value, 2);
    } else {
        // Three characters, as wide as a value such as $41, so the columns after it stay in line.
        out += "  -";
    }
}

// Left-aligned in width columns, counted in characters: names may hold UTF-8.
void appendtext(std::string& out, std::string_view text, std::size_t width) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such
    // as "é" counts as one column.
    const auto characters = static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
    out += text;
    // Longer text is kept whole and pushes the rest of its line to the right. The test also keeps
    // the unsigned subtraction from wrapping.
    if (characters < width) out.append(width - characters, ' ');
}

void rendercommands(const PxListing& l, std::string& out) {
    out += "\ncommands\n  cmd  name       AD   SR   wave pulse filter\n";
    for (const ListedCommand& c : l.commands) {
        out += "  ";
        appendright(out, c.number, 3);
        out += "  ";
        appendtext(out, c.name.empty() ? "-" : c.name, 9);
        out += "  ";
        renderenvelope(c, c.ad, out);
        out += "  ";
        renderenvelope(c, c.sr, out);
        out += "  ";
        orblank(out, c.positions[0], 4);
        out += ' ';
        orblank(out, c.positions[1], 5);
        out += ' ';
        orblank(out, c.positions[2], 6);
        out += '\n';
    }
}

void rendertables(const PxListing& l, std::string& out) {
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
        out += '\n';
        out += tablenames[t];
        out += " table\n";
        for (const ListedTableEntry& e : l.tables[t]) {
            out += "  ";
            appendright(out, e.position, 3);
            out += "  ";
            appendmarkedhex(out, e.left, 2);
            out += ' ';
            appendmarkedhex(out, e.right, 2);
            out += "  ";
            out += e.meaning;
            out += '\n';
        }
    }
}

// Row groups make most of a listing's lines.
void rendergroup(const PxListing& l, const PxRowGroup& g, std::size_t number, std::string& out) {
    out += "  ";
    appendright(out, static_cast<long long>(number), 5);
    out += "  ";
    appendright(out, g.frame, 5);
    out += "  ";
    appendleft(out, groupevent(g), 13);
    out += "  ";
    // The number's width is measured from the growth of the string, since the padding after it
    // depends on how many characters were written.
    const std::size_t cmd = out.size();
    if (g.command == 0) {
        out += '-';
    } else {
        appendint(out, g.commandnumber());
    }
    const std::size_t cmdwidth = out.size() - cmd;
    // A group without a command reads the empty name at index 0. The number must not exceed
    // pxmaxcmds, the last index of the array.
    const std::string& name = l.commandnames[static_cast<std::size_t>(g.commandnumber())];
    if (!name.empty()) {
        out += ' ';
        // Number, space and padded name fill 15 columns, the same as the branch without a name: a
        // two-digit number takes 2 + 1 and leaves 12 for the name. The 0 stops 14 - cmdwidth from
        // wrapping.
        appendtext(out, name, cmdwidth < 14 ? 14 - cmdwidth : 0);
    } else if (cmdwidth < 15) {
        out.append(15 - cmdwidth, ' ');
    }
    out += "  ";
    appendright(out, g.duration, 6);
    out += '\n';
}

void renderpatterns(const PxListing& l, std::string& out) {
    for (const ListedPattern& p : l.patterns) {
        out += '\n';
        appendnumberandlabel(out, "pattern", p.number, p.label);
        out += ", ";
        appendcount(out, p.stream.bytes, "byte", "bytes");
        out += ", ";
        appendcount(out, p.stream.frames, "frame", "frames");
        out += "\n  group  frame  event          command          frames\n";
        const auto& groups = p.stream.groups;
        for (std::size_t i = 0; i < groups.size(); ++i) rendergroup(l, groups[i], i, out);
        // Comes after the groups decoded up to that point, so the reader sees how far the pattern
        // got.
        if (!p.stream.problem.empty()) out += "  stops: " + p.stream.problem + "\n";
    }
}

// Room for the whole text, so that it is written once in place: lines of the sections asked
// for, each counted at its longest usual width.
std::size_t estimatedsize(const PxListing& l, const ListingSections& sections) {
    // Only a capacity hint: too low a figure costs a reallocation and too high a one some memory,
    // but the text stays the same. A changed line layout should still be followed here.
    std::size_t size = 256;
    for (const ListedSong& song : l.songs) {
        size += 80;
        for (const ListedChannel& ch : song.channels) size += 40 + 32 * ch.track.entries.size();
    }
    if (sections.commands) size += 64 + 56 * l.commands.size();
    for (const auto& table : l.tables) {
        for (const ListedTableEntry& e : table) size += 18 + e.meaning.size();
    }
    for (const ListedPattern& p : l.patterns) size += 96 + 63 * p.stream.groups.size();
    for (const auto& f : l.findings) size += 4 + f.size();
    return size;
}

} // namespace

// Expects the flags that the listing was built with. A section asked for here but not built has no
// rows, and the commands and tables would still print their headings.
std::string renderlisting(const PxListing& l, const ListingSections& sections) {
    std::string out;
    out.reserve(estimatedsize(l, sections));
    if (sections.summary) rendersummary(l, out);
    if (sections.songs) rendersongs(l, out);
    if (sections.commands) rendercommands(l, out);
    if (sections.tables) rendertables(l, out);
    if (sections.patterns) renderpatterns(l, out);
    // Sections other than the summary open with a newline of their own, as the headroom does here.
    // Whichever part comes first without a summary therefore leaves a blank line at the top, which
    // is removed at the end.
    out += '\n';
    out += renderheadroom(l.headroom);
    if (l.findings.empty()) {
        out += "\nno findings: the file passed the validator's checks\n";
    } else {
        out += '\n';
        appendcount(out, static_cast<long long>(l.findings.size()), "finding", "findings");
        out += '\n';
        for (const auto& f : l.findings) out += "  " + f + "\n";
    }
    // A listing of no section at all starts with its headroom.
    if (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

} // namespace kv2px2
