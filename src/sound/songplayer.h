#pragma once

#include <array>
#include <cstdint>

#include "song/sourcesong.h"
#include "sound/framestate.h"
#include "sound/pitch.h"

namespace kv2px2 {

// One song of a source song played as the source tracker plays it, a 50 Hz frame at a time:
// the order lists with their repeats and transposes, the rows at the tempo in effect, the
// instruments with their wave, pulse and filter programs and vibrato, and the pattern effects.
// Each call of nextframe gives the chip's registers for the next frame. The player knows no
// length: how many frames to play is the caller's. What each value means where the song's
// description leaves it open is written at the top of songplayer.cpp.
class SongPlayer {
public:
    SongPlayer(const SourceSong& song, int s);
    const FrameState& nextframe();

private:
    enum class Slide : std::uint8_t { none, up, down, tonote };
    struct Program {
        int pos = -1;   // entry index; -1 when none runs
        int wait = 0;   // frames still to spend on the entry
        int speed = 0;  // of a sweep entry
    };
    struct Channel {
        int orderpos = 0; // of the next order list step
        int pattern = 0;
        int row = -1;     // -1: no pattern yet
        int playsleft = 0;
        int transpose = 0;
        int tempo = 6;
        int tick = 0;
        bool silent = false; // the list plays no pattern

        int instrument = 0;
        bool gate = false;
        int note = 0;
        int frequency = 0;
        std::uint8_t waveform = 0;
        std::uint8_t ad = 0;
        std::uint8_t sr = 0;
        Program wave;
        Program pulse;
        int pulsewidth = 0;
        Slide slide = Slide::none;
        int slidespeed = 0;
        int slidetarget = 0;
        int vibspeed = 0;
        int vibdepth = 0;
        int vibdelay = 0;
        int sincenote = 0;
        VibratoSwing swing;
    };

    void nextpattern(Channel& ch, int c);
    void startrow(Channel& ch, int c);
    void startnote(Channel& ch, int instrument);
    void setvibrato(Channel& ch, int speedpos, int delay);
    void stepwave(Channel& ch);
    void steppulse(Channel& ch);
    void stepfilter();
    void stepslide(Channel& ch);
    bool entry(int table, int pos) const;

    const SourceSong& song_;
    int s_;
    std::array<Channel, channels> channels_{};
    Program filterprogram_;
    int cutoff_ = 0;
    FrameState frame_{};
};

} // namespace kv2px2
