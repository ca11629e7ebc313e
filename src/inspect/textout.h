#pragma once

// Numbers and fields laid out by hand for px2info's long texts: a listing or a report of the
// largest songs prints hundreds of thousands of fields, and printf costs far more per field
// than the writing itself. Each function appends exactly what the printf conversion named
// beside it would.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace kv2px2 {

// %d
inline void appendint(std::string& out, long long v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// %+d
inline void appendsigned(std::string& out, long long v) {
    if (v >= 0) out += '+';
    appendint(out, v);
}

// %*d: right-aligned in width columns.
inline void appendright(std::string& out, long long v, std::size_t width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    if (n < width) out.append(width - n, ' ');
    out.append(digits, n);
}

// %-*s: left-aligned in width columns.
inline void appendleft(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// %0*X of a value that is not negative.
inline void appendhex(std::string& out, unsigned v, std::size_t width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    for (char* d = digits; d < end; ++d) {
        if (*d >= 'a') *d = static_cast<char>(*d - 'a' + 'A');
    }
    if (n < width) out.append(width - n, '0');
    out.append(digits, n);
}

} // namespace kv2px2
