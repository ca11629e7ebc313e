#pragma once

// The state one engine step works on, filled by hand, and readers of what it left.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

inline void PrintTo(const TableEntry& e, std::ostream* os) {
    *os << strprintf("(%02X, %02X)", e.left, e.right);
}

struct StepState {
    std::unique_ptr<SourceSong> song = std::make_unique<SourceSong>();
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    std::unique_ptr<Conversion> conv = std::make_unique<Conversion>(binarysettings);
    Console console;

    // The converted wave table, as the table conversion leaves it.
    void setwavetable(const std::vector<TableEntry>& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            px->pxwavetbl[i] = entries[i].left;
            px->pxnotetbl[i] = entries[i].right;
        }
        px->wavelen() = static_cast<std::uint8_t>(entries.size());
    }
    std::vector<TableEntry> wavetable() const {
        std::vector<TableEntry> entries;
        for (std::size_t i = 0; i < px->wavelen(); ++i) {
            entries.push_back({px->pxwavetbl[i], px->pxnotetbl[i]});
        }
        return entries;
    }
    // wavetblmap elements 1 to values.size().
    void setwavemap(const std::vector<int>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            conv->wavetblmap[i + 1] = static_cast<std::uint8_t>(values[i]);
        }
    }
    void setspeed(int param, int left, int right) {
        song->ltable[stbl][static_cast<std::size_t>(param - 1)] = static_cast<std::uint8_t>(left);
        song->rtable[stbl][static_cast<std::size_t>(param - 1)] = static_cast<std::uint8_t>(right);
    }
    Instrument& instrument(int i) { return song->instr[static_cast<std::size_t>(i)]; }
};

// A command as the target song stores it; named apart from the conversion's CommandColumns, which
// a test binary links too.
struct StoredCommand {
    int ad, sr, wavepos, pulsepos, filtpos;
    bool operator==(const StoredCommand&) const = default;
};

inline void PrintTo(const StoredCommand& c, std::ostream* os) {
    *os << strprintf("{ad %02X sr %02X wave %d pulse %d filt %d}", c.ad, c.sr, c.wavepos,
                     c.pulsepos, c.filtpos);
}

inline std::vector<StoredCommand> commandcolumns(const TargetSong& px) {
    std::vector<StoredCommand> commands;
    for (std::size_t i = 0; i < px.pxcmdlen; ++i) {
        commands.push_back({px.pxcmdad[i], px.pxcmdsr[i], px.pxcmdwavepos[i], px.pxcmdpulsepos[i],
                            px.pxcmdfiltpos[i]});
    }
    return commands;
}

// The text in command n's name slot, up to its first zero byte.
inline std::string commandname(const TargetSong& px, int n) {
    const auto& slot = px.pxcmdnames[static_cast<std::size_t>(n - 1)];
    std::string name;
    for (std::size_t i = 0; i < slot.size() && slot[i] != 0; ++i) name += static_cast<char>(slot[i]);
    return name;
}

// The message of the FatalError that f throws, or "no error".
template <typename F>
std::string fatalmessage(F&& f) {
    try {
        f();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace kv2px2
