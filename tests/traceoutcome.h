#pragma once

// One tracing of a copy of a model, and what two of them differ in: the suite and the
// fuzzer hold the tracer to the frame-by-frame reference with these.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/trace.h"
#include "song/sourcesong.h"

namespace kv2px2 {

struct TraceOutcome {
    std::unique_ptr<SourceSong> song;
    std::unique_ptr<Conversion> conv = std::make_unique<Conversion>(binarysettings);
    Console console;
    std::optional<std::string> fatal;
    TraceCounts counts; // of the tracer, not the reference
};

// Traces a copy of input, as the tracing rewrites the model; a FatalError becomes fatal.
std::unique_ptr<TraceOutcome> tracecopy(Tracer tracer, const SourceSong& input);

// One line for each result, copy list, model part, printed text or fatal message that
// differs, saying where first ("patttempo[3][5]: 6 against 4"); empty when the two agree.
std::vector<std::string> tracedifferences(const TraceOutcome& a, const TraceOutcome& b);

} // namespace kv2px2
