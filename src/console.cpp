#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kv2px2 {

namespace {

// Appends the formatted text to out: formatted once into a line on the stack, and only a text
// longer than that line a second time, at its own size.
void vappendformat(std::string& out, const char* format, std::va_list args) {
    char line[256];
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (size <= 0) return;
    const auto n = static_cast<std::size_t>(size);
    if (n < sizeof line) {
        out.append(line, n);
        return;
    }
    std::vector<char> buffer(n + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.append(buffer.data(), n);
}

} // namespace

std::string strprintf(const char* format, ...) {
    std::string text;
    std::va_list args;
    va_start(args, format);
    vappendformat(text, format, args);
    va_end(args);
    return text;
}

void appendprintf(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vappendformat(out, format, args);
    va_end(args);
}

void Console::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vappendformat(text_, format, args);
    va_end(args);
}

void Console::write(const std::string& text) {
    text_ += text;
}

} // namespace kv2px2
