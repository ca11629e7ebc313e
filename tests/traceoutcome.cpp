/*
 * Runs one of two tracing routines on a private copy of a song and keeps its results, printed text
 * and fatal message together, then compares two such outcomes part by part. The comparison helpers
 * return an empty string for equality, otherwise a text that starts with its own punctuation, so a
 * part's name can simply be put in front.
 */
#include "traceoutcome.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "convert/trace.h"
#include "fatal.h"

namespace kv2px2 {

namespace {

std::string firstdifference(int a, int b) {
    return a == b ? "" : strprintf(": %d against %d", a, b);
}

// Nested arrays recurse down to the int overload, and each level puts its index in front on the
// way back: 6 against 4 at [3][5] becomes "[5]: 6 against 4", then "[3][5]: 6 against 4".
template <typename T, std::size_t N>
std::string firstdifference(const std::array<T, N>& a, const std::array<T, N>& b) {
    if (a == b) return "";
    for (std::size_t i = 0; i < N; ++i) {
        const std::string d = firstdifference(a[i], b[i]);
        if (!d.empty()) return strprintf("[%zu]", i) + d;
    }
    return "";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        // A last line without a newline makes find return npos; the minimum cuts that to the
        // text's size, and from then passes the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', from), text.size());
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// The first line in which two texts differ, counted from 1.
std::string textdifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    const auto x = lines(a);
    const auto y = lines(b);
    std::size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    // When one text is a prefix of the other, i lies past the shorter list and that side reads
    // "the end". Texts that differ just in a final newline give equal lists, so both sides read
    // so, and the result is still not empty.
    const auto line = [i](const std::vector<std::string>& t) {
        return i < t.size() ? "\"" + t[i] + "\"" : std::string("the end");
    };
    return strprintf(", line %zu: ", i + 1) + line(x) + " against " + line(y);
}

std::string textdifference(const std::optional<std::string>& a,
                           const std::optional<std::string>& b) {
    if (a == b) return "";
    if (!a || !b) return a ? ": \"" + *a + "\" against none" : ": none against \"" + *b + "\"";
    return textdifference(*a, *b);
}

} // namespace

std::unique_ptr<TraceOutcome> tracecopy(Tracer tracer, const SourceSong& input) {
    auto out = std::make_unique<TraceOutcome>();
    out->song = std::make_unique<SourceSong>(input);
    try {
        if (tracer == Tracer::byframe) {
            getpatttemposandremapbyframe(*out->song, *out->conv, out->console);
        } else {
            out->counts = getpatttemposandremap(*out->song, *out->conv, out->console);
        }
    } catch (const FatalError& e) {
        // The model and conversion keep whatever was written before the throw, and
        // tracedifferences still compares them.
        out->fatal = e.what();
    }
    return out;
}

std::vector<std::string> tracedifferences(const TraceOutcome& a, const TraceOutcome& b) {
    const Conversion& x = *a.conv;
    const Conversion& y = *b.conv;
    const std::array<std::pair<const char*, std::string>, 12> parts{{
        {"printed lines", textdifference(a.console.text(), b.console.text())},
        {"fatal message", textdifference(a.fatal, b.fatal)},
        {"patttempo", firstdifference(x.patttempo, y.patttempo)},
        {"pattinstr", firstdifference(x.pattinstr, y.pattinstr)},
        {"pattkeyon", firstdifference(x.pattkeyon, y.pattkeyon)},
        {"remappedpatterns", firstdifference(x.remappedpatterns, y.remappedpatterns)},
        {"pattremaptempo", firstdifference(x.pattremaptempo, y.pattremaptempo)},
        {"pattremapsrc", firstdifference(x.pattremapsrc, y.pattremapsrc)},
        {"pattremapdest", firstdifference(x.pattremapdest, y.pattremapdest)},
        {"highestusedpatt", firstdifference(a.song->highestusedpatt, b.song->highestusedpatt)},
        {"songorder", firstdifference(a.song->songorder, b.song->songorder)},
        {"pattern", firstdifference(a.song->pattern, b.song->pattern)},
    }};
    std::vector<std::string> out;
    for (const auto& [name, difference] : parts) {
        // Parts are tested independently, so one divergence can yield several lines, in the order
        // of the table above.
        if (!difference.empty()) out.push_back(name + difference);
    }
    return out;
}

} // namespace kv2px2
