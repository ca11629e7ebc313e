#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kv2px2 {

namespace {

std::string vformat(const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

} // namespace

std::string strprintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void appendprintf(std::string& out, const char* format, ...) {
    char line[256];
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (size >= 0 && static_cast<std::size_t>(size) < sizeof line) {
        out.append(line, static_cast<std::size_t>(size));
    } else {
        out += vformat(format, args);
    }
    va_end(args);
}

void Console::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write(vformat(format, args));
    va_end(args);
}

void Console::write(const std::string& text) {
    text_ += text;
}

} // namespace kv2px2
