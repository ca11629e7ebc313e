/*
 * Measures what happens when the advice in px2info's report is carried out. surveyadvice loads a
 * song into a model, writes the model back to bytes, converts them and collects the report's
 * findings. For each finding tried, follow edits a fresh copy of the model or asks for a faithful
 * conversion instead; the result is converted and reported again, and the two sets of finding keys
 * are compared. Totals are added to the caller's AdviceSurvey, so one survey can collect many
 * songs.
 */
#include "adviceedits.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "inspect/px2info.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

// Takes indexes that are already known not to be negative: a negative int would become a huge
// size_t, so callers check the range first.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A finding by its cause and place.
using FindingKey = std::tuple<std::string, int, int, int, int, int>;

// Only the key decides whether two reports hold the same finding. The advice stays outside it, so
// a finding whose wording changes after an edit still counts as the same one.
struct Found {
    FindingKey key;
    std::string advice;
};

// The song model as a version 5 file: what the model holds, written as the song builder does.
Bytes songbytes(const SourceSong& s) {
    SongBuilder b;
    b.songname.assign(s.songname.begin(), s.songname.end());
    b.authorname.assign(s.authorname.begin(), s.authorname.end());
    b.copyrightname.assign(s.copyrightname.begin(), s.copyrightname.end());
    // The assigns above copy the whole name fields, so each name is cut at its first zero byte; a
    // name without one stays whole.
    for (std::string* name : {&b.songname, &b.authorname, &b.copyrightname}) {
        name->erase(std::find(name->begin(), name->end(), '\0'), name->end());
    }
    for (int song = 0; song <= s.highestusedsong && song < maxsongs; ++song) {
        std::array<Bytes, channels> lists;
        for (int c = 0; c < channels; ++c) {
            const OrderList& list = s.songorder[at(song)][at(c)];
            // end stops on the end marker, and the copy takes end + 2 bytes so that the marker and
            // the restart byte after it go along. With the marker at index 2, four bytes are
            // copied.
            std::size_t end = 0;
            while (end + 1 < list.size() && list[end] != orderend) ++end;
            lists[at(c)].assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(end + 2));
        }
        b.songs.push_back(lists);
    }
    // Instrument numbers start at 1, so entry 0 of the model is not written and the first one
    // pushed is instrument 1.
    for (int i = 1; i <= s.highestusedinstr && i < maxinstr; ++i) b.instruments.push_back(s.instr[at(i)]);
    for (int t = 0; t < tables; ++t) {
        for (int k = 0; k < s.tbllen[at(t)]; ++k) {
            b.tables[at(t)].push_back({s.ltable[at(t)][at(k)], s.rtable[at(t)][at(k)]});
        }
    }
    // Rows are copied up to and including the first end marker. A pattern without one is written
    // with all its rows.
    for (int p = 0; p <= s.highestusedpatt && p < maxpatterns; ++p) {
        std::vector<PatternRow> rows;
        for (const PatternRow& r : s.pattern[at(p)]) {
            rows.push_back(r);
            if (r[rownote] == endpatt) break;
        }
        b.patterns.push_back(rows);
    }
    return b.bytes();
}

// Gives no value for any status other than 0, so callers never look at the output of a conversion
// that failed.
std::optional<ConversionResult> convert(const Bytes& song, Program program, int maxdur, bool faithful) {
    ConversionRequest c;
    c.song = song;
    c.options.program = program;
    c.options.maxdur = maxdur;
    c.options.faithful = faithful;
    ConversionResult r = convertsongfile(c);
    if (r.status != 0) return std::nullopt;
    return r;
}

// Reports the converted file against the song it was made from; maxdur has to be the value used
// for that conversion. If the report ends in trouble the list is empty, just as for a report with
// no findings.
std::vector<Found> findings(const Bytes& file, const Bytes& song, int maxdur) {
    Px2InfoRequest q;
    q.file = file;
    q.hassource = true;
    q.source = song;
    q.conversion.maxdur = maxdur;
    q.json = true;
    q.all = true;
    const Px2InfoResult r = runpx2info(q);
    std::vector<Found> out;
    if (r.status == px2infotrouble) return out;
    const json j = json::parse(r.out);
    for (const auto& s : j["songs"]) {
        for (const auto& f : s["playfindings"]) {
            // A finding without a place in the song gets pattern and row -1, and one without an
            // instrument gets 0. follow relies on these values: they fail its range checks and
            // leave its pointers null.
            const bool placed = f["source"].is_object();
            out.push_back({{f["cause"].get<std::string>(), s["song"].get<int>(),
                            f["channel"].get<int>(), placed ? f["source"]["pattern"].get<int>() : -1,
                            placed ? f["source"]["row"].get<int>() : -1,
                            f["instrument"].is_number() ? f["instrument"].get<int>() : 0},
                           f["advice"].get<std::string>()});
        }
    }
    return out;
}

bool isslide(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }
// The instrument column is not looked at, so a rest that names an instrument also counts as plain.
bool isplainrest(const PatternRow& r) { return r[rownote] == rest && r[rowcommand] == 0; }

// Names the instrument on the first note from row k on, where that note names none; a row
// that names an instrument first ends the search.
void nameinstrumentfrom(Pattern& rows, std::size_t k, int instrument) {
    // Rests that name nothing are passed over. The bounds check comes first because callers may
    // pass a k just past the last row; the search does not go on into another pattern.
    for (; k < rows.size() && rows[k][rownote] != endpatt; ++k) {
        if (rows[k][rowinstrument] != 0) return;
        if (rows[k][rownote] >= firstnote && rows[k][rownote] <= lastnote) {
            rows[k][rowinstrument] = static_cast<std::uint8_t>(instrument);
            return;
        }
    }
}

// The instrument in effect at row r of the pattern, as far as the pattern names it; 0 for none.
int instrumentat(const Pattern& rows, int r) {
    // Searches backwards from r itself, so an instrument named on row r wins over earlier ones.
    for (int k = r; k >= 0; --k) {
        if (rows[at(k)][rowinstrument] != 0) return rows[at(k)][rowinstrument];
    }
    return 0;
}

// The number in "(N)" of the advice: the instrument it names.
int namedinstrument(const std::string& advice) {
    // Reads the digits after the first parenthesis: "(12)" gives 12. No parenthesis, or no number
    // after it, gives 0, which the caller takes as no instrument.
    const std::size_t open = advice.find('(');
    return open == std::string::npos ? 0 : std::atoi(advice.c_str() + open + 1);
}

// The song edited as the finding's advice says; false where the advice is no edit that a
// program can make here. faithful: the advice followed is to convert with --faithful.
bool follow(SourceSong& s, const Found& f, bool& faithful) {
    const auto& [cause, song, channel, p, r, instrument] = f.key;
    (void)song;
    (void)channel;
    // The last row slot is left out so that r + 1 is a valid index whenever a place is accepted.
    const bool placed = p >= 0 && p < maxpatterns && r >= 0 && r + 1 < patternrows;
    Pattern* pattern = placed ? &s.pattern[at(p)] : nullptr;
    PatternRow* here = placed ? &(*pattern)[at(r)] : nullptr;
    // An end marker has no next row to edit, because the pattern stops there.
    PatternRow* next = placed && (*pattern)[at(r)][rownote] != endpatt ? &(*pattern)[at(r + 1)] : nullptr;
    PatternRow* before = placed && r > 0 ? &(*pattern)[at(r - 1)] : nullptr;
    Instrument* ins = instrument > 0 && instrument < maxinstr ? &s.instr[at(instrument)] : nullptr;
    // The song stays as it is here; the caller converts the same bytes again with the option set.
    // For other causes, advice that mentions the option falls through to the edits below.
    if (f.advice.find("--faithful") != std::string::npos &&
        (cause == "rows-after-end-marker" || cause == "mid-row-tempo-change" ||
         cause == "untraced-row-tempo" || cause == "row-tempo-of-another-play" ||
         cause == "key-state-of-another-play")) {
        faithful = true;
        return true;
    }
    // The note goes up an octave, 12 semitones, only if it stays within lastnote; otherwise the
    // advice counts as not followed.
    if (cause == "octave-0-note" && here != nullptr && (*here)[rownote] >= firstnote &&
        (*here)[rownote] + 12 <= lastnote) {
        (*here)[rownote] = static_cast<std::uint8_t>((*here)[rownote] + 12);
        return true;
    }
    // The command moves down a row only onto a plain rest, so it cannot overwrite another command
    // or share a row with a new note.
    if ((cause == "new-note-with-vibrato" || cause == "slide-on-note-row") && here != nullptr &&
        next != nullptr && isplainrest(*next)) {
        (*next)[rowcommand] = (*here)[rowcommand];
        (*next)[rowdata] = (*here)[rowdata];
        (*here)[rowcommand] = 0;
        (*here)[rowdata] = 0;
        // Row r + 1 now holds the command, so the search for the next note starts at r + 2. That
        // note names the instrument in effect at r, unless another row names one before it.
        const int named = instrumentat(*pattern, r);
        if (named > 0) nameinstrumentfrom(*pattern, at(r + 2), named);
        return true;
    }
    if ((cause == "dropped-command" || cause == "unsupported-command") && here != nullptr) {
        (*here)[rowcommand] = 0;
        (*here)[rowdata] = 0;
        return true;
    }
    if (cause == "slide-on-key-row" && here != nullptr) {
        // The start of the advice text picks the edit. If the neighbouring row that the edit needs
        // does not exist, the last branch leaves out the slide instead. Moving the key row
        // replaces the note column of the next row, while the slide stays where it is.
        if (f.advice.rfind("move the key-", 0) == 0 && next != nullptr) {
            (*next)[rownote] = (*here)[rownote];
            (*here)[rownote] = rest;
        } else if (f.advice.rfind("start the slide a row earlier", 0) == 0 && before != nullptr) {
            (*before)[rowcommand] = (*here)[rowcommand];
            (*before)[rowdata] = (*here)[rowdata];
            (*here)[rowcommand] = 0;
            (*here)[rowdata] = 0;
        } else {
            (*here)[rowcommand] = 0; // leave out the slide
            (*here)[rowdata] = 0;
        }
        return true;
    }
    if (cause == "slide-speed-change" && here != nullptr && before != nullptr) {
        (*here)[rowdata] = (*before)[rowdata]; // one speed for the slide
        return true;
    }
    if (cause == "slide-speed-cap" && here != nullptr && (*here)[rowdata] > 0 &&
        (*here)[rowdata] <= s.tbllen[stbl]) {
        // Row data counts speed table positions from 1, with 0 for none, so data 3 changes index
        // 2. The entry itself is changed, which affects everything else that uses it.
        s.ltable[stbl][at((*here)[rowdata] - 1)] = 0x1e;
        s.rtable[stbl][at((*here)[rowdata] - 1)] = 0xff;
        return true;
    }
    if (cause == "repeated-toneportamento" && here != nullptr && (*here)[rowdata] > 0 &&
        (*here)[rowdata] <= s.tbllen[stbl] && s.tbllen[stbl] < tableentries) {
        // Appends a copy of the speed entry and points the row at it, so the speed is the same
        // under a new number. With 10 entries and row data 4, index 3 is copied to index 10, the
        // length becomes 11 and the row data 11. The check above makes sure an entry is free.
        const int e = (*here)[rowdata] - 1;
        const int n = s.tbllen[stbl]++;
        s.ltable[stbl][at(n)] = s.ltable[stbl][at(e)];
        s.rtable[stbl][at(n)] = s.rtable[stbl][at(e)];
        (*here)[rowdata] = static_cast<std::uint8_t>(n + 1);
        return true;
    }
    if (cause == "key-on-after-slide" && here != nullptr && before != nullptr) {
        // Whole rows change places, so instrument and command columns move with their notes.
        std::swap(*here, *before); // the key-on before the slide
        return true;
    }
    if (cause == "toneportamento-legato-shift" && before != nullptr && isslide((*before)[rowcommand])) {
        (*before)[rowcommand] = 0; // the slid note's slide, which the file leaves out
        (*before)[rowdata] = 0;
        return true;
    }
    // The instrument comes from the advice text, not from the finding's key.
    if ((cause == "effect-without-instrument" || cause == "command-of-effect-row") &&
        here != nullptr && namedinstrument(f.advice) > 0) {
        (*here)[rowinstrument] = static_cast<std::uint8_t>(namedinstrument(f.advice));
        return true;
    }
    if (cause == "no-command-for-instrument" && ins != nullptr) {
        // Borrows the wave pointer of the lowest-numbered instrument that has one; if none has,
        // nothing is changed and the advice is not followed.
        for (int i = 1; i < maxinstr; ++i) {
            if (s.instr[at(i)].waveptr() != 0) {
                ins->waveptr() = s.instr[at(i)].waveptr();
                return true;
            }
        }
        return false;
    }
    if (cause == "vibrato-delay-lost" && ins != nullptr) {
        // A delay of 60 becomes 47; one of 20 becomes 0.
        ins->vibdelay = ins->vibdelay > 47 ? 47 : 0;
        return true;
    }
    if (cause == "vibrato-dropped" && ins != nullptr) {
        // The speed is saved before the pointer is cleared, since the pattern commands below need
        // it.
        const std::uint8_t speed = ins->speedptr();
        ins->speedptr() = 0;
        // The vibrato in the pattern: on the plain rest after each note that names it.
        for (int q = 0; q <= s.highestusedpatt && q < maxpatterns; ++q) {
            Pattern& rows = s.pattern[at(q)];
            for (std::size_t k = 0; k + 1 < rows.size() && rows[k][rownote] != endpatt; ++k) {
                if (rows[k][rowinstrument] == instrument && rows[k][rownote] <= lastnote &&
                    isplainrest(rows[k + 1])) {
                    rows[k + 1][rowcommand] = pattcmd::vibrato;
                    rows[k + 1][rowdata] = speed;
                    // A later note named here is met again as k moves on, so it gets the vibrato
                    // too if a plain rest follows it.
                    nameinstrumentfrom(rows, k + 2, instrument);
                }
            }
        }
        return true;
    }
    // Reached for a cause with no edit above, or when an edit's conditions do not hold; the song
    // is still unchanged.
    return false;
}

} // namespace

void surveyadvice(const std::vector<std::uint8_t>& original, Program program, int maxdur,
                  int percause, AdviceSurvey& out) {
    auto model = std::make_unique<SourceSong>();
    try {
        loadsong(*model, original, "song.kvs");
    } catch (...) {
        return;
    }
    // The model written again stands for the song: the edits change the model.
    const Bytes song = songbytes(*model);
    const std::optional<ConversionResult> first = convert(original, program, maxdur, false);
    if (!first) return;
    const std::optional<ConversionResult> base = convert(song, program, maxdur, false);
    if (!base) return;
    // Older versions' readers make a model that the version 5 file of it converts otherwise
    // (the speed table they allocate, the flags they move): such a song is surveyed as that
    // file, before and after the edit alike.
    if (base->output != first->output) ++out.unwritable;
    ++out.songs;
    // Both reports are made against songs written by songbytes, so their keys can be compared.
    const std::vector<Found> before = findings(base->output, song, maxdur);
    std::set<FindingKey> had;
    for (const Found& f : before) had.insert(f.key);
    std::map<std::string, int> tried;
    for (const Found& f : before) {
        const std::string& cause = std::get<0>(f.key);
        // Findings that turn out not to be followable use up the limit too. With percause 2, the
        // third finding of a cause is skipped whatever became of the first two.
        if (tried[cause]++ >= percause) continue;
        AdviceOutcome& o = out.bycause[cause];
        // Each finding starts from a new copy of the model, so the counts show the effect of one
        // edit alone.
        auto edited = std::make_unique<SourceSong>(*model);
        bool faithful = false;
        if (!follow(*edited, f, faithful)) {
            ++o.notfollowed;
            continue;
        }
        ++o.followed;
        const Bytes changed = faithful ? song : songbytes(*edited);
        const std::optional<ConversionResult> after = convert(changed, program, maxdur, faithful);
        if (!after) {
            ++o.failed;
            continue;
        }
        std::set<FindingKey> now;
        for (const Found& g : findings(after->output, changed, maxdur)) now.insert(g.key);
        // The key includes the place, so a finding that moves from row 4 to row 5 counts as gone,
        // as one removed and as one added. removed also includes the followed finding itself when
        // it is gone.
        if (now.count(f.key) == 0) ++o.gone;
        for (const FindingKey& k : had) o.removed += now.count(k) == 0 ? 1 : 0;
        for (const FindingKey& k : now) {
            if (had.count(k) != 0) continue;
            ++o.added;
            // The limit of three is per cause over the whole survey, not per song; added keeps
            // counting beyond it.
            if (o.examples.size() < 3) {
                o.examples.push_back(std::get<0>(k) + " at song " + std::to_string(std::get<1>(k)) +
                                     " channel " + std::to_string(std::get<2>(k)) + " pattern " +
                                     std::to_string(std::get<3>(k)) + " row " +
                                     std::to_string(std::get<4>(k)) + ", following the advice at pattern " +
                                     std::to_string(std::get<3>(f.key)) + " row " +
                                     std::to_string(std::get<4>(f.key)) + ": " + f.advice);
            }
        }
    }
}

} // namespace kv2px2
