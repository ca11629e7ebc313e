#include "cli/px2infoprogram.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/savefile.h"
#include "cli/songfile.h"
#include "console.h"
#include "fatal.h"
#include "inspect/px2info.h"

namespace kv2px2 {

namespace {

// The assembler text of the largest song is well below this.
constexpr std::size_t maxpxfilesize = std::size_t{16} << 20;

constexpr const char* usage =
    "usage: px2info [--songs] [--commands] [--tables] [--patterns] [--json] FILE\n"
    "       px2info --source SONG [--maxdur N] [--all [--events]] [--json] [--svg OUT] FILE\n"
    "\n"
    "Lists what a song file made by kv2px2 or kv2px2src holds, or, with --source, reports\n"
    "whether it plays like the source song it was converted from.\n"
    "Exit status: 0 sound / timelines agree, 1 validator findings / timelines differ,\n"
    "2 trouble.\n";

struct Arguments {
    Px2InfoRequest request;
    std::string file;
    std::string source;
    std::string svg;
    bool help = false;
    bool maxdurgiven = false;
};

struct ArgumentError {
    std::string message;
};

std::optional<int> parsenumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int v = 0;
    for (const char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// An option's value: after "=", or the next argument.
std::string value(std::string_view arg, std::string_view name, int& i, int argc,
                  const char* const* argv) {
    if (arg.size() > name.size()) return std::string(arg.substr(name.size() + 1));
    if (i + 1 >= argc) throw ArgumentError{std::string(name) + " needs a value"};
    return argv[++i];
}

bool takes(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

void parseoption(std::string_view arg, int& i, int argc, const char* const* argv, Arguments& a,
                 bool& sections) {
    ListingSections& s = a.request.sections;
    if (arg == "--help" || arg == "-h") {
        a.help = true;
    } else if (arg == "--json") {
        a.request.json = true;
    } else if (arg == "--all") {
        a.request.all = true;
    } else if (arg == "--events") {
        a.request.events = true;
    } else if (arg == "--songs" || arg == "--patterns" || arg == "--tables" || arg == "--commands") {
        if (!sections) s = {false, false, false, false, false};
        sections = true;
        if (arg == "--songs") s.songs = true;
        if (arg == "--patterns") s.patterns = true;
        if (arg == "--tables") s.tables = true;
        if (arg == "--commands") s.commands = true;
    } else if (takes(arg, "--source")) {
        a.source = value(arg, "--source", i, argc, argv);
        a.request.hassource = true;
    } else if (takes(arg, "--svg")) {
        a.svg = value(arg, "--svg", i, argc, argv);
    } else if (takes(arg, "--maxdur")) {
        const std::string v = value(arg, "--maxdur", i, argc, argv);
        const auto n = parsenumber(v);
        if (!n) throw ArgumentError{"--maxdur needs a whole number of frames, not \"" + v + "\""};
        a.request.maxdur = *n;
        a.maxdurgiven = true;
    } else {
        throw ArgumentError{"unknown option " + std::string(arg) + " (px2info --help lists them)"};
    }
}

Arguments parsearguments(int argc, const char* const* argv) {
    Arguments a;
    bool sections = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            parseoption(arg, i, argc, argv, a, sections);
        } else {
            files.emplace_back(arg);
        }
    }
    if (a.help) return a;
    if (files.size() != 1) {
        throw ArgumentError{files.empty() ? "no FILE given (px2info --help)"
                                          : "only one FILE at a time (px2info --help)"};
    }
    a.file = files.front();
    const bool reportoptions =
        a.maxdurgiven || a.request.all || a.request.events || !a.svg.empty();
    if (!a.request.hassource && reportoptions) {
        throw ArgumentError{"--maxdur, --all, --events and --svg need --source SONG"};
    }
    if (a.request.hassource && sections) {
        throw ArgumentError{"--songs, --patterns, --tables and --commands list FILE; they do not "
                            "go with --source"};
    }
    a.request.svg = !a.svg.empty();
    return a;
}

int trouble(ProgramOutput& output, const std::string& message) {
    output.out.clear();
    output.err = "px2info: " + message + "\n";
    return px2infotrouble;
}

} // namespace

int runpx2infoprogram(int argc, const char* const* argv, ProgramOutput& output) {
    Arguments a;
    try {
        a = parsearguments(argc, argv);
    } catch (const ArgumentError& error) {
        return trouble(output, error.message);
    }
    if (a.help) {
        output.out = usage;
        return 0;
    }
    const auto file = readfilebytes(a.file, maxpxfilesize);
    if (!file) return trouble(output, "cannot read " + a.file);
    std::optional<std::vector<std::uint8_t>> song;
    if (a.request.hassource) {
        song = readsongfile(a.source);
        if (!song) return trouble(output, "cannot read " + a.source);
        a.request.source = *song;
        a.request.sourcename = a.source;
    }
    a.request.file = *file;
    a.request.filename = a.file;
    Px2InfoResult result = runpx2info(a.request);
    if (result.status == px2infotrouble) {
        output.err = result.err;
        return result.status;
    }
    if (a.request.svg) {
        try {
            savefile(a.svg, std::span(reinterpret_cast<const std::uint8_t*>(result.svg.data()),
                                      result.svg.size()));
        } catch (const FatalError& error) {
            std::string message = error.what();
            while (!message.empty() && message.back() == '\n') message.pop_back();
            return trouble(output, message);
        }
    }
    output.out = std::move(result.out);
    output.err = std::move(result.err);
    return result.status;
}

} // namespace kv2px2
