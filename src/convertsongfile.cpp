/*
 * Runs a whole conversion in memory: both public overloads hand their bytes to convertbytes, which
 * loads the song, converts it and has writeoutput build the file. What is printed on the way
 * collects in a console local to the call and becomes the result's log. A FatalError adds its
 * message to that log and leaves the status at its initial 1; other exceptions pass through to the
 * caller.
 */
#include "convertsongfile.h"

#include <algorithm>
#include <memory>

#include "console.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "format/binarywriter.h"
#include "format/sourcewriter.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

std::vector<std::uint8_t> writeoutput(Program program, const ConvertedSong& converted,
                                      Console& console) {
    if (program == Program::kv2px2) return writepxbinary(*converted.px);
    console.print("Saving destination\n");
    // The counters come from the song as played, where tempo remapping may have raised the
    // last pattern number; the writer lists no more than the target's slots.
    const std::string text = writepxsource(*converted.px, converted.played->highestusedpatt + 1,
                                           converted.played->highestusedsong + 1);
    return {text.begin(), text.end()};
}

ConversionResult convertbytes(const ConversionRequest& request,
                              std::span<const std::uint8_t> bytes,
                              std::vector<std::uint8_t>* release) {
    const ProgramSettings& settings = programsettings(request.options.program);
    Console console;
    ConversionResult result;
    ConversionOptions options = request.options;
    std::string maxdurwarning;
    // The limit goes into the local copy of the options, so the request stays as the caller gave
    // it.
    if (options.maxdur > settings.longestduration()) {
        options.maxdur = settings.longestduration();
        maxdurwarning = strprintf("Warning: maxdur limited to %d\n", options.maxdur);
        console.write(maxdurwarning);
    }
    try {
        if (request.songunreadable) {
            throw FatalError(
                strprintf("Could not open input song %s\n", request.songpath.c_str()));
        }
        auto song = std::make_unique<SourceSong>();
        // first() needs a count no larger than the span, hence the smaller of the two sizes.
        loadsong(*song, bytes.first(std::min(bytes.size(), maxsongfilesize)), request.songpath);
        // Swapping with an empty vector gives up the storage, which clear() would keep. Here bytes
        // is a view of that same vector, so it must not be read from now on.
        if (release != nullptr) std::vector<std::uint8_t>().swap(*release);
        printsonginfo(*song, console);
        ConvertedSong converted =
            convertsong(std::move(song), options, console,
                        request.keepmodels ? RowLists::keep : RowLists::drop);
        // Printed before there was a conversion to record it in.
        if (!maxdurwarning.empty()) recordearlierwarning(*converted.conv, maxdurwarning);
        result.output = writeoutput(options.program, converted, console);
        // Set only once the output is complete, so a FatalError from any earlier step still
        // reports 1.
        result.status = 0;
        // Moved out last, because writeoutput reads converted.
        if (request.keepmodels) result.models = std::move(converted);
    } catch (const FatalError& error) {
        console.write(error.what());
        result.output.clear();
    }
    result.log = console.take();
    return result;
}

} // namespace

ConversionResult convertsongfile(const ConversionRequest& request) {
    return convertbytes(request, request.song, nullptr);
}

ConversionResult convertsongfile(const ConversionRequest& request,
                                 std::vector<std::uint8_t> songfile) {
    return convertbytes(request, songfile, &songfile);
}

} // namespace kv2px2
