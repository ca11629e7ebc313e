// libFuzzer front end: any bytes as a converted file, reported against the example song:
// the check against fresh conversions, both replays, the comparison with its causes, the
// text, the JSON and the picture. Nothing a file holds may crash the report or make it hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "examplesong.h"
#include "inspect/px2info.h"

using namespace kv2px2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Bytes song = examplesong();
    Px2InfoRequest request;
    request.file = std::span<const std::uint8_t>(data, size);
    request.hassource = true;
    request.source = song;
    request.all = true;
    request.svg = true;
    // Every report makes at least one conversion, so each input is reported once, as text or
    // as JSON.
    request.json = size % 2 == 1;
    const Px2InfoResult r = runpx2info(request);
    // Trouble is one line on standard error and nothing else.
    if (r.status == px2infotrouble && (!r.out.empty() || r.err.empty())) std::abort();
    return 0;
}
