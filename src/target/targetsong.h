#pragma once

#include <array>
#include <cstdint>

namespace kv2px2 {

// Capacities of the target tracker's song.
inline constexpr int pxtablesize = 256; // each column; at most 255 entries are used
inline constexpr int pxmaxtableentries = 255;
// Left value of a jump entry in any table; its right value is the 1-based target, 0 to stop.
inline constexpr std::uint8_t pxtablejump = 255;
inline constexpr int pxmaxcmds = 127;
inline constexpr int pxcmdnamelen = 10;
inline constexpr int pxmaxpatterns = 127;
inline constexpr int pxpattsize = 192;
inline constexpr int pxmaxsongs = 16;
inline constexpr int pxtracksize = 256;
inline constexpr int pxchannels = 3;
inline constexpr int pxtables = 3; // wave, pulse, filter
inline constexpr std::array<const char*, pxtables> tablenames{"wave", "pulse", "filter"};

using PxTable = std::array<std::uint8_t, pxtablesize>;
using PxCmdColumn = std::array<std::uint8_t, pxmaxcmds>;

struct TargetSong {
    PxTable pxwavetbl{};
    PxTable pxnotetbl{};
    PxTable pxpulsetimetbl{};
    PxTable pxpulsespdtbl{};
    PxTable pxfilttimetbl{};
    PxTable pxfiltspdtbl{};
    std::array<std::uint8_t, 3> pxtbllen{}; // wave, pulse, filter

    PxCmdColumn pxcmdad{};
    PxCmdColumn pxcmdsr{};
    PxCmdColumn pxcmdwavepos{};
    PxCmdColumn pxcmdpulsepos{};
    PxCmdColumn pxcmdfiltpos{};
    std::array<std::array<std::uint8_t, pxcmdnamelen>, pxmaxcmds> pxcmdnames{};
    std::uint8_t pxcmdlen = 0;

    std::array<std::array<std::uint8_t, pxpattsize>, pxmaxpatterns> pxpatterns{};
    std::array<std::uint8_t, pxmaxpatterns> pxpattlen{};

    std::array<std::array<std::uint8_t, pxtracksize>, pxmaxsongs> pxtracks{};
    std::array<std::array<std::uint8_t, 3>, pxmaxsongs> pxsonglen{};
    std::array<std::uint16_t, pxmaxsongs> pxtracklen{}; // kept by kv2px2src only

    std::int32_t pxhrparam = 0;
    std::int32_t pxfirstwave = 9;

    std::uint8_t& wavelen() { return pxtbllen[0]; }
    std::uint8_t& pulselen() { return pxtbllen[1]; }
    std::uint8_t& filtlen() { return pxtbllen[2]; }
    std::uint8_t wavelen() const { return pxtbllen[0]; }
    std::uint8_t pulselen() const { return pxtbllen[1]; }
    std::uint8_t filtlen() const { return pxtbllen[2]; }

    bool operator==(const TargetSong&) const = default;
};

} // namespace kv2px2
