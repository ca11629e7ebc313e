// libFuzzer front end: any bytes through the readers of both kinds of target song file and
// the validator, and whatever reads through px2info's listing, as text and as JSON. Nothing
// a file holds may crash them or make them hang.

#include <cstddef>
#include <cstdint>
#include <span>

#include "inspect/px2info.h"
#include "format/readpxsong.h"

using namespace kv2px2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    // Both readers, whatever the content says, and then the one the content names.
    (void)readpxbinary(file);
    (void)readpxtext(file);
    (void)readpxsong(file);
    Px2InfoRequest request;
    request.file = file;
    (void)runpx2info(request);
    request.json = true;
    (void)runpx2info(request);
    return 0;
}
