#include "inspect/infojson.h"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "inspect/listing.h"
#include "inspect/report.h"
#include "inspect/songconversion.h"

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

json songsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedSong& song : l.songs) {
        json chans = json::array();
        for (std::size_t c = 0; c < song.channels.size(); ++c) {
            const ListedChannel& ch = song.channels[c];
            json entries = json::array();
            for (const auto& e : ch.track.entries) entries.push_back(trackentry(e));
            json j{{"channel", c + 1},
                   {"offset", ch.track.start},
                   {"length", ch.track.length},
                   {"entries", entries}};
            if (ch.restartentry >= 0) {
                j["restart"] = {{"channel", ch.restartchannel + 1}, {"entry", ch.restartentry}};
            } else {
                j["restart"] = nullptr;
            }
            chans.push_back(j);
        }
        out.push_back({{"song", song.number}, {"channels", chans}});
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
        for (const ListedGroup& g : p.groups) {
            json j{{"frame", g.group.frame},
                   {"offset", g.group.offset},
                   {"event", g.event},
                   {"duration", g.group.duration}};
            if (g.group.kind == GroupEvent::note) j["note"] = g.group.note;
            if (g.group.command != 0) {
                j["command"] = g.group.commandnumber();
                j["legato"] = g.group.legato();
                if (!g.commandname.empty()) j["commandname"] = g.commandname;
            } else {
                j["command"] = nullptr;
            }
            groups.push_back(j);
        }
        json j{{"pattern", p.number},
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

json place(const Place& p) {
    if (!p.known) return nullptr;
    return {{"pattern", p.pattern}, {"row", p.row}};
}

json difference(const Difference& d, const FidelityReport& r) {
    json j{{"kind", diffkindname(d.kind)},
           {"event", eventkindname(d.event)},
           {"song", d.song},
           {"channel", d.channel},
           {"frame", d.frame},
           {"fileframe", d.fileframe},
           {"source", place(d.source)},
           {"file", place(d.file)},
           {"text", describedifference(d, r)},
           {"cause", causename(d.cause)},
           {"detail", d.detail}};
    if (d.event == EventKind::note) j["pitch"] = d.pitch;
    if (d.event == EventKind::slide) j["slide"] = slidename(d.slide);
    if (d.kind == DiffKind::speed) {
        j["speed"] = d.speed;
        j["filespeed"] = d.filespeed;
    }
    if (d.kind == DiffKind::instrument) {
        j["instrument"] = d.instrument;
        j["expectedcommand"] = d.expectedcommand;
        j["filecommand"] = d.filecommand;
    }
    if (d.kind == DiffKind::lost) j["command"] = d.effect;
    return j;
}

json song(const SongComparison& s, const FidelityReport& r, bool all) {
    json chans = json::array();
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        chans.push_back({{"channel", c + 1},
                         {"sourcenotes", m.sourcenotes},
                         {"same", m.same},
                         {"moved", m.moved},
                         {"maxmove", m.maxmove},
                         {"missing", m.missing},
                         {"extra", m.extra},
                         {"sourceframes", m.sourceframes},
                         {"fileframes", m.fileframes}});
    }
    json diffs = json::array();
    const std::size_t shown =
        all ? s.differences.size() : std::min<std::size_t>(s.differences.size(), shownperdefault);
    for (std::size_t i = 0; i < shown; ++i) diffs.push_back(difference(s.differences[i], r));
    return {{"song", s.song},
            {"starttempo", s.starttempo},
            {"channels", chans},
            {"differencecount", s.differences.size()},
            {"differences", diffs}};
}

} // namespace

std::string listingjson(const PxListing& l, const ListingSections& sections,
                        const std::string& filename) {
    json j{{"file", filename}, {"kind", l.kind == PxFileKind::binary ? "binary" : "text"}};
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

std::string reportjson(const FidelityReport& r, bool all) {
    const ConversionCheck& c = r.check;
    json check{{"program", programname(c.program)},
               {"maxdur", c.maxdur},
               {"matches", c.matches},
               {"othermaxdur", c.othermaxdur == 0 ? json(nullptr) : json(c.othermaxdur)},
               {"othermaxdurlast", c.othermaxdur == 0 ? json(nullptr) : json(c.othermaxdurlast)},
               {"firstdifference",
                c.firstdifference.empty() ? json(nullptr) : json(c.firstdifference)}};
    json songs = json::array();
    for (const auto& s : r.songs) songs.push_back(song(s, r, all));
    json j{{"file", r.filename},
           {"source", r.songname},
           {"conversion", check},
           {"songs", songs},
           {"differences", r.differences()},
           {"agree", r.differences() == 0},
           {"findings", r.findings}};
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
