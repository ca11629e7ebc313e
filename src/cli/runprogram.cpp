#include "cli/runprogram.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/savefile.h"
#include "cli/songfile.h"
#include "cli/version.h"
#include "console.h"
#include "fatal.h"

namespace kv2px2 {

int parsemaxdur(const char* text, int fallback) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;

    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > highest + 1) value = highest + 1; // enough to saturate either way
    }
    if (negative) value = -value;
    if (value < lowest) value = lowest;
    if (value > highest) value = highest;
    return static_cast<int>(value);
}

namespace {

// The usage text of the arguments without options stays as it always was; a command line with
// options is shown the form that has them.
std::string usage(Program program, bool options) {
    std::string switches;
    if (options) {
        for (const ConversionSwitch& s : conversionswitches) {
            switches += strprintf("[--%s] ", s.name);
        }
    }
    return strprintf("Usage: %s %s<input> <output> [maxdur]", programsettings(program).program,
                     switches.c_str());
}

// --help: the usage with its options, then every argument and option in a line or two.
std::string helptext(Program program) {
    const ProgramSettings& settings = programsettings(program);
    const bool binary = program == Program::kv2px2;
    std::string out = usage(program, true) + "\n\n";
    out += binary ? "Converts a song file of the source tracker (KVS! to KVS5) into the target\n"
                    "tracker's binary song file.\n"
                  : "Converts a song file of the source tracker (KVS! to KVS5) into the target\n"
                    "tracker's song data as assembler source, to be included in a program.\n";
    out += "\n";
    const auto line = [&out](const std::string& name, const std::string& text) {
        out += strprintf("  %-12s %s\n", name.c_str(), text.c_str());
    };
    line("<input>", "the song file to convert");
    line("<output>", "the file to write; one that exists is replaced once the song converts");
    line("[maxdur]", "the longest note duration, in frames, that merging rows builds");
    line("", strprintf("(default %d, at most %d)", defaultmaxdur, settings.longestduration()));
    for (const ConversionSwitch& s : conversionswitches) {
        line(strprintf("--%s", s.name), s.help);
    }
    line("--", "end the options, for a song whose name begins with \"-\"");
    line("--help", "print this text");
    line("--version", "print the program's name and version");
    out += strprintf("\nOptions may stand anywhere before \"--\". See %s(1).\n", settings.program);
    return out;
}

// --help or --version as the only argument: where a lone argument is otherwise a missing
// output, these two print what they ask for and succeed. Anywhere else they are what they
// always were.
std::optional<std::string> askedabout(int argc, const char* const* argv, Program program) {
    if (argc != 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (arg == "--help") return helptext(program);
    if (arg == "--version") {
        return strprintf("%s %s\n", programsettings(program).program, programversion);
    }
    return std::nullopt;
}

// The switch that arg turns on ("--faithful"), or null.
const ConversionSwitch* switchof(const std::string& arg) {
    return arg.rfind("--", 0) == 0 ? conversionswitch(std::string_view(arg).substr(2)) : nullptr;
}

} // namespace

namespace {

// The arguments of a run: the options wherever they stand before "--", the names and maxdur
// in their order.
struct ProgramArguments {
    ConversionOptions options;
    std::vector<const char*> positional;
    bool hasoptions = false;
    bool unknown = false;
};

// Before the first name, any argument that begins with "-" (a lone "-" is a name) is an
// option, as it always was. After it, only one that begins with "--" is: a third argument such
// as "-3" stays maxdur. "--" ends the options, for a song whose name begins with "-".
ProgramArguments parseprogramarguments(int argc, const char* const* argv) {
    ProgramArguments a;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool looksoption = a.positional.empty()
                                     ? arg.size() >= 2 && arg[0] == '-'
                                     : arg.rfind("--", 0) == 0;
        if (!options || !looksoption) {
            a.positional.push_back(argv[i]);
            continue;
        }
        a.hasoptions = true;
        if (arg == "--") {
            options = false;
            continue;
        }
        const ConversionSwitch* on = switchof(arg);
        if (on == nullptr) {
            a.unknown = true;
            return a;
        }
        a.options.*(on->option) = true;
    }
    return a;
}

int runconversion(int argc, const char* const* argv, Program program, ProgramOutput& output,
                  Tracer tracer, bool& logtoerror) {
    if (const std::optional<std::string> text = askedabout(argc, argv, program)) {
        output.out += *text;
        return 0;
    }
    ProgramArguments a = parseprogramarguments(argc, argv);
    if (a.unknown || a.positional.size() < 2) {
        output.out += usage(program, a.hasoptions);
        return 1;
    }
    ConversionRequest request;
    request.options = a.options;
    request.options.program = program;
    request.options.tracer = tracer;
    const char* input = a.positional[0];
    const char* target = a.positional[1];
    // Before anything is read, so that the song is never replaced by its own conversion.
    if (samefile(input, target)) {
        output.out += strprintf("Input and output are the same file %s\n", target);
        return 1;
    }
    const std::optional<OutputTarget> destination = outputtarget(target);
    // Nor is any other song, as a shell's pattern makes of "kv2px2 *.kvs".
    if (destination && destination->holdssong) {
        output.out += strprintf("Output file %s is a song file; a conversion never replaces a "
                                "song\n",
                                target);
        return 1;
    }
    // The data on standard output stays whole: the log goes beside it.
    logtoerror = destination && destination->standardoutput;
    request.songpath = input;
    if (a.positional.size() >= 3) request.options.maxdur = parsemaxdur(a.positional[2], defaultmaxdur);

    std::optional<std::vector<std::uint8_t>> song = readsongfile(request.songpath);
    request.songunreadable = !song;
    ConversionResult result = convertsongfile(request, song ? std::move(*song) : std::vector<std::uint8_t>{});
    output.out += result.log;
    if (result.status != 0) return result.status;
    try {
        savefile(target, result.output);
    } catch (const SaveError& error) {
        output.out += error.what();
        output.err += error.reason() + "\n";
        return 1;
    }
    return 0;
}

} // namespace

int runprogram(int argc, const char* const* argv, Program program, ProgramOutput& output,
               Tracer tracer) {
    bool logtoerror = false;
    const int status = runconversion(argc, argv, program, output, tracer, logtoerror);
    if (logtoerror) {
        output.err = output.out + output.err;
        output.out.clear();
    }
    return status;
}

void StandardOutput::write(std::string_view text) {
    if (text.empty()) return;
    written_ = true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && error_ == 0) {
        error_ = errno != 0 ? errno : EIO;
    }
}

int StandardOutput::close() {
    errno = 0;
    int error = error_;
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    if (std::ferror(stdout) && error == 0) error = errno != 0 ? errno : EIO;
    if (std::fclose(stdout) != 0 && error == 0 && !(errno == EBADF && !written_)) {
        error = errno != 0 ? errno : EIO;
    }
    return error;
}

int writestandardoutput(const std::string& text) {
    StandardOutput out;
    out.write(text);
    return out.close();
}

int programmain(int argc, const char* const* argv, Program program, Tracer tracer) {
    // A closed pipe makes a write fail with its reason, as a full disk does, rather than end
    // the process unannounced.
    ::signal(SIGPIPE, SIG_IGN);
    ProgramOutput output;
    int status = runprogram(argc, argv, program, output, tracer);
    // The log follows the save: the output file stays, and the run says that its log is lost.
    if (const int error = writestandardoutput(output.out); error != 0) {
        output.err += strprintf("Could not write standard output: %s\n", std::strerror(error));
        status = 1;
    }
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    return status;
}

} // namespace kv2px2
