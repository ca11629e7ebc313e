#include "convert/conversion.h"

#include <cstddef>

#include "console.h"

namespace kv2px2 {

namespace {

std::string withoutnewline(const std::string& text) {
    return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

// The index of line among the distinct lines, added when it is new. A song prints few
// distinct lines, and a repeated one most often is the last one found.
std::uint16_t lineindex(Conversion& conv, const std::string& line) {
    for (std::size_t i = conv.warninglines.size(); i-- > 0;) {
        if (conv.warninglines[i] == line) return static_cast<std::uint16_t>(i);
    }
    conv.warninglines.push_back(line);
    return static_cast<std::uint16_t>(conv.warninglines.size() - 1);
}

} // namespace

void printwarning(Console& console, Conversion& conv, const WarningPlace& place,
                  const std::string& text) {
    console.write(text);
    conv.warnings.push_back({lineindex(conv, withoutnewline(text)), place});
}

void recordearlierwarning(Conversion& conv, const std::string& text) {
    conv.warninglines.insert(conv.warninglines.begin(), withoutnewline(text));
    for (PrintedWarning& w : conv.warnings) ++w.line;
    conv.warnings.insert(conv.warnings.begin(), PrintedWarning{0, {}});
}

} // namespace kv2px2
