/*
 * Converts a song in memory, records what came of it, and renders that record as text.
 * explainconversion fills either the warnings and headroom or the fatal explanation, depending on
 * the conversion's status, and rendersongconversion chooses its words by the same converts flag.
 */
#include "inspect/songconversion.h"

#include <algorithm>
#include <memory>

#include "console.h"
#include "fatal.h"
#include "format/readpxsong.h"
#include "printable.h"
#include "song/sourcesong.h"

namespace kv2px2 {

// Line breaks at the end go first, however many, so "a\nb\n\n" gives "b". An empty text stays
// empty.
std::string lastline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

SongConversion explainconversion(const ConversionOptions& options,
                                 std::span<const std::uint8_t> song, const std::string& songname,
                                 const SourceSong& loaded) {
    SongConversion out;
    out.songname = songname;
    out.program = options.program;
    const ProgramSettings& settings = programsettings(out.program);
    // For display and for explainfatal; the conversion itself gets the options as given.
    out.maxdur = std::min(options.maxdur, settings.longestduration());

    ConversionRequest asked;
    asked.options = options;
    asked.song = song;
    asked.songpath = songname;
    // Needed for placewarnings below, which reads result.models.
    asked.keepmodels = true;
    const ConversionResult result = convertsongfile(asked);
    out.converts = result.status == 0;
    if (out.converts) {
        out.warnings = placewarnings(*result.models);
        // A placed warning can stand for several printed lines, so the counts are added up: counts
        // of 3 and 1 make 4.
        for (const PlacedWarning& w : out.warnings) out.warningcount += w.count;
        // As px2info lists the file: its own bytes read back.
        const std::optional<ReadPxSong> read = readpxsong(result.output);
        // Headroom stays unset when the output does not read back or has no px part.
        if (read && read->px) out.headroom = headroomof(*read);
        return out;
    }
    out.fatal = explainfatal(loaded, settings, out.maxdur);
    // The explaining run follows the conversion step by step; should it ever part from it,
    // the program's own message stands, unexplained.
    const std::string message = lastline(result.log);
    // The explanation is kept only if its message equals the last line of the log exactly.
    if (!out.fatal || out.fatal->message != message) {
        out.fatal = FatalExplanation{};
        out.fatal->message = message;
    }
    return out;
}

std::string rendersongconversion(const SongConversion& c) {
    const std::string name = printable(c.songname);
    const char* program = programsettings(c.program).program;
    if (!c.converts) {
        std::string out = strprintf("%s does not convert with %s: %s\n", name.c_str(), program,
                                    c.fatal ? c.fatal->message.c_str() : "");
        if (c.fatal) out += renderfatal(*c.fatal);
        return out;
    }
    // The string made for several warnings lasts until the whole statement ends, so its c_str() is
    // still valid inside the call.
    std::string out = strprintf("%s converts with %s (maxdur %d) with %s.\n", name.c_str(),
                                program, c.maxdur,
                                c.warningcount == 0 ? "no warnings"
                                : c.warningcount == 1
                                    ? "1 warning"
                                    : strprintf("%d warnings", c.warningcount).c_str());
    if (c.headroom) out += "\n" + renderheadroom(*c.headroom);
    const std::string warnings = renderwarnings(c.warnings);
    if (!warnings.empty()) out += "\n" + warnings;
    return out;
}

} // namespace kv2px2
