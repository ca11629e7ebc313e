// px2info over many generated songs: how many convert, and what px2info --source finds in
// their files, by cause. For finding the differences the report cannot explain yet, and for
// measuring how much of a song's timing a conversion keeps.
//
// Usage: survey [--songs N] [--program kv2px2|kv2px2src] [--maxdur M] [--show K]
//               [--profile P] [--dump DIR] [--faithful] [--file SONG]...
//   N songs of every profile and version (default 5); K examples of each unknown form;
//   --faithful surveys the faithful conversion; --file surveys the song files named instead
//   of generated songs.
// Besides the findings it counts how much of the timing the files keep, from the two
// timelines: the song's note, slide and key-off events that the file plays at the same frame
// (and pitch), and the channels that end at the song's frame.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "convertsongfile.h"
#include "fileio.h"
#include "format/readpxsong.h"
#include "inspect/px2info.h"
#include "inspect/replay.h"
#include "song/loadsong.h"
#include "songgenerator.h"

using namespace kv2px2;
using nlohmann::json;

namespace {

struct Options {
    int songs = 5;
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur;
    int show = 3;
    std::string dump;    // write the songs into this directory
    std::string profile; // only the songs of this profile
    bool faithful = false;
    std::vector<std::string> files;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--faithful") {
            o.faithful = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string v = argv[++i];
        if (a == "--file") o.files.push_back(v);
        if (a == "--songs") o.songs = std::atoi(v.c_str());
        if (a == "--program") o.program = v == "kv2px2src" ? Program::kv2px2src : Program::kv2px2;
        if (a == "--maxdur") o.maxdur = std::atoi(v.c_str());
        if (a == "--show") o.show = std::atoi(v.c_str());
        if (a == "--dump") o.dump = v;
        if (a == "--profile") o.profile = v;
    }
    return o;
}

// An unknown difference by its text with the numbers taken out, so that one form counts once.
std::string form(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += c;
        }
    }
    return out;
}

// How much of the song's timing a file keeps.
struct Kept {
    long long events = 0;
    long long atframe = 0;
    int channels = 0;
    int endatframe = 0;
    int songs = 0;    // songs played
    int allkept = 0;  // songs whose every event and channel is kept
};

using EventKey = std::tuple<int, int, int>; // frame, kind, pitch

std::vector<EventKey> timedevents(const ChannelTimeline& tl) {
    std::vector<EventKey> out;
    for (const TimelineEvent& e : tl.events) {
        if (e.kind != EventKind::note && e.kind != EventKind::slide && e.kind != EventKind::gateoff) {
            continue;
        }
        out.emplace_back(e.frame, static_cast<int>(e.kind), e.kind == EventKind::note ? e.pitch : 0);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void countkept(const Bytes& songbytes, const std::vector<std::uint8_t>& file, Kept& kept) {
    SourceSong song;
    try {
        loadsong(song, songbytes, "song");
    } catch (...) {
        return;
    }
    const auto read = readpxsong(file);
    if (!read || !read->px) return;
    const std::vector<SongTimeline> a = replaysource(song);
    const std::vector<SongTimeline> b =
        replayfile(*read->px, read->songs, read->kind == PxFileKind::binary);
    for (std::size_t s = 0; s < a.size() && s < b.size(); ++s) {
        ++kept.songs;
        bool all = true;
        for (std::size_t c = 0; c < channels; ++c) {
            const auto x = timedevents(a[s].bychannel[c]);
            const auto y = timedevents(b[s].bychannel[c]);
            std::vector<EventKey> both;
            std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
            kept.events += static_cast<long long>(x.size());
            kept.atframe += static_cast<long long>(both.size());
            ++kept.channels;
            const bool ends = a[s].bychannel[c].frames == b[s].bychannel[c].frames;
            kept.endatframe += ends;
            all = all && ends && both.size() == x.size();
        }
        kept.allkept += all;
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::map<std::string, int> fatal;
    std::map<std::string, int> causes;
    std::map<std::string, int> findings;
    std::map<std::string, std::vector<std::string>> unknown;
    std::map<std::string, int> unknowncount;
    int converted = 0, total = 0, alike = 0, fallbacks = 0;
    // Songs that keep their faithful timing and still have a timing finding, or a channel that
    // ends elsewhere: what the faithful conversion must not leave.
    int untimely = 0;
    const std::vector<std::string> timingcauses = {
        "rows-after-end-marker", "row-tempo-of-another-play", "untraced-row-tempo",
        "mid-row-tempo-change", "key-state-of-another-play"};
    Kept kept;
    std::vector<GeneratedSong> songs;
    for (const std::string& name : o.files) {
        std::ifstream in(name, std::ios::binary);
        songs.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    if (o.files.empty()) songs = generatedsongs(o.songs);
    for (const GeneratedSong& song : songs) {
        if (!o.profile.empty() && song.name.rfind(o.profile + "-", 0) != 0) continue;
        ++total;
        if (!o.dump.empty()) {
            if (std::FILE* f = std::fopen((o.dump + "/" + song.name + ".kvs").c_str(), "wb")) {
                std::fwrite(song.bytes.data(), 1, song.bytes.size(), f);
                std::fclose(f);
            }
        }
        ConversionRequest c;
        c.program = o.program;
        c.song = song.bytes;
        c.maxdur = o.maxdur;
        c.faithful = o.faithful;
        const ConversionResult r = convertsongfile(c);
        if (r.status != 0) {
            std::string line = r.log.substr(0, r.log.find_last_not_of('\n') + 1);
            line = line.substr(line.rfind('\n') + 1);
            ++fatal[form(line)];
            continue;
        }
        ++converted;
        if (r.log.find("keeps the default timing") != std::string::npos) ++fallbacks;
        countkept(song.bytes, r.output, kept);
        Px2InfoRequest q;
        q.file = r.output;
        q.hassource = true;
        q.source = song.bytes;
        q.maxdur = o.maxdur;
        q.json = true;
        q.all = true;
        const Px2InfoResult info = runpx2info(q);
        if (info.status == 2) {
            std::printf("%s: px2info trouble: %s", song.name.c_str(), info.err.c_str());
            continue;
        }
        alike += info.status == 0;
        const json j = json::parse(info.out);
        for (const auto& s : j["songs"]) {
            const std::string fallback =
                "Warning: song " + std::to_string(int(s["song"])) + " keeps the default timing";
            const bool faithfulsong = o.faithful && r.log.find(fallback) == std::string::npos;
            for (const auto& f : s["playfindings"]) {
                ++findings[f["cause"]];
                const bool timing = std::find(timingcauses.begin(), timingcauses.end(),
                                              f["cause"]) != timingcauses.end();
                if (faithfulsong && timing && untimely++ < o.show) {
                    std::printf("%s song %d: %s\n", song.name.c_str(), int(s["song"]),
                                f.dump().c_str());
                }
            }
            for (const auto& ch : s["channels"]) {
                if (faithfulsong && ch["sourceframes"] != ch["fileframes"] && untimely++ < o.show) {
                    std::printf("%s song %d: channel %d ends at frame %d, not %d\n",
                                song.name.c_str(), int(s["song"]), int(ch["channel"]),
                                int(ch["fileframes"]), int(ch["sourceframes"]));
                }
            }
            for (const auto& d : s["differences"]) {
                const std::string cause = d["cause"];
                ++causes[cause];
                if (cause != "unknown") continue;
                const std::string text = d["text"];
                const std::string f = form(text);
                auto& examples = unknown[f];
                ++unknowncount[f];
                if (static_cast<int>(examples.size()) < o.show) {
                    examples.push_back(song.name + " song " + std::to_string(int(d["song"])) +
                                       ": " + d.dump());
                }
            }
        }
    }
    std::printf("%d songs, %d convert, %d play alike%s\n", total, converted, alike,
                o.faithful ? (", " + std::to_string(fallbacks) + " with a song that keeps the default timing").c_str()
                           : "");
    if (o.faithful) {
        std::printf("  timing findings and channels ending elsewhere in songs that keep their "
                    "faithful timing: %d\n",
                    untimely);
    }
    std::printf("  events at their frame: %lld of %lld (%.1f%%); channels ending at their frame: "
                "%d of %d (%.1f%%); songs keeping every one: %d of %d\n",
                kept.atframe, kept.events,
                kept.events == 0 ? 100.0 : 100.0 * static_cast<double>(kept.atframe) / static_cast<double>(kept.events),
                kept.endatframe, kept.channels,
                kept.channels == 0 ? 100.0 : 100.0 * kept.endatframe / kept.channels, kept.allkept,
                kept.songs);
    for (const auto& [line, n] : fatal) std::printf("  fatal %5d  %s\n", n, line.c_str());
    std::printf("  %-30s %9s %9s\n", "cause", "findings", "raw");
    for (const auto& [cause, n] : causes) {
        std::printf("  %-30s %9d %9d\n", cause.c_str(), findings[cause], n);
    }
    for (const auto& [f, examples] : unknown) {
        std::printf("unknown %d: %s\n", unknowncount[f], f.c_str());
        for (const auto& e : examples) std::printf("    %s\n", e.c_str());
    }
    return 0;
}
