#pragma once

#include <array>
#include <cstdint>

#include "format/pxdecode.h"
#include "sound/framestate.h"
#include "sound/pitch.h"
#include "target/targetsong.h"

namespace kv2px2 {

// One song of a target song, as read back from its file, played as the target player plays
// it, a 50 Hz frame at a time: each channel's track data with its transposes, the pattern
// streams' row groups for their durations, the commands they name, and the wave, pulse and
// filter tables. Each call of nextframe gives the chip's registers for the next frame; how many
// frames to play is the caller's. binaryfile says how the file's durations are packed. What
// each value means where the file's description leaves it open is written at the top of
// fileplayer.cpp.
class FilePlayer {
public:
    FilePlayer(const TargetSong& px, int s, bool binaryfile);
    const FrameState& nextframe();

private:
    enum class Slide : std::uint8_t { up, down, tonote };
    struct Program {
        int pos = -1; // entry index; -1 when none runs
        int wait = 0; // frames still to spend on the entry
    };
    struct Channel {
        PxChannelTrack track;
        std::size_t entry = 0; // the track entry playing
        bool silent = false;
        int transpose = 0;
        PxPatternStream stream;
        std::size_t group = 0; // the next row group
        int frame = 0;         // in the pattern
        int carried = 0;       // the duration in effect at the pattern's end

        std::uint8_t soundcommand = 0; // the last command that gives a note its sound
        bool gate = false;
        int note = 0;
        int frequency = 0;
        std::uint8_t waveform = 0;
        std::uint8_t ad = 0;
        std::uint8_t sr = 0;
        Program wave;
        Program pulse;
        int pulsewidth = 0; // the register's top 8 bits
        Slide slide = Slide::up;
        int slidetarget = 0;
        VibratoSwing swing;
        int vibrato = 0; // this frame's offset
    };

    void enterpattern(Channel& ch);
    void playgroup(Channel& ch, const PxRowGroup& group);
    void applycommand(Channel& ch, std::uint8_t command, bool sound);
    void stepwave(Channel& ch);
    void steppulse(Channel& ch);
    void stepfilter();

    const TargetSong& px_;
    int constant_;
    std::array<Channel, pxchannels> channels_{};
    Program filterprogram_;
    int cutoff_ = 0;
    FrameState frame_{};
};

} // namespace kv2px2
