#include "inspect/svg.h"

#include <algorithm>

#include "console.h"
#include "inspect/fidelity.h"
#include "printable.h"

namespace kv2px2 {

// Each song's notes as thin bars and its findings as marks, one song under the other.
std::string reportsvg(const FidelityReport& r) {
    std::string body;
    double top = 20;
    for (const SongPicture& p : r.pictures) {
        const double scale = p.frames > 0 ? std::min(3.0, 4000.0 / p.frames) : 1.0;
        appendprintf(body, "<text x=\"4\" y=\"%.1f\" font-size=\"14\">%s</text>\n", top + 14,
                     xmltext(p.heading).c_str());
        top += 20;
        for (std::size_t c = 0; c < p.notes.size(); ++c) {
            for (const DrawnNote& n : p.notes[c]) {
                const char* colour = n.kind == NoteClass::agree      ? "#2f6fd0"
                                     : n.kind == NoteClass::songonly ? "#7a3fb0"
                                                                     : "#e07b12";
                appendprintf(body,
                             "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"2\" fill=\"%s\"/>\n",
                             70 + n.frame * scale, top + 100 - std::clamp(n.pitch, 0, 96),
                             std::max(1.0, (n.end - n.frame) * scale - 1), colour);
            }
            top += 110;
        }
        for (const PictureMark& m : p.marks) {
            appendprintf(body,
                         "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"none\" stroke=\"#d0201c\">"
                         "<title>%s</title></circle>\n",
                         70 + m.frame * scale, top - 110 * (4 - m.channel) + 50,
                         xmltext(m.words).c_str());
        }
        top += 20;
    }
    std::string out = strprintf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4100\" "
                                "height=\"%.0f\" font-family=\"sans-serif\">\n",
                                top);
    out += "<title>" + xmltext(r.filename) + " against " + xmltext(r.songname) + "</title>\n";
    out += body;
    out += "</svg>\n";
    return out;
}

} // namespace kv2px2
