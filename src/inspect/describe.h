#pragma once

// Events and differences in words, the one description that the text report, the JSON
// document and the pictures all use.

#include <cstddef>
#include <string>

#include "inspect/fidelity.h"

namespace kv2px2 {

// "note C-4", "slide up", "slide down", "slide to C-4", "key off", "key on", "effect".
std::string describeevent(EventKind kind, int pitch, SlideKind slide);

// One difference in words, without its place and cause: "note C-4 missing in FILE".
std::string describedifference(const Difference& d, const std::string& filename);

// "no findings", "1 finding", "3 findings".
std::string countof(std::size_t n, const char* thing);

// "1 play", "3 plays": n with the noun, plural when n is not 1.
std::string counted(long long n, const char* thing);

} // namespace kv2px2
