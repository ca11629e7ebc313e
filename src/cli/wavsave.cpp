/*
 * Saves the songs of a converted file as WAV files, with renders of the source song beside them
 * when one is given. The bytes are parsed, the source is loaded, and one object then serves the
 * renders of both. Adding a render to the batch passes on only its size and a callback; commit
 * puts the files in place. A file without a song, a source that does not load and a failed save
 * come back as text in the result.
 */
#include "cli/wavsave.h"

#include <algorithm>
#include <memory>

#include "cli/outputnames.h"
#include "cli/savefile.h"
#include "console.h"
#include "fatal.h"
#include "format/readpxsong.h"
#include "inspect/renders.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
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
    const SongRenders renders(*read->px, read->kind == PxFileKind::binary, read->songs, song.get());
    // Each render is asked for its bytes when its file is written (maybe twice), fresh each time.
    try {
        SaveBatch batch;
        for (int s = 0; s < renders.songs(); ++s) {
            for (const RenderSide rendered : {RenderSide::song, RenderSide::file}) {
                if (!renders.has(s, rendered)) continue;
                const std::string name = wavname(out, s + 1, renders.songs(), rendered);
                const int played = renders.played(s, rendered);
                const int frames = renders.frames(s, rendered);
                if (played > frames) {
                    result.notes += "px2info: " + name +
                                    strprintf(" holds the first 10 minutes of the %d frames the song plays\n", played);
                }
                // The callback holds renders by reference, so renders is declared before the batch
                // and outlives it; s and rendered are copied because commit may ask for the bytes
                // after the loop has moved on.
                batch.add(name, wavfilesize(frames), [&renders, s, rendered](const SaveBatch::Pieces& into) {
                    renders.wav(s, rendered, into);
                });
            }
        }
        batch.commit();
    } catch (const SaveError& error) {
        result.failure = error.withreason();
        // The notes name files that were to be written, so they go when the save fails.
        result.notes.clear();
    }
    return result;
}

} // namespace kv2px2
