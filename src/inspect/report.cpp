#include "inspect/report.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "inspect/pxdecode.h"
#include "inspect/textout.h"

namespace kv2px2 {

namespace {

std::string place(const Difference& d, const FidelityReport& r) {
    std::string out;
    if (d.source.known) {
        out += textf("%s pattern %d row %d", r.songname, d.source.pattern, d.source.row);
    }
    if (d.file.known) {
        if (!out.empty()) out += "; ";
        out += textf("%s pattern %d group %d", r.filename, d.file.pattern, d.file.row);
    }
    return out;
}

std::string command(int n) { return n == 0 ? std::string("no command") : textf("command %d", n); }

void rendercheck(const FidelityReport& r, std::string& out) {
    const ConversionCheck& c = r.check;
    const char* program = programname(c.program);
    if (c.matches) {
        appendprintf(out, "%s is the conversion of %s with maxdur %d (%s).\n", r.filename.c_str(),
                         r.songname.c_str(), c.maxdur, program);
        return;
    }
    appendprintf(out, "%s is not the conversion of %s with maxdur %d (%s): %s.\n",
                     r.filename.c_str(), r.songname.c_str(), c.maxdur, program,
                     c.firstdifference.c_str());
    if (c.othermaxdur != 0) {
        appendprintf(out, "%s is the conversion of %s with maxdur %d.\n", r.filename.c_str(),
                         r.songname.c_str(), c.othermaxdur);
        if (c.othermaxdurlast > c.othermaxdur) {
            appendprintf(out, "Every maxdur from %d to %d gives the same file.\n", c.othermaxdur,
                         c.othermaxdurlast);
        }
    } else {
        appendprintf(out, "No maxdur makes %s the conversion of %s: it was made from another "
                         "version of the song, or changed since.\n",
                         r.filename.c_str(), r.songname.c_str());
    }
}

void rendersong(const SongComparison& s, const FidelityReport& r, bool all, std::string& out) {
    int srcframes = 0, fileframes = 0;
    for (const auto& c : s.summary) {
        srcframes = std::max(srcframes, c.sourceframes);
        fileframes = std::max(fileframes, c.fileframes);
    }
    appendprintf(out, "\nsong %d: %d frames in %s, %d in %s\n", s.song, srcframes,
                     r.songname.c_str(), fileframes, r.filename.c_str());
    out += "  channel  notes   same  moved (at most)  missing  extra  frames\n";
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        appendprintf(out, "  %7zu  %5d  %5d  %5d %9s  %7d  %5d  %d / %d\n", c + 1, m.sourcenotes,
                         m.same, m.moved, strprintf("(%d)", m.maxmove).c_str(), m.missing,
                         m.extra, m.sourceframes, m.fileframes);
    }
    if (s.differences.empty()) {
        out += "  no differences\n";
        return;
    }
    const std::size_t shown =
        all ? s.differences.size() : std::min<std::size_t>(s.differences.size(), shownperdefault);
    appendprintf(out, "  %s%s\n", countof(s.differences.size(), "difference").c_str(),
                     shown < s.differences.size()
                         ? strprintf(", the first %zu (--all shows every one)", shown).c_str()
                         : "");
    for (std::size_t i = 0; i < shown; ++i) {
        const Difference& d = s.differences[i];
        out += textf("  frame %d, channel %d: ", d.frame, d.channel);
        out += describedifference(d, r);
        const std::string where = place(d, r);
        if (!where.empty()) out += " (" + where + ")";
        out += ": ";
        out += d.detail;
        out += '\n';
    }
}

} // namespace

std::string countof(std::size_t n, const char* thing) {
    if (n == 0) return textf("no %ss", thing);
    return textf("%zu %s%s", n, thing, n == 1 ? "" : "s");
}

int FidelityReport::differences() const {
    int n = 0;
    for (const auto& s : songs) n += static_cast<int>(s.differences.size());
    return n;
}

const char* programname(Program program) {
    return program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
}

std::string describeevent(EventKind kind, int pitch, SlideKind slide) {
    switch (kind) {
    case EventKind::note: return "note " + notename(pitch);
    case EventKind::slide:
        if (slide == SlideKind::up) return "slide up";
        if (slide == SlideKind::down) return "slide down";
        return "slide to " + notename(pitch);
    case EventKind::gateoff: return "key off";
    case EventKind::gateon: return "key on";
    case EventKind::lost: break;
    }
    return "effect";
}

std::string describedifference(const Difference& d, const FidelityReport& r) {
    const std::string event = describeevent(d.event, d.pitch, d.slide);
    const char* file = r.filename.c_str();
    switch (d.kind) {
    case DiffKind::moved:
        return textf("%s moved by %+d frames in %s", event.c_str(), d.fileframe - d.frame, file);
    case DiffKind::missing: return textf("%s missing in %s", event.c_str(), file);
    case DiffKind::extra: return textf("%s only in %s", event.c_str(), file);
    case DiffKind::instrument:
        return textf("%s played with %s in %s; instrument %d became %s", event.c_str(),
                         command(d.filecommand).c_str(), file, d.instrument,
                         command(d.expectedcommand).c_str());
    case DiffKind::speed:
        return textf("%s at speed %d in %s, %d in the song", event.c_str(), d.filespeed, file,
                         d.speed);
    case DiffKind::lost: return textf("command %X of the row is not in %s", d.effect, file);
    case DiffKind::sound:
        return textf("instrument %d sounds otherwise in %s", d.instrument, file);
    case DiffKind::length:
        return textf("the channel plays %d frames in the song, %d in %s", d.frame,
                         d.fileframe, file);
    case DiffKind::song:
        // effect says which side has the song: 1 the source, 2 FILE.
        return d.effect == 2 ? textf("the song is only in %s", file)
                             : textf("the song is not in %s", file);
    }
    return event;
}

std::string renderreport(const FidelityReport& r, bool all) {
    std::string out;
    rendercheck(r, out);
    for (const SongComparison& s : r.songs) rendersong(s, r, all, out);
    const int n = r.differences();
    int songs = 0;
    for (const auto& s : r.songs) songs += s.differences.empty() ? 0 : 1;
    if (n == 0) {
        out += r.songs.size() == 1 ? std::string("\nThe timelines of the song agree.\n")
                                   : strprintf("\nThe timelines of all %zu songs agree.\n",
                                               r.songs.size());
    } else {
        appendprintf(out, "\nThe timelines differ: %s in %d of %zu songs.\n",
                         countof(static_cast<std::size_t>(n), "difference").c_str(), songs,
                         r.songs.size());
    }
    if (!r.findings.empty()) {
        appendprintf(out, "\n%s in %s\n", countof(r.findings.size(), "finding").c_str(),
                         r.filename.c_str());
        for (const auto& f : r.findings) out += "  " + f + "\n";
    }
    return out;
}

} // namespace kv2px2
