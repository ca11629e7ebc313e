#pragma once

// The renders of a converted file and its song, side by side: for each song of the file, the
// file as the target player plays it and, where the song is given and holds that song, the
// song as the source tracker plays it. Each is as long as the report counts its frames (a song
// that loops: to its loop's end), at most ten minutes. px2info --wav writes them whole; the
// page plays them from any frame.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>
#include <vector>

#include "song/sourcesong.h"
#include "sound/fileplayer.h"
#include "sound/songplayer.h"
#include "sound/soundchip.h"
#include "target/targetsong.h"

namespace kv2px2 {

enum class RenderSide { song, file };

class SongRenders {
public:
    // songs: how many the file lists; song may be null. Both models must outlive this.
    SongRenders(const TargetSong& px, bool binaryfile, int songs, const SourceSong* song);

    int songs() const { return static_cast<int>(played_.size()); }
    // Song s counts from 0.
    bool has(int s, RenderSide side) const { return inrange(s, side); }
    // How many frames the side plays, and how many its render holds; 0 for a side there is not.
    int played(int s, RenderSide side) const;
    int frames(int s, RenderSide side) const;

    using Player = std::variant<SongPlayer, FilePlayer>;
    // A fresh player of a side there is (has(s, side)).
    Player player(int s, RenderSide side) const;
    // The WAV file of a side there is, handed on a stretch at a time.
    void wav(int s, RenderSide side, const std::function<void(std::span<const std::uint8_t>)>& into) const;

private:
    bool inrange(int s, RenderSide side) const;

    const TargetSong& px_;
    bool binary_;
    const SourceSong* song_;
    std::vector<std::array<int, 2>> played_; // per song: the song's side, the file's
};

// A render under way, one side of one song from a frame on: its player and chip run on from
// call to call, so that a song is played a stretch at a time without starting over.
//
// A render from a frame past the first is made without the chip up to two seconds before it
// (the player alone: frame states cost little), and the chip, fresh there, renders those two
// seconds unheard. They settle all that a fresh chip lacks but the oscillators' phases, which
// are not heard, and the slowest envelopes (attack, decay or release rates longer than two
// seconds): the stretch sounds as it does in the whole render, though its samples are not
// those, and a start anywhere in the song costs the same. Within the first two seconds the
// render starts at the song's first frame and its samples are the whole render's.
class RenderCursor {
public:
    static constexpr int settleframes = 2 * chipframerate;

    // from: at most the render's frames.
    RenderCursor(const SongRenders& renders, int s, RenderSide side, int from);
    // The next frames frames' samples, samplesperframe a frame.
    std::span<const std::int16_t> render(int frames);
    // Those of the last render.
    std::span<const std::int16_t> samples() const { return samples_; }

private:
    SongRenders::Player player_;
    SoundChip chip_;
    std::vector<std::int16_t> samples_;
};

} // namespace kv2px2
