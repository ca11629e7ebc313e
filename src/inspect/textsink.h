#pragma once

// Where a long text goes a piece at a time: the program's standard output, or a string.

#include <functional>
#include <string>
#include <string_view>

namespace kv2px2 {

using TextSink = std::function<void(std::string_view)>;

// A sink that appends to text.
inline TextSink appendingto(std::string& text) {
    return [&text](std::string_view piece) { text += piece; };
}

} // namespace kv2px2
