#include "inspect/songconversion.h"

#include <algorithm>
#include <memory>

#include "console.h"
#include "fatal.h"
#include "printable.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "inspect/infojson.h"

namespace kv2px2 {

namespace {

std::string lastline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

SongConversion convertandexplain(const Px2InfoRequest& request, const SourceSong& song) {
    SongConversion out;
    out.songname = request.sourcename;
    out.program = request.conversion.program;
    const ProgramSettings& settings = programsettings(out.program);
    out.maxdur = std::min(request.conversion.maxdur, settings.longestduration());

    ConversionRequest asked;
    asked.options = request.conversion;
    asked.song = request.source;
    asked.songpath = request.sourcename;
    asked.keepmodels = true;
    const ConversionResult result = convertsongfile(asked);
    out.converts = result.status == 0;
    if (out.converts) {
        out.warnings = placewarnings(*result.models);
        for (const PlacedWarning& w : out.warnings) out.warningcount += w.count;
        return out;
    }
    out.fatal = explainfatal(song, settings, out.maxdur);
    // The explaining run follows the conversion step by step; should it ever part from it,
    // the program's own message stands, unexplained.
    const std::string message = lastline(result.log);
    if (!out.fatal || out.fatal->message != message) {
        out.fatal = FatalExplanation{};
        out.fatal->message = message;
    }
    return out;
}

} // namespace

std::string rendersongconversion(const SongConversion& c) {
    const std::string name = printable(c.songname);
    const char* program = programsettings(c.program).program;
    if (!c.converts) {
        std::string out = strprintf("%s does not convert with %s: %s\n", name.c_str(), program,
                                    c.fatal ? c.fatal->message.c_str() : "");
        if (c.fatal) out += renderfatal(*c.fatal);
        return out;
    }
    std::string out = strprintf("%s converts with %s (maxdur %d) with %s.\n", name.c_str(),
                                program, c.maxdur,
                                c.warningcount == 0 ? "no warnings"
                                : c.warningcount == 1
                                    ? "1 warning"
                                    : strprintf("%d warnings", c.warningcount).c_str());
    const std::string warnings = renderwarnings(c.warnings);
    if (!warnings.empty()) out += "\n" + warnings;
    return out;
}

Px2InfoResult explainsongconversion(const Px2InfoRequest& request) {
    Px2InfoResult r;
    auto song = std::make_unique<SourceSong>();
    try {
        loadsong(*song, request.source.first(std::min(request.source.size(), maxsongfilesize)),
                 request.sourcename);
    } catch (const FatalError& error) {
        r.status = px2infotrouble;
        r.err = "px2info: " + printable(request.sourcename) + ": " +
                printable(lastline(error.what())) + "\n";
        return r;
    }
    const SongConversion c = convertandexplain(request, *song);
    r.out = request.json ? songconversionjson(c) : rendersongconversion(c);
    r.status = c.converts ? 0 : 1;
    return r;
}

} // namespace kv2px2
