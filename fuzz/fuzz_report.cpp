// libFuzzer front end: any bytes as a song, converted by either program and reported against
// its own conversion. The comparison must name a known cause for every difference it finds
// in a file that is the conversion of its song: an unknown one is a fault of the converter or
// of px2info, and ends the run like a crash; so does a report by pattern plays (where it pays,
// and wherever possible) that is not the same as the one row by row.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "convertsongfile.h"
#include "inspect/px2info.h"

using namespace kv2px2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The last byte chooses the program and the longest duration.
    const std::uint8_t choice = data[size - 1];
    const std::span<const std::uint8_t> song(data, size - 1);
    ConversionRequest convert;
    convert.options.program = (choice & 1) != 0 ? Program::kv2px2src : Program::kv2px2;
    convert.song = song;
    convert.options.maxdur = 2 + (choice >> 1) % 65;
    const ConversionResult converted = convertsongfile(convert);
    if (converted.status != 0) return 0;

    Px2InfoRequest report;
    report.file = converted.output;
    report.hassource = true;
    report.source = song;
    report.conversion.maxdur = convert.options.maxdur;
    report.json = true;
    report.all = true;
    const Px2InfoResult r = runpx2info(report);
    if (r.status == px2infotrouble) std::abort(); // a song that converts is reported
    // The comparison by pattern plays stands for comparing every row, also where it would not
    // pay.
    Px2InfoRequest other = report;
    other.rowbyrow = true;
    if (runpx2info(other).out != r.out) std::abort();
    other.rowbyrow = false;
    other.byplayswhereverpossible = true;
    if (runpx2info(other).out != r.out) std::abort();
    if (std::string_view(r.out).find("\"cause\": \"unknown\"") != std::string_view::npos) {
        std::abort();
    }
    if (std::string_view(r.out).find("\"matches\": true") == std::string_view::npos) std::abort();
    return 0;
}
