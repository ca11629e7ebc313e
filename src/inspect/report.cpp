#include "inspect/report.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "console.h"
#include "inspect/causes.h"
#include "inspect/describe.h"
#include "inspect/textout.h"
#include "printable.h"

namespace kv2px2 {

namespace {

constexpr std::size_t tempocommandsshown = 8;

std::string place(const Place& p) { return textf("pattern %d row %d", p.pattern, p.row); }

// A sentence of the model, as a line of the text: its first letter up, a full stop after it.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

void rendercheck(const FidelityReport& r, const std::string& file, const std::string& song,
                 std::string& out) {
    const ConversionCheck& c = r.check;
    const char* program = programname(c.program);
    const char* kind = c.faithful ? "the faithful conversion" : "the conversion";
    if (c.matches) {
        out += textf("%s is %s of %s with maxdur %d (%s).\n", file, kind, song, c.maxdur, program);
        return;
    }
    out += textf("%s is not the conversion of %s with maxdur %d (%s): %s.\n", file, song,
                 c.maxdur, program, printable(c.firstdifference));
    if (c.othermaxdur != 0) {
        out += textf("%s is %s of %s with maxdur %d.\n", file, kind, song, c.othermaxdur);
        if (c.othermaxdurlast > c.othermaxdur) {
            out += textf("Every maxdur from %d to %d gives the same file.\n", c.othermaxdur,
                         c.othermaxdurlast);
        }
    } else {
        out += textf("No maxdur makes %s the conversion of %s: it was made from another version of "
                     "the song, or changed since.\n",
                     file, song);
    }
}

// The first few, or with --all every one.
void rendertempos(const SongComparison& s, bool all, std::string& out) {
    if (s.tempos.empty()) return;
    out += "  tempo commands:";
    const std::size_t shown = all ? s.tempos.size() : std::min(s.tempos.size(), tempocommandsshown);
    for (std::size_t i = 0; i < shown; ++i) {
        const TempoCommand& t = s.tempos[i];
        out += i == 0 ? " " : ", ";
        out += textf("channel %d pattern %d row %d (tempo %d, %s)", t.channel, t.pattern, t.row,
                     t.tempo, t.allchannels ? "all channels" : "its channel");
    }
    if (shown < s.tempos.size()) out += textf(" and %d more", s.tempos.size() - shown);
    out += '\n';
}

void renderfinding(std::size_t n, const Finding& f, const std::string& file, std::string& out) {
    out += textf("  %d. channel %d", n + 1, f.channel);
    if (f.instrument > 0) {
        out += textf(", instrument %d", f.instrument);
        if (f.source.known) out += ", first at " + place(f.source);
    } else if (f.source.known) {
        out += ", " + place(f.source);
    }
    out += textf(", frame %d", f.firstframe);
    if (f.file.known) out += textf(" (%s pattern %d group %d)", file, f.file.pattern, f.file.row);
    out += "; " + counted(f.plays, "play") + ", " + counted(f.events, "event") + "\n";
    out += "     " + sentence(printable(f.words)) + "\n";
    std::string advice = printable(f.advice);
    if (!advice.empty() && advice.back() != '.') advice += '.';
    out += "     What to do: " + advice + "\n";
}

void rendersong(const SongComparison& s, const FidelityReport& r, const ReportOptions& o,
                const std::string& file, const std::string& song, std::string& out) {
    int srcframes = 0, fileframes = 0;
    for (const auto& c : s.summary) {
        srcframes = std::max(srcframes, c.sourceframes);
        fileframes = std::max(fileframes, c.fileframes);
    }
    out += textf("\nsong %d: %d frames in %s, %d in %s", s.song, srcframes, song, fileframes, file);
    if (s.starttempo > 0) out += textf("; tempo %d at the start", s.starttempo);
    out += '\n';
    rendertempos(s, o.all, out);
    if (!s.fallback.empty()) {
        out += "  " + sentence(s.fallback) + "\n";
        out += "  What would make it fit: " + sentence(s.fallbackadvice) + "\n";
    }
    out += "  channel  notes   same  shifted  moved (at most)  missing  extra  slides  missing  "
           "extra  keys  missing  extra  frames\n";
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        appendprintf(out, "  %7zu  %5d  %5d  %7d  %5d %9s  %7d  %5d  %6d  %7d  %5d  %4d  %7d  %5d  %d / %d\n",
                     c + 1, m.sourcenotes, m.same, m.shifted, m.moved,
                     strprintf("(%d)", m.maxmove).c_str(), m.missing, m.extra, m.sourceslides,
                     m.missingslides, m.extraslides, m.sourcekeys, m.missingkeys, m.extrakeys,
                     m.sourceframes, m.fileframes);
    }
    (void)r;
    if (s.findings.empty()) {
        out += "  no findings\n";
        return;
    }
    const std::size_t shown =
        o.all ? s.findings.size() : std::min<std::size_t>(s.findings.size(), shownperdefault);
    out += textf("  %s%s\n", countof(s.findings.size(), "finding"),
                 shown < s.findings.size()
                     ? textf(", the first %d (--all shows every one)", shown)
                     : std::string());
    for (std::size_t i = 0; i < shown; ++i) renderfinding(i, s.findings[i], file, out);
    if (!o.all || !o.events) return;
    out += textf("  %s\n", countof(s.differences.size(), "difference"));
    for (const Difference& d : s.differences) {
        out += textf("  frame %d, channel %d: %s", d.frame, d.channel,
                     printable(describedifference(d, file)));
        if (d.source.known) out += " (" + song + " " + place(d.source) + ")";
        out += textf(": %s", causename(d.cause));
        if (d.finding >= 0) out += textf(", finding %d", d.finding + 1);
        out += '\n';
    }
}

} // namespace

const char* programname(Program program) {
    return program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
}

int FidelityReport::findingcount() const {
    int n = 0;
    for (const auto& s : songs) n += static_cast<int>(s.findings.size());
    return n;
}

int FidelityReport::songswithfindings() const {
    int n = 0;
    for (const auto& s : songs) n += s.findings.empty() ? 0 : 1;
    return n;
}

int FidelityReport::differencecount() const {
    int n = 0;
    for (const auto& s : songs) n += static_cast<int>(s.differences.size());
    return n;
}

std::string verdictline(const FidelityReport& r) {
    const std::string file = printable(r.filename);
    const std::string song = printable(r.songname);
    if (r.findingcount() == 0) return textf("%s and %s play alike.", song, file);
    return textf("%s plays differently from %s: %s in %d of %s.", file, song,
                 counted(r.findingcount(), "finding"), r.songswithfindings(),
                 counted(static_cast<long long>(r.songs.size()), "song"));
}

std::string renderreport(const FidelityReport& r, const ReportOptions& o) {
    const std::string file = printable(r.filename);
    const std::string song = printable(r.songname);
    std::string out = verdictline(r) + "\n";
    rendercheck(r, file, song, out);
    for (const SongComparison& s : r.songs) rendersong(s, r, o, file, song, out);
    const std::string warnings = renderwarnings(r.warnings);
    if (!warnings.empty()) out += "\n" + warnings;
    if (!r.findings.empty()) {
        out += textf("\n%s of the validator in %s\n", countof(r.findings.size(), "finding"), file);
        for (const auto& f : r.findings) out += "  " + printable(f) + "\n";
    }
    return out;
}

} // namespace kv2px2
