#include "inspect/infojson.h"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "inspect/listing.h"
#include "inspect/causes.h"
#include "inspect/describe.h"
#include "inspect/report.h"
#include "inspect/songconversion.h"
#include "printable.h"

namespace kv2px2 {

namespace {

using nlohmann::json;

const char* entrykind(TrackEntryKind kind) {
    switch (kind) {
    case TrackEntryKind::pattern: return "pattern";
    case TrackEntryKind::transpose: return "transpose";
    case TrackEntryKind::end: break;
    }
    return "end";
}

json trackentry(const PxTrackEntry& e) {
    json j{{"offset", e.offset}, {"type", entrykind(e.kind)}};
    if (e.kind == TrackEntryKind::pattern) j["pattern"] = e.pattern;
    if (e.kind == TrackEntryKind::transpose) j["transpose"] = e.transpose;
    if (e.kind == TrackEntryKind::end) j["restart"] = e.restart;
    return j;
}

// A label of the assembler text, null for the binary file.
json label(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json songsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedSong& song : l.songs) {
        json chans = json::array();
        for (std::size_t c = 0; c < song.channels.size(); ++c) {
            const ListedChannel& ch = song.channels[c];
            json entries = json::array();
            for (const auto& e : ch.track.entries) entries.push_back(trackentry(e));
            const int firstrow = song.firstrowframes[c];
            json j{{"channel", c + 1},
                   {"offset", ch.track.start},
                   {"length", ch.track.length},
                   {"firstrowframes", firstrow == 0 ? json(nullptr) : json(firstrow)},
                   {"entries", entries}};
            if (ch.restartentry >= 0) {
                j["restart"] = {{"channel", ch.restartchannel + 1}, {"entry", ch.restartentry}};
            } else {
                j["restart"] = nullptr;
            }
            chans.push_back(j);
        }
        out.push_back({{"song", song.number}, {"label", label(song.label)}, {"channels", chans}});
    }
    return out;
}

json position(int p) { return p == 0 ? json(nullptr) : json(p); }

json commandsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedCommand& c : l.commands) {
        out.push_back({{"command", c.number},
                       {"name", c.name.empty() ? json(nullptr) : json(c.name)},
                       {"ad", c.envelope ? json(c.ad) : json(nullptr)},
                       {"sr", c.envelope ? json(c.sr) : json(nullptr)},
                       {"wave", position(c.positions[0])},
                       {"pulse", position(c.positions[1])},
                       {"filter", position(c.positions[2])}});
    }
    return out;
}

json tablesjson(const PxListing& l) {
    json out = json::object();
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
        json entries = json::array();
        for (const ListedTableEntry& e : l.tables[t]) {
            entries.push_back({{"position", e.position},
                               {"left", e.left},
                               {"right", e.right},
                               {"meaning", e.meaning}});
        }
        out[tablenames[t]] = entries;
    }
    return out;
}

json patternsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedPattern& p : l.patterns) {
        json groups = json::array();
        for (std::size_t i = 0; i < p.stream.groups.size(); ++i) {
            const PxRowGroup& g = p.stream.groups[i];
            json j{{"group", i},
                   {"frame", g.frame},
                   {"offset", g.offset},
                   {"event", groupevent(g)},
                   {"duration", g.duration}};
            if (g.kind == GroupEvent::note) j["note"] = g.note;
            if (g.command != 0) {
                j["command"] = g.commandnumber();
                j["legato"] = g.legato();
                const std::string& name = l.commandnames[static_cast<std::size_t>(g.commandnumber())];
                if (!name.empty()) j["commandname"] = name;
            } else {
                j["command"] = nullptr;
            }
            groups.push_back(j);
        }
        json j{{"pattern", p.number},
               {"label", label(p.label)},
               {"bytes", p.stream.bytes},
               {"frames", p.stream.frames},
               {"groups", groups}};
        if (!p.stream.problem.empty()) j["problem"] = p.stream.problem;
        out.push_back(j);
    }
    return out;
}

const char* slidename(SlideKind k) {
    switch (k) {
    case SlideKind::up: return "up";
    case SlideKind::down: return "down";
    case SlideKind::tonote: break;
    }
    return "to note";
}

const char* diffkindname(DiffKind kind) {
    switch (kind) {
    case DiffKind::timing: return "timing";
    case DiffKind::moved: return "moved";
    case DiffKind::missing: return "missing";
    case DiffKind::extra: return "extra";
    case DiffKind::instrument: return "instrument";
    case DiffKind::speed: return "speed";
    case DiffKind::lost: return "lost";
    case DiffKind::sound: return "sound";
    case DiffKind::length: return "length";
    case DiffKind::song: return "song";
    }
    return "?";
}

const char* eventkindname(EventKind kind) {
    switch (kind) {
    case EventKind::note: return "note";
    case EventKind::slide: return "slide";
    case EventKind::gateoff: return "key off";
    case EventKind::gateon: return "key on";
    case EventKind::lost: return "effect";
    }
    return "?";
}

json place(const Place& p) {
    if (!p.known) return nullptr;
    return {{"pattern", p.pattern}, {"row", p.row}};
}

json fileplace(const Place& p) {
    if (!p.known) return nullptr;
    return {{"pattern", p.pattern}, {"group", p.row}};
}

json difference(const Difference& d, const std::string& filename) {
    json j{{"kind", diffkindname(d.kind)},
           {"event", eventkindname(d.event)},
           {"song", d.song},
           {"channel", d.channel},
           {"frame", d.frame},
           {"fileframe", d.fileframe},
           {"shift", d.shift},
           {"source", place(d.source)},
           {"file", fileplace(d.file)},
           {"text", printable(describedifference(d, filename))},
           {"cause", causename(d.cause)},
           {"finding", d.finding >= 0 ? json(d.finding + 1) : json(nullptr)}};
    if (d.event == EventKind::note) j["pitch"] = d.pitch;
    if (d.event == EventKind::slide) j["slide"] = slidename(d.slide);
    if (d.kind == DiffKind::timing) j["rows"] = d.rows;
    if (d.kind == DiffKind::speed) {
        j["speed"] = d.speed;
        j["filespeed"] = d.filespeed;
    }
    if (d.kind == DiffKind::instrument || d.kind == DiffKind::sound) {
        j["instrument"] = d.instrument;
        j["expectedcommand"] = d.expectedcommand;
        j["filecommand"] = d.filecommand;
    }
    if (d.kind == DiffKind::lost) j["command"] = d.effect;
    return j;
}

json finding(std::size_t n, const Finding& f) {
    json j{{"number", n + 1},
           {"cause", causename(f.cause)},
           {"channel", f.channel},
           {"kind", diffkindname(f.kind)},
           {"event", eventkindname(f.event)},
           {"source", place(f.source)},
           {"file", fileplace(f.file)},
           {"instrument", f.instrument > 0 ? json(f.instrument) : json(nullptr)},
           {"plays", f.plays},
           {"events", f.events},
           {"frames", f.frames},
           {"firstframe", f.firstframe},
           {"lastframe", f.lastframe},
           {"text", printable(f.words)},
           {"advice", printable(f.advice)}};
    return j;
}

json song(const SongComparison& s, const std::string& filename, const ReportOptions& o) {
    json chans = json::array();
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        chans.push_back({{"channel", c + 1},
                         {"sourcenotes", m.sourcenotes},
                         {"same", m.same},
                         {"shifted", m.shifted},
                         {"moved", m.moved},
                         {"maxmove", m.maxmove},
                         {"missing", m.missing},
                         {"extra", m.extra},
                         {"sourceframes", m.sourceframes},
                         {"fileframes", m.fileframes}});
    }
    json tempos = json::array();
    for (const TempoCommand& t : s.tempos) {
        tempos.push_back({{"channel", t.channel},
                          {"pattern", t.pattern},
                          {"row", t.row},
                          {"tempo", t.tempo},
                          {"allchannels", t.allchannels},
                          {"firstframe", t.firstframe},
                          {"plays", t.plays}});
    }
    const auto upto = [&](std::size_t n) {
        return o.all ? n : std::min<std::size_t>(n, shownperdefault);
    };
    json findings = json::array();
    for (std::size_t i = 0; i < upto(s.findings.size()); ++i) {
        findings.push_back(finding(i, s.findings[i]));
    }
    json diffs = json::array();
    for (std::size_t i = 0; i < upto(s.differences.size()); ++i) {
        diffs.push_back(difference(s.differences[i], filename));
    }
    return {{"song", s.song},
            {"starttempo", s.starttempo},
            {"tempos", tempos},
            {"channels", chans},
            {"playfindingcount", s.findings.size()},
            {"playfindings", findings},
            {"differencecount", s.differences.size()},
            {"differences", diffs}};
}

} // namespace

std::string listingjson(const PxListing& l, const ListingSections& sections,
                        const std::string& filename) {
    json j{{"file", printable(filename)},
           {"kind", l.kind == PxFileKind::binary ? "binary" : "text"}};
    if (sections.summary) {
        j["summary"] = {{"songs", l.songcount},
                        {"patterns", l.patterncount},
                        {"commands", l.commandcount},
                        {"tablelengths",
                         {{"wave", l.tablelengths[0]},
                          {"pulse", l.tablelengths[1]},
                          {"filter", l.tablelengths[2]}}}};
    }
    if (sections.songs) j["songs"] = songsjson(l);
    if (sections.commands) j["commands"] = commandsjson(l);
    if (sections.tables) j["tables"] = tablesjson(l);
    if (sections.patterns) j["patterns"] = patternsjson(l);
    j["findings"] = l.findings;
    return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {
json placedwarningsjson(const std::vector<PlacedWarning>& warnings);
} // namespace

std::string reportjson(const FidelityReport& r, const ReportOptions& o) {
    const ConversionCheck& c = r.check;
    json check{{"program", programname(c.program)},
               {"maxdur", c.maxdur},
               {"matches", c.matches},
               {"faithful", c.faithful},
               {"othermaxdur", c.othermaxdur == 0 ? json(nullptr) : json(c.othermaxdur)},
               {"othermaxdurlast", c.othermaxdur == 0 ? json(nullptr) : json(c.othermaxdurlast)},
               {"firstdifference",
                c.firstdifference.empty() ? json(nullptr) : json(printable(c.firstdifference))}};
    const std::string filename = printable(r.filename);
    json songs = json::array();
    for (const auto& s : r.songs) songs.push_back(song(s, filename, o));
    json validator = json::array();
    for (const auto& f : r.findings) validator.push_back(printable(f));
    json j{{"file", filename},
           {"source", printable(r.songname)},
           {"verdict", verdictline(r)},
           {"agree", r.findingcount() == 0},
           {"playfindingcount", r.findingcount()},
           {"songswithfindings", r.songswithfindings()},
           {"conversion", check},
           {"songs", songs},
           {"differences", r.differencecount()},
           {"warnings", placedwarningsjson(r.warnings)},
           {"findings", validator}};
    return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The conversion's own warnings and fatal explanations.
namespace {

const char* placekindname(WarningPlaceKind kind) {
    switch (kind) {
    case WarningPlaceKind::row: return "row";
    case WarningPlaceKind::instrument: return "instrument";
    case WarningPlaceKind::table: return "table";
    case WarningPlaceKind::none: break;
    }
    return "none";
}

json warningplacejson(const PlacedWarningPlace& p) {
    json j{{"kind", placekindname(p.kind)}, {"count", p.count}};
    if (p.kind == WarningPlaceKind::row) {
        json players = json::array();
        for (const SongChannel& who : p.players) {
            players.push_back({{"song", who.song}, {"channel", who.channel}});
        }
        j["pattern"] = p.pattern;
        j["row"] = p.row;
        j["players"] = players;
    }
    if (p.kind == WarningPlaceKind::instrument) j["instrument"] = p.instrument;
    if (p.kind == WarningPlaceKind::table) {
        j["table"] = tablename(p.table);
        j["position"] = p.position;
    }
    return j;
}

json placedwarningsjson(const std::vector<PlacedWarning>& warnings) {
    json out = json::array();
    for (const PlacedWarning& w : warnings) {
        json places = json::array();
        for (const PlacedWarningPlace& p : w.places) places.push_back(warningplacejson(p));
        out.push_back({{"line", w.line}, {"count", w.count}, {"places", places}});
    }
    return out;
}

json fatalexplanationjson(const FatalExplanation& e) {
    return {{"message", e.message},
            {"kind", fatalkindname(e.kind)},
            {"unit", e.unit},
            {"limit", e.limit},
            {"needed", e.needed},
            {"over", e.over()},
            {"atleast", e.atleast},
            {"minimum", e.minimum},
            {"explanation", e.lines},
            {"warnings", placedwarningsjson(e.warnings)}};
}

} // namespace

std::string songconversionjson(const SongConversion& c) {
    json j{{"source", c.songname},
           {"program", programsettings(c.program).program},
           {"maxdur", c.maxdur},
           {"converts", c.converts},
           {"warningcount", c.warningcount},
           {"warnings", placedwarningsjson(c.warnings)},
           {"fatal", c.fatal ? fatalexplanationjson(*c.fatal) : json(nullptr)}};
    return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace kv2px2
