/*
 * Turns a finished FidelityReport into text and passes it to a sink in pieces. writereport sets
 * the order: verdict, check, stale rows, merged table values, the songs, then the changes, the
 * warnings and the validator's findings. The rendering helpers append to one string, which goes to
 * the sink after each song and is then cleared, so that the text of all songs is not held at once.
 * The names of song and file are made printable at the top and handed down in that form, so the
 * helpers use them as they come.
 */
#include "inspect/report.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "console.h"
#include "inspect/causes.h"
#include "inspect/describe.h"
#include "inspect/stalereport.h"
#include "inspect/textout.h"
#include "printable.h"

namespace kv2px2 {

namespace {

// Without --all, a song with 11 tempo commands lists 8 and ends in "and 3 more".
constexpr std::size_t tempocommandsshown = 8;

// Does not look at p.known: the callers here test it first.
std::string place(const Place& p) { return textf("pattern %d row %d", p.pattern, p.row); }

// A sentence of the model, as a line of the text: its first letter up, a full stop after it.
std::string sentence(std::string text) {
    // Only a to z are raised, so a text that starts with a digit, a quote or a byte outside ASCII
    // keeps its first byte.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Says one of four things: the file matches, another maxdur gives it, the maxdur asked for does
// not, or no maxdur does. The order of the tests matters, as a match leaves the other fields
// unread.
void rendercheck(const FidelityReport& r, const std::string& file, const std::string& song,
                 std::string& out) {
    const ConversionCheck& c = r.check;
    const char* program = programname(c.program);
    const char* kind = c.faithful ? "the faithful conversion" : "the conversion";
    if (c.matches) {
        out += textf("%s is %s of %s with maxdur %d (%s).\n", file, kind, song, c.maxdur, program);
        return;
    }
    // firstdifference is made printable here, while file and song already are.
    out += textf("%s is not the conversion of %s with maxdur %d (%s): %s.\n", file, song,
                 c.maxdur, program, printable(c.firstdifference));
    // An othermaxdur of 0 means that no other value was found to give the file.
    if (c.othermaxdur != 0) {
        out += textf("%s is %s of %s with maxdur %d.\n", file, kind, song, c.othermaxdur);
        // With othermaxdur 40 and othermaxdurlast 65 the range is told; when both are 40 the line
        // above has said it all.
        if (c.othermaxdurlast > c.othermaxdur) {
            out += textf("Every maxdur from %d to %d gives the same file.\n", c.othermaxdur,
                         c.othermaxdurlast);
        }
    } else if (c.maxdurgiven) {
        out += textf("Neither conversion with maxdur %d makes %s (with --maxdur no other is "
                     "tried): it was made from another version of the song, or changed since.\n",
                     c.maxdur, file);
    } else {
        out += textf("No maxdur makes %s the conversion of %s: it was made from another version of "
                     "the song, or changed since.\n",
                     file, song);
    }
}

// The conversion's values that the assembler text writes as it writes others.
void rendertextmerges(const FidelityReport& r, const std::string& file, std::string& out) {
    for (const TextMerge& m : r.textmerges) {
        const char* table = m.pulse ? "pulse table" : "wave table";
        // The two values are put in rising order, whichever of them is the conversion's. With
        // value 7 and reads 5 the line says "5 and 7 alike", then that the code reads back as 5
        // and that the position is 7 in the conversion.
        out += textf("%s holds %s values %d and %d alike, as $%X, which reads back as %d: %s "
                     "position %d is %d in the conversion.\n",
                     file, m.pulse ? "pulse speed" : "wave table", std::min(m.value, m.reads),
                     std::max(m.value, m.reads), m.code, m.reads, table, m.position, m.value);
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
    // shown is below the size here, so the unsigned subtraction cannot wrap.
    if (shown < s.tempos.size()) out += textf(" and %d more", s.tempos.size() - shown);
    out += '\n';
}

// "song 1", "songs 1 and 2", "songs 1, 2 and 5".
std::string listed(const std::vector<int>& v, const char* thing) {
    // Anything but exactly one number takes the plural, an empty list too.
    std::string out = v.size() == 1 ? thing : std::string(thing) + "s";
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The first number is tested for before the last, so that a list of one gets a space and
        // not "and".
        out += i == 0 ? " " : i + 1 == v.size() ? " and " : ", ";
        out += textf("%d", v[i]);
    }
    return out;
}

void renderwordsandadvice(const std::string& words, const std::string& advice, std::string& out) {
    out += "     " + sentence(printable(words)) + "\n";
    if (advice.empty()) return;
    // The advice follows a label on its line, so it keeps its first letter as it is and gains only
    // the full stop. sentence would raise the letter.
    std::string a = printable(advice);
    if (a.back() != '.') a += '.';
    out += "     What to do: " + a + "\n";
}

// A finding under its change: where it arises, and its own words where they are not the
// change's.
void renderfinding(const Finding& f, const Change& c, const std::string& file, std::string& out) {
    out += textf("     - song %d channel %d", f.song, f.channel);
    // A change headed by its instrument gives no place in renderchange, so a finding with an
    // instrument adds where it first arises.
    if (f.instrument > 0 && f.source.known) out += ", first at " + place(f.source);
    out += textf(", frame %d", f.firstframe);
    if (f.file.known) out += textf(" (%s pattern %d group %d)", file, f.file.pattern, f.file.row);
    out += "; " + counted(f.plays, "play") + ", " + counted(f.events, "event");
    if (!f.words.empty() && f.words != c.words) out += ": " + printable(f.words);
    out += "\n";
}

// n counts from 0 and is printed from 1. The heading names the instrument if there is one, else
// the place in the song, else the whole song; the single findings follow only with --all.
void renderchange(std::size_t n, const Change& c, const FidelityReport& r, const ReportOptions& o,
                  const std::string& file, std::string& out) {
    out += textf("  %d. ", n + 1);
    if (c.instrument > 0) {
        out += textf("instrument %d", c.instrument);
    } else if (c.source.known) {
        out += place(c.source);
    } else {
        out += "the whole song";
    }
    out += ", " + listed(c.songs, "song") + ", " + listed(c.channels, "channel") + "; " +
           counted(c.plays, "play") + ", " + counted(c.events, "event");
    // frames can be negative, and only its size is told: -3 and 3 both print "3 frames at most". 0
    // prints nothing.
    if (c.frames != 0) out += textf(", %d frames at most", std::abs(c.frames));
    out += "\n";
    renderwordsandadvice(c.words, c.advice, out);
    if (!o.all) return;
    for (const FindingRef& ref : c.findings) {
        // ref.song counts from 1 and ref.finding from 0: song 2, finding 0 is
        // r.songs[1].findings[0]. This needs r.songs to hold the songs in the order of their
        // numbers without gaps, as neither index is checked.
        const SongComparison& s = r.songs[static_cast<std::size_t>(ref.song - 1)];
        renderfinding(s.findings[static_cast<std::size_t>(ref.finding)], c, file, out);
    }
}

// The changes of one kind, the first few unless --all.
void renderchanges(const FidelityReport& r, ChangeKind kind, const char* noun, const char* heading,
                   const ReportOptions& o, const std::string& file, std::string& out) {
    const auto total = static_cast<std::size_t>(r.changecount(kind));
    if (total == 0) return;
    // The limit applies to each call, so each kind has its own: of 60 changes the first 50 are
    // shown and the heading says so.
    const std::size_t shown = o.all ? total : std::min<std::size_t>(total, shownperdefault);
    out += textf("\n%s %s%s:\n", counted(static_cast<long long>(total), noun), heading,
                 shown < total ? textf(", the first %d (--all shows every one)", shown)
                               : std::string());
    // Counts the changes of this kind alone, so the numbering starts at 1 under each heading
    // whatever other kinds stand between them in r.changes.
    std::size_t n = 0;
    for (const Change& c : r.changes) {
        if (c.kind != kind) continue;
        if (n == shown) break;
        renderchange(n++, c, r, o, file, out);
    }
}

// The changes that converting with --faithful makes needless.
void renderfaithful(const FidelityReport& r, std::string& out) {
    // Changes of this kind appear only here, since writereport calls renderchanges for the other
    // two kinds.
    for (const Change& c : r.changes) {
        if (c.kind != ChangeKind::faithful) continue;
        std::string which;
        // Joins the numbers as listed does, but without a noun: 1, 3 and 4 give "1, 3 and 4".
        for (std::size_t i = 0; i < c.keeps.size(); ++i) {
            which += i == 0 ? "" : i + 1 == c.keeps.size() ? " and " : ", ";
            which += textf("%d", c.keeps[i]);
        }
        out += textf("\nOr convert with --faithful, which plays every row for the frames the song "
                     "plays it: it keeps the timing of %s %s (%s in %s).\n",
                     c.keeps.size() == 1 ? "change" : "changes", which,
                     counted(static_cast<long long>(c.findings.size()), "finding"),
                     listed(c.songs, "song"));
    }
}

void rendersong(const SongComparison& s, const ReportOptions& o, const std::string& file,
                const std::string& song, std::string& out) {
    // The length of a side is that of its longest channel, and 0 where the summary is empty. The
    // table's last column keeps each channel's own frames.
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
    // The widths of these headings match the field widths of the format below, so a column must be
    // changed in both.
    out += "  channel  notes   same  shifted  moved (at most)  missing  extra  slides  missing  "
           "extra  keys  missing  extra  frames\n";
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        // The largest move is put in its brackets first, so that the padding to nine falls outside
        // them. The temporary string lives until the call ends, which keeps its c_str() valid.
        appendprintf(out, "  %7zu  %5d  %5d  %7d  %5d %9s  %7d  %5d  %6d  %7d  %5d  %4d  %7d  %5d  %d / %d\n",
                     c + 1, m.sourcenotes, m.same, m.shifted, m.moved,
                     strprintf("(%d)", m.maxmove).c_str(), m.missing, m.extra, m.sourceslides,
                     m.missingslides, m.extraslides, m.sourcekeys, m.missingkeys, m.extrakeys,
                     m.sourceframes, m.fileframes);
    }
    out += textf("  %s\n", countof(s.findings.size(), "finding"));
    // The raw differences need both options: events without all changes nothing.
    if (!o.all || !o.events) return;
    out += textf("  %s\n", countof(s.differences.size(), "difference"));
    for (const Difference& d : s.differences) {
        out += textf("  frame %d, channel %d: %s", d.frame, d.channel,
                     printable(describedifference(d, file)));
        if (d.source.known) out += " (" + song + " " + place(d.source) + ")";
        out += textf(": %s", causename(d.cause));
        // A negative finding means the difference belongs to none; others count from 0 and are
        // printed from 1.
        if (d.finding >= 0) out += textf(", finding %d", d.finding + 1);
        out += '\n';
    }
}

} // namespace

const char* programname(Program program) {
    return program == Program::kv2px2 ? "kv2px2" : "kv2px2src";
}

// Adds up the songs' findings only. The report's own findings member, the validator's, is not
// counted, so it has no part in the verdict.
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
    // The findings decide, not the raw differences: with no finding the two are said to play
    // alike.
    if (r.findingcount() == 0) return textf("%s and %s play alike.", song, file);
    const int edits = r.changecount(ChangeKind::edit);
    const int cannot = r.changecount(ChangeKind::cannot);
    std::string what;
    if (edits > 0) what = counted(edits, "change") + " to make in the song";
    if (cannot > 0) {
        // The separator goes in only when there are edits before it.
        what += (what.empty() ? "" : "; ") + counted(cannot, "thing") + " the target cannot play";
    }
    return textf("%s plays differently from %s: %s.", file, song, what);
}

void writereport(const FidelityReport& r, const ReportOptions& o, const TextSink& sink) {
    const std::string file = printable(r.filename);
    const std::string song = printable(r.songname);
    std::string out = verdictline(r) + "\n";
    rendercheck(r, file, song, out);
    out += stalelines(r, file, song, o.all);
    rendertextmerges(r, file, out);
    for (const SongComparison& s : r.songs) {
        rendersong(s, o, file, song, out);
        // The first call also carries the verdict and the check. out is cleared right after, so a
        // sink that needs the text later must copy it.
        sink(out);
        out.clear();
    }
    renderchanges(r, ChangeKind::edit, "change", "to make in the song", o, file, out);
    renderfaithful(r, out);
    renderchanges(r, ChangeKind::cannot, "thing", "the target cannot play", o, file, out);
    const std::string warnings = renderwarnings(r.warnings);
    if (!warnings.empty()) out += "\n" + warnings;
    if (!r.findings.empty()) {
        out += textf("\n%s of the validator in %s\n", countof(r.findings.size(), "finding"), file);
        for (const auto& f : r.findings) out += "  " + printable(f) + "\n";
    }
    // Runs even if nothing was added since the last song, so the final piece can be empty. Without
    // songs it is the whole report.
    sink(out);
}

std::string renderreport(const FidelityReport& r, const ReportOptions& o) {
    std::string out;
    writereport(r, o, appendingto(out));
    return out;
}

} // namespace kv2px2
