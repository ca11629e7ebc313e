#include "inspect/px2info.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <string_view>
#include <utility>

#include "console.h"
#include "convertsongfile.h"
#include "fatal.h"
#include "format/pximage.h"
#include "format/pxtext.h"
#include "inspect/causes.h"
#include "inspect/changedrows.h"
#include "inspect/changes.h"
#include "inspect/compare.h"
#include "inspect/maxdurfit.h"
#include "format/readpxsong.h"
#include "inspect/replay.h"
#include "inspect/songconversion.h"
#include "inspect/report.h"
#include "inspect/svg.h"
#include "printable.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "inspect/infojson.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

Px2InfoResult trouble(const std::string& message) {
    Px2InfoResult r;
    r.status = px2infotrouble;
    // Names and file contents in the message are shown as plain text on one line.
    r.err = "px2info: " + printable(message) + "\n";
    return r;
}

std::string withoutbreak(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string firstline(std::string text) {
    text = withoutbreak(std::move(text));
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Where in the image the byte at offset lies, in the model's words.
std::string imageplace(std::size_t offset) {
    std::size_t start = 0;
    for (const auto& block : imageblocks) {
        if (offset < start + block.size) {
            const std::size_t i = offset - start;
            if (block.block == ImageBlock::patterns) {
                return strprintf("pattern %zu, byte %zu", i / pxpattsize, i % pxpattsize);
            }
            if (block.block == ImageBlock::tracks) {
                return strprintf("song %zu's track data, byte %zu", i / pxtracksize + 1,
                                 i % pxtracksize);
            }
            return strprintf("%s, byte %zu", block.name, i);
        }
        start += block.size;
    }
    return strprintf("offset %zu", offset);
}

std::string binarydifference(const Bytes& file, const Bytes& conv) {
    const UnpackedImage a = unpackpximage(file);
    const UnpackedImage b = unpackpximage(conv);
    for (std::size_t i = 0; i < std::min(a.image.size(), b.image.size()); ++i) {
        if (a.image[i] != b.image[i]) {
            return strprintf("it differs first in %s (0x%02X where the conversion has 0x%02X)",
                             imageplace(i).c_str(), a.image[i], b.image[i]);
        }
    }
    return "its packed bytes differ";
}

std::string_view lineat(std::string_view text, std::size_t& pos) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

std::string textdifference(const Bytes& file, const Bytes& conv) {
    const std::string_view a(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string_view b(reinterpret_cast<const char*>(conv.data()), conv.size());
    std::size_t pa = 0, pb = 0;
    for (int line = 1;; ++line) {
        if (pa >= a.size() || pb >= b.size()) {
            return strprintf("it %s at line %d", pa >= a.size() ? "ends early" : "goes on past the end",
                             line);
        }
        const std::string_view la = lineat(a, pa);
        const std::string_view lb = lineat(b, pb);
        if (la != lb) {
            return strprintf("it differs first at line %d (\"%.*s\" where the conversion has "
                             "\"%.*s\")",
                             line, static_cast<int>(std::min<std::size_t>(la.size(), 60)), la.data(),
                             static_cast<int>(std::min<std::size_t>(lb.size(), 60)), lb.data());
        }
    }
}

ConversionRequest conversionrequest(const Px2InfoRequest& request, Program program, int maxdur,
                                    bool faithful) {
    ConversionRequest c;
    c.options = request.conversion;
    c.options.program = program;
    c.options.maxdur = maxdur;
    c.options.faithful = faithful;
    c.song = request.source;
    c.songpath = request.sourcename;
    return c;
}

struct Conversions {
    ConversionCheck check;
    ConversionResult used; // with models: the one FILE is or is held to, else the one asked
};

// A conversion with the maxdur asked, and the maxdur whose patterns FILE holds the most of
// (the same unless others is set).
struct Fitted {
    ConversionResult* conversion = nullptr;
    MaxdurFit fit;
};

double share(const MaxdurFit& f) {
    return f.patterns == 0 ? 1.0 : static_cast<double>(f.found) / f.patterns;
}

// The conversions that convert, those whose patterns FILE holds the most of first: one that
// FILE holds all of before any other, the default one on a tie.
std::vector<Fitted> fitted(std::initializer_list<ConversionResult*> conversions,
                           const TargetSong& file, bool others) {
    std::vector<Fitted> out;
    for (ConversionResult* c : conversions) {
        if (c->status == 0 && c->models) out.push_back({c, fitmaxdur(*c->models, file, others)});
    }
    std::stable_sort(out.begin(), out.end(), [](const Fitted& a, const Fitted& b) {
        if (a.fit.all() != b.fit.all()) return a.fit.all();
        return share(a.fit) > share(b.fit);
    });
    return out;
}

ConversionResult convertagain(const Px2InfoRequest& request, Program program, int maxdur,
                              bool faithful) {
    ConversionRequest again = conversionrequest(request, program, maxdur, faithful);
    again.keepmodels = true;
    return convertsongfile(again);
}

// FILE against the default conversion with maxdur, then the faithful one; when neither is
// FILE, the maxdur whose patterns FILE holds the most of, found from the conversions' row lists
// (none other with maxdurgiven). The report goes on with the conversion FILE is, or else the
// one whose patterns it holds the most of.
Conversions checkconversion(const Px2InfoRequest& request, const ReadPxSong& read, Program program,
                            ConversionResult asked) {
    Conversions out;
    out.check.program = program;
    out.check.maxdur = request.conversion.maxdur;
    out.check.maxdurgiven = request.maxdurgiven;
    const Bytes file(request.file.begin(), request.file.end());
    // The faithful conversion stands in for the default one where only it converts SONG.
    const bool askedfaithful = asked.models && asked.models->conv->faithful;
    out.check.matches = asked.output == file;
    if (out.check.matches) {
        out.check.faithful = askedfaithful;
        out.used = std::move(asked);
        return out;
    }
    ConversionResult faithful;
    if (!askedfaithful) {
        faithful = convertagain(request, program, request.conversion.maxdur, true);
        if (faithful.status == 0 && faithful.output == file) {
            out.check.matches = true;
            out.check.faithful = true;
            out.used = std::move(faithful);
            return out;
        }
    }
    const bool binary = program == Program::kv2px2;
    out.check.firstdifference =
        binary ? binarydifference(file, asked.output) : textdifference(file, asked.output);
    const std::vector<Fitted> fits = fitted({&asked, &faithful}, *read.px, !request.maxdurgiven);
    if (fits.empty()) {
        out.used = std::move(asked);
        return out;
    }
    // A maxdur that gives every pattern of FILE is tried whole; the first that makes FILE is it.
    ConversionResult closer; // the best one's with its other maxdur, where that converts
    for (const Fitted& f : fits) {
        const Conversion& conv = *f.conversion->models->conv;
        if (f.fit.maxdur == conv.maxdur || (!f.fit.all() && &f != &fits.front())) continue;
        ConversionResult other = convertagain(request, program, f.fit.maxdur, conv.faithful);
        if (other.status == 0 && other.output == file) {
            out.check.faithful = conv.faithful;
            out.check.othermaxdur = f.fit.maxdur;
            out.check.othermaxdurlast = f.fit.last;
            out.used = std::move(other);
            return out;
        }
        if (&f == &fits.front()) closer = std::move(other);
    }
    // A layout that the maxdur changes can hold fewer of FILE's patterns than the row lists say:
    // the report keeps the maxdur asked unless the other holds more.
    ConversionResult used = std::move(*fits.front().conversion);
    MaxdurFit fit = fitmaxdur(*used.models, *read.px, false);
    if (closer.status == 0 && closer.models) {
        const MaxdurFit refit = fitmaxdur(*closer.models, *read.px, false);
        if (refit.found > fit.found) {
            fit = refit;
            used = std::move(closer);
        }
    }
    out.check.held = true;
    out.check.heldmaxdur = used.models->conv->maxdur;
    out.check.heldfaithful = used.models->conv->faithful;
    out.check.patternsheld = fit.found;
    out.check.patterns = fit.patterns;
    out.used = std::move(used);
    return out;
}

// The conversion's wave and pulse values that the assembler text cannot tell from another:
// those that do not read back as themselves.
std::vector<TextMerge> textmerges(const TargetSong& px) {
    std::vector<TextMerge> out;
    for (int i = 0; i < px.wavelen(); ++i) {
        const std::uint8_t v = px.pxwavetbl[static_cast<std::size_t>(i)];
        const std::uint8_t code = encodetextwave(v);
        if (decodetextwave(code) != v) out.push_back({false, i + 1, v, decodetextwave(code), code});
    }
    for (int i = 0; i < px.pulselen(); ++i) {
        const std::uint8_t t = px.pxpulsetimetbl[static_cast<std::size_t>(i)];
        const std::uint8_t v = px.pxpulsespdtbl[static_cast<std::size_t>(i)];
        const std::uint8_t code = encodetextpulsespeed(t, v);
        if (decodetextpulsespeed(t, code) != v) {
            out.push_back({true, i + 1, v, decodetextpulsespeed(t, code), code});
        }
    }
    return out;
}

// The conversion's patterns and rows that FILE holds otherwise, and FILE's songs whose order
// lists are not the conversion's, a pattern standing for the one of FILE it is held to.
void finddifferingparts(const TargetSong& file, const ConvertedSong& conv, const TargetSong& stored,
                        ComparisonInput& in) {
    ChangedPatterns changed = findchangedrows(*conv.conv, *conv.played, stored, file);
    in.rowsfrom = std::move(changed.from);
    in.patternsdiffer.assign(in.rowsfrom.size(), false);
    for (std::size_t p = 0; p < in.rowsfrom.size(); ++p) {
        const auto& rows = in.rowsfrom[p];
        in.patternsdiffer[p] = std::any_of(rows.begin(), rows.end(), [](int f) { return f != -1; });
    }
    in.tracksdiffer.assign(pxmaxsongs, false);
    for (std::size_t s = 0; s < in.tracksdiffer.size(); ++s) {
        in.tracksdiffer[s] = trackdiffers(changed, stored, file, static_cast<int>(s));
    }
}

// The records of SONG's and FILE's pattern plays, song by song: they depend on no conversion,
// so that a second comparison with another one reads them again.
struct PlayReplays {
    PlayReplays(const SourceSong& song, const ReadPxSong& read)
        : source(song), file(*read.px, read.kind == PxFileKind::binary) {}
    SourcePlays source;
    FilePlays file;
    std::vector<ReplayedSong> sps;
    std::vector<ReplayedSong> fps; // for the songs whose channels do not depend on each other
    bool made = false;

    void make(int bothsides) {
        if (made) return;
        made = true;
        sps.resize(static_cast<std::size_t>(bothsides));
        fps.resize(static_cast<std::size_t>(bothsides));
        for (std::size_t s = 0; s < sps.size(); ++s) {
            source.song(static_cast<int>(s), sps[s]);
            if (!sps[s].channelsdepend) file.song(static_cast<int>(s), fps[s]);
        }
    }
};

// Song by song, so that only one song's rows are held at a time.
// Returns how many channels it compared by pattern plays.
int comparetimelines(const Px2InfoRequest& request, ComparisonInput& in, const ReadPxSong& read,
                     bool pictures, PlayReplays& replays, FidelityReport& report) {
    const int sourcesongs = std::min(in.song.highestusedsong + 1, maxsongs);
    const int filesongs = std::min(read.songs, pxmaxsongs);
    const bool binary = read.kind == PxFileKind::binary;
    report.sourcesongs = sourcesongs;
    report.filesongs = filesongs;
    in.sourcesongs = sourcesongs;
    in.filesongs = filesongs;
    SongTimeline a, b;
    std::optional<FileReplay> replay; // for the songs compared row by row from their replays
    const bool byplays = !request.rowbyrow;
    in.drawsnotes = pictures;
    const SourcePlays& sourceplays = replays.source;
    const FilePlays& fileplays = replays.file;
    PlayComparisons pairs(request.byplayswhereverpossible);
    std::set<ChangeKey> describedchanges;
    in.describedchanges = &describedchanges;
    // Every song's plays first, so that it is known how often the song file plays each pair.
    const int bothsides = byplays ? std::min(sourcesongs, filesongs) : 0;
    if (bothsides > 0) replays.make(bothsides);
    const std::vector<ReplayedSong>& sps = replays.sps;
    const std::vector<ReplayedSong>& fps = replays.fps;
    for (int s = 0; s < bothsides; ++s) {
        const ReplayedSong& sp = sps[static_cast<std::size_t>(s)];
        if (sp.channelsdepend) continue;
        pairs.count(in, s, sp, fps[static_cast<std::size_t>(s)]);
    }
    int channelsbyplays = 0;
    for (int s = 0; s < std::max(sourcesongs, filesongs); ++s) {
        SongPicture* picture = nullptr;
        if (pictures) {
            picture = &report.pictures.emplace_back();
            picture->songname = report.songname;
            picture->filename = report.filename;
        }
        if (s < bothsides && !sps[static_cast<std::size_t>(s)].channelsdepend) {
            const ReplayedSong& sp = sps[static_cast<std::size_t>(s)];
            const ReplayedSong& fp = fps[static_cast<std::size_t>(s)];
            if (auto song = comparesongbyplays(in, s, sp, sourceplays, fp, fileplays, pairs, picture)) {
                report.songs.push_back(std::move(song->song));
                channelsbyplays += song->channelsbyplays;
                continue;
            }
        }
        if (s < sourcesongs) replaysourcesong(in.song, s, a);
        if (s < filesongs) {
            if (!replay) replay.emplace(*read.px, binary);
            replay->song(s, b);
        }
        report.songs.push_back(comparesong(in, s, s < sourcesongs ? &a : nullptr,
                                           s < filesongs ? &b : nullptr, picture));
    }
    return channelsbyplays;
}

Px2InfoResult listing(const Px2InfoRequest& request, const ReadPxSong& read) {
    Px2InfoResult r;
    const PxListing l = buildlisting(read, request.sections);
    r.out = request.json ? listingjson(l, request.sections, request.filename)
                         : renderlisting(l, request.sections);
    r.status = l.findings.empty() ? 0 : 1;
    return r;
}

// What the report says of the conversion chosen, beside its findings: the check, the values
// the assembler text merges, why songs of a faithful one keep the default timing, and the
// conversion's warnings.
void describeconversion(const Conversions& conv, FidelityReport& report) {
    report.check = conv.check;
    report.textmerges.clear();
    if (report.textfile) report.textmerges = textmerges(*conv.used.models->px);
    for (SongComparison& s : report.songs) {
        s.fallbacklimit.clear();
        s.fallback.clear();
        s.fallbackadvice.clear();
    }
    for (const FaithfulFallback& f : conv.used.models->conv->fallbacks) {
        for (SongComparison& s : report.songs) {
            if (s.song != f.song + 1) continue;
            s.fallbacklimit = faithfullimitname(f.kind);
            s.fallback = fallbackwords(f);
            s.fallbackadvice = fallbackadvice(f);
        }
    }
    report.warnings = placewarnings(*conv.used.models);
}

// How many findings of each song get their words: the first of each song; every one with
// --all, or for the pictures.
std::size_t describedfindings(const Px2InfoRequest& request) {
    return !request.all && !request.svg ? shownperdefault : SIZE_MAX;
}

// The report of FILE against SONG by the conversion chosen; the channels compared by plays.
// The facts the findings were described from go to keptqueries, where given.
int comparewith(const Px2InfoRequest& request, const ReadPxSong& read, const SourceSong& song,
                const Conversions& conv, PlayReplays& replays, FidelityReport& report,
                std::vector<std::vector<CauseQuery>>* keptqueries = nullptr) {
    report.filename = request.filename;
    report.songname = request.sourcename;
    report.findings = read.findings;
    report.textfile = read.kind == PxFileKind::text;
    ComparisonInput in = comparisoninput(song, *read.px, *conv.used.models);
    in.describedfindings = describedfindings(request);
    in.keptqueries = keptqueries;
    // The text shows the differences only with --all --events; the JSON always counts them.
    in.keepdifferences = request.json || (request.all && request.events) || request.svg;
    if (read.kind == PxFileKind::text) in.envelopecommands = textcommandcounts(*read.px).trimmed;
    // FILE's own bytes read back give its own model: no part of it differs.
    const bool same = std::equal(request.file.begin(), request.file.end(),
                                 conv.used.output.begin(), conv.used.output.end());
    const auto stored = same ? std::nullopt : readpxsong(conv.used.output);
    if (stored && stored->px) {
        finddifferingparts(*read.px, *conv.used.models, *stored->px, in);
        report.changedrows = writtenrows(*conv.used.models->conv, in.rowsfrom);
    }
    const int channelsbyplays = comparetimelines(request, in, read, request.svg, replays, report);
    describeconversion(conv, report);
    return channelsbyplays;
}

// Whether comparing with b finds what comparing with a found, both making FILE: they convert
// the same song alike.
bool samecomparison(const ConvertedSong& a, const ConvertedSong& b) {
    return *a.played == *b.played && *a.px == *b.px && convertsalike(*a.conv, *b.conv);
}

// A finding of the report whose advice would name --faithful.
bool advisesfaithful(const FidelityReport& report) {
    for (const SongComparison& s : report.songs) {
        for (const Finding& f : s.findings) {
            if (faithfulkeeps(f.cause) != FaithfulKeeps::no) return true;
        }
    }
    return false;
}

// A finding's cause and place, to find it again in another file's report.
using FindingKey = std::tuple<int, int, int, bool, int, int, int>;
FindingKey findingkey(const Finding& f) {
    return {f.song, f.channel, static_cast<int>(f.cause), f.source.known, f.source.pattern,
            f.source.row, f.instrument};
}

// Advice that points a default file at --faithful holds only where the faithful conversion
// makes another file, and that file does not have the finding: elsewhere the pointer is left
// out. The faithful file is reported as any other.
void keepfaithfuladvice(const Px2InfoRequest& request, const SourceSong& song,
                        std::optional<ConversionResult>& faithful, FidelityReport& report) {
    std::set<FindingKey> kept;
    bool known = false;
    if (faithful && faithful->status == 0 && faithful->models) {
        const std::optional<ReadPxSong> read = readpxsong(faithful->output);
        if (read && read->px) {
            Px2InfoRequest alone = request;
            alone.file = faithful->output;
            alone.all = true;
            alone.svg = false;
            alone.json = false;
            Conversions conv;
            conv.check.matches = true;
            conv.check.faithful = true;
            conv.used = std::move(*faithful);
            FidelityReport other;
            PlayReplays replays(song, *read);
            comparewith(alone, *read, song, conv, replays, other);
            for (const SongComparison& s : other.songs) {
                for (const Finding& f : s.findings) kept.insert(findingkey(f));
            }
            known = true;
        }
    }
    for (SongComparison& s : report.songs) {
        for (Finding& f : s.findings) {
            if (f.faithfulpart == 0) continue;
            if (!known || kept.count(findingkey(f)) != 0) {
                f.advice.resize(f.advice.size() - std::min(f.faithfulpart, f.advice.size()));
            } else {
                f.faithfulremoves = true;
            }
            f.faithfulpart = 0;
        }
    }
}

Px2InfoResult fidelity(const Px2InfoRequest& request, const ReadPxSong& read) {
    auto song = std::make_unique<SourceSong>();
    try {
        loadsong(*song, request.source.first(std::min(request.source.size(), maxsongfilesize)),
                 request.sourcename);
    } catch (const FatalError& error) {
        // One message, whose song name may hold any byte.
        return trouble(request.sourcename + ": " + withoutbreak(error.what()));
    }
    const Program program = read.kind == PxFileKind::binary ? Program::kv2px2 : Program::kv2px2src;
    ConversionRequest asked = conversionrequest(request, program, request.conversion.maxdur, false);
    asked.keepmodels = true;
    ConversionResult first = convertsongfile(asked);
    // A song that the default conversion fails on only for a tempo copy that no song plays
    // may convert faithfully.
    if (first.status != 0) {
        ConversionRequest f = conversionrequest(request, program, request.conversion.maxdur, true);
        f.keepmodels = true;
        ConversionResult faithful = convertsongfile(f);
        if (faithful.status == 0) first = std::move(faithful);
    }
    if (first.status != 0) {
        return trouble(strprintf("%s does not convert with %s: %s (px2info --source %s alone "
                                 "explains why)",
                                 request.sourcename.c_str(), programname(program),
                                 firstline(first.log).c_str(), request.sourcename.c_str()));
    }

    Conversions conv = checkconversion(request, read, program, std::move(first));
    FidelityReport report;
    PlayReplays replays(*song, read);
    // A default file may turn out to be the faithful conversion's too: the findings are
    // described once that is known.
    const bool mayturnfaithful = conv.check.matches && !conv.check.faithful;
    std::vector<std::vector<CauseQuery>> queries;
    int channelsbyplays =
        comparewith(request, read, *song, conv, replays, report, mayturnfaithful ? &queries : nullptr);
    // Advice to use --faithful must change the file: where the faithful conversion makes FILE
    // too, the report is the one of that conversion, which says what it keeps and leaves out.
    // Where it converts alike, it finds what the default one found, only in other words.
    std::optional<ConversionResult> faithful;
    if (mayturnfaithful && advisesfaithful(report)) {
        ConversionRequest f = conversionrequest(request, program, request.conversion.maxdur, true);
        f.keepmodels = true;
        faithful = convertsongfile(f);
        if (faithful->status == 0 && faithful->output == conv.used.output) {
            const bool alike = samecomparison(*conv.used.models, *faithful->models);
            conv.used = std::move(*faithful);
            faithful.reset();
            conv.check.faithful = true;
            if (alike) {
                describeconversion(conv, report);
            } else {
                report = FidelityReport{};
                queries.clear();
                channelsbyplays = comparewith(request, read, *song, conv, replays, report);
            }
        }
    }
    if (!queries.empty()) {
        describereport(report, std::move(queries), *conv.used.models->conv,
                       describedfindings(request));
    }
    if (!conv.check.faithful) keepfaithfuladvice(request, *song, faithful, report);
    report.changes = groupchanges(report);

    Px2InfoResult r;
    const ReportOptions options{request.all, request.events};
    for (const SongPicture& picture : report.pictures) r.svgs.push_back(songsvg(picture));
    report.pictures.clear();
    r.status = report.findingcount() == 0 ? 0 : 1;
    if (request.streamout) {
        auto held = std::make_shared<const FidelityReport>(std::move(report));
        const bool json = request.json;
        r.writeout = [held, options, json](const TextSink& out) {
            if (json) {
                writereportjson(*held, options, out);
            } else {
                writereport(*held, options, out);
            }
        };
    } else {
        r.out = request.json ? reportjson(report, options) : renderreport(report, options);
    }
    r.channelsbyplays = channelsbyplays;
    return r;
}

// px2info --source SONG without FILE: request.source is the song, request.conversion its
// options. Status 0 when it converts, 1 when it does not, 2 when the song does not load.
Px2InfoResult explainsongconversion(const Px2InfoRequest& request) {
    Px2InfoResult r;
    auto song = std::make_unique<SourceSong>();
    try {
        loadsong(*song, request.source.first(std::min(request.source.size(), maxsongfilesize)),
                 request.sourcename);
    } catch (const FatalError& error) {
        r.status = px2infotrouble;
        r.err = "px2info: " + printable(request.sourcename) + ": " +
                printable(lastline(error.what())) + "\n";
        return r;
    }
    const SongConversion c =
        explainconversion(request.conversion, request.source, request.sourcename, *song);
    r.out = request.json ? songconversionjson(c) : rendersongconversion(c);
    r.status = c.converts ? 0 : 1;
    return r;
}

} // namespace

Px2InfoResult runpx2info(const Px2InfoRequest& request) {
    if (request.hassource && !request.hasfile) {
        return explainsongconversion(request);
    }
    return inspectpxfile(request);
}

Px2InfoResult inspectpxfile(const Px2InfoRequest& request) {
    if (!pxfilekind(request.file)) {
        return trouble(request.filename +
                       " is neither a binary song file nor an assembler text of one");
    }
    const std::optional<ReadPxSong> read = readpxsong(request.file);
    if (!read->px) {
        const std::string why = read->findings.empty() ? "it holds no song" : read->findings.front();
        return trouble(request.filename + " cannot be read: " + why);
    }
    if (!request.hassource) return listing(request, *read);
    return fidelity(request, *read);
}

} // namespace kv2px2
