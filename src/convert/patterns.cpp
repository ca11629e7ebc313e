#include "convert/patterns.h"

#include <algorithm>
#include <array>

#include "console.h"
#include "convert/commands.h"
#include "convert/conversion.h"
#include "convert/instruments.h"
#include "convert/pack.h"
#include "convert/reshape.h"
#include "convert/rowrules.h"
#include "convert/rowlist.h"
#include "convert/tables.h"
#include "target/targetsong.h"
#include "format/pxwave.h"

namespace kv2px2 {

namespace {

constexpr std::uint8_t eventslidedown = eventfirstnote;

// Where a row is and what the engine knows about it.
struct RowContext {
    const SourceSong& song;
    TargetSong& px;
    Conversion& conv;
    Console& console;
    int p;
    int r;
    bool rowpass; // the pre-pass makes no slides

    const PatternRow& row() const {
        return song.pattern[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    }
    const PatternRow* previous() const {
        return r == 0 ? nullptr
                      : &song.pattern[static_cast<std::size_t>(p)][static_cast<std::size_t>(r - 1)];
    }
    int instrcmd() const { return instrumentcommand(conv, p, r); }
    // The columns of the command that the row's traced instrument became; all 0 without one.
    CommandColumns instrument() const {
        const int cmd = instrcmd();
        return cmd > px.pxcmdlen ? CommandColumns{} : commandcolumns(px, cmd);
    }
};

std::uint8_t withnoteless(int cmd) { return static_cast<std::uint8_t>(cmd + cmdnoteless); }

// The wave table entry of a slide at speed table position k, made once per position.
int slidewaveentry(RowContext& ctx, std::uint8_t k) {
    auto& known = ctx.conv.slidewavepos[k];
    if (known != 0) return known;
    int speed = pxfastestslide;
    if (k != 0) {
        const auto entry = static_cast<std::size_t>(k - 1);
        speed = std::min(ctx.song.ltable[stbl][entry] * 256 + ctx.song.rtable[stbl][entry],
                         pxfastestslide);
    }
    needwaveroom(ctx.px, 1);
    auto& len = ctx.px.wavelen();
    ctx.px.pxwavetbl[len] = static_cast<std::uint8_t>(pxfirstslide + speed / 256);
    ctx.px.pxnotetbl[len] = static_cast<std::uint8_t>(speed % 256);
    known = len;
    return len++;
}

int slidecommand(RowContext& ctx, std::uint8_t data) {
    const int pos = slidewaveentry(ctx, data);
    return getorcreatecommand(ctx.px, "slide", data, 0, 0, static_cast<std::uint8_t>(pos + 1), 0, 0);
}

const char* effectprefix(std::uint8_t cmd) {
    switch (cmd) {
    case pattcmd::ad: return "ad";
    case pattcmd::sr: return "sr";
    case pattcmd::wave: return "wave";
    case pattcmd::pulse: return "pulse";
    case pattcmd::filter: return "filt";
    default: return nullptr;
    }
}

// The command of an effect that sets one column over the given ones; 0 for a command byte that
// is no such effect.
int columncommand(RowContext& ctx, std::uint8_t cmd, std::uint8_t data, CommandColumns c) {
    const auto columns = witheffect(c, cmd, data, ctx.conv, ctx.px);
    if (!columns) return 0;
    return getorcreatecommand(ctx.px, effectprefix(cmd), data, columns->ad, columns->sr,
                              columns->wave, columns->pulse, columns->filt);
}

// The command byte of a row without a new note; 0 for none.
int notelesscommand(RowContext& ctx) {
    const auto& row = ctx.row();
    const std::uint8_t cmd = row[rowcommand];
    const std::uint8_t data = row[rowdata];
    const PatternRow* prev = ctx.previous();
    auto& px = ctx.px;
    switch (cmd) {
    case pattcmd::slideup:
    case pattcmd::slidedown:
        if (!startsslide(ctx.conv, ctx.p, row, prev)) return 0;
        return ctx.rowpass ? withnoteless(slidecommand(ctx, data)) : 0;
    case pattcmd::vibrato: {
        if (data == 0 || (prev != nullptr && (*prev)[rowcommand] == pattcmd::vibrato)) return 0;
        const int v = getorcreatevibrato(px, ctx.conv, ctx.song, 0, data, 0, ctx.console,
                                         rowplace(ctx.p, ctx.r));
        return withnoteless(
            getorcreatecommand(px, "vib", data, 0, 0, static_cast<std::uint8_t>(v + 1), 0, 0));
    }
    default: {
        if (!iscolumneffect(cmd)) return 0;
        // Without a note the envelope commands keep the instrument's other envelope value,
        // and the table commands start their table alone and leave the note sounding.
        if (isenvelopeeffect(cmd)) {
            const CommandColumns ins = ctx.instrument();
            return columncommand(ctx, cmd, data, {ins.ad, ins.sr, 0, 0, 0});
        }
        return withnoteless(columncommand(ctx, cmd, data, {}));
    }
    }
}

// The command chosen for a new note.
int notecommand(RowContext& ctx) {
    const auto& row = ctx.row();
    const std::uint8_t data = row[rowdata];
    const std::uint8_t cmd = row[rowcommand];
    if (cmd == pattcmd::toneporta) {
        return ctx.rowpass ? withnoteless(slidecommand(ctx, data)) : ctx.instrcmd();
    }
    // A note that names no instrument plays the sound in effect, which the command in effect
    // in the target need not be: an effect on a row without a new note or a slide stores its
    // own. Its command is made in both passes, so that the row pass makes none.
    if (playssoundineffect(row)) {
        if (const auto c = columnsinpattern(ctx.song, ctx.conv, ctx.px, ctx.p, ctx.r)) {
            return getorcreatecommand(ctx.px, "snd", 0, c->ad, c->sr, c->wave,
                                      c->pulse, c->filt);
        }
    }
    // A new note takes every column of its instrument but the one its effect sets.
    if (!iscolumneffect(cmd)) return ctx.instrcmd();
    if (row[rowinstrument] == 0) {
        if (const auto c = columnsinpattern(ctx.song, ctx.conv, ctx.px, ctx.p, ctx.r)) {
            return columncommand(ctx, cmd, data, *c);
        }
    }
    return columncommand(ctx, cmd, data, ctx.instrument());
}

// A note that plays the sound in effect needs no command byte where the command in effect
// (lastcmd, the last one stored in the pattern) has the settings of the sound's.
bool ineffect(const RowContext& ctx, int lastcmd, int cmd) {
    return ctx.conv.keepsounds[static_cast<std::size_t>(ctx.p)] && lastcmd > 0 && cmd != 0 &&
           playssoundineffect(ctx.row()) &&
           commandcolumns(ctx.px, lastcmd & ~cmdnoteless) == commandcolumns(ctx.px, cmd);
}

// The printing is kept out of the row loop, which runs for every row of every pattern.
[[gnu::noinline]] void warnrow(Console& console, Conversion& conv, const WarningPlace& place,
                               bool octave0, std::uint8_t unsupported) {
    if (octave0) printwarning(console, conv, place, "Warning: octave 0 note can not be played\n");
    if (unsupported != 0) {
        printwarning(console, conv, place,
                     strprintf("Warning: pattern command %X is unsupported\n", unsupported));
    }
}

void warn(const PatternRow& row, Console& console, Conversion& conv, int p, int r) {
    const std::uint8_t note = row[rownote];
    const std::uint8_t cmd = row[rowcommand];
    const bool octave0 = note >= firstnote && note < pxlowestnote;
    const bool unsupported = isunsupportedcommand(cmd);
    if (octave0 || unsupported) {
        warnrow(console, conv, rowplace(p, r), octave0, unsupported ? cmd : 0);
    }
}

// A faithful conversion's pattern converts every row its play plays, past an end marker too.
int convertedrows(const SourceSong& song, const Conversion& conv, int p) {
    const auto pi = static_cast<std::size_t>(p);
    return conv.layoutsrc[pi] >= 0 ? conv.layoutrows[pi] : rowsbeforeend(song.pattern[pi]);
}

// Warned about once, where the pattern they belong to is converted: in a faithful layout, a
// row of a pattern as written warns where it is first converted.
int firstwarnedrow(const Conversion& conv, int p) {
    const auto pi = static_cast<std::size_t>(p);
    return conv.layoutsrc[pi] >= 0 ? conv.layoutwarnfrom[pi] : 0;
}

// Makes the commands of every row before any row list, so that effect commands get their
// numbers before the slides, which only the row pass makes.
void commandprepass(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console,
                    int lastpattern) {
    for (int p = 0; p <= lastpattern; ++p) {
        const int rows = convertedrows(song, conv, p);
        for (int r = 0; r < rows; ++r) {
            RowContext ctx{song, px, conv, console, p, r, false};
            const std::uint8_t note = ctx.row()[rownote];
            if (isplayablenote(note)) {
                notecommand(ctx);
            } else {
                notelesscommand(ctx);
            }
        }
    }
}

} // namespace

void convertpatternrows(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console,
                        int p, RowList& rows) {
    rows.rowcmd.fill(0);
    rows.rowdur.fill(0);
    rows.rowopens.fill(0);
    int lastcmd = -1;
    const int rowcount = convertedrows(song, conv, p);
    const int warned = firstwarnedrow(conv, p);
    int r = 0;
    for (; r < rowcount; ++r) {
        RowContext ctx{song, px, conv, console, p, r, true};
        const auto& row = ctx.row();
        const auto ri = static_cast<std::size_t>(r);
        const std::uint8_t note = row[rownote];

        const auto pi = static_cast<std::size_t>(p);
        const int d = convertedrowduration(conv, p, r);
        int legato = 0;
        if (r >= warned) warn(row, console, conv, p, r);

        if (!isplayablenote(note)) {
            rows.rowevent[ri] = conv.pattkeyon[pi][ri] ? eventkeyon : eventkeyoff;
            const int cmd = notelesscommand(ctx);
            if (cmd != 0 && isslidecommand(row[rowcommand])) {
                rows.rowevent[ri] =
                    row[rowcommand] == pattcmd::slideup ? eventslideup : eventslidedown;
            }
            rows.rowcmd[ri] = static_cast<std::uint8_t>(cmd);
            if (cmd != 0) lastcmd = cmd;
            rows.rowopens[ri] = conv.keepsounds[pi] && r != 0 && conv.pattkeyon[pi][ri] &&
                                !conv.pattkeyon[pi][ri - 1];
        } else {
            rows.rowevent[ri] = static_cast<std::uint8_t>((note - firstnote) * 2);
            if (r != 0) legato = legatoframes(conv, p, row, ctx.previous(), d, rows.rowdur[ri - 1]);
            if (row[rowcommand] == pattcmd::vibrato && r >= warned) {
                printwarning(console, conv, rowplace(p, r),
                             "Warning: new note + vibrato on same row is unsupported\n");
            }
            const int cmd = notecommand(ctx);
            // A toneportamento without its slide command plays as a new note.
            const bool slides = conv.keepsounds[pi] && row[rowcommand] == pattcmd::toneporta;
            if ((cmd != lastcmd || slides) && !ineffect(ctx, lastcmd, cmd)) {
                rows.rowcmd[ri] = static_cast<std::uint8_t>(cmd);
                lastcmd = cmd;
            }
        }
        rows.rowdur[ri] = static_cast<std::uint8_t>(d);

        if (legato > 0) {
            rows.rowdur[ri - 1] = static_cast<std::uint8_t>(rows.rowdur[ri - 1] - legato);
            rows.rowdur[ri] = static_cast<std::uint8_t>(d + legato);
        }
    }
    // A pattern without an end marker still ends in the end entry.
    rows.rowevent[static_cast<std::size_t>(r)] = eventend;
}

void convertpatterns(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console) {
    console.print("Converting patterns\n");
    const int lastpattern = std::min(song.highestusedpatt, pxmaxpatterns - 1);
    commandprepass(song, px, conv, console, lastpattern);
    if (conv.keeprowlists) conv.rowlists.assign(static_cast<std::size_t>(lastpattern + 1), RowList{});
    for (int p = 0; p <= lastpattern; ++p) {
        RowList rows;
        convertpatternrows(song, px, conv, console, p, rows);
        if (conv.keeprowlists) conv.rowlists[static_cast<std::size_t>(p)] = rows;
        reshaperows(rows, conv.maxdur);
        packpattern(rows, p, px, conv.settings);
    }
}

} // namespace kv2px2
