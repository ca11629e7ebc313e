#include "convert/pack.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "fatal.h"

namespace kv2px2 {

namespace {

// Every entry before the end entry packs to at most three bytes. The stream is built here in
// full, since the slot's limit is tested only after every duration has been.
constexpr std::size_t longeststream = 3 * (rowlistsize - 1) + 1;

struct Stream {
    std::array<std::uint8_t, longeststream> bytes{};
    std::size_t length = 0;
    void append(std::uint8_t byte) { bytes[length++] = byte; }
};

void packevent(std::uint8_t event, std::uint8_t cmd, Stream& stream) {
    const bool note = event >= eventfirstnote;
    if (cmd == 0) {
        stream.append(note ? event : static_cast<std::uint8_t>(event | nocmdflag));
        return;
    }
    stream.append(note ? static_cast<std::uint8_t>(event + notecmdflag) : event);
    stream.append(cmd);
}

// The player tells a duration byte from the next event byte only when it lies from 192 up,
// which is what the program's storable range gives.
bool storable(int dur, const ProgramSettings& settings) {
    return dur >= settings.shortestduration() && dur <= settings.longestduration();
}

// The whole stream, or the first duration that cannot be stored (0 for none).
int packstream(const RowList& rows, const ProgramSettings& settings, Stream& stream) {
    const std::size_t end = rowlistend(rows);
    for (std::size_t i = 0; i < end; ++i) {
        packevent(rows.rowevent[i], rows.rowcmd[i], stream);
        const int dur = rows.rowdur[i];
        if (dur == 0) continue;
        if (!storable(dur, settings)) return dur;
        stream.append(static_cast<std::uint8_t>(settings.durationconstant - dur)); // mod 256
    }
    stream.append(eventend);
    return 0;
}

} // namespace

std::optional<PatternSlot> packedslot(const RowList& rows, const ProgramSettings& settings) {
    Stream stream;
    if (packstream(rows, settings, stream) != 0 || stream.length > pxpattsize) return std::nullopt;
    PatternSlot slot{};
    std::copy_n(stream.bytes.begin(), stream.length, slot.begin());
    return slot;
}

void packpattern(const RowList& rows, int p, TargetSong& px, const ProgramSettings& settings) {
    // Pattern numbers come from the engine, which never hands over one without a slot.
    auto& slot = px.pxpatterns.at(static_cast<std::size_t>(p));

    Stream stream;
    if (const int dur = packstream(rows, settings, stream); dur != 0) {
        throw FatalError(
            strprintf("Pattern %d needs a duration of %d frames; only %d to %d can be stored\n", p,
                      dur, settings.shortestduration(), settings.longestduration()),
            {FatalKind::duration, p, dur});
    }

    if (stream.length > slot.size()) {
        throw FatalError(
            strprintf("Pattern %d does not fit in %d bytes when compressed\n", p, pxpattsize),
            {FatalKind::patternsize, p, static_cast<int>(stream.length)});
    }
    std::copy_n(stream.bytes.begin(), stream.length, slot.begin());
    if (settings.keeplengths) {
        px.pxpattlen.at(static_cast<std::size_t>(p)) = static_cast<std::uint8_t>(stream.length);
    }
}

} // namespace kv2px2
