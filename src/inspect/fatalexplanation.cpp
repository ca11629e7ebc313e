/*
 * Explains why a conversion stops with a fatal error by running it again until the error comes
 * back. explainfatal checks the target's limits, traces the song and builds the target, in that
 * order, and the step that throws decides which helper fills in the unit, the limit, the need and
 * the lines of text. The helpers read the half-finished ConvertedSong, or redo a step, to name the
 * songs, patterns and rows concerned. Warnings are taken from the state before such a helper runs.
 * renderfatal turns the result into text, and a conversion that succeeds gives no explanation.
 */
#include "inspect/fatalexplanation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "console.h"
#include "convert/convertsong.h"
#include "convert/patterns.h"
#include "convert/reshape.h"
#include "convert/rowlist.h"
#include "convert/tables.h"
#include "convert/tracks.h"
#include "format/pxwave.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

// How many patterns, copies or songs a line names before the rest is counted.
constexpr std::size_t shownitems = 8;

// Only newlines at the end go; one inside the text stays.
std::string withoutnewline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The caller spells out both forms, so irregular plurals such as "copy" and "copies" work.
std::string plural(int n, const char* one, const char* many) {
    return strprintf("%d %s", n, n == 1 ? one : many);
}

// Appends "a, b and c" of the texts, cut after the first shownitems ("and 5 more").
std::string jointexts(const std::vector<std::string>& texts) {
    std::string out;
    const std::size_t shown = std::min(texts.size(), shownitems);
    for (std::size_t i = 0; i < shown; ++i) {
        // The word "and" goes before the last item only when nothing is cut; otherwise the tail
        // below supplies it. Ten texts give eight parted by commas and then "and 2 more".
        if (i > 0) out += i + 1 == shown && shown == texts.size() ? " and " : ", ";
        out += texts[i];
    }
    if (shown < texts.size()) appendprintf(out, " and %zu more", texts.size() - shown);
    return out;
}

// The songs and channels whose order lists name the pattern number p itself.
std::vector<SongChannel> playersofnumber(const SourceSong& played, int p) {
    std::vector<SongChannel> players;
    // highestusedsong is an index, hence the + 1; the cap keeps s below maxsongs.
    const int songs = std::min(played.highestusedsong + 1, maxsongs);
    for (int s = 0; s < songs; ++s) {
        for (int c = 0; c < channels; ++c) {
            const OrderList& list =
                played.songorder[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
            for (int pos = 0; pos < orderlistlen;) {
                const OrderStep step = readorderstep(list, pos);
                if (step.ended) break;
                // Only the byte at patternpos is compared, so other entries that the step took in
                // are not mistaken for a pattern number. The first hit ends the list, which names
                // each song and channel at most once, with numbers counted from 1.
                if (list[static_cast<std::size_t>(step.patternpos)] == p) {
                    players.push_back({s + 1, c + 1});
                    break;
                }
                // The next step starts behind the pattern entry; a position at or before it could
                // read the same step for ever.
                pos = step.patternpos + 1;
            }
        }
    }
    return players;
}

// "Pattern 12 (the conversion's copy of pattern 5 for tempo 3; song 2 channel 1)", or
// "Pattern 4 (song 1 channel 1)".
std::string patternandplayers(const ConvertedSong& state, int p) {
    const Conversion& conv = *state.conv;
    const std::string players = playerstext(playersofnumber(*state.played, p));
    // Clamped to the size of the table, so that a larger count cannot lead the loop past its end.
    const auto copies = static_cast<std::size_t>(
        std::clamp(conv.remappedpatterns, 0, static_cast<int>(conv.pattremapdest.size())));
    for (std::size_t i = 0; i < copies; ++i) {
        // A copy is known by its own number among the destinations, and the same slot of the
        // parallel table holds the tempo it was made for. A number that is not found is a pattern
        // of the song itself.
        if (conv.pattremapdest[i] == p) {
            return strprintf("Pattern %d (the conversion's copy of pattern %d for tempo %d; %s)", p,
                             writtenpattern(conv, p), conv.pattremaptempo[i], players.c_str());
        }
    }
    return strprintf("Pattern %d (%s)", p, players.c_str());
}

// "no number", "1 number", "5 numbers".
std::string numbers(int n) { return n == 0 ? "no number" : plural(n, "number", "numbers"); }

FatalExplanation songsexplained(const SourceSong& song, FatalExplanation e) {
    e.unit = "songs";
    e.limit = pxmaxsongs;
    // With a limit of 32, say, and a highestusedsong of 33, needed is 34 and the text names songs
    // 33 to 34; an excess of just one takes the singular wording.
    e.needed = song.highestusedsong + 1;
    e.lines.push_back(strprintf("The song file holds %d songs; the target holds %d, so %s %s.",
                                e.needed, e.limit,
                                e.over() == 1 ? strprintf("song %d is", e.needed).c_str()
                                              : strprintf("songs %d to %d are", e.limit + 1,
                                                          e.needed).c_str(),
                                e.over() == 1 ? "one too many"
                                              : strprintf("%d too many", e.over()).c_str()));
    e.lines.push_back(strprintf("Move songs %d and on into a song file of their own, or remove "
                                "them.",
                                e.limit + 1));
    return e;
}

// Compares the raw bytes of each list up to orderend, as what follows the marker is not a pattern
// to play. Any entry equal to p counts, so p has to be a pattern number.
bool listnames(const SourceSong& song, int p) {
    for (const auto& lists : song.songorder) {
        for (const OrderList& list : lists) {
            for (const std::uint8_t entry : list) {
                if (entry == orderend) break;
                if (entry == p) return true;
            }
        }
    }
    return false;
}

// Rows from endpatt on do not count, whatever they hold, so a pattern that begins with the marker
// is empty.
bool holdsrows(const SourceSong& song, int p) {
    for (const PatternRow& row : song.pattern[static_cast<std::size_t>(p)]) {
        if (row[rownote] == endpatt) break;
        if (rowused(row)) return true;
    }
    return false;
}

FatalExplanation patternsexplained(const SourceSong& song, FatalExplanation e) {
    e.unit = "patterns";
    e.limit = pxmaxpatterns;
    e.needed = song.highestusedpatt + 1;
    std::vector<std::string> used;
    // Numbering starts at 0, so pxmaxpatterns itself is the first number that does not fit. The
    // second bound keeps p inside the pattern array.
    for (int p = pxmaxpatterns; p <= song.highestusedpatt && p < maxpatterns; ++p) {
        const bool named = listnames(song, p);
        // Either sign of use is enough: an empty pattern that a list names still needs its number,
        // and so does a filled one that no list names.
        if (!named && !holdsrows(song, p)) continue;
        used.push_back(strprintf("pattern %d (%s)", p,
                                 named ? playerstext(playersofnumber(song, p)).c_str()
                                       : "it holds rows, but no song plays it"));
    }
    // The numbers past the limit that hold nothing cost nothing: those in use are too many.
    const std::string over =
        used.size() == 1 ? std::string("one pattern in use lies")
        : !used.empty()  ? strprintf("%d patterns in use lie", static_cast<int>(used.size()))
                         : strprintf("numbers %d to %d lie", e.limit, e.needed - 1);
    e.lines.insert(e.lines.end(), strprintf("The song uses pattern numbers up to %d; the target "
                                            "holds patterns 0 to %d, so %s past the limit.",
                                            e.needed - 1, e.limit - 1, over.c_str()));
    if (!used.empty()) e.lines.push_back("In use past the limit: " + jointexts(used) + ".");
    int free = 0;
    for (int p = 0; p < pxmaxpatterns; ++p) {
        // The same test as for the patterns past the limit, so a number counted as in use there
        // would not be offered as free here.
        if (!listnames(song, p) && !holdsrows(song, p)) ++free;
    }
    const int past = static_cast<int>(used.size());
    // With 3 patterns past the limit, 5 free numbers lead to the advice to renumber; 2 free
    // numbers make the line begin with "Only" and advise removing or joining patterns instead.
    const std::string freetext =
        free == 0 ? strprintf("No number below %d is free", e.limit)
                  : strprintf("%s%s below %d %s free", free >= past ? "" : "Only ",
                              plural(free, "number", "numbers").c_str(), e.limit,
                              free == 1 ? "is" : "are");
    e.lines.push_back(freetext + (free >= past ? ": renumber the patterns past the limit into them."
                                               : ": remove patterns, or join the rows of short "
                                                 "ones."));
    return e;
}

// The tracing again, going on past the target's last pattern number to count the copies.
FatalExplanation tempocopiesexplained(const SourceSong& song, const ProgramSettings& settings,
                                      int maxdur, FatalExplanation e) {
    // Starts from a fresh copy of the song, so the counting changes neither the caller's song nor
    // the conversion that failed.
    ConvertedSong counting = startconversion(std::make_unique<SourceSong>(song), settings, maxdur);
    Conversion& conv = *counting.conv;
    conv.explaining = true;
    Console console;
    try {
        traceconversion(counting, Tracer::rowdriven, console);
    } catch (const FatalError&) {
        // Even this run may stop early. The copies made until then are a lower bound, and the text
        // says "at least".
        e.atleast = true;
    }
    const int copies = conv.remappedpatterns;
    // Were the limit 100 and the highest pattern 97, the numbers 98 and 99 would be left. With 5
    // copies needed becomes 103, which is 3 past the limit, the same as 5 copies less the 2 free
    // numbers. The max keeps the count from going below zero.
    const int free = std::max(0, pxmaxpatterns - 1 - song.highestusedpatt);
    e.unit = "patterns";
    e.limit = pxmaxpatterns;
    e.needed = song.highestusedpatt + 1 + copies;
    e.lines.push_back(strprintf(
        "Each pattern that is played at a second tempo needs a copy with a number of its own. "
        "The song's patterns take the numbers 0 to %d, which leaves %s, and it needs %s%s: "
        "%s%s too few.",
        song.highestusedpatt, numbers(free).c_str(), e.atleast ? "at least " : "",
        plural(copies, "copy", "copies").c_str(), e.atleast ? "at least " : "",
        numbers(e.over()).c_str()));
    // Copies by the pattern they copy, in the order the first copy of each was made.
    std::vector<int> order;
    for (int i = 0; i < copies; ++i) {
        // Copies are grouped under the number that writtenpattern gives, and the search keeps a
        // pattern with several copies from being listed twice.
        const int p = writtenpattern(conv, conv.pattremapsrc[static_cast<std::size_t>(i)]);
        if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    }
    std::vector<std::string> patterns;
    for (const int p : order) {
        std::vector<std::string> tempos;
        for (int i = 0; i < copies; ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (writtenpattern(conv, conv.pattremapdest[at]) != p) continue;
            const int dest = conv.pattremapdest[at];
            // The order lists searched are those of the traced song, since dest is a number that
            // the tracing gave out. A dest at or past the limit marks a copy that the real
            // conversion has no room for.
            tempos.push_back(strprintf(
                "tempo %d (%s%s)", conv.pattremaptempo[at],
                playerstext(playersofnumber(*counting.played, dest)).c_str(),
                dest >= pxmaxpatterns ? "; no number left" : ""));
        }
        // Row 0 speaks for the whole pattern here. A 0 means that no tempo is recorded for it, so
        // the text stays general instead of printing "tempo 0".
        const int first = conv.patttempo[static_cast<std::size_t>(p)][0];
        patterns.push_back(strprintf("pattern %d, %s, again at %s", p,
                                     first == 0 ? "first played at another tempo"
                                                : strprintf("first at tempo %d", first).c_str(),
                                     jointexts(tempos).c_str()));
    }
    // shownitems limits twice: at most that many patterns get a line, and jointexts cuts the
    // tempos within each line in the same way.
    for (std::size_t i = 0; i < patterns.size() && i < shownitems; ++i) {
        e.lines.push_back("Copied: " + patterns[i] + ".");
    }
    if (patterns.size() > shownitems) {
        e.lines.push_back(strprintf("And %zu more patterns copied.", patterns.size() - shownitems));
    }
    e.lines.push_back("Play fewer patterns at more than one tempo (a pattern always reached at "
                      "the same tempo needs no copy), or free numbers by removing patterns that "
                      "no song plays.");
    return e;
}

// The song index s counts from 0, unlike the song numbers in messages and in a FatalDetail.
std::array<int, channels> tracklengths(const SourceSong& played, int s) {
    std::array<int, channels> lengths{};
    for (std::size_t c = 0; c < lengths.size(); ++c) {
        lengths[c] = channeltracklength(played.songorder[static_cast<std::size_t>(s)][c]);
    }
    return lengths;
}

int total(const std::array<int, channels>& lengths) {
    int sum = 0;
    for (const int n : lengths) sum += n;
    return sum;
}

FatalExplanation trackdataexplained(const ConvertedSong& state, const FatalDetail& d,
                                    FatalExplanation e) {
    const SourceSong& played = *state.played;
    // The subject is a song number counted from 1, as the message prints it, so the index is one
    // less.
    const auto lengths = tracklengths(played, d.subject - 1);
    e.unit = "bytes";
    e.limit = pxtracksize;
    e.needed = total(lengths);
    // The text and the indexes are written for exactly three channels and would have to change
    // together with the constant.
    e.lines.push_back(strprintf(
        "Song %d's order lists make %d bytes of track data: channel 1 %d, channel 2 %d, channel "
        "3 %d; a song holds %d, so %s too many.",
        d.subject, e.needed, lengths[0], lengths[1], lengths[2], e.limit,
        e.over() == 1 ? "one byte is" : strprintf("%d bytes are", e.over()).c_str()));
    e.lines.push_back("Every play of a pattern takes a byte (a repeat entry is written out as "
                      "one byte per play), every transpose a byte, and the end of each list two.");
    std::vector<std::string> others;
    const int songs = std::min(played.highestusedsong + 1, pxmaxsongs);
    // Starting at the number counted from 1 makes the following song the first one looked at: for
    // song 2 the loop begins at index 2, which is song 3. Songs past the target's limit are left
    // out.
    for (int s = d.subject; s < songs; ++s) {
        const int n = total(tracklengths(played, s));
        if (n > pxtracksize) others.push_back(strprintf("song %d (%d bytes)", s + 1, n));
    }
    if (!others.empty()) {
        e.lines.push_back("Too long as well: " + jointexts(others) + ".");
    }
    e.lines.push_back("Shorten the order lists: fewer repeats (join the rows of patterns that "
                      "always follow each other into one pattern) and fewer transposes.");
    return e;
}

FatalExplanation wavetableexplained(const ConvertedSong& state, const FatalDetail& d,
                                    FatalExplanation e) {
    const Conversion& conv = *state.conv;
    // What the song's own wave table becomes, before vibratos and slides are added.
    TargetSong tablesonly;
    // The tables are converted once more into objects of their own, so that state.px and
    // state.conv, which are read below, stay as the failing step left them.
    Conversion scratch(conv.settings, conv.maxdur);
    Console console;
    converttables(*state.played, tablesonly, scratch, console);
    const int fromsong = tablesonly.wavelen();
    const int held = state.px->wavelen();
    int slides = 0;
    // Position 0 means that no wave table entry was made for that slide, so only the other
    // positions count.
    for (const std::uint8_t pos : conv.slidewavepos) slides += pos != 0 ? 1 : 0;
    int delayed = 0;
    for (int j = 0; j < conv.vibratos && j < static_cast<int>(conv.vibdelay.size()); ++j) {
        const int delay = conv.vibdelay[static_cast<std::size_t>(j)];
        // Only a delay within this range, both ends included, is counted as having a delay entry.
        delayed += delay >= pxfirstdelay && delay <= pxlastdelay ? 1 : 0;
    }
    e.unit = "entries";
    e.limit = pxmaxtableentries;
    e.needed = d.needed;
    e.atleast = true;
    e.lines.push_back(strprintf(
        "The wave table needs at least %d entries; the target holds %d, so at least %d %s too "
        "many (what the song needs after the %s that did not fit is not counted).",
        e.needed, e.limit, e.over(), e.over() == 1 ? "is" : "are",
        d.subject == 1 ? "entry" : strprintf("%d entries", d.subject).c_str()));
    std::vector<std::string> parts{strprintf("%d from the song's wave table", fromsong)};
    // What is left after the two known shares is put down to vibratos: of 250 entries held, 180
    // from the song and 6 for slides leave 64. If the conversion came to add another kind of
    // entry, it would land in this share unnoticed until it is subtracted here.
    const int vibratoentries = held - fromsong - slides;
    if (vibratoentries != 0 || conv.vibratos != 0) {
        parts.push_back(strprintf("%d for %s (%d with a delay entry) and the instrument programs "
                                  "copied to end in one",
                                  vibratoentries,
                                  plural(conv.vibratos, "vibrato", "vibratos").c_str(), delayed));
    }
    if (slides != 0) {
        parts.push_back(strprintf("%d for slides, one per speed of the slide and toneportamento "
                                  "commands",
                                  slides));
    }
    e.lines.push_back(strprintf("When the conversion stops it holds %d: ", held) +
                      jointexts(parts) + ".");
    e.lines.push_back("Use fewer different slide and vibrato speeds, or shorten the wave table's "
                      "programs.");
    return e;
}

FatalExplanation vibratosexplained(const Conversion& conv, FatalExplanation e) {
    e.unit = "vibratos";
    // The limit is the size of the conversion's own table, so the text follows if that is resized.
    // Only the first vibrato that did not fit is known of, hence a need of one more and "at
    // least".
    e.limit = static_cast<int>(conv.vibdelay.size());
    e.needed = e.limit + 1;
    e.atleast = true;
    e.lines.push_back(strprintf("The conversion keeps at most %d vibratos, one for each "
                                "different delay and speed; the song needs at least %d.",
                                e.limit, e.needed));
    e.lines.push_back("Use fewer different vibrato delays and speeds.");
    return e;
}

// What each kind of effect command is named after, and the pattern command it comes from.
struct EffectName {
    std::string_view prefix;
    const char* what;
};
// The prefixes have to match the names that the conversion gives its commands exactly. A kind that
// is not listed here would drop out of the breakdown without an error.
constexpr std::array<EffectName, 7> effectnames{{
    {"ad", "attack/decay (command 5)"},
    {"sr", "sustain/release (command 6)"},
    {"wave", "wave (command 8)"},
    {"pulse", "pulse (command 9)"},
    {"filt", "filter (command A)"},
    {"vib", "vibrato (command 4)"},
    {"slide", "slides and toneportamento (commands 1, 2 and 3)"},
}};

FatalExplanation commandsexplained(const ConvertedSong& state, const FatalDetail& d,
                                   FatalExplanation e) {
    const TargetSong& px = *state.px;
    const Conversion& conv = *state.conv;
    // Command numbers start at 1 and 0 means none, so the array has one slot more than there are
    // commands and slot 0 stays unset.
    std::array<bool, pxmaxcmds + 1> instrumentcmd{};
    for (const std::uint8_t c : conv.instrmap) {
        // Marks the command instead of counting instruments, so a command shared by several
        // instruments is counted once. The size check guards the index.
        if (c != 0 && c < instrumentcmd.size()) instrumentcmd[c] = true;
    }
    int instruments = 0;
    std::array<int, effectnames.size()> effects{};
    for (int c = 1; c <= px.pxcmdlen && c <= pxmaxcmds; ++c) {
        // A command that belongs to an instrument is not looked at as an effect, whatever its
        // name, so no command is counted in two shares.
        if (instrumentcmd[static_cast<std::size_t>(c)]) {
            ++instruments;
            continue;
        }
        const auto& name = px.pxcmdnames[static_cast<std::size_t>(c - 1)];
        // The name ends at its first zero byte, or at the end of the array if there is none, so a
        // name that fills the array is not read beyond it. Names are stored from index 0, one
        // below the command's number.
        const auto length = static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) -
                                                     name.begin());
        const std::string_view text(reinterpret_cast<const char*>(name.data()), length);
        // Effect commands are named after their kind and their value, two hex digits.
        const std::string_view prefix = text.substr(0, text.size() >= 2 ? text.size() - 2 : 0);
        for (std::size_t k = 0; k < effectnames.size(); ++k) {
            if (prefix == effectnames[k].prefix) ++effects[k];
        }
    }
    e.unit = "commands";
    e.limit = pxmaxcmds;
    e.needed = d.needed;
    e.atleast = true;
    e.lines.push_back(strprintf("The song needs at least %d commands; the target holds %d (what "
                                "the song needs after the first that did not fit is not counted).",
                                e.needed, e.limit));
    std::vector<std::string> parts{strprintf("%d for instruments", instruments)};
    for (std::size_t k = 0; k < effectnames.size(); ++k) {
        if (effects[k] != 0) parts.push_back(strprintf("%d for %s", effects[k], effectnames[k].what));
    }
    e.lines.push_back(strprintf("The %d made: ", px.pxcmdlen) + jointexts(parts) + ".");
    e.lines.push_back("A note with an attack/decay, sustain/release, wave, pulse or filter "
                      "command needs a command for each instrument and value it comes with, and "
                      "a vibrato or slide one for each speed: use fewer different values.");
    return e;
}

FatalExplanation durationexplained(ConvertedSong& state, const FatalDetail& d,
                                   FatalExplanation e) {
    const ProgramSettings& settings = state.conv->settings;
    e.unit = "frames";
    // The need itself tells which bound was broken. If 2 to 64 frames could be stored, a row of 1
    // would be held against the minimum 2 and a row of 70 against the maximum 64.
    e.minimum = d.needed < settings.shortestduration();
    e.limit = e.minimum ? settings.shortestduration() : settings.longestduration();
    e.needed = d.needed;
    // The failing pattern's rows again, as far as the packing: its commands are all made.
    RowList rows;
    Console console;
    int row = -1;
    try {
        // Unlike the wave table's explanation, this runs on the parts of the state itself and not
        // on scratch objects, so whatever has to be read from the state as the failure left it
        // must be taken before.
        convertpatternrows(*state.played, *state.px, *state.conv, console, d.subject, rows);
        reshaperows(rows, state.conv->maxdur);
        for (std::size_t i = 0; i < rowlistend(rows); ++i) {
            const int dur = rows.rowdur[i];
            // Finds the first row out of range. Rows of duration 0 are passed over, as they would
            // otherwise be taken for rows that are too short.
            if (dur != 0 && (dur < settings.shortestduration() || dur > settings.longestduration())) {
                row = static_cast<int>(i);
                break;
            }
        }
    } catch (const FatalError&) {
    }
    const int p = d.subject;
    std::string where = patternandplayers(state, p);
    // If the repeated steps threw, or no row was out of range, row is still -1 and the text names
    // the pattern without a row. Otherwise the capital of "Pattern" is lowered, because the
    // sentence now begins with "Row".
    if (row >= 0) {
        where[0] = 'p';
        where = strprintf("Row %d of ", row) + where;
    }
    // A tempo of 0 stands for not known, either without a row or without a record for it, and is
    // then left out of the text.
    const int tempo = row < 0 ? 0
                              : state.conv->patttempo[static_cast<std::size_t>(p)]
                                                     [static_cast<std::size_t>(row)];
    e.lines.push_back(strprintf("%s lasts %s%s; %s stores %d to %d frames for a row.",
                                where.c_str(), plural(d.needed, "frame", "frames").c_str(),
                                tempo == 0 ? "" : strprintf(" (tempo %d)", tempo).c_str(),
                                settings.program, settings.shortestduration(),
                                settings.longestduration()));
    if (d.needed < settings.shortestduration()) {
        e.lines.push_back(strprintf("Use a tempo of at least %d there, or put a rest row after "
                                    "the row so that the two are joined.",
                                    settings.shortestduration()));
    } else {
        e.lines.push_back(strprintf("Use a tempo of at most %d there.", settings.longestduration()));
    }
    return e;
}

FatalExplanation patternsizeexplained(const ConvertedSong& state, const FatalDetail& d,
                                      FatalExplanation e) {
    e.unit = "bytes";
    e.limit = pxpattsize;
    e.needed = d.needed;
    e.lines.push_back(strprintf("%s packs to %d bytes; a pattern holds %d, so %s too many.",
                                patternandplayers(state, d.subject).c_str(), e.needed, e.limit,
                                e.over() == 1 ? "one byte is"
                                              : strprintf("%d bytes are", e.over()).c_str()));
    e.lines.push_back("Each row that starts a note, a rest or a key change takes a byte, a "
                      "command on it another, and a duration unlike the one before another.");
    std::string advice = "Split the pattern into two, or give it fewer rows that start something";
    // Joining longer runs helps only while maxdur is below the longest duration that the program
    // stores, so at that value the hint is left out.
    if (state.conv->maxdur < state.conv->settings.longestduration()) {
        advice += strprintf("; a maxdur above %d joins longer runs of rows", state.conv->maxdur);
    }
    e.lines.push_back(advice + ".");
    return e;
}

// Handles the kinds that come from building the target; the limits and the tempo copies are
// explained by explainfatal directly. For any other kind e comes back as it was, with its message,
// kind and warnings but no lines.
FatalExplanation explainstep(ConvertedSong& state, const FatalError& error, FatalExplanation e) {
    const FatalDetail& d = error.detail();
    switch (d.kind) {
    case FatalKind::trackdata: return trackdataexplained(state, d, std::move(e));
    case FatalKind::wavetable: return wavetableexplained(state, d, std::move(e));
    case FatalKind::vibratos: return vibratosexplained(*state.conv, std::move(e));
    case FatalKind::commands: return commandsexplained(state, d, std::move(e));
    case FatalKind::duration: return durationexplained(state, d, std::move(e));
    case FatalKind::patternsize: return patternsizeexplained(state, d, std::move(e));
    default: break;
    }
    return e;
}

// Fills in what every explanation has, whatever its kind. The helpers take this object by value,
// complete it and return it.
FatalExplanation started(const FatalError& error) {
    FatalExplanation e;
    e.message = withoutnewline(error.what());
    e.kind = error.detail().kind;
    return e;
}

} // namespace

// Returns nullopt when the conversion goes through. The order of the steps matters: the building
// takes up the state that the tracing left, and the limits are checked before either. The
// conversion owns a copy of the song, so the caller's stays unchanged.
std::optional<FatalExplanation> explainfatal(const SourceSong& song,
                                             const ProgramSettings& settings, int maxdur) {
    try {
        checktargetlimits(song);
    } catch (const FatalError& error) {
        FatalExplanation e = started(error);
        // Any kind but songs is explained as too many patterns, so a further limit in
        // checktargetlimits would need a branch here.
        return error.detail().kind == FatalKind::songs ? songsexplained(song, std::move(e))
                                                       : patternsexplained(song, std::move(e));
    }
    ConvertedSong state = startconversion(std::make_unique<SourceSong>(song), settings, maxdur);
    Console console;
    try {
        traceconversion(state, Tracer::rowdriven, console);
    } catch (const FatalError& error) {
        FatalExplanation e = started(error);
        e.warnings = placewarnings(state);
        // The kind is not looked at: an error from the tracing is explained as a lack of numbers
        // for tempo copies. The helper gets the song and not the state, because it traces from the
        // start.
        return tempocopiesexplained(song, settings, maxdur, std::move(e));
    }
    try {
        buildtarget(state, console);
    } catch (const FatalError& error) {
        FatalExplanation e = started(error);
        // Before the explanation, which may run a step again.
        e.warnings = placewarnings(state);
        return explainstep(state, error, std::move(e));
    }
    return std::nullopt;
}

// Prints the lines, each indented by two spaces, and then the warnings. The message is not part of
// the text, so a caller that wants it has to print it as well.
std::string renderfatal(const FatalExplanation& e) {
    std::string out;
    for (const std::string& line : e.lines) out += "  " + line + "\n";
    const std::string warnings = renderwarnings(e.warnings);
    if (!warnings.empty()) out += "\nbefore it stopped, " + warnings;
    return out;
}

// The names are string literals, so the pointer stays valid for the whole run. With no default
// label, a compiler that checks switches can point out a new kind without a case; until it has one
// it is named "other".
const char* fatalkindname(FatalKind kind) {
    switch (kind) {
    case FatalKind::songs: return "songs";
    case FatalKind::patterns: return "patterns";
    case FatalKind::tempocopies: return "tempocopies";
    case FatalKind::trackdata: return "trackdata";
    case FatalKind::wavetable: return "wavetable";
    case FatalKind::vibratos: return "vibratos";
    case FatalKind::commands: return "commands";
    case FatalKind::duration: return "duration";
    case FatalKind::patternsize: return "patternsize";
    case FatalKind::other: break;
    }
    return "other";
}

} // namespace kv2px2
