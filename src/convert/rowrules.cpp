#include "convert/rowrules.h"

#include <algorithm>

#include "convert/conversion.h"
#include "convert/tables.h"
#include "format/pxwave.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

constexpr int legatolimit = 65; // fixed: it does not follow maxdur
constexpr int legatokept = 3;   // frames the slid note keeps

} // namespace

CommandColumns commandcolumns(const TargetSong& px, int n) {
    if (n < 1 || n > std::min<int>(px.pxcmdlen, pxmaxcmds)) return {};
    const auto slot = static_cast<std::size_t>(n - 1);
    return {px.pxcmdad[slot], px.pxcmdsr[slot], px.pxcmdwavepos[slot], px.pxcmdpulsepos[slot],
            px.pxcmdfiltpos[slot]};
}

int findcommand(const TargetSong& px, const CommandColumns& columns) {
    for (int n = 1; n <= std::min<int>(px.pxcmdlen, pxmaxcmds); ++n) {
        if (commandcolumns(px, n) == columns) return n;
    }
    return 0;
}

bool isenvelopeeffect(std::uint8_t cmd) { return cmd == pattcmd::ad || cmd == pattcmd::sr; }

bool iscolumneffect(std::uint8_t cmd) {
    return isenvelopeeffect(cmd) || cmd == pattcmd::wave || cmd == pattcmd::pulse ||
           cmd == pattcmd::filter;
}

std::optional<CommandColumns> witheffect(CommandColumns c, std::uint8_t cmd, std::uint8_t data,
                                         const Conversion& conv, const TargetSong& px) {
    switch (cmd) {
    case pattcmd::ad: c.ad = data; break;
    case pattcmd::sr: c.sr = data; break;
    case pattcmd::wave: c.wave = conv.wavetblmap[data]; break;
    case pattcmd::pulse: c.pulse = pulsetblpos(px, data); break;
    case pattcmd::filter: c.filt = conv.filttblmap[data]; break;
    default: return std::nullopt;
    }
    return c;
}

bool isunsupportedcommand(std::uint8_t cmd) {
    return cmd == pattcmd::command7 || cmd == pattcmd::command12 || cmd == pattcmd::resonance ||
           cmd == pattcmd::filtersetting;
}

bool isslidecommand(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }

bool isplayablenote(std::uint8_t note) { return note >= pxlowestnote && note <= lastnote; }

namespace {

// A row that is a slide's continuation keeps its key-off or key-on; as a new slide it would not.
bool changeskey(const PatternRow& row) { return row[rownote] == keyoff || row[rownote] == keyon; }

} // namespace

bool startsslide(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous) {
    const std::uint8_t cmd = row[rowcommand];
    return isslidecommand(cmd) && row[rowdata] != 0 &&
           (previous == nullptr || (*previous)[rowcommand] != cmd ||
            (conv.keepsounds[static_cast<std::size_t>(p)] && (*previous)[rowdata] != row[rowdata] &&
             !changeskey(row)));
}

int legatoframes(const Conversion& conv, int p, const PatternRow& row, const PatternRow* previous,
                 int duration, int previousduration) {
    if (conv.keepsounds[static_cast<std::size_t>(p)] || previous == nullptr ||
        !isplayablenote(row[rownote]) ||
        row[rowcommand] != pattcmd::toneporta || row[rowdata] == 0) {
        return 0;
    }
    const std::uint8_t prevnote = (*previous)[rownote];
    if (prevnote < firstnote || prevnote > lastnote || !isslidecommand((*previous)[rowcommand])) {
        return 0;
    }
    const int w = previousduration - legatokept;
    return w > 0 && duration + w <= legatolimit ? w : 0;
}

int rowsbeforeend(const Pattern& patt) {
    int r = 0;
    while (r < static_cast<int>(patt.size()) && patt[static_cast<std::size_t>(r)][rownote] != endpatt) {
        ++r;
    }
    return r;
}

int convertedrowduration(const Conversion& conv, int p, int r) {
    const int tempo = conv.patttempo[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    return tempo == 0 ? untracedrowtempo : tempo;
}

int instrumentcommand(const Conversion& conv, int p, int r) {
    const std::uint8_t instrument =
        conv.pattinstr[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)];
    // Bytes above 63 name no instrument.
    return instrument < conv.instrmap.size() ? conv.instrmap[instrument] : 0;
}

} // namespace kv2px2
