// libFuzzer front end: the tracer against the frame-by-frame reference on any bytes that
// load. Every result, copy, rewritten order list, printed line and fatal message must agree;
// what differs is printed and the run aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "convert/convertsong.h"
#include "convert/trace.h"
#include "fatal.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "traceoutcome.h"

using namespace kv2px2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = std::make_unique<SourceSong>();
    try {
        loadsong(*loaded, std::span<const std::uint8_t>(data, std::min(size, maxsongfilesize)),
                 "fuzz.kvs");
    } catch (const FatalError&) {
        return 0;
    }
    // The conversion refuses such songs before it traces them.
    try {
        checktargetlimits(*loaded);
    } catch (const FatalError&) {
        return 0;
    }
    const auto fast = tracecopy(Tracer::rowdriven, *loaded);
    const auto reference = tracecopy(Tracer::byframe, *loaded);
    const auto differences = tracedifferences(*fast, *reference);
    if (differences.empty()) return 0;
    std::fprintf(stderr, "The tracer differs from the frame-by-frame reference:\n");
    for (const auto& d : differences) std::fprintf(stderr, "  %s\n", d.c_str());
    std::abort();
}
