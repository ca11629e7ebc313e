#pragma once

// Numbers and fields laid out by hand for px2info's long texts: a listing or a report of the
// largest songs prints hundreds of thousands of fields, and printf costs far more per field
// than the writing itself. Each function appends exactly what the printf conversion named
// beside it would.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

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

// "1 entry", "2 entries": a count and its noun, as a count reads.
inline void appendcount(std::string& out, long long n, std::string_view one, std::string_view many) {
    appendint(out, n);
    out += ' ';
    out += n == 1 ? one : many;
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

// A field of textf: a whole number or a text.
struct TextField {
    bool number = false;
    long long value = 0;
    std::string_view text;

    template <typename T>
        requires std::is_integral_v<T>
    TextField(T v) : number(true), value(static_cast<long long>(v)) {}
    TextField(const char* t) : text(t) {}
    TextField(const std::string& t) : text(t) {}
    TextField(std::string_view t) : text(t) {}
};

// The conversions %d, %+d, %zu, %X and %s of printf, and %%, each field in turn; a conversion
// that does not fit its field's kind prints the field as it is.
inline std::string textfields(std::string_view format, const TextField* fields, std::size_t n) {
    std::string out;
    out.reserve(format.size() + 16 * n);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::size_t mark = std::min(format.find('%', i), format.size());
        out.append(format.substr(i, mark - i));
        i = mark;
        if (i + 1 >= format.size()) {
            if (i < format.size()) out += '%';
            continue;
        }
        char c = format[++i];
        if (c == '%') {
            out += '%';
            continue;
        }
        const bool plus = c == '+';
        if ((plus || c == 'z') && i + 1 < format.size()) c = format[++i];
        if (next == n) continue;
        const TextField& f = fields[next++];
        if (!f.number) {
            out += f.text;
        } else if (c == 'X') {
            appendhex(out, static_cast<unsigned>(f.value), 1);
        } else if (plus) {
            appendsigned(out, f.value);
        } else {
            appendint(out, f.value);
        }
    }
    return out;
}

template <typename... Fields>
std::string textf(std::string_view format, const Fields&... fields) {
    const std::array<TextField, sizeof...(Fields)> all{TextField(fields)...};
    return textfields(format, all.data(), all.size());
}

} // namespace kv2px2
