#pragma once

#include <string>
#include <utility>

namespace kv2px2 {

// printf-style formatting into a string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, appended to out: one formatting pass for a short text, for output of many lines.
void appendprintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where progress lines and warnings go, in the order they are printed; the front end shows
// text() to the user.
class Console {
public:

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void write(const std::string& text);
    const std::string& text() const { return text_; }
    // Hands the text over and leaves the sink empty.
    std::string take() {
        std::string text = std::move(text_);
        text_.clear();
        return text;
    }

private:
    std::string text_;
};

} // namespace kv2px2
