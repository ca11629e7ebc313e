#include "inspect/svg.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "inspect/report.h"

namespace kv2px2 {

namespace {

constexpr double left = 70;
constexpr double laneheight = 110;
constexpr double lanegap = 18;
constexpr double axisheight = 42;
constexpr double titleheight = 26;
constexpr double widest = 8000; // px of the longest song
constexpr double finest = 3;    // px per frame at most
constexpr double tickspacing = 70;
constexpr const char* sourcecolour = "#2f6fd0";
constexpr const char* filecolour = "#e07b12";
constexpr const char* diffcolour = "#d0201c";

std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

struct Lane {
    double top = 0;
    int low = 0;  // lowest pitch drawn
    int high = 0; // highest
    double y(int pitch) const {
        const double step = laneheight / (high - low + 1);
        return top + (high - std::clamp(pitch, low, high)) * step;
    }
    double noteheight() const { return std::max(2.0, laneheight / (high - low + 1)); }
};

Lane makelane(double top, const ChannelTimeline& a, const ChannelTimeline& b) {
    Lane lane{top, 127, 0};
    for (const auto* tl : {&a, &b}) {
        for (const auto& e : tl->events) {
            if (e.kind != EventKind::note) continue;
            lane.low = std::min(lane.low, e.pitch);
            lane.high = std::max(lane.high, e.pitch);
        }
    }
    if (lane.low > lane.high) lane = {top, 36, 60};
    // Two octaves at least, so that a channel of one pitch stays a line.
    const int widen = std::max(2, (24 - (lane.high - lane.low)) / 2);
    lane.low -= widen;
    lane.high += widen;
    return lane;
}

// A note sounds until the next note or key-off of its channel.
void drawnotes(const ChannelTimeline& tl, const Lane& lane, double scale, const char* colour,
               std::string& out) {
    appendprintf(out, "<g fill=\"%s\" fill-opacity=\"0.55\">\n", colour);
    for (std::size_t i = 0; i < tl.events.size(); ++i) {
        const TimelineEvent& e = tl.events[i];
        if (e.kind != EventKind::note) continue;
        int end = tl.frames;
        for (std::size_t k = i + 1; k < tl.events.size(); ++k) {
            const EventKind kind = tl.events[k].kind;
            if (kind == EventKind::note || kind == EventKind::gateoff) {
                end = tl.events[k].frame;
                break;
            }
        }
        appendprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                         left + e.frame * scale, lane.y(e.pitch),
                         std::max(1.0, (end - e.frame) * scale), lane.noteheight());
    }
    out += "</g>\n";
}

int tickstep(double scale) {
    int step = 1;
    for (int mult = 1;; mult *= 10) {
        for (const int s : {1, 2, 5}) {
            step = s * mult;
            if (step * scale >= tickspacing) return step;
        }
    }
}

// Frames above the line; rows of the song's starting tempo below it, in powers of two as a
// musician counts bars.
void drawaxis(double top, int frames, int starttempo, double scale, std::string& out) {
    const double y = top + axisheight - 18;
    appendprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>\n",
                 left, y, left + frames * scale, y);
    appendprintf(out, "<text x=\"4\" y=\"%.1f\" font-size=\"10\">frame</text>\n", y - 4);
    const int step = tickstep(scale);
    for (int f = 0; f <= frames; f += step) {
        const double x = left + f * scale;
        appendprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>\n",
                     x, y - 4, x, y);
        appendprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\">%d</text>\n", x + 2,
                     y - 4, f);
    }
    if (starttempo <= 0) return;
    appendprintf(out, "<text x=\"4\" y=\"%.1f\" font-size=\"10\" fill=\"#777\">row (%d)</text>\n",
                 y + 12, starttempo);
    int rows = 1;
    while (rows * starttempo * scale < tickspacing) rows *= 2;
    for (int r = 0; r * starttempo <= frames; r += rows) {
        const double x = left + r * starttempo * scale;
        appendprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n",
                     x, y, x, y + 4);
        appendprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#777\">%d</text>\n",
                     x + 2, y + 12, r);
    }
}

void drawdifferences(const SongComparison& song, const FidelityReport& report,
                     const std::vector<Lane>& lanes, double scale, std::string& out) {
    appendprintf(out, "<g fill=\"none\" stroke=\"%s\" stroke-width=\"2\">\n", diffcolour);
    for (const Difference& d : song.differences) {
        if (d.channel < 1 || static_cast<std::size_t>(d.channel) > lanes.size()) continue;
        const Lane& lane = lanes[static_cast<std::size_t>(d.channel - 1)];
        const double y = d.event == EventKind::note ? lane.y(d.pitch) + lane.noteheight() / 2
                                                    : lane.top + laneheight / 2;
        const std::string title =
            strprintf("frame %d, channel %d: %s: %s", d.frame, d.channel,
                      describedifference(d, report).c_str(), d.detail.c_str());
        appendprintf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\"><title>%s</title></circle>\n",
                         left + d.frame * scale, y, escaped(title).c_str());
    }
    out += "</g>\n";
}

double drawsong(std::size_t s, const FidelityReport& r, double top, double scale, std::string& out) {
    const SongComparison& cmp = r.songs[s];
    int frames = 0;
    if (s < r.source.size()) frames = std::max(frames, r.source[s].frames());
    if (s < r.file.size()) frames = std::max(frames, r.file[s].frames());
    appendprintf(out, "<text x=\"4\" y=\"%.1f\" font-size=\"14\" font-weight=\"bold\">song %d: %s"
                     "</text>\n",
                     top + 18, cmp.song, countof(cmp.differences.size(), "difference").c_str());
    top += titleheight;
    drawaxis(top, frames, cmp.starttempo, scale, out);
    top += axisheight;
    std::vector<Lane> lanes;
    static const ChannelTimeline none;
    for (std::size_t c = 0; c < channels; ++c) {
        const ChannelTimeline& a = s < r.source.size() ? r.source[s].bychannel[c] : none;
        const ChannelTimeline& b = s < r.file.size() ? r.file[s].bychannel[c] : none;
        const Lane lane = makelane(top, a, b);
        appendprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"/>\n",
                         left, top, std::max(1.0, frames * scale), laneheight);
        appendprintf(out, "<text x=\"4\" y=\"%.1f\" font-size=\"11\">channel %zu</text>\n",
                         top + laneheight / 2, c + 1);
        drawnotes(a, lane, scale, sourcecolour, out);
        drawnotes(b, lane, scale, filecolour, out);
        lanes.push_back(lane);
        top += laneheight + lanegap;
    }
    drawdifferences(cmp, r, lanes, scale, out);
    return top + lanegap;
}

} // namespace

std::string reportsvg(const FidelityReport& r) {
    int longest = 1;
    for (const auto* side : {&r.source, &r.file}) {
        for (const auto& song : *side) longest = std::max(longest, song.frames());
    }
    const double scale = std::min(finest, widest / longest);
    std::string body;
    double top = 40;
    for (std::size_t s = 0; s < r.songs.size(); ++s) top = drawsong(s, r, top, scale, body);
    const double width = left + longest * scale + 20;
    std::string out = strprintf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
                                "height=\"%.0f\" font-family=\"sans-serif\">\n",
                                std::max(width, 600.0), top);
    appendprintf(out, "<title>%s against %s</title>\n", escaped(r.filename).c_str(),
                     escaped(r.songname).c_str());
    appendprintf(out, "<text x=\"4\" y=\"16\" font-size=\"12\"><tspan fill=\"%s\">&#9632; %s</tspan>"
                     "  <tspan fill=\"%s\">&#9632; %s</tspan>  <tspan fill=\"%s\">&#9675; "
                     "difference (hover for its cause)</tspan></text>\n",
                     sourcecolour, escaped(r.songname).c_str(), filecolour,
                     escaped(r.filename).c_str(), diffcolour);
    out += body;
    out += "</svg>\n";
    return out;
}

} // namespace kv2px2
