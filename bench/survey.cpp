// px2info over many generated songs: how many convert, and what px2info --source finds in
// their files, by cause. For finding the differences the report cannot explain yet, and for
// measuring how much of a song's timing a conversion keeps.
//
// Usage: survey [--songs N] [--program kv2px2|kv2px2src] [--maxdur M] [--show K]
//               [--profile P] [--dump DIR] [--faithful] [--file SONG]...
//   N songs of every profile and version (default 5); K examples of each unknown form;
//   --faithful surveys the faithful conversion; --file surveys the song files named instead
//   of generated songs.
// --advice [--per-cause K] follows px2info's advice instead: for up to K findings (default 1)
//   of each cause in each song's report, the song changed as the advice says, where that is an
//   edit a program can make (bench/adviceedits), converted again (with --faithful where the
//   advice is that) and reported again; it prints per cause the findings the edits removed and
//   those they added.
// Besides the findings it counts how much of the timing the files keep, from the two
// timelines: the song's note, slide and key-off events that the file plays at the same frame
// (and pitch), and the channels that end at the song's frame.
//
// --faithful without --songs, --maxdur or --file surveys a fixed set of 400 generated songs:
// seed 1 of every profile and version (profiles in their order, versions within each), then
// seed 2, and so on until there are 400 (seeds 1 to 13 whole, seed 14 for the first ten pairs).
// The songs of seed S are converted with maxdur none (the programs' default, 65), 30, 65 and 8
// as (S - 1) % 4 is 0, 1, 2 or 3. Each song is then also converted by default and with both
// programs faithfully, and the survey prints, over every file that converts (its songs that
// keep the default timing included): the events at their frame, faithful against default (of
// the program --program names); the songs, counted one by one, that keep the default timing;
// the channels of the songs that keep their faithful timing that end elsewhere than the song,
// in either program's file; the faithful kv2px2 files with validator findings; the files of
// either program that do not read back without findings; and the kv2px2src texts that dasm
// does not assemble, wrapped in a file of their own ("processor 6502", "org $1000", include
// the text), when dasm is on PATH. The same figures by profile follow.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "convertsongfile.h"
#include "fileio.h"
#include "format/readpxsong.h"
#include "format/validate.h"
#include "inspect/causes.h"
#include "inspect/px2info.h"
#include "inspect/replay.h"
#include "song/loadsong.h"
#include "adviceedits.h"
#include "songgenerator.h"

using namespace kv2px2;
using nlohmann::json;

namespace {

struct Options {
    int songs = 5;
    bool songsgiven = false;
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur;
    bool maxdurgiven = false;
    int show = 3;
    std::string dump;    // write the songs into this directory
    std::string profile; // only the songs of this profile
    bool faithful = false;
    bool advice = false;
    int percause = 1;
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
        if (a == "--advice") {
            o.advice = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string v = argv[++i];
        if (a == "--file") o.files.push_back(v);
        if (a == "--songs") {
            o.songs = std::atoi(v.c_str());
            o.songsgiven = true;
        }
        if (a == "--program") o.program = v == "kv2px2src" ? Program::kv2px2src : Program::kv2px2;
        if (a == "--maxdur") {
            o.maxdur = std::atoi(v.c_str());
            o.maxdurgiven = true;
        }
        if (a == "--show") o.show = std::atoi(v.c_str());
        if (a == "--per-cause") o.percause = std::atoi(v.c_str());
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

using Timelines = std::vector<SongTimeline>;

std::optional<Timelines> songtimelines(const Bytes& songbytes) {
    SourceSong song;
    try {
        loadsong(song, songbytes, "song");
    } catch (...) {
        return std::nullopt;
    }
    return replaysource(song);
}

std::optional<Timelines> filetimelines(const std::vector<std::uint8_t>& file) {
    const auto read = readpxsong(file);
    if (!read || !read->px) return std::nullopt;
    return replayfile(*read->px, read->songs, read->kind == PxFileKind::binary);
}

void countkept(const Timelines& a, const Timelines& b, Kept& kept) {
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

double percent(long long part, long long whole) {
    return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The songs that a log says keep the default timing, numbered from 1.
std::set<int> fallbacksongs(const std::string& log) {
    static constexpr char prefix[] = "Warning: song ";
    std::set<int> out;
    for (std::size_t at = log.find(prefix); at != std::string::npos;
         at = log.find(prefix, at + 1)) {
        std::size_t end = at + sizeof prefix - 1;
        int song = 0;
        for (; end < log.size() && log[end] >= '0' && log[end] <= '9'; ++end) {
            song = song * 10 + (log[end] - '0');
        }
        if (log.compare(end, 26, " keeps the default timing:") == 0) out.insert(song);
    }
    return out;
}

// The song file and the maxdur it is converted with.
struct Input {
    GeneratedSong song;
    int maxdur = defaultmaxdur;
};

std::vector<Input> faithfulset() {
    constexpr std::size_t size = 400;
    constexpr std::array<int, 4> maxdurs = {defaultmaxdur, 30, 65, 8}; // none, 30, 65, 8
    std::vector<Input> out;
    for (unsigned seed = 1; out.size() < size; ++seed) {
        for (const SongProfile profile : songprofiles) {
            for (const char version : songversions) {
                if (out.size() == size) break;
                out.push_back({generatedsong(seed, profile, version),
                               maxdurs[(seed - 1) % maxdurs.size()]});
            }
        }
    }
    return out;
}

bool onpath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end == from ? "." : dirs.substr(from, end - from);
        const std::string file = dir + "/" + program;
        if (::access(file.c_str(), X_OK) == 0) return true;
        from = end + 1;
    }
    return false;
}

// A directory of its own for the assembler's files, removed with the object.
class WorkDir {
public:
    WorkDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "survey-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// Whether dasm assembles the text, included by a file that sets the processor and the origin.
bool assembles(const WorkDir& dir, const std::vector<std::uint8_t>& text) {
    if (dir.path().empty()) return false;
    {
        std::ofstream song(dir.path() + "/song.s", std::ios::binary | std::ios::trunc);
        song.write(reinterpret_cast<const char*>(text.data()),
                   static_cast<std::streamsize>(text.size()));
        std::ofstream wrap(dir.path() + "/wrap.s", std::ios::trunc);
        wrap << "  processor 6502\n  org $1000\n  include \"song.s\"\n";
        if (!song || !wrap) return false;
    }
    std::filesystem::remove(dir.path() + "/out.bin");
    const std::string command =
        "cd '" + dir.path() + "' && dasm wrap.s -f3 -oout.bin >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 &&
           std::filesystem::file_size(dir.path() + "/out.bin") > 0;
}

bool readsback(const std::vector<std::uint8_t>& file) {
    const auto read = readpxsong(file);
    return read && read->px && read->findings.empty();
}

// The faithful conversion's figures, of all files or of one profile's.
struct Faithfulness {
    int files = 0;   // that convert by default
    long long songs = 0;
    long long fellback = 0; // songs that keep the default timing, in the surveyed program's file
    Kept faithful;
    Kept bydefault;
};

// The checks of the faithful files, over both programs.
struct Checks {
    int unconverted = 0; // faithful conversions failing where the program's default converts
    long long channels = 0;
    long long channelsoff = 0; // of songs that keep their faithful timing, ending elsewhere
    int binaries = 0;
    int invalid = 0;
    int texts = 0;
    int unreadbinary = 0;
    int unreadtext = 0;
    int assembled = 0;
    int notassembled = 0;
};

// The channels of the file's songs that keep their faithful timing that end elsewhere than
// the song's.
void countends(const Timelines& a, const Timelines& b, const std::set<int>& fellback,
               Checks& checks) {
    for (std::size_t s = 0; s < a.size() && s < b.size(); ++s) {
        if (fellback.count(static_cast<int>(s) + 1) != 0) continue;
        for (std::size_t c = 0; c < channels; ++c) {
            ++checks.channels;
            checks.channelsoff += a[s].bychannel[c].frames != b[s].bychannel[c].frames;
        }
    }
}

std::string profileof(const std::string& name) { return name.substr(0, name.find('-')); }

void printfaithfulness(const char* label, const Faithfulness& f) {
    std::printf("  %-11s %5d %6lld %6lld (%5.1f%%)   faithful %5.1f%% against default %5.1f%%\n",
                label, f.files, f.songs, f.fellback, percent(f.fellback, f.songs),
                percent(f.faithful.atframe, f.faithful.events),
                percent(f.bydefault.atframe, f.bydefault.events));
}

} // namespace

// survey --advice: what following each cause's advice removes and adds.
int surveyadvice(const Options& o) {
    AdviceSurvey survey;
    std::vector<GeneratedSong> songs;
    for (const std::string& name : o.files) {
        std::ifstream in(name, std::ios::binary);
        songs.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    if (o.files.empty()) songs = generatedsongs(o.songs);
    for (const GeneratedSong& song : songs) {
        if (!o.profile.empty() && song.name.rfind(o.profile + "-", 0) != 0) continue;
        const int unwritable = survey.unwritable;
        surveyadvice(song.bytes, o.program, o.maxdur, o.percause, survey);
        if (survey.unwritable != unwritable && o.show > 0) {
            std::printf("  written again, converts otherwise: %s\n", song.name.c_str());
        }
    }
    std::printf("advice followed in %d songs (of them %d, written again as version 5 as the "
                "edits write them, convert otherwise than their own file), up to %d findings of "
                "each cause a song\n",
                survey.songs, survey.unwritable, o.percause);
    std::printf("  %-30s %8s %8s %8s %8s %8s %8s\n", "cause", "followed", "not", "gone",
                "removed", "added", "failed");
    bool backfires = false;
    for (const auto& [cause, r] : survey.bycause) {
        std::printf("  %-30s %8d %8d %8d %8lld %8lld %8d\n", cause.c_str(), r.followed,
                    r.notfollowed, r.gone, r.removed, r.added, r.failed);
        backfires = backfires || r.added > r.removed;
    }
    for (const auto& [cause, r] : survey.bycause) {
        for (const std::string& e : r.examples) {
            if (o.show > 0) std::printf("  added by %s: %s\n", cause.c_str(), e.c_str());
        }
    }
    std::printf("%s\n", backfires ? "some advice adds more findings than it removes"
                                   : "no advice adds more findings than it removes");
    return 0;
}

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.advice) return surveyadvice(o);
    std::map<std::string, int> fatal;
    std::map<std::string, int> causes;
    std::map<std::string, int> findings;
    std::map<std::string, std::vector<std::string>> unknown;
    std::map<std::string, int> unknowncount;
    int converted = 0, total = 0, alike = 0, fallbacks = 0;
    // Songs that keep their faithful timing and still have a timing finding, or a channel that
    // ends elsewhere: what the faithful conversion must not leave.
    int untimely = 0;
    Kept kept;
    Faithfulness overall;
    std::map<std::string, Faithfulness> byprofile;
    std::vector<std::string> profiles; // in the order met
    Checks checks;
    const bool dasm = o.faithful && onpath("dasm");
    std::optional<WorkDir> workdir;
    if (dasm) workdir.emplace();
    std::vector<Input> songs;
    for (const std::string& name : o.files) {
        std::ifstream in(name, std::ios::binary);
        songs.push_back({{name, Bytes(std::istreambuf_iterator<char>(in), {})}, o.maxdur});
    }
    if (o.files.empty() && o.faithful && !o.songsgiven && !o.maxdurgiven) {
        songs = faithfulset();
    } else if (o.files.empty()) {
        for (GeneratedSong& g : generatedsongs(o.songs)) songs.push_back({std::move(g), o.maxdur});
    }
    for (const Input& input : songs) {
        const GeneratedSong& song = input.song;
        if (!o.profile.empty() && song.name.rfind(o.profile + "-", 0) != 0) continue;
        ++total;
        if (!o.dump.empty()) {
            if (std::FILE* f = std::fopen((o.dump + "/" + song.name + ".kvs").c_str(), "wb")) {
                std::fwrite(song.bytes.data(), 1, song.bytes.size(), f);
                std::fclose(f);
            }
        }
        ConversionRequest c;
        c.options.program = o.program;
        c.song = song.bytes;
        c.options.maxdur = input.maxdur;
        c.options.faithful = o.faithful;
        const ConversionResult r = convertsongfile(c);
        if (r.status != 0) {
            std::string line = r.log.substr(0, r.log.find_last_not_of('\n') + 1);
            line = line.substr(line.rfind('\n') + 1);
            ++fatal[form(line)];
            continue;
        }
        ++converted;
        if (r.log.find("keeps the default timing") != std::string::npos) ++fallbacks;
        const std::optional<Timelines> source = songtimelines(song.bytes);
        const std::optional<Timelines> file = filetimelines(r.output);
        if (source && file) countkept(*source, *file, kept);
        if (o.faithful) {
            // The default conversion beside it, and the faithful file of the other program.
            c.options.faithful = false;
            const ConversionResult byrule = convertsongfile(c);
            c.options.program = o.program == Program::kv2px2 ? Program::kv2px2src : Program::kv2px2;
            const ConversionResult otherbyrule = convertsongfile(c);
            c.options.faithful = true;
            const ConversionResult other = convertsongfile(c);
            const std::string profile = o.files.empty() ? profileof(song.name) : "files";
            if (byprofile.count(profile) == 0) profiles.push_back(profile);
            for (Faithfulness* f : {&overall, &byprofile[profile]}) {
                ++f->files;
                if (source && file) {
                    f->songs += static_cast<long long>(std::min(source->size(), file->size()));
                    f->fellback += static_cast<long long>(fallbacksongs(r.log).size());
                    countkept(*source, *file, f->faithful);
                }
                const std::optional<Timelines> bydefault =
                    byrule.status == 0 ? filetimelines(byrule.output) : std::nullopt;
                if (source && bydefault) countkept(*source, *bydefault, f->bydefault);
            }
            checks.unconverted += otherbyrule.status == 0 && other.status != 0;
            for (const ConversionResult* faithful : {&r, &other}) {
                if (faithful->status != 0) continue;
                const bool binary = faithful == &r ? o.program == Program::kv2px2
                                                   : o.program != Program::kv2px2;
                const std::optional<Timelines> played =
                    faithful == &r ? file : filetimelines(faithful->output);
                if (source && played) {
                    countends(*source, *played, fallbacksongs(faithful->log), checks);
                }
                if (binary) {
                    ++checks.binaries;
                    checks.invalid += !validatepxsong(faithful->output).empty();
                    checks.unreadbinary += !readsback(faithful->output);
                } else {
                    ++checks.texts;
                    checks.unreadtext += !readsback(faithful->output);
                    if (dasm) {
                        const bool ok = assembles(*workdir, faithful->output);
                        checks.assembled += ok;
                        checks.notassembled += !ok;
                    }
                }
            }
        }
        Px2InfoRequest q;
        q.file = r.output;
        q.hassource = true;
        q.source = song.bytes;
        q.conversion.maxdur = input.maxdur;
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
                const bool timing = faithfulkeeps(f["cause"].get<std::string>()) ==
                                    FaithfulKeeps::timing;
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
                kept.atframe, kept.events, percent(kept.atframe, kept.events), kept.endatframe,
                kept.channels, percent(kept.endatframe, kept.channels), kept.allkept, kept.songs);
    if (o.faithful) {
        const char* program = o.program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
        std::printf("  events at their frame (%s): faithful %.1f%% against default %.1f%% "
                    "(%lld and %lld of %lld)\n",
                    program, percent(overall.faithful.atframe, overall.faithful.events),
                    percent(overall.bydefault.atframe, overall.bydefault.events),
                    overall.faithful.atframe, overall.bydefault.atframe, overall.faithful.events);
        std::printf("  songs keeping the default timing (%s): %lld of %lld (%.1f%%)\n", program,
                    overall.fellback, overall.songs, percent(overall.fellback, overall.songs));
        std::printf("  faithful conversions failing where the default converts: %d\n",
                    checks.unconverted);
        std::printf("  channels ending elsewhere in songs that keep their faithful timing, both "
                    "programs: %lld of %lld\n",
                    checks.channelsoff, checks.channels);
        std::printf("  faithful kv2px2 files with validator findings: %d of %d\n", checks.invalid,
                    checks.binaries);
        std::printf("  faithful files not read back without findings: kv2px2 %d of %d, kv2px2src "
                    "%d of %d\n",
                    checks.unreadbinary, checks.binaries, checks.unreadtext, checks.texts);
        if (dasm) {
            std::printf("  faithful kv2px2src texts dasm does not assemble: %d of %d\n",
                        checks.notassembled, checks.assembled + checks.notassembled);
        } else {
            std::printf("  faithful kv2px2src texts assembled: not checked: no dasm\n");
        }
        std::printf("  %-11s %5s %6s %s\n", "profile", "files", "songs",
                    "keeping the default timing, events at their frame");
        for (const std::string& profile : profiles) {
            printfaithfulness(profile.c_str(), byprofile[profile]);
        }
        printfaithfulness("all", overall);
    }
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
