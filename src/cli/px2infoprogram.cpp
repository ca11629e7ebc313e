/*
 * Turns px2info's command line into one run of the report and puts the results where they belong.
 * The arguments become a request, output names that would replace an input are refused, and then
 * the inputs are read and handed to runpx2info. Pictures and sounds are saved before the text is
 * delivered, so a failed save leaves a single line of trouble in place of a report. Parsing errors
 * travel as exceptions and later ones as optional messages; both end in the same one-line form and
 * the trouble status.
 */
#include "cli/px2infoprogram.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/savefile.h"
#include "cli/songfile.h"
#include "cli/outputnames.h"
#include "cli/version.h"
#include "cli/wavsave.h"
#include "console.h"
#include "inspect/px2info.h"
#include "printable.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

// The assembler text of the largest song is well below this.
constexpr std::size_t maxpxfilesize = std::size_t{16} << 20;

constexpr std::size_t mebibyte = std::size_t{1} << 20;
// readinputs divides a limit by mebibyte for its message; a limit that is no multiple would be
// stated rounded down.
static_assert(maxpxfilesize % mebibyte == 0 && maxsongfilesize % mebibyte == 0,
              "the read limits are stated in MiB");

constexpr const char* usage =
    "usage: px2info [--songs] [--commands] [--tables] [--patterns] [--json] [--wav OUT] FILE\n"
    "       px2info --source SONG [--maxdur N] [--all [--events]] [--json] [--svg OUT]\n"
    "               [--wav OUT] FILE\n"
    "       px2info --source SONG [--program kv2px2|kv2px2src] [--maxdur N] [--all] [--json]\n"
    "\n"
    "Lists what a song file made by kv2px2 or kv2px2src holds, or, with --source, reports\n"
    "whether it plays like the source song it was converted from. With --source and no\n"
    "FILE, explains the song's conversion by the program (kv2px2 unless --program names\n"
    "another): its warnings and where they arise, or why it cannot be converted.\n"
    "Exit status: 0 sound / timelines agree, 1 validator findings / timelines differ,\n"
    "2 trouble.\n";

// --help's lines for each option, after the usage.
constexpr const char* optionhelp =
    "\n"
    "  --songs, --commands, --tables, --patterns\n"
    "                     list only these sections of FILE (and its findings)\n"
    "  --json             write the listing or the report as one JSON document\n"
    "  --source SONG      hold FILE to SONG's conversion; without FILE, explain it\n"
    "  --maxdur N         the maxdur of that conversion (found from FILE when not given)\n"
    "  --program NAME     the program of the conversion explained, kv2px2 or kv2px2src\n"
    "  --all              every change, each with its findings (else the first 50 of each kind)\n"
    "  --events           with --all, every raw difference too\n"
    "  --svg OUT          draw each song's timelines into OUT (OUT-1, OUT-2 ... for several)\n"
    "  --wav OUT          render each song as FILE plays it (and with --source, as SONG\n"
    "                     plays it) into OUT-file.wav and OUT-song.wav (OUT-N-... for several)\n"
    "  --                 end the options, for a FILE whose name begins with \"-\"\n"
    "  --help, -h         print this text\n"
    "  --version          print the program's name and version\n"
    "\n"
    "See px2info(1).\n";

// What the command line said, before any file is opened. The given flags record that an option
// appeared, which its value alone cannot show, and checkcombination judges by them.
struct Arguments {
    Px2InfoRequest request;
    std::string file;
    std::string source;
    std::string svg;
    std::string wav;
    bool help = false;
    bool version = false;
    bool maxdurgiven = false;
    bool programgiven = false;
    bool svggiven = false;
    bool wavgiven = false;
};

// Thrown by the parsing helpers and caught in runpx2infoprogram, which makes it the line of
// trouble. The message therefore carries no program name and no line end.
struct ArgumentError {
    std::string message;
};

std::optional<int> parsenumber(std::string_view text) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow. Ten digits could, and are refused whatever their value, leading zeros included.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int v = 0;
    for (const char ch : text) {
        // A sign, a blank or a point is no digit, so "-5" and "1.5" are refused. The cast matters
        // because isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// The accepted names come from the programs' own settings and must match exactly, so the option
// and the settings cannot drift apart.
std::optional<Program> parseprogram(std::string_view text) {
    for (const Program program : {Program::kv2px2, Program::kv2px2src}) {
        if (text == programsettings(program).program) return program;
    }
    return std::nullopt;
}

// An option's value: after "=", or the next argument.
std::string value(std::string_view arg, std::string_view name, int& i, int argc,
                  const char* const* argv) {
    // takes has already matched arg, so anything longer than name has "=" right after it and the
    // value starts one further on. "--svg=" yields an empty string, which callers that need a name
    // must refuse themselves.
    if (arg.size() > name.size()) return std::string(arg.substr(name.size() + 1));
    if (i + 1 >= argc) throw ArgumentError{std::string(name) + " needs a value"};
    // Moving i on keeps parsearguments from reading the value again as an argument. The value is
    // taken whatever it looks like: "--source --json" names a file called "--json".
    return argv[++i];
}

// An option's value as parse reads it; one it cannot read is an error that says what belongs.
template <typename Parse>
auto parsedvalue(std::string_view arg, std::string_view name, int& i, int argc,
                 const char* const* argv, Parse parse, const char* expected) {
    const std::string v = value(arg, name, i, argc, argv);
    const auto parsed = parse(v);
    // expected completes a sentence that starts with the option's name: "--maxdur x" gives:
    // --maxdur needs a whole number of frames, not "x".
    if (!parsed) throw ArgumentError{std::string(name) + " " + expected + ", not \"" + v + "\""};
    return *parsed;
}

// Accepts the bare name or the name followed by "=". Testing that one character keeps "--sources"
// from passing as "--source", so it ends up as an unknown option.
bool takes(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

// Handles the one option at argv[i] and moves i on when the value is the next argument. An option
// given twice keeps its last value. sections remembers across calls whether a section option has
// been seen.
void parseoption(std::string_view arg, int& i, int argc, const char* const* argv, Arguments& a,
                 bool& sections) {
    ListingSections& s = a.request.sections;
    if (arg == "--help" || arg == "-h") {
        a.help = true;
    } else if (arg == "--version") {
        a.version = true;
    } else if (arg == "--json") {
        a.request.json = true;
    } else if (arg == "--all") {
        a.request.all = true;
    } else if (arg == "--events") {
        a.request.events = true;
    } else if (arg == "--songs" || arg == "--patterns" || arg == "--tables" || arg == "--commands") {
        // The first section option clears the default selection, and later ones add to it:
        // "--songs --tables" lists both. Without the test on sections, the second option would
        // erase the first.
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
        a.svggiven = true;
        // Reached with "--svg=" or an empty argument. An empty name must stop here, since the
        // output names are built from it.
        if (a.svg.empty()) throw ArgumentError{"--svg needs a file name (px2info --help)"};
    } else if (takes(arg, "--wav")) {
        a.wav = value(arg, "--wav", i, argc, argv);
        a.wavgiven = true;
        if (a.wav.empty()) throw ArgumentError{"--wav needs a file name (px2info --help)"};
    } else if (takes(arg, "--maxdur")) {
        a.request.conversion.maxdur = parsedvalue(arg, "--maxdur", i, argc, argv, parsenumber,
                                                  "needs a whole number of frames");
        a.maxdurgiven = true;
        a.request.maxdurgiven = true;
    } else if (takes(arg, "--program")) {
        a.request.conversion.program = parsedvalue(arg, "--program", i, argc, argv,
                                                   parseprogram, "is kv2px2 or kv2px2src");
        a.programgiven = true;
    } else {
        throw ArgumentError{"unknown option " + std::string(arg) + " (px2info --help lists them)"};
    }
}

// Needs hasfile to be set already. The checks run in order and the first that fails gives the
// message, so the later ones may rely on the earlier.
void checkcombination(const Arguments& a, bool sections) {
    const bool reportoptions = a.maxdurgiven || a.request.all || a.request.events || a.svggiven;
    if (!a.request.hassource && (reportoptions || a.programgiven)) {
        throw ArgumentError{"--maxdur, --all, --events, --svg and --program need --source SONG"};
    }
    if (a.request.events && !a.request.all) {
        throw ArgumentError{"--events lists every raw difference; it goes with --all"};
    }
    if (a.request.hassource && sections) {
        throw ArgumentError{"--songs, --patterns, --tables and --commands list FILE; they do not "
                            "go with --source"};
    }
    // The first check has passed, so --program here implies --source, and the message need speak
    // of FILE alone.
    if (a.request.hasfile && a.programgiven) {
        throw ArgumentError{"--program goes with --source SONG alone; with FILE, FILE's kind "
                            "names the program"};
    }
    // A run without FILE has SONG, as parsearguments has refused a run with neither. The timelines
    // and the sounds still need FILE, so both options are turned down.
    if (!a.request.hasfile && a.svggiven) {
        throw ArgumentError{"--svg draws the timelines of FILE against SONG; it needs FILE"};
    }
    if (!a.request.hasfile && a.wavgiven) {
        throw ArgumentError{"--wav renders FILE as it plays, beside SONG; it needs FILE"};
    }
}

// Options and FILE may come in any order, since files are gathered first and counted after the
// loop.
Arguments parsearguments(int argc, const char* const* argv) {
    Arguments a;
    bool sections = false;
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // "--" ends the options, for a FILE whose name begins with "-".
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // The length test above lets a lone "-" through as a file name. After "--" everything
            // is a name, even a second "--".
            parseoption(arg, i, argc, argv, a, sections);
        } else {
            files.emplace_back(arg);
        }
    }
    // Returns before the checks on FILE and combinations, so "px2info --help" works alone. An
    // option that cannot be parsed is still an error, as it throws inside the loop.
    if (a.help || a.version) return a;
    if (files.size() > 1) throw ArgumentError{"only one FILE at a time (px2info --help)"};
    if (files.empty() && !a.request.hassource) throw ArgumentError{"no FILE given (px2info --help)"};
    // Must come before checkcombination, which reads it.
    a.request.hasfile = !files.empty();
    if (a.request.hasfile) a.file = files.front();
    checkcombination(a, sections);
    a.request.svg = a.svggiven;
    return a;
}

// Names and anything else that comes from the user or a file are shown as plain text, so
// that the message stays one line.
int trouble(ProgramOutput& output, const std::string& message) {
    // Drops any text gathered so far, so trouble leaves nothing but its message. The status is
    // returned so that callers can end with "return trouble(...)".
    output.out.clear();
    output.err = "px2info: " + printable(message) + "\n";
    return px2infotrouble;
}

// A name an output may be written to: for song 0, that of a file of one song.
struct OutputName {
    int song = 0;
    std::string name;
};

// Every name an output can be written to, whatever the number of songs FILE turns out to
// hold, compared with SONG and FILE before either is read: an output must never replace them.
// The message of the first that names one of them, if any; what says which output it is.
std::optional<std::string> replacesinput(const Arguments& a, const char* what,
                                         const std::vector<OutputName>& names) {
    for (const OutputName& out : names) {
        for (const std::string& input : {a.source, a.file}) {
            if (!samefile(input, out.name)) continue;
            if (out.song == 0) return strprintf("the %s ", what) + out.name + " would overwrite " + input;
            return strprintf("the %s of song %d, ", what, out.song) + out.name +
                   ", would overwrite " + input;
        }
    }
    return std::nullopt;
}

std::optional<std::string> picturereplaces(const Arguments& a) {
    std::vector<OutputName> names;
    for (int song = 0; song <= maxsongs; ++song) {
        // Song 0 stands for the unnumbered name of a one-song file. For the others, maxsongs as
        // the count makes picturename add the number: "a.svg", then "a-1.svg", "a-2.svg" and so
        // on.
        names.push_back({song, song == 0 ? a.svg : picturename(a.svg, song, maxsongs)});
    }
    return replacesinput(a, "picture", names);
}

std::optional<std::string> wavreplaces(const Arguments& a) {
    std::vector<OutputName> names;
    for (int song = 0; song <= maxsongs; ++song) {
        for (const RenderSide side : {RenderSide::song, RenderSide::file}) {
            // Without SONG its side is not rendered, so its names must not cause a refusal.
            if (side == RenderSide::song && !a.request.hassource) continue;
            // Song 0 is passed as song 1 of 1, which gives "out-file.wav"; the others count as
            // part of a larger file and give "out-1-file.wav" and so on.
            names.push_back({song, wavname(a.wav, song == 0 ? 1 : song, song == 0 ? 1 : maxsongs, side)});
        }
    }
    return replacesinput(a, "WAV", names);
}

// Owns the bytes that the request and the sound rendering work on, so it must outlive both.
struct Inputs {
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> song;
};

// FILE, then SONG, those the run names; or the message that says why one cannot be had.
std::optional<std::string> readinputs(const Arguments& a, Inputs& in) {
    // One row for each input, so both share the same steps and messages. path and bytes are
    // references into a and in: filling bytes fills the caller's Inputs, even through a const row.
    struct Input {
        bool named;
        const std::string& path;
        std::size_t limit;
        bool cut; // more than limit is read as its first limit bytes, as the converters do
        const char* kind;
        std::vector<std::uint8_t>& bytes;
    };
    // FILE stands first, so when neither can be read the message is about FILE. Too large a FILE
    // is refused, while too large a SONG is cut to its limit.
    const Input inputs[] = {
        {a.request.hasfile, a.file, maxpxfilesize, false, "converted song file", in.file},
        {a.request.hassource, a.source, maxsongfilesize, true, "song file", in.song},
    };
    for (const Input& input : inputs) {
        if (!input.named) continue;
        FileRead read = input.cut ? readfileprefix(input.path, input.limit)
                                  : readfilewithin(input.path, input.limit);
        // The read error comes first, as the size and the bytes mean something only after a read
        // that worked.
        if (read.error != 0) return "cannot read " + input.path + ": " + std::strerror(read.error);
        if (read.toolarge) {
            return input.path + strprintf(" is larger than %zu MiB, the largest %s px2info reads",
                                          input.limit / mebibyte, input.kind);
        }
        input.bytes = std::move(read.bytes);
    }
    return std::nullopt;
}

// Every picture, or none: each is made ready under a temporary name, and they are put in place
// together.
int savepictures(ProgramOutput& output, const std::string& out, const std::vector<std::string>& svgs) {
    const int songs = static_cast<int>(svgs.size());
    try {
        SaveBatch batch;
        for (int song = 1; song <= songs; ++song) {
            // Songs count from 1 in names and from 0 in the vector.
            const std::string& svg = svgs[static_cast<std::size_t>(song - 1)];
            batch.add(picturename(out, song, songs),
                      std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
        }
        batch.commit();
    } catch (const SaveError& error) {
        return trouble(output, error.withreason());
    }
    return 0;
}

} // namespace

// Does the whole run except for writing output's text, which is left to the caller. With a sink
// the report may be streamed to it in pieces; with a null one it is asked for whole.
int runpx2infoprogram(int argc, const char* const* argv, ProgramOutput& output,
                      const TextSink* standardoutput) {
    Arguments a;
    try {
        a = parsearguments(argc, argv);
    } catch (const ArgumentError& error) {
        return trouble(output, error.message);
    }
    if (a.help) {
        output.out = std::string(usage) + optionhelp;
        return 0;
    }
    if (a.version) {
        output.out = std::string("px2info ") + programversion + "\n";
        return 0;
    }
    if (a.request.svg) {
        if (const auto refused = picturereplaces(a)) return trouble(output, *refused);
    }
    if (a.wavgiven) {
        if (const auto refused = wavreplaces(a)) return trouble(output, *refused);
    }
    Inputs in;
    if (const auto unreadable = readinputs(a, in)) return trouble(output, *unreadable);
    if (a.request.hasfile) {
        a.request.file = in.file;
        a.request.filename = a.file;
    }
    if (a.request.hassource) {
        a.request.source = in.song;
        a.request.sourcename = a.source;
    }
    // Streaming is requested only when there is a sink, because result.writeout is called on
    // *standardoutput at the end.
    a.request.streamout = standardoutput != nullptr;
    Px2InfoResult result = runpx2info(a.request);
    if (result.status == px2infotrouble) {
        output.out.clear();
        // Passed on as it stands: trouble() would put a second "px2info: " before a finished
        // message. Returning here also means no picture or sound is written.
        output.err = std::move(result.err);
        return result.status;
    }
    const std::optional<OutputTarget> out =
        a.request.svg ? outputtarget(a.svg) : std::optional<OutputTarget>{};
    // A device or a descriptor takes one picture; no regular files are made beside it.
    if (out && out->kind != OutputKind::file && result.svgs.size() > 1) {
        // Refused before savepictures runs, so nothing has been written when the message appears.
        return trouble(output, strprintf("--svg %s is no regular file and takes one picture; ",
                                         a.svg.c_str()) +
                                   a.file + strprintf(" holds %zu songs", result.svgs.size()));
    }
    if (a.request.svg) {
        // savepictures has already put its message into output, so the status is all that is left
        // to hand on.
        if (const int status = savepictures(output, a.svg, result.svgs); status != 0) return status;
    }
    std::string wavnotes;
    if (a.wavgiven) {
        const WavSaves renders = savewavs(a.wav, in.file, a.request.hassource ? &in.song : nullptr,
                                            a.source);
        if (renders.failure) return trouble(output, *renders.failure);
        // Held back until the report's own messages are known, so that the notes follow them.
        wavnotes = renders.notes;
    }
    // The picture on standard output stays whole: the report goes beside it.
    if (out && out->standardoutput) {
        std::string report = std::move(result.out);
        // The streamed pieces are gathered too; sent to the sink, they would mix with the picture.
        const TextSink into = [&report](std::string_view piece) { report += piece; };
        if (result.writeout) result.writeout(into);
        output.err = std::move(report) + result.err + wavnotes;
        return result.status;
    }
    output.out = std::move(result.out);
    output.err = std::move(result.err) + wavnotes;
    // These pieces go straight to the sink and are not part of output.out, which the caller writes
    // itself.
    if (result.writeout) result.writeout(*standardoutput);
    return result.status;
}

int px2infomain(int argc, const char* const* argv) {
    // A reader that stops early (px2info ... | head) makes a write fail, which is trouble with
    // its reason, rather than end the process unannounced.
    ::signal(SIGPIPE, SIG_IGN);
    ProgramOutput output;
    StandardOutput standard;
    const TextSink sink = [&standard](std::string_view piece) { standard.write(piece); };
    int status = runpx2infoprogram(argc, argv, output, &sink);
    standard.write(output.out);
    // Closing tells whether standard output took everything. A failure replaces the messages and
    // the status, even of a run that succeeded, since its reader did not get the whole report.
    if (const int error = standard.close(); error != 0) {
        output.err = "px2info: standard output: " + std::string(std::strerror(error)) + "\n";
        status = px2infotrouble;
    }
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    return status;
}

} // namespace kv2px2
