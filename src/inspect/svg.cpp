#include "inspect/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "console.h"
#include "inspect/pxdecode.h"
#include "inspect/describe.h"
#include "printable.h"

namespace kv2px2 {

namespace {

// Across: a frame at most finest px wide, so that a row at tempo 6 is 18 px and even a note of
// one frame keeps a gap before the next; the drawing of a song at most widest px, one frame to
// a pixel column for three minutes and more of music at 50 frames a second.
constexpr double finest = 3;
constexpr double widest = 10000;
// Notes are segments of one path per lane and kind, each written relative to the one before
// (about ten bytes), in at most notebytes in all: past that the song is drawn narrower, until
// notes of one pitch that touch merge into few enough segments.
constexpr std::size_t notebytes = 180 * 1024;
// Each drawn finding is a circle and its title: at most maxmarks of them, each title at most
// maxwords bytes as written, the numbers of the findings under it at most maxnumbers bytes
// (with the circle around them, markbytes).
constexpr std::size_t maxmarks = 150;
constexpr std::size_t maxwords = 240;
constexpr std::size_t maxnumbers = 40;
constexpr std::size_t markbytes = maxwords + maxnumbers + 160;
// Names and the heading as written, at most.
constexpr std::size_t maxname = 160;
static_assert(notebytes + maxmarks * markbytes + 64 * 1024 <= svgmaxbytes,
              "the notes, the marks and the rest (axes, labels, lanes: 64 KB at most) fit");

// Down: a pitch row at most semitone px high, a lane at most tallestlane (eight octaves at
// full height; a lane that spans more gets thinner rows). Pitches beyond what a transpose can
// reach are drawn at the edge of that range.
constexpr double semitone = 6;
constexpr double tallestlane = 96 * semitone;
constexpr int lowestpitch = -128;
constexpr int highestpitch = 255;
constexpr int leastspan = 25; // two octaves at least, so that a lane of one pitch reads as one
constexpr double labelspacing = 10; // px between the pitch axis's labels at the least

constexpr double left = 64; // the pitch axis's labels
constexpr double right = 20;
constexpr double leastwidth = 600;
constexpr double tickspacing = 70; // px between the time axis's labels at the least
constexpr double markradius = 4.5;

constexpr const char* agreecolour = "#8a8a8a";
constexpr const char* songcolour = "#0072b2";
constexpr const char* filecolour = "#e69f00";
constexpr const char* markcolour = "#cc0000";

// Coordinates in tenths of a pixel, written without the locale's help.
// Writes tenths at w as the SVG's number, returning the end: at most 22 bytes.
char* puttenths(char* w, long long tenths) {
    if (tenths < 0) *w++ = '-';
    const unsigned long long magnitude = tenths < 0 ? 0ull - static_cast<unsigned long long>(tenths)
                                                    : static_cast<unsigned long long>(tenths);
    w = std::to_chars(w, w + 20, magnitude / 10).ptr;
    if (magnitude % 10 != 0) {
        *w++ = '.';
        *w++ = static_cast<char>('0' + magnitude % 10);
    }
    return w;
}

void appendtenths(std::string& out, long long tenths) {
    char digits[24];
    out.append(digits, static_cast<std::size_t>(puttenths(digits, tenths) - digits));
}

std::string tenthstext(long long tenths) {
    std::string out;
    appendtenths(out, tenths);
    return out;
}

long long tenths(double value) {
    return std::llround(value * 10);
}
std::string num(double value) {
    return tenthstext(tenths(value));
}
void appendnum(std::string& out, double value) {
    appendtenths(out, tenths(value));
}

// xmltext(text) in at most limit bytes (limit at least 3), cut at a character and marked
// "..." where cut.
std::string shown(std::string_view text, std::size_t limit) {
    std::string out;
    // Written, no byte takes less room than it does: a longer text is cut whatever it holds.
    if (text.size() <= limit) {
        out = xmltext(text);
        if (out.size() <= limit) return out;
    }
    const auto continues = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80;
    };
    // Each byte cut shortens the text written by one to six bytes ("&quot;").
    std::size_t keep = std::min(text.size(), limit - 3);
    for (;;) {
        while (keep > 0 && continues(keep)) --keep;
        out = xmltext(text.substr(0, keep)) + "...";
        if (out.size() <= limit || keep == 0) return out.size() <= limit ? out : "...";
        keep -= std::min(keep, (out.size() - limit + 5) / 6);
    }
}

constexpr std::size_t kinds = 3;
std::size_t kindindex(NoteClass kind) {
    return static_cast<std::size_t>(kind);
}

struct Segment {
    long long x0 = 0; // px from the lanes' left edge
    long long x1 = 0;
    int pitch = 0;
};

int clampedpitch(int pitch) {
    return std::clamp(pitch, lowestpitch, highestpitch);
}

struct Lane {
    double top = 0; // of the pitch rows
    int low = 0;
    int high = 0;
    double step = semitone;
    double height() const { return (high - low + 1) * step; }
    double rowtop(int pitch) const { return top + (high - clampedpitch(pitch)) * step; }
    double centre(int pitch) const { return rowtop(pitch) + step / 2; }
};

Lane makelane(const SongPicture& p, std::size_t c) {
    Lane lane{0, highestpitch, lowestpitch, semitone};
    for (const DrawnNote& n : p.notes[c]) {
        lane.low = std::min(lane.low, clampedpitch(n.pitch));
        lane.high = std::max(lane.high, clampedpitch(n.pitch));
    }
    for (const PictureMark& m : p.marks) {
        if (m.channel != static_cast<int>(c) + 1 || m.pitch < 0) continue;
        lane.low = std::min(lane.low, clampedpitch(m.pitch));
        lane.high = std::max(lane.high, clampedpitch(m.pitch));
    }
    if (lane.low > lane.high) lane.low = lane.high = 48; // an empty lane around C-4
    lane.low -= 2;
    lane.high += 2;
    const int widen = std::max(0, leastspan - (lane.high - lane.low + 1));
    lane.low -= widen / 2;
    lane.high += widen - widen / 2;
    lane.step = std::min(semitone, tallestlane / (lane.high - lane.low + 1));
    return lane;
}

// The pixel columns a note covers, less a gap before the next note so that its start shows
// even where one pitch repeats; a note too short for a gap touches the next and merges with
// it when that has the same pitch.
Segment segmentof(const DrawnNote& n, int songframes, double scale) {
    const int frames = std::max(0, songframes);
    const int start = std::clamp(n.frame, 0, frames);
    const int end = std::clamp(n.end, start, frames);
    Segment s;
    s.x0 = std::llround(start * scale);
    s.x1 = std::llround(end * scale);
    const long long width = s.x1 - s.x0;
    s.x1 -= width >= 6 ? 2 : width >= 3 ? 1 : 0;
    s.x1 = std::max(s.x1, s.x0 + 1);
    s.pitch = clampedpitch(n.pitch);
    return s;
}

using LaneSegments = std::array<std::vector<Segment>, kinds>;

// Segments of every lane at scale, notes of one kind and pitch that touch joined into one.
std::size_t buildsegments(const SongPicture& p, double scale,
                          std::array<LaneSegments, channels>& out) {
    std::size_t total = 0;
    std::vector<std::ptrdiff_t> last;
    const auto span = static_cast<std::size_t>(highestpitch - lowestpitch + 1);
    for (std::size_t c = 0; c < channels; ++c) {
        last.assign(kinds * span, -1);
        for (auto& list : out[c]) list.clear();
        for (const DrawnNote& n : p.notes[c]) {
            const Segment s = segmentof(n, p.frames, scale);
            const std::size_t k = std::min(kindindex(n.kind), kinds - 1);
            std::vector<Segment>& list = out[c][k];
            std::ptrdiff_t& at = last[k * span + static_cast<std::size_t>(s.pitch - lowestpitch)];
            if (at >= 0 && s.x0 <= list[static_cast<std::size_t>(at)].x1) {
                Segment& joined = list[static_cast<std::size_t>(at)];
                joined.x1 = std::max(joined.x1, s.x1);
                continue;
            }
            at = static_cast<std::ptrdiff_t>(list.size());
            list.push_back(s);
        }
        for (const auto& list : out[c]) total += list.size();
    }
    return total;
}

long long tickstep(double scale) {
    for (long long mult = 1;; mult *= 10) {
        for (const long long s : {1, 2, 5}) {
            if (static_cast<double>(s * mult) * scale >= tickspacing) return s * mult;
        }
    }
}

struct Frame {
    double scale = finest; // px per frame
    double width = 0;      // px of the song
    double x(long long frame) const {
        return left + static_cast<double>(std::llround(static_cast<double>(frame) * scale));
    }
};

void drawlegend(const SongPicture& p, double& y, std::string& out) {
    struct Entry {
        const char* colour;
        double dy, thickness; // of its swatch, as the notes of its kind are drawn
        std::string words;
    };
    const Entry entries[] = {
        {agreecolour, 0, semitone - 1, "in both: the same note at the same frame"},
        {songcolour, -semitone / 4, (semitone - 1) / 2,
         "only in " + shown(p.songname, maxname) + ", not at that frame in " +
             shown(p.filename, maxname)},
        {filecolour, semitone / 4, (semitone - 1) / 2,
         "only in " + shown(p.filename, maxname) + ", not at that frame in " +
             shown(p.songname, maxname)},
    };
    for (const Entry& e : entries) {
        y += 14;
        appendprintf(out, "<path d=\"M4 %sh18\" stroke=\"%s\" stroke-width=\"%s\"/>\n",
                     num(y - 4 + e.dy).c_str(), e.colour, num(e.thickness).c_str());
        appendprintf(out, "<text x=\"28\" y=\"%s\">%s</text>\n", num(y).c_str(), e.words.c_str());
    }
    y += 14;
    appendprintf(out,
                 "<circle cx=\"13\" cy=\"%s\" r=\"%s\" stroke=\"%s\" stroke-width=\"1.5\" "
                 "fill=\"%s\" fill-opacity=\"0.25\"/>\n",
                 num(y - 4).c_str(), num(markradius).c_str(), markcolour, markcolour);
    appendprintf(out, "<text x=\"28\" y=\"%s\">a finding: point at it for its words</text>\n",
                 num(y).c_str());
}

// Frames above the line; rows of the song's starting tempo below it, in powers of two as a
// musician counts bars, with a faint line down through the lanes at each.
void drawtimeaxis(const SongPicture& p, const Frame& f, double top, double lanesbottom,
                  std::string& out, std::string& gridpath) {
    const double y = top + 16;
    appendprintf(out, "<text x=\"4\" y=\"%s\">frame</text>\n", num(y - 4).c_str());
    std::string ticks = strprintf("M%s %sh%s", num(left).c_str(), num(y).c_str(),
                                  num(std::max(1.0, f.width)).c_str());
    std::string labels;
    const long long step = tickstep(f.scale);
    const std::string liney = num(y), labely = num(y - 4);
    for (long long frame = 0; frame <= p.frames; frame += step) {
        const double x = f.x(frame);
        ticks += 'M';
        appendnum(ticks, x);
        ticks += ' ';
        ticks += liney;
        ticks += "v-4";
        labels += "<text x=\"";
        appendnum(labels, x + 2);
        labels += "\" y=\"";
        labels += labely;
        labels += "\">";
        labels += std::to_string(frame);
        labels += "</text>\n";
    }
    std::string grid;
    if (p.starttempo > 0) {
        appendprintf(labels, "<text x=\"4\" y=\"%s\" fill=\"#666\">row, tempo %d</text>\n",
                     num(y + 12).c_str(), p.starttempo);
        long long rows = 1;
        while (static_cast<double>(rows * p.starttempo) * f.scale < tickspacing) rows *= 2;
        for (long long r = 0; r * p.starttempo <= p.frames; r += rows) {
            const double x = f.x(r * p.starttempo);
            appendprintf(ticks, "M%s %sv4", num(x).c_str(), num(y).c_str());
            appendprintf(grid, "M%s %sV%s", num(x).c_str(), num(y + 4).c_str(),
                         num(lanesbottom).c_str());
            appendprintf(labels, "<text x=\"%s\" y=\"%s\" fill=\"#666\">%lld</text>\n",
                         num(x + 2).c_str(), num(y + 12).c_str(), r);
        }
    }
    appendprintf(out, "<path d=\"%s\" stroke=\"#444\" fill=\"none\"/>\n", ticks.c_str());
    if (!grid.empty()) {
        appendprintf(gridpath, "<path d=\"%s\" stroke=\"#000\" stroke-opacity=\"0.1\"/>\n",
                     grid.c_str());
    }
    out += labels;
}

// The pitch axis: black keys as darker rows, a line under every C, and note names at the
// left, the pitches the lane plays first, then each C where there is room.
void drawpitchaxis(const SongPicture& p, std::size_t c, const Lane& lane, const Frame& f,
                   std::string& out) {
    const std::string width = num(std::max(1.0, f.width));
    appendprintf(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#f7f7f7\"/>\n",
                 num(left).c_str(), num(lane.top).c_str(), width.c_str(),
                 num(lane.height()).c_str());
    std::string black, octaves;
    std::vector<bool> played(static_cast<std::size_t>(lane.high - lane.low + 1), false);
    for (const DrawnNote& n : p.notes[c]) {
        played[static_cast<std::size_t>(clampedpitch(n.pitch) - lane.low)] = true;
    }
    const std::string leftedge = num(left), step = num(lane.step);
    for (int pitch = lane.high; pitch >= lane.low; --pitch) {
        const int degree = ((pitch % 12) + 12) % 12;
        if (degree == 1 || degree == 3 || degree == 6 || degree == 8 || degree == 10) {
            black += 'M';
            black += leftedge;
            black += ' ';
            appendnum(black, lane.rowtop(pitch));
            black += 'h';
            black += width;
            black += 'v';
            black += step;
            black += "h-";
            black += width;
            black += 'z';
        }
        if (degree == 0) {
            octaves += 'M';
            octaves += leftedge;
            octaves += ' ';
            appendnum(octaves, lane.rowtop(pitch) + lane.step);
            octaves += 'h';
            octaves += width;
        }
    }
    if (!black.empty()) appendprintf(out, "<path d=\"%s\" fill=\"#ebebeb\"/>\n", black.c_str());
    if (!octaves.empty()) {
        appendprintf(out, "<path d=\"%s\" stroke=\"#c4c4c4\" fill=\"none\"/>\n", octaves.c_str());
    }
    std::vector<double> placed;
    const auto label = [&](int pitch) {
        const double y = lane.centre(pitch);
        for (const double other : placed) {
            if (std::abs(other - y) < labelspacing) return;
        }
        placed.push_back(y);
        out += "<text x=\"";
        appendnum(out, left - 4);
        out += "\" y=\"";
        appendnum(out, y + 3);
        out += "\" font-size=\"9\" text-anchor=\"end\">";
        out += xmltext(notename(pitch));
        out += "</text>\n";
    };
    for (int pitch = lane.high; pitch >= lane.low; --pitch) {
        if (played[static_cast<std::size_t>(pitch - lane.low)]) label(pitch);
    }
    for (int pitch = lane.high; pitch >= lane.low; --pitch) {
        if (((pitch % 12) + 12) % 12 == 0) label(pitch);
    }
}

// Each kind as one path of horizontal strokes: notes in both sides fill the pitch row, notes
// of one side only its upper half (the song) or its lower half (the file), so that a note
// moved by a few frames shows both. Each stroke after the first starts relative to the end of
// the one before.
void drawnotes(const LaneSegments& segments, const Lane& lane, std::string& out) {
    struct Style {
        const char* name;
        const char* colour;
        double dy, thickness;
    };
    const double row = std::max(1.0, lane.step - 1);
    const std::array<Style, kinds> styles{{
        {"agree", agreecolour, 0, row},
        {"songonly", songcolour, -lane.step / 4, std::max(1.0, row / 2)},
        {"fileonly", filecolour, lane.step / 4, std::max(1.0, row / 2)},
    }};
    for (std::size_t k = 0; k < kinds; ++k) {
        if (segments[k].empty()) continue;
        const Style& style = styles[k];
        appendprintf(out, "<path class=\"%s\" stroke=\"%s\" stroke-width=\"%s\" fill=\"none\" d=\"",
                     style.name, style.colour, num(style.thickness).c_str());
        // The strokes' heights by pitch from the lane's lowest, in tenths of a pixel.
        std::vector<long long> heights(static_cast<std::size_t>(lane.high - lane.low + 1));
        for (std::size_t i = 0; i < heights.size(); ++i) {
            heights[i] = tenths(lane.centre(lane.low + static_cast<int>(i)) + style.dy);
        }
        const long long leftedge = tenths(left);
        bool first = true;
        long long atx = 0, aty = 0; // tenths of a pixel
        for (const Segment& s : segments[k]) {
            const long long x = leftedge + 10 * s.x0;
            const auto line = static_cast<std::size_t>(s.pitch - lane.low);
            const long long y = line < heights.size() ? heights[line]
                                                     : tenths(lane.centre(s.pitch) + style.dy);
            char stroke[3 * 24 + 4];
            char* w = stroke;
            *w++ = first ? 'M' : 'm';
            w = puttenths(w, first ? x : x - atx);
            *w++ = ' ';
            w = puttenths(w, first ? y : y - aty);
            *w++ = 'h';
            w = puttenths(w, 10 * (s.x1 - s.x0));
            out.append(stroke, static_cast<std::size_t>(w - stroke));
            first = false;
            atx = x + 10 * (s.x1 - s.x0);
            aty = y;
        }
        out += "\"/>\n";
    }
}

struct MarkGroup {
    double x = 0;
    double y = 0;
    std::string words; // of its first finding, as written
    int more = 0;      // further findings drawn under the same circle
    std::vector<int> findings; // the numbers of those under it, from 1, rising
};

// The numbers of a circle's findings as its data-findings attribute holds them: separated by
// spaces, a run of three or more as "first-last", in at most maxnumbers bytes; past that the
// rest are left out, so that the page finds them under no circle.
std::string findingnumbers(const std::vector<int>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i + 1;
        while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1) ++end;
        std::string run = end - i >= 3 ? strprintf("%d-%d", numbers[i], numbers[end - 1])
                                       : strprintf("%d", numbers[i]);
        if (end - i == 2) end = i + 1; // a pair is two numbers
        if (out.size() + (out.empty() ? 0 : 1) + run.size() > maxnumbers) break;
        if (!out.empty()) out += ' ';
        out += run;
        i = end;
    }
    return out;
}

// One circle per finding, where it happens: on its note's pitch row, in the middle of its lane
// when it concerns no one note, on the time axis when it concerns no one channel. Findings
// that fall under one circle share it; past maxmarks circles the rest are counted, not drawn.
std::vector<MarkGroup> groupmarks(const SongPicture& p, const std::array<Lane, channels>& lanes,
                                  const Frame& f, double axisy, int& unmarked) {
    std::vector<MarkGroup> groups;
    std::map<std::tuple<int, int, long long>, std::size_t> at;
    unmarked = 0;
    for (std::size_t i = 0; i < p.marks.size(); ++i) {
        const PictureMark& m = p.marks[i];
        const int number = static_cast<int>(i) + 1;
        const bool inlane = m.channel >= 1 && m.channel <= static_cast<int>(channels);
        const Lane* lane = inlane ? &lanes[static_cast<std::size_t>(m.channel - 1)] : nullptr;
        const double x = f.x(std::clamp(m.frame, 0, std::max(0, p.frames)));
        const double y = !lane          ? axisy
                         : m.pitch >= 0 ? lane->centre(m.pitch)
                                        : lane->top + lane->height() / 2;
        const auto key =
            std::make_tuple(inlane ? m.channel : 0, inlane && m.pitch >= 0 ? m.pitch : -1,
                            std::llround(x / (2 * markradius)));
        if (const auto found = at.find(key); found != at.end()) {
            ++groups[found->second].more;
            groups[found->second].findings.push_back(number);
            continue;
        }
        if (groups.size() == maxmarks) {
            ++unmarked;
            continue;
        }
        std::string place = "frame " + std::to_string(m.frame);
        if (inlane) place += ", channel " + std::to_string(m.channel);
        place += ": ";
        at.emplace(key, groups.size());
        // Room for the line that counts the findings under the same circle.
        groups.push_back({x, y, shown(place + m.words, maxwords - 40), 0, {number}});
    }
    return groups;
}

void drawmarks(const std::vector<MarkGroup>& groups, std::string& out) {
    if (groups.empty()) return;
    appendprintf(out,
                 "<g class=\"marks\" stroke=\"%s\" stroke-width=\"1.5\" fill=\"%s\" "
                 "fill-opacity=\"0.25\">\n",
                 markcolour, markcolour);
    // Each circle takes the keyboard's focus in a page that shows the picture, its title its
    // name, and says which findings it marks.
    const std::string radius = num(markradius);
    for (const MarkGroup& g : groups) {
        out += "<circle cx=\"";
        appendtenths(out, tenths(g.x));
        out += "\" cy=\"";
        appendtenths(out, tenths(g.y));
        out += "\" r=\"";
        out += radius;
        out += "\" data-findings=\"";
        out += findingnumbers(g.findings);
        out += "\" tabindex=\"0\" role=\"img\"><title>";
        out += g.words;
        if (g.more > 0) appendprintf(out, "\n(and %d more here)", g.more);
        out += "</title></circle>\n";
    }
    out += "</g>\n";
}

} // namespace

std::string songsvg(const SongPicture& p) {
    // Down the page: the heading, the legend, a line of notes, the time axis, the lanes.
    std::string body;
    double y = 18;
    appendprintf(body, "<text x=\"4\" y=\"%s\" font-size=\"14\" font-weight=\"bold\">%s</text>\n",
                 num(y).c_str(), shown(p.heading, maxname).c_str());
    drawlegend(p, y, body);
    const double notesline = y + 14;
    const double axistop = notesline + 4;
    double bottom = axistop + 34;
    std::array<Lane, channels> lanes;
    for (std::size_t c = 0; c < channels; ++c) {
        lanes[c] = makelane(p, c);
        lanes[c].top = bottom + 20;
        bottom = lanes[c].top + lanes[c].height();
    }

    Frame f;
    f.scale = std::min(finest, widest / std::max(1, p.frames));
    std::array<LaneSegments, channels> segments;
    std::string notes;
    for (;;) {
        // No segment takes less than six bytes ("m1 0h1"): too many are too many unwritten.
        if (buildsegments(p, f.scale, segments) * 6 > notebytes && p.frames * f.scale > 1) {
            f.scale /= 2;
            continue;
        }
        notes.clear();
        for (std::size_t c = 0; c < channels; ++c) drawnotes(segments[c], lanes[c], notes);
        if (notes.size() <= notebytes || p.frames * f.scale <= 1) break;
        f.scale /= 2;
    }
    f.width = std::max(1.0, static_cast<double>(std::llround(p.frames * f.scale)));

    int unmarked = 0;
    const std::vector<MarkGroup> groups = groupmarks(p, lanes, f, axistop + 16, unmarked);
    std::string note;
    if (f.scale < 1) {
        appendprintf(note,
                     "drawn at %s frames to a pixel column, notes of one pitch that touch "
                     "there as one",
                     num(1 / f.scale).c_str());
    }
    if (unmarked > 0) {
        if (!note.empty()) note += "; ";
        appendprintf(note, "%s not marked",
                     countof(static_cast<std::size_t>(unmarked), "more finding").c_str());
    }
    if (!note.empty()) {
        appendprintf(body, "<text x=\"4\" y=\"%s\" fill=\"#666\">%s</text>\n",
                     num(notesline).c_str(), note.c_str());
    }
    std::string grid;
    drawtimeaxis(p, f, axistop, bottom, body, grid);
    for (std::size_t c = 0; c < channels; ++c) {
        appendprintf(body,
                     "<text x=\"4\" y=\"%s\" font-size=\"11\" font-weight=\"bold\">channel "
                     "%zu</text>\n",
                     num(lanes[c].top - 6).c_str(), c + 1);
        drawpitchaxis(p, c, lanes[c], f, body);
    }
    body += grid;
    body += notes;
    drawmarks(groups, body);

    const double width = std::max(leastwidth, left + f.width + right);
    const std::string w = num(width), h = num(bottom + 10);
    std::string out = strprintf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" "
                                "height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"sans-serif\" "
                                "font-size=\"10\">\n",
                                w.c_str(), h.c_str(), w.c_str(), h.c_str());
    appendprintf(out, "<title>song %d of %s against %s</title>\n", p.song,
                 shown(p.filename, maxname).c_str(), shown(p.songname, maxname).c_str());
    out += body;
    out += "</svg>\n";
    return out;
}

} // namespace kv2px2
