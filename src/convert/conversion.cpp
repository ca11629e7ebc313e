/*
 * Keeps the record of a conversion's warnings, compares two conversions, and traces a pattern
 * number back to the pattern it was made from. A warning is held as a text plus one entry per
 * print, and the entries refer to the texts by index, so the two lists must change together. The
 * comparison and the tracing back only read the state.
 */
#include "convert/conversion.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "console.h"

namespace kv2px2 {

namespace {

std::string withoutnewline(const std::string& text) {
    return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

// The index of line among the distinct lines, added when it is new. A song prints few
// distinct lines, and a repeated one most often is the last one found.
std::uint16_t lineindex(Conversion& conv, const std::string& line) {
    // The unsigned index is tested before it is lowered, so three lines are tried as 2, 1, 0 and
    // an empty list not at all.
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

bool convertsalike(const Conversion& a, const Conversion& b) {
    // The program name is compared by its characters, as two char pointers would compare by
    // address.
    const auto settings = [](const ProgramSettings& s) {
        return std::tuple(std::string_view(s.program), s.durationconstant, s.keeplengths);
    };
    return settings(a.settings) == settings(b.settings) && a.maxdur == b.maxdur &&
           a.patttempo == b.patttempo && a.pattinstr == b.pattinstr &&
           a.pattkeyon == b.pattkeyon && a.pattremaptempo == b.pattremaptempo &&
           a.pattremapsrc == b.pattremapsrc && a.pattremapdest == b.pattremapdest &&
           a.remappedpatterns == b.remappedpatterns && a.layoutsrc == b.layoutsrc &&
           a.layoutrows == b.layoutrows && a.layoutwarnfrom == b.layoutwarnfrom &&
           a.keepsounds == b.keepsounds && a.entrysound == b.entrysound &&
           a.entrysoundknown == b.entrysoundknown && a.faithfulsounds == b.faithfulsounds &&
           a.wavetblmap == b.wavetblmap && a.filttblmap == b.filttblmap &&
           a.filtsetting == b.filtsetting && a.filtvalue == b.filtvalue &&
           a.instrmap == b.instrmap && a.keptinstrmap == b.keptinstrmap &&
           a.keptinstruments == b.keptinstruments && a.vibratoskipped == b.vibratoskipped &&
           a.vibdelay == b.vibdelay && a.vibparam == b.vibparam &&
           a.vibwavepos == b.vibwavepos && a.vibratos == b.vibratos &&
           a.slidewavepos == b.slidewavepos && a.keeprowlists == b.keeprowlists &&
           a.rowlists == b.rowlists && a.explaining == b.explaining;
}

int writtenpattern(const Conversion& conv, int p) {
    // A layout entry is the final answer and skips the chain of copies; p is range-checked first
    // because it indexes the array.
    if (p >= 0 && static_cast<std::size_t>(p) < conv.layoutsrc.size() &&
        conv.layoutsrc[static_cast<std::size_t>(p)] >= 0) {
        return conv.layoutsrc[static_cast<std::size_t>(p)];
    }
    const auto copies = static_cast<std::size_t>(
        std::clamp(conv.remappedpatterns, 0, static_cast<int>(conv.pattremapdest.size())));
    // Each step goes to an earlier number, so the chain ends within as many steps as copies.
    for (std::size_t step = 0; step <= copies; ++step) {
        // With sources {3, 40} and destinations {40, 41}, pattern 41 leads to 40 and then to 3,
        // which is no copy's destination, so 3 is returned.
        bool found = false;
        for (std::size_t i = 0; i < copies; ++i) {
            if (conv.pattremapdest[i] == p) {
                p = conv.pattremapsrc[i];
                found = true;
                break;
            }
        }
        if (!found) break;
    }
    return p;
}

void recordearlierwarning(Conversion& conv, const std::string& text) {
    conv.warninglines.insert(conv.warninglines.begin(), withoutnewline(text));
    // Putting a line in front moves every index up by one: entries 0, 1, 0 become 1, 2, 1. The new
    // entry is added afterwards, so that its own 0 stays.
    for (PrintedWarning& w : conv.warnings) ++w.line;
    conv.warnings.insert(conv.warnings.begin(), PrintedWarning{0, {}});
}

} // namespace kv2px2
