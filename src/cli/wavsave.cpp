#include "cli/wavsave.h"

#include <algorithm>
#include <memory>

#include "cli/px2infoprogram.h"
#include "cli/savefile.h"
#include "console.h"
#include "fatal.h"
#include "format/readpxsong.h"
#include "inspect/playlength.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "sound/fileplayer.h"
#include "sound/songplayer.h"
#include "sound/wavrender.h"

namespace kv2px2 {

WavSaves savewavs(const std::string& out, std::span<const std::uint8_t> file,
                  const std::vector<std::uint8_t>* source, const std::string& sourcename) {
    WavSaves result;
    std::optional<ReadPxSong> read = readpxsong(file);
    if (!read || !read->px) {
        result.failure = "--wav: the file holds no song to play";
        return result;
    }
    std::unique_ptr<SourceSong> song;
    if (source != nullptr) {
        song = std::make_unique<SourceSong>();
        try {
            loadsong(*song, *source, sourcename);
        } catch (const FatalError&) {
            result.failure = "--wav: " + sourcename + " does not load";
            return result;
        }
    }
    const TargetSong& px = *read->px;
    const bool binary = read->kind == PxFileKind::binary;
    const int songs = read->songs;
    // Each render is asked for its bytes when its file is written (maybe twice), fresh each time.
    try {
        SaveBatch batch;
        for (int s = 0; s < songs; ++s) {
            const auto add = [&](WavSide side, int played, auto makeplayer) {
                const std::string name = wavname(out, s + 1, songs, side);
                const int frames = std::min(played, wavmostframes);
                if (played > frames) {
                    result.notes += "px2info: " + name +
                                    strprintf(" holds the first 10 minutes of the %d frames the song plays\n", played);
                }
                batch.add(name, wavfilesize(frames), [frames, makeplayer](const SaveBatch::Pieces& into) {
                    auto player = makeplayer();
                    renderwav(player, frames, into);
                });
            };
            if (song && s <= song->highestusedsong) {
                const SourceSong& src = *song;
                add(WavSide::song, sourceplayframes(src, s), [&src, s] { return SongPlayer(src, s); });
            }
            add(WavSide::file, fileplayframes(px, s, binary),
                [&px, s, binary] { return FilePlayer(px, s, binary); });
        }
        batch.commit();
    } catch (const SaveError& error) {
        std::string message = error.what();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        result.failure = message + ": " + error.reason();
        result.notes.clear();
    }
    return result;
}

} // namespace kv2px2
