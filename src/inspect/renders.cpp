/*
 * Counts the frames each side of each song plays once, when SongRenders is built, and makes
 * players, whole WAV files and renders from a chosen frame. Those counts, capped, set a WAV's
 * length and the furthest start of a RenderCursor. A cursor takes a fresh player from SongRenders,
 * then keeps its own player, chip and samples, so its render calls continue one another.
 */
#include "inspect/renders.h"

#include <algorithm>

#include "inspect/playlength.h"
#include "sound/wavrender.h"

namespace kv2px2 {

namespace {

constexpr std::size_t sideindex(RenderSide side) { return side == RenderSide::song ? 0 : 1; }

} // namespace

SongRenders::SongRenders(const TargetSong& px, bool binaryfile, int songs, const SourceSong* song)
    : px_(px), binary_(binaryfile), song_(song), played_(static_cast<std::size_t>(std::max(songs, 0))) {
    for (int s = 0; s < this->songs(); ++s) {
        auto& sides = played_[static_cast<std::size_t>(s)];
        // inrange reads played_'s size, set before this loop, and keeps a null song_ from being
        // dereferenced.
        sides[0] = inrange(s, RenderSide::song) ? sourceplayframes(*song_, s) : 0;
        sides[1] = fileplayframes(px_, s, binary_);
    }
}

bool SongRenders::inrange(int s, RenderSide side) const {
    if (s < 0 || s >= songs()) return false;
    return side == RenderSide::file || (song_ != nullptr && s <= song_->highestusedsong);
}

int SongRenders::played(int s, RenderSide side) const {
    if (s < 0 || s >= songs()) return 0;
    return played_[static_cast<std::size_t>(s)][sideindex(side)];
}

// played stays uncapped, so comparing the two tells whether a render is cut short.
int SongRenders::frames(int s, RenderSide side) const { return std::min(played(s, side), wavmostframes); }

SongRenders::Player SongRenders::player(int s, RenderSide side) const {
    if (side == RenderSide::song) return Player(std::in_place_index<0>, *song_, s);
    return Player(std::in_place_index<1>, px_, s, binary_);
}

void SongRenders::wav(int s, RenderSide side,
                      const std::function<void(std::span<const std::uint8_t>)>& into) const {
    Player played = player(s, side);
    std::visit([&](auto& p) { renderwav(p, frames(s, side), into); }, played);
}

RenderCursor::RenderCursor(const SongRenders& renders, int s, RenderSide side, int from)
    : player_(renders.player(s, side)) {
    from = std::clamp(from, 0, renders.frames(s, side));
    // From settleframes + 30, the player runs 30 frames alone; from 30, none, and all 30 are
    // rendered.
    const int settle = std::min(from, settleframes);
    std::visit([&](auto& p) {
        for (int f = 0; f < from - settle; ++f) p.nextframe();
    }, player_);
    render(settle);
}

std::span<const std::int16_t> RenderCursor::render(int frames) {
    // The buffer is reused, so a span from an earlier call does not outlast this one.
    samples_.resize(static_cast<std::size_t>(std::max(frames, 0)) * samplesperframe);
    std::visit([&](auto& p) {
        for (std::size_t f = 0; f * samplesperframe < samples_.size(); ++f) {
            chip_.renderframe(p.nextframe(), SoundChip::FrameSamples(samples_.data() + f * samplesperframe, samplesperframe));
        }
    }, player_);
    return samples_;
}

} // namespace kv2px2
