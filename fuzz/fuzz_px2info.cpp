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
    const Px2InfoResult text = runpx2info(request);
    // The example converts, so trouble can only come from the file.
    if (text.status == px2infotrouble && !text.out.empty()) std::abort();
    request.json = true;
    (void)runpx2info(request);
    return 0;
}
