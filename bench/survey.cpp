// px2info over many generated songs: how many convert, and what px2info --source finds in
// their files, by cause. For finding the differences the report cannot explain yet, and for
// measuring how much of a song's timing a conversion keeps.
//
// Usage: survey [--songs N] [--program kv2px2|kv2px2src] [--maxdur M] [--show K]
//               [--profile P] [--dump DIR]
//   N songs of every profile and version (default 5); K examples of each unknown form.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "convertsongfile.h"
#include "inspect/px2info.h"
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
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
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

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::map<std::string, int> fatal;
    std::map<std::string, int> causes;
    std::map<std::string, int> findings;
    std::map<std::string, std::vector<std::string>> unknown;
    std::map<std::string, int> unknowncount;
    int converted = 0, total = 0, alike = 0;
    for (const GeneratedSong& song : generatedsongs(o.songs)) {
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
        const ConversionResult r = convertsongfile(c);
        if (r.status != 0) {
            std::string line = r.log.substr(0, r.log.find_last_not_of('\n') + 1);
            line = line.substr(line.rfind('\n') + 1);
            ++fatal[form(line)];
            continue;
        }
        ++converted;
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
            for (const auto& f : s["playfindings"]) ++findings[f["cause"]];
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
    std::printf("%d songs, %d convert, %d play alike\n", total, converted, alike);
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
