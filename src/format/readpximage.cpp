/*
 * Reads a packed binary song file back into a target model, and tells the two kinds of song file
 * apart by their first bytes. Unpacking and its checks come first, and only an image of the full
 * size becomes a model. Songs are counted before patterns, because only the tracks of the counted
 * songs are searched for pattern entries.
 */
#include <algorithm>

#include "format/findinglist.h"
#include "format/pximage.h"
#include "format/pxtext.h"
#include "format/readpxsong.h"
#include "format/validate.h"

namespace kv2px2 {

namespace {

// Track entries 1 to 127 name patterns 0 to 126; transposes, end markers and restart bytes
// are told apart by position.
int patternsnamed(const TargetSong& px, int songs) {
    int count = 0;
    for (int s = 0; s < songs; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        int start = 0;
        for (const std::uint8_t len : px.pxsonglen[slot]) {
            // The channels lie back to back in one track row, and the last two bytes of each are
            // its end marker and restart offset, so a length of 10 gives 8 entries. The second
            // bound stops lengths that add up to more than the row.
            for (int i = start; i < start + len - 2 && i < pxtracksize; ++i) {
                const std::uint8_t entry = px.pxtracks[slot][static_cast<std::size_t>(i)];
                if (entry >= 1 && entry <= pxmaxpatterns) count = std::max<int>(count, entry);
            }
            start += len;
        }
    }
    return count;
}

int songsused(const TargetSong& px) {
    int songs = 0;
    for (int s = 0; s < pxmaxsongs; ++s) {
        const auto& lens = px.pxsonglen[static_cast<std::size_t>(s)];
        if (std::any_of(lens.begin(), lens.end(), [](std::uint8_t len) { return len != 0; })) {
            songs = s + 1;
        }
    }
    return songs;
}

int patternsused(const TargetSong& px, int songs) {
    // A track can name a pattern whose bytes are all zero, so the count starts from the named ones
    // and can only grow below.
    int patterns = patternsnamed(px, songs);
    for (int p = 0; p < pxmaxpatterns; ++p) {
        const auto& slot = px.pxpatterns[static_cast<std::size_t>(p)];
        if (std::any_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b != 0; })) {
            patterns = std::max(patterns, p + 1);
        }
    }
    return patterns;
}

} // namespace

ReadPxSong readpxbinary(std::span<const std::uint8_t> file) {
    ReadPxSong out;
    out.kind = PxFileKind::binary;
    const UnpackedImage unpacked = unpackpximage(file);
    FindingList findings;
    findings.add(validateunpacked(unpacked));
    out.findings = findings.take();
    // The findings are already stored, so the caller learns why px stays null.
    if (unpacked.image.empty()) return out;
    out.px = std::make_unique<TargetSong>(pximagesong(unpacked.image));
    out.songs = songsused(*out.px);
    out.patterns = patternsused(*out.px, out.songs);
    return out;
}

std::optional<PxFileKind> pxfilekind(std::span<const std::uint8_t> file) {
    const std::string textstart = std::string(textheaderlabel) + ":";
    if (file.size() >= textstart.size() &&
        std::equal(textstart.begin(), textstart.end(), file.begin())) {
        return PxFileKind::text;
    }
    if (file.size() >= 2 && file[0] == pximagemagic[0] && file[1] == pximagemagic[1]) {
        return PxFileKind::binary;
    }
    return std::nullopt;
}

std::optional<ReadPxSong> readpxsong(std::span<const std::uint8_t> file) {
    const auto kind = pxfilekind(file);
    if (!kind) return std::nullopt;
    return *kind == PxFileKind::text ? readpxtext(file) : readpxbinary(file);
}

} // namespace kv2px2
