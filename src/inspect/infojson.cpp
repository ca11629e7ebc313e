/*
 * Turns the inspection results (a listing, a fidelity report, a song conversion) into JSON text.
 * Small builders make a json value from one model struct, and larger ones nest these; listingjson
 * and songconversionjson build their tree whole and dump it through document. The report goes
 * another way: writereportjson builds the short members whole and leaves the songs to writers,
 * which StreamedObject calls in key order and which send findings and differences to the sink as
 * they are made. Both ways must lay out alike, so the hand-written layout in JsonStream and the
 * settings given to dump have to change together.
 */
#include "inspect/infojson.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <variant>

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

// The documents name some two hundred fields. Written as brace lists, every field expands into
// its own code (30 KB of the web module in all); set is one call per field. Each value keeps the
// type it has (an int a signed number, a count an unsigned one), as in a brace list, and dump
// orders the keys.
void set(json& j, const char* key, json&& value) { j[key] = std::move(value); }
// The exact match for nullptr. Without it the call would choose the const char* overload, and a
// null pointer would be read as a string.
void set(json& j, const char* key, std::nullptr_t) { j[key] = nullptr; }
void set(json& j, const char* key, int value) { j[key] = value; }
void set(json& j, const char* key, std::size_t value) { j[key] = value; }
void set(json& j, const char* key, bool value) { j[key] = value; }
// Needed beside the bool overload: a string literal converts to bool more readily than to
// std::string, so without this one literals would be written as true.
void set(json& j, const char* key, const char* value) { j[key] = value; }
void set(json& j, const char* key, const std::string& value) { j[key] = value; }
void set(json& j, const char* key, const std::vector<std::string>& value) { j[key] = value; }
// value where has, else null.
template <class T>
void setornull(json& j, const char* key, bool has, const T& value) {
    // The caller has worked out value by now even where has is false, so the expression it passes
    // must be valid in both cases.
    if (has) {
        set(j, key, value);
    } else {
        set(j, key, nullptr);
    }
}

// A document written a piece at a time, laid out as dump(1) lays out the whole: each value
// on its own lines, indented one space a level, an empty array or object as "[]" or "{}".
class JsonStream {
public:
    // Keeps a reference to the sink and no copy, so the sink must outlive the stream.
    explicit JsonStream(const TextSink& sink) : sink_(sink) {}

    // Passes the piece on unescaped, so it suits punctuation; text from the model goes through
    // value, which quotes and escapes it.
    void text(std::string_view piece) { sink_(piece); }

    // Ends the line and indents the next: a depth of 2 gives a newline and two spaces. line_ is a
    // member so that its buffer is reused from call to call.
    void newline(int depth) {
        line_.assign(1, '\n');
        line_.append(static_cast<std::size_t>(depth), ' ');
        sink_(line_);
    }

    // A value built whole, at its depth: dumped, and each of its lines indented for the depth.
    void value(const json& j, int depth) {
        const std::string dumped = j.dump(1, ' ', false, json::error_handler_t::replace);
        std::size_t from = 0;
        // A newline in the dumped text is always layout, since dump escapes those inside strings,
        // so a cut here cannot split a string.
        for (std::size_t nl = dumped.find('\n'); nl != std::string::npos;
             nl = dumped.find('\n', from)) {
            // dump indents as if the value stood at depth 0. newline adds the depth and the line
            // keeps its own indent after it: at depth 2, a member dumped with one space ends up
            // with three.
            sink_(std::string_view(dumped).substr(from, nl - from));
            newline(depth);
            from = nl + 1;
        }
        // The last line, or the whole of a value that has just one. No newline follows, as the
        // caller still has to write the comma or the closing bracket.
        sink_(std::string_view(dumped).substr(from));
    }

    // An array of n elements at its depth, element(i, depth) writing each in turn.
    void array(std::size_t n, const std::function<void(std::size_t, int)>& element, int depth) {
        // The general path would put a line break between the brackets, which dump does not do for
        // an empty array.
        if (n == 0) {
            sink_("[]");
            return;
        }
        sink_("[");
        for (std::size_t i = 0; i < n; ++i) {
            newline(depth + 1);
            // element gets the depth it stands at, so that a nested object or array can indent its
            // own lines from there.
            element(i, depth + 1);
            // JSON allows no comma after the last element.
            if (i + 1 < n) sink_(",");
        }
        newline(depth);
        sink_("]");
    }

private:
    const TextSink& sink_;
    std::string line_;
};

// An object whose long members are written when their turn comes: the members built whole,
// and those given as writers. Written in the order of their keys, as dump orders them, so a
// member is one more set or stream wherever it is added.
class StreamedObject {
public:
    using Writer = std::function<void(JsonStream&, int)>;

    // Taken by value so that the members can be moved out and not copied. whole must be an object,
    // whose keys become the member names.
    explicit StreamedObject(json whole = json::object()) {
        for (auto& [key, value] : whole.items()) members_.emplace(key, std::move(value));
    }
    // A key given twice, here or to stream, keeps the later value.
    void set(const std::string& key, json value) { members_[key] = std::move(value); }
    // The writer is stored here and runs in write, so whatever it captured by reference must still
    // exist then.
    void stream(const std::string& key, Writer writer) { members_[key] = std::move(writer); }

    void write(JsonStream& out, int depth) const {
        if (members_.empty()) {
            out.text("{}");
            return;
        }
        out.text("{");
        // A map's iterator gives no index, so the members left are counted down to tell where the
        // last comma falls.
        std::size_t left = members_.size();
        for (const auto& [key, value] : members_) {
            out.newline(depth + 1);
            // Going through json quotes and escapes the key just as dump would.
            out.value(json(key), depth + 1);
            out.text(": ");
            if (const json* whole = std::get_if<json>(&value)) {
                out.value(*whole, depth + 1);
            } else {
                // The writer continues on the key's line after the colon, so it starts without a
                // newline; the depth is that of the key.
                std::get<Writer>(value)(out, depth + 1);
            }
            if (--left > 0) out.text(",");
        }
        out.newline(depth);
        out.text("}");
    }

private:
    // std::map walks its keys in sorted order, as json's default object type does. Another
    // container here would make streamed documents differ from dumped ones.
    std::map<std::string, std::variant<json, Writer>> members_;
};

// end is returned after the switch, so that every path returns and a value outside the enum also
// reads as end.
const char* entrykind(TrackEntryKind kind) {
    switch (kind) {
    case TrackEntryKind::pattern: return "pattern";
    case TrackEntryKind::transpose: return "transpose";
    case TrackEntryKind::end: break;
    }
    return "end";
}

// offset and type are there for all entries; of pattern, transpose and restart just the one that
// fits the type is written, and the other keys are absent, not null.
json trackentry(const PxTrackEntry& e) {
    json j = json::object();
    set(j, "offset", e.offset);
    set(j, "type", entrykind(e.kind));
    if (e.kind == TrackEntryKind::pattern) set(j, "pattern", e.pattern);
    if (e.kind == TrackEntryKind::transpose) set(j, "transpose", e.transpose);
    if (e.kind == TrackEntryKind::end) set(j, "restart", e.restart);
    return j;
}

// A label of the assembler text, null for the binary file.
void setlabel(json& j, const std::string& text) { setornull(j, "label", !text.empty(), text); }

// Nests songs, channels and track entries from the inside out, moving each finished value into its
// parent to save copying whole subtrees.
json songsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedSong& song : l.songs) {
        json chans = json::array();
        for (std::size_t c = 0; c < song.channels.size(); ++c) {
            const ListedChannel& ch = song.channels[c];
            json entries = json::array();
            for (const auto& e : ch.track.entries) entries.push_back(trackentry(e));
            // Uses the channel's index, so firstrowframes must have an element for every one of
            // the song's channels.
            const int firstrow = song.firstrowframes[c];
            json j = json::object();
            set(j, "channel", c + 1);
            set(j, "offset", ch.track.start);
            set(j, "length", ch.track.length);
            // 0 stands for no figure and becomes null.
            setornull(j, "firstrowframes", firstrow != 0, firstrow);
            set(j, "entries", std::move(entries));
            // A negative restartentry means there is no restart to show. The channel counts from 0
            // in the model and from 1 here, so restartchannel 2 is written as 3; the entry goes
            // out as stored.
            if (ch.restartentry >= 0) {
                json restart = json::object();
                set(restart, "channel", ch.restartchannel + 1);
                set(restart, "entry", ch.restartentry);
                set(j, "restart", std::move(restart));
            } else {
                set(j, "restart", nullptr);
            }
            chans.push_back(std::move(j));
        }
        json j = json::object();
        set(j, "song", song.number);
        setlabel(j, song.label);
        set(j, "channels", std::move(chans));
        out.push_back(std::move(j));
    }
    return out;
}

// A table position, null for none.
void setposition(json& j, const char* key, int p) { setornull(j, key, p != 0, p); }

// A command's name, envelope and table positions are null where it has none, so all commands have
// the same keys.
json commandsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedCommand& c : l.commands) {
        json j = json::object();
        set(j, "command", c.number);
        setornull(j, "name", !c.name.empty(), c.name);
        // ad and sr depend on the same flag, so a reader can tell a command without an envelope
        // from one whose envelope is 0.
        setornull(j, "ad", c.envelope, c.ad);
        setornull(j, "sr", c.envelope, c.sr);
        // positions holds wave, pulse and filter in this order.
        setposition(j, "wave", c.positions[0]);
        setposition(j, "pulse", c.positions[1]);
        setposition(j, "filter", c.positions[2]);
        out.push_back(std::move(j));
    }
    return out;
}

// tablenames and l.tables are read with the same index, so they must list the tables in the same
// order.
json tablesjson(const PxListing& l) {
    json out = json::object();
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
        json entries = json::array();
        for (const ListedTableEntry& e : l.tables[t]) {
            json j = json::object();
            set(j, "position", e.position);
            set(j, "left", e.left);
            set(j, "right", e.right);
            set(j, "meaning", e.meaning);
            entries.push_back(std::move(j));
        }
        set(out, tablenames[t], std::move(entries));
    }
    return out;
}

// Writes the decoded row groups of each pattern, with the pattern's totals beside them. Groups are
// numbered from 0 by their place in the stream.
json patternsjson(const PxListing& l) {
    json out = json::array();
    for (const ListedPattern& p : l.patterns) {
        json groups = json::array();
        for (std::size_t i = 0; i < p.stream.groups.size(); ++i) {
            const PxRowGroup& g = p.stream.groups[i];
            json j = json::object();
            set(j, "group", i);
            set(j, "frame", g.frame);
            set(j, "offset", g.offset);
            set(j, "event", groupevent(g));
            set(j, "duration", g.duration);
            if (g.kind == GroupEvent::note) set(j, "note", g.note);
            // Command 0 means that the group sets none: command is then null, and legato and
            // commandname are left out.
            if (g.command != 0) {
                set(j, "command", g.commandnumber());
                set(j, "legato", g.legato());
                // The number is used as the index unchanged, so commandnames needs an element for
                // each number that a group can carry.
                const std::string& name = l.commandnames[static_cast<std::size_t>(g.commandnumber())];
                if (!name.empty()) set(j, "commandname", name);
            } else {
                set(j, "command", nullptr);
            }
            groups.push_back(std::move(j));
        }
        json j = json::object();
        set(j, "pattern", p.number);
        setlabel(j, p.label);
        set(j, "bytes", p.stream.bytes);
        set(j, "frames", p.stream.frames);
        set(j, "groups", std::move(groups));
        // Written just for a stream that reports a problem; a reader tests for the key, not for
        // null.
        if (!p.stream.problem.empty()) set(j, "problem", p.stream.problem);
        out.push_back(std::move(j));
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

// There is no default case, so a compiler can warn of a kind added without a name. Programs that
// read the document match on these words, so changing one changes the format.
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

// The words are not all the enum's own: gateoff and gateon become key off and key on, and lost
// becomes effect.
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

// An unknown place is null as a whole. The parameter row is the key for the second figure: with
// "group", pattern 3 and row 5 give pattern 3 and group 5, so one function serves places in the
// source and in the file.
json place(const Place& p, const char* row) {
    if (!p.known) return nullptr;
    json j = json::object();
    set(j, "pattern", p.pattern);
    set(j, row, p.row);
    return j;
}

// Writes the members that all differences share, then those that belong to one kind or event. A
// reader should look at kind and event before asking for the later ones.
json difference(const Difference& d, const std::string& filename) {
    json j = json::object();
    set(j, "kind", diffkindname(d.kind));
    set(j, "event", eventkindname(d.event));
    set(j, "song", d.song);
    set(j, "channel", d.channel);
    set(j, "frame", d.frame);
    set(j, "fileframe", d.fileframe);
    set(j, "shift", d.shift);
    set(j, "source", place(d.source, "row"));
    set(j, "file", place(d.file, "group"));
    set(j, "text", printable(describedifference(d, filename)));
    set(j, "cause", causename(d.cause));
    // The model's index counts from 0 and is negative for none; the document counts from 1, as
    // number in a finding does. Index 2 is written as 3, and -1 as null.
    setornull(j, "finding", d.finding >= 0, d.finding + 1);
    if (d.event == EventKind::note) set(j, "pitch", d.pitch);
    if (d.event == EventKind::slide) set(j, "slide", slidename(d.slide));
    if (d.kind == DiffKind::timing) set(j, "rows", d.rows);
    if (d.kind == DiffKind::speed) {
        set(j, "speed", d.speed);
        set(j, "filespeed", d.filespeed);
    }
    if (d.kind == DiffKind::instrument || d.kind == DiffKind::sound) {
        set(j, "instrument", d.instrument);
        set(j, "expectedcommand", d.expectedcommand);
        set(j, "filecommand", d.filecommand);
    }
    // For a lost effect the key command holds the effect's number, unlike in a listing, where
    // command is one of the file's commands.
    if (d.kind == DiffKind::lost) set(j, "command", d.effect);
    return j;
}

// n is the finding's index in its song, from 0, and is written from 1.
json finding(std::size_t n, const Finding& f) {
    json j = json::object();
    set(j, "number", n + 1);
    set(j, "cause", causename(f.cause));
    set(j, "channel", f.channel);
    set(j, "kind", diffkindname(f.kind));
    set(j, "event", eventkindname(f.event));
    set(j, "source", place(f.source, "row"));
    set(j, "file", place(f.file, "group"));
    // Instruments count from 1 here, so 0 means that the finding concerns none.
    setornull(j, "instrument", f.instrument > 0, f.instrument);
    set(j, "plays", f.plays);
    set(j, "events", f.events);
    set(j, "frames", f.frames);
    set(j, "firstframe", f.firstframe);
    set(j, "lastframe", f.lastframe);
    set(j, "text", printable(f.words));
    set(j, "advice", printable(f.advice));
    return j;
}

const char* changekindname(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::edit: return "edit";
    case ChangeKind::faithful: return "faithful";
    case ChangeKind::cannot: return "cannot";
    }
    return "edit";
}

// A change, numbered within its kind, with the findings it groups by song and number.
json change(int n, const Change& c) {
    json j = json::object();
    set(j, "number", n);
    set(j, "kind", changekindname(c.kind));
    // A faithful change gets null for its cause. causename is still called for it, and its result
    // dropped.
    setornull(j, "cause", c.kind != ChangeKind::faithful, causename(c.cause));
    set(j, "source", place(c.source, "row"));
    setornull(j, "instrument", c.instrument > 0, c.instrument);
    set(j, "songs", c.songs);
    set(j, "channels", c.channels);
    set(j, "plays", c.plays);
    set(j, "events", c.events);
    set(j, "frames", c.frames);
    set(j, "text", printable(c.words));
    set(j, "advice", printable(c.advice));
    json findings = json::array();
    // A finding's number is unique just within its song, so a reference needs both figures.
    // ref.finding counts from 0 and is written from 1, to agree with number in the song's
    // playfindings.
    for (const FindingRef& ref : c.findings) {
        json f = json::object();
        set(f, "song", ref.song);
        set(f, "finding", ref.finding + 1);
        findings.push_back(std::move(f));
    }
    set(j, "findings", std::move(findings));
    // Present for faithful changes alone; the other kinds have no such key.
    if (c.kind == ChangeKind::faithful) set(j, "changes", c.keeps);
    return j;
}

json changes(const FidelityReport& r) {
    json out = json::array();
    // One counter for each kind, indexed by the enum's value: the kinds edit, cannot, edit are
    // numbered 1, 1, 2. A further kind needs a longer array.
    std::array<int, 3> numbers{};
    for (const Change& c : r.changes) {
        out.push_back(change(++numbers[static_cast<std::size_t>(c.kind)], c));
    }
    return out;
}

// A song's members; its findings and differences are written one at a time.
StreamedObject song(const SongComparison& s, const std::string& filename, const ReportOptions& o) {
    // Channels are numbered from 1 by their place in the summary.
    json chans = json::array();
    for (std::size_t c = 0; c < s.summary.size(); ++c) {
        const ChannelSummary& m = s.summary[c];
        json j = json::object();
        set(j, "channel", c + 1);
        set(j, "sourcenotes", m.sourcenotes);
        set(j, "same", m.same);
        set(j, "shifted", m.shifted);
        set(j, "moved", m.moved);
        set(j, "maxmove", m.maxmove);
        set(j, "missing", m.missing);
        set(j, "extra", m.extra);
        set(j, "sourceframes", m.sourceframes);
        set(j, "fileframes", m.fileframes);
        set(j, "sourceslides", m.sourceslides);
        set(j, "missingslides", m.missingslides);
        set(j, "extraslides", m.extraslides);
        set(j, "sourcekeys", m.sourcekeys);
        set(j, "missingkeys", m.missingkeys);
        set(j, "extrakeys", m.extrakeys);
        chans.push_back(std::move(j));
    }
    json tempos = json::array();
    for (const TempoCommand& t : s.tempos) {
        json j = json::object();
        set(j, "channel", t.channel);
        set(j, "pattern", t.pattern);
        set(j, "row", t.row);
        set(j, "tempo", t.tempo);
        set(j, "allchannels", t.allchannels);
        set(j, "firstframe", t.firstframe);
        set(j, "plays", t.plays);
        tempos.push_back(std::move(j));
    }
    json j = json::object();
    set(j, "song", s.song);
    set(j, "starttempo", s.starttempo);
    set(j, "tempos", std::move(tempos));
    set(j, "channels", std::move(chans));
    // An empty text means that there was no fallback, and its limit and advice are then not
    // written either.
    if (s.fallback.empty()) {
        set(j, "fallback", nullptr);
    } else {
        json fallback = json::object();
        set(fallback, "limit", s.fallbacklimit);
        set(fallback, "words", s.fallback);
        set(fallback, "advice", s.fallbackadvice);
        set(j, "fallback", std::move(fallback));
    }
    set(j, "playfindingcount", s.findings.size());
    set(j, "differencecount", s.differences.size());
    StreamedObject out(std::move(j));
    // Without o.all a list stops after shownperdefault entries. playfindingcount and
    // differencecount are set from the full lists, so a reader can tell how many were left out.
    const auto upto = [&](std::size_t n) {
        return o.all ? n : std::min<std::size_t>(n, shownperdefault);
    };
    // The writers run after song has returned. s and filename belong to the caller and may be held
    // by reference, but upto is a local and must be copied; what it refers to in turn, o, is the
    // caller's as well.
    out.stream("playfindings", [&s, upto](JsonStream& w, int depth) {
        w.array(upto(s.findings.size()),
                [&](std::size_t i, int at) { w.value(finding(i, s.findings[i]), at); }, depth);
    });
    out.stream("differences", [&s, &filename, upto](JsonStream& w, int depth) {
        // One difference is built, written and freed before the next, so a long list costs no more
        // memory than its largest element.
        w.array(upto(s.differences.size()),
                [&](std::size_t i, int at) { w.value(difference(s.differences[i], filename), at); },
                depth);
    });
    return out;
}

// The dump settings are those of JsonStream::value, and the newline at the end is the one that
// writereportjson writes by hand.
std::string document(const json& j) {
    return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

namespace {

// Each limit's use: "used" of "limit", and where the largest is ("song" from 1, "pattern" from
// 0, null where there is none) for the figures that take the largest.
json headroomjson(const Headroom& h) {
    const auto use = [](const HeadroomUse& u, const char* place) {
        json j = json::object();
        set(j, "used", u.used);
        set(j, "limit", u.limit);
        // With no place name the key is left out; with one, an at of -1 becomes null. The test is
        // >= 0 because pattern 0 is a real place.
        if (place != nullptr) setornull(j, place, u.at >= 0, u.at);
        return j;
    };
    json j = json::object();
    set(j, "patterns", use(h.patterns, nullptr));
    set(j, "commands", use(h.commands, nullptr));
    set(j, "trackdata", use(h.trackdata, "song"));
    set(j, "packedpattern", use(h.packedpattern, "pattern"));
    // The tables stand beside patterns and commands in the same object, under their own names.
    for (std::size_t t = 0; t < h.tables.size(); ++t) set(j, tablenames[t], use(h.tables[t], nullptr));
    return j;
}

} // namespace

// file, kind, headroom and findings are written whatever the sections; a section that was not
// asked for has no key at all.
std::string listingjson(const PxListing& l, const ListingSections& sections,
                        const std::string& filename) {
    json j = json::object();
    set(j, "file", printable(filename));
    set(j, "kind", l.kind == PxFileKind::binary ? "binary" : "text");
    if (sections.summary) {
        // The lengths are stored in the order wave, pulse, filter.
        json lengths = json::object();
        set(lengths, "wave", l.tablelengths[0]);
        set(lengths, "pulse", l.tablelengths[1]);
        set(lengths, "filter", l.tablelengths[2]);
        json summary = json::object();
        set(summary, "songs", l.songcount);
        set(summary, "patterns", l.patterncount);
        set(summary, "commands", l.commandcount);
        set(summary, "tablelengths", std::move(lengths));
        set(j, "summary", std::move(summary));
    }
    if (sections.songs) set(j, "songs", songsjson(l));
    if (sections.commands) set(j, "commands", commandsjson(l));
    if (sections.tables) set(j, "tables", tablesjson(l));
    if (sections.patterns) set(j, "patterns", patternsjson(l));
    set(j, "headroom", headroomjson(l.headroom));
    set(j, "findings", l.findings);
    return document(j);
}

namespace {
// Declared ahead for writereportjson, while the definition stands further down. Unnamed namespaces
// in one source file are the same namespace, so the two match.
json placedwarningsjson(const std::vector<PlacedWarning>& warnings);
} // namespace

// Builds everything but the songs as one object, then lets StreamedObject merge the songs in at
// their sorted place. The sink gets the text in order, in many small pieces.
void writereportjson(const FidelityReport& r, const ReportOptions& o, const TextSink& sink) {
    const ConversionCheck& c = r.check;
    json check = json::object();
    set(check, "program", programname(c.program));
    set(check, "maxdur", c.maxdur);
    set(check, "matches", c.matches);
    set(check, "faithful", c.faithful);
    // othermaxdur 0 means that there is no other value, and it decides for both members.
    setornull(check, "othermaxdur", c.othermaxdur != 0, c.othermaxdur);
    setornull(check, "othermaxdurlast", c.othermaxdur != 0, c.othermaxdurlast);
    setornull(check, "firstdifference", !c.firstdifference.empty(), printable(c.firstdifference));
    set(check, "maxdurgiven", c.maxdurgiven);
    // Starts as null and becomes an object just where the conversion was held, so the key heldto
    // is there in both cases.
    json held = nullptr;
    if (c.held) {
        held = json::object();
        set(held, "maxdur", c.heldmaxdur);
        set(held, "faithful", c.heldfaithful);
        set(held, "patterns", c.patterns);
        set(held, "patternsheld", c.patternsheld);
    }
    set(check, "heldto", std::move(held));
    json changed = json::array();
    for (const Place& p : r.changedrows) changed.push_back(place(p, "row"));
    // Made printable once for all differences. The songs' writers refer to this local, which is in
    // order because they run before the function returns.
    const std::string filename = printable(r.filename);
    // These go out under findings; those about how the songs play stand in each song under
    // playfindings.
    json validator = json::array();
    for (const auto& f : r.findings) validator.push_back(printable(f));
    json j = json::object();
    set(j, "file", filename);
    set(j, "source", printable(r.songname));
    set(j, "verdict", verdictline(r));
    set(j, "agree", r.findingcount() == 0);
    set(j, "playfindingcount", r.findingcount());
    set(j, "songswithfindings", r.songswithfindings());
    set(j, "changes", changes(r));
    set(j, "changecount", r.changecount(ChangeKind::edit));
    set(j, "cannotplaycount", r.changecount(ChangeKind::cannot));
    set(j, "conversion", std::move(check));
    set(j, "changedrows", std::move(changed));
    set(j, "differences", r.differencecount());
    set(j, "warnings", placedwarningsjson(r.warnings));
    set(j, "findings", std::move(validator));
    // An assembler text's merged values; a binary file has none to tell of.
    if (r.textfile) {
        json merges = json::array();
        for (const TextMerge& m : r.textmerges) {
            json merge = json::object();
            set(merge, "table", m.pulse ? "pulse" : "wave");
            set(merge, "position", m.position);
            set(merge, "value", m.value);
            set(merge, "reads", m.reads);
            set(merge, "code", m.code);
            merges.push_back(std::move(merge));
        }
        set(j, "textmerges", std::move(merges));
    }
    // From here on the name document means this object and hides the function, so the closing
    // newline is written separately below.
    StreamedObject document(std::move(j));
    document.stream("songs", [&](JsonStream& w, int depth) {
        // A song's object is made when its turn comes and dropped once written, so the summaries
        // of all songs are not held together.
        w.array(r.songs.size(),
                [&](std::size_t i, int at) { song(r.songs[i], filename, o).write(w, at); }, depth);
    });
    JsonStream out(sink);
    document.write(out, 0);
    out.text("\n");
}

std::string reportjson(const FidelityReport& r, const ReportOptions& o) {
    std::string text;
    // Goes through the streaming writer, so the string and the streamed document cannot come to
    // differ. The string does hold the whole document in memory.
    writereportjson(r, o, appendingto(text));
    return text;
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

// kind tells a reader which members to expect: a row has pattern, row and players, an instrument
// its number, a table its name and position, and none nothing beyond the count.
json warningplacejson(const PlacedWarningPlace& p) {
    json j = json::object();
    set(j, "kind", placekindname(p.kind));
    set(j, "count", p.count);
    if (p.kind == WarningPlaceKind::row) {
        json players = json::array();
        // The same row can be played by several songs and channels, so they are a list.
        for (const SongChannel& who : p.players) {
            json player = json::object();
            set(player, "song", who.song);
            set(player, "channel", who.channel);
            players.push_back(std::move(player));
        }
        set(j, "pattern", p.pattern);
        set(j, "row", p.row);
        set(j, "players", std::move(players));
    }
    if (p.kind == WarningPlaceKind::instrument) set(j, "instrument", p.instrument);
    if (p.kind == WarningPlaceKind::table) {
        set(j, "table", tablename(p.table));
        set(j, "position", p.position);
    }
    return j;
}

// The report, the song conversion and the fatal explanation all use this, so a change of shape
// here shows in all three.
json placedwarningsjson(const std::vector<PlacedWarning>& warnings) {
    json out = json::array();
    for (const PlacedWarning& w : warnings) {
        json places = json::array();
        for (const PlacedWarningPlace& p : w.places) places.push_back(warningplacejson(p));
        json j = json::object();
        set(j, "line", w.line);
        set(j, "count", w.count);
        set(j, "places", std::move(places));
        out.push_back(std::move(j));
    }
    return out;
}

// over is worked out by the explanation itself; the other figures are written as stored.
json fatalexplanationjson(const FatalExplanation& e) {
    json j = json::object();
    set(j, "message", e.message);
    set(j, "kind", fatalkindname(e.kind));
    set(j, "unit", e.unit);
    set(j, "limit", e.limit);
    set(j, "needed", e.needed);
    set(j, "over", e.over());
    set(j, "atleast", e.atleast);
    set(j, "minimum", e.minimum);
    set(j, "explanation", e.lines);
    set(j, "warnings", placedwarningsjson(e.warnings));
    return j;
}

} // namespace

// fatal and headroom are null where the conversion has none, so their keys can be relied on.
std::string songconversionjson(const SongConversion& c) {
    json j = json::object();
    set(j, "source", c.songname);
    set(j, "program", programsettings(c.program).program);
    set(j, "maxdur", c.maxdur);
    set(j, "converts", c.converts);
    set(j, "warningcount", c.warningcount);
    set(j, "warnings", placedwarningsjson(c.warnings));
    set(j, "fatal", c.fatal ? fatalexplanationjson(*c.fatal) : json(nullptr));
    set(j, "headroom", c.headroom ? headroomjson(*c.headroom) : json(nullptr));
    return document(j);
}

} // namespace kv2px2
