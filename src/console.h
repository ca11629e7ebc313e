#pragma once

#include <cstdio>
#include <string>

namespace kv2px2 {

// printf-style formatting into a string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where progress lines and warnings go. Tests read text(); the programs also echo every
// line to standard output as it is printed.
class Console {
public:
    explicit Console(std::FILE* echo = nullptr) : echo_(echo) {}

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void write(const std::string& text);
    const std::string& text() const { return text_; }

private:
    std::FILE* echo_;
    std::string text_;
};

} // namespace kv2px2
