#pragma once

// The binary song file: the target song as one image of fixed layout, every array at its full
// capacity in the order below, run-length packed on its way to the file. The writer, the image
// reader, the validator and the tests all take the layout from here.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "target/targetsong.h"

namespace kv2px2 {

enum class ImageBlock {
    magic,
    wavetbl,
    notetbl,
    pulsetimetbl,
    pulsespdtbl,
    filttimetbl,
    filtspdtbl,
    patterns,
    tracks,
    cmdad,
    cmdsr,
    cmdwavepos,
    cmdpulsepos,
    cmdfiltpos,
    cmdnames,
    songlen,
    tbllen,
    cmdlen,
    hrparam,
    firstwave,
};

struct ImageBlockInfo {
    ImageBlock block;
    const char* name;
    std::size_t size;
};

inline constexpr std::size_t pxtablebytes = pxtablesize;
inline constexpr std::size_t pxcmdbytes = pxmaxcmds;

// File order.
inline constexpr std::array<ImageBlockInfo, 20> imageblocks{{
    {ImageBlock::magic, "magic", 2},
    {ImageBlock::wavetbl, "pxwavetbl", pxtablebytes},
    {ImageBlock::notetbl, "pxnotetbl", pxtablebytes},
    {ImageBlock::pulsetimetbl, "pxpulsetimetbl", pxtablebytes},
    {ImageBlock::pulsespdtbl, "pxpulsespdtbl", pxtablebytes},
    {ImageBlock::filttimetbl, "pxfilttimetbl", pxtablebytes},
    {ImageBlock::filtspdtbl, "pxfiltspdtbl", pxtablebytes},
    {ImageBlock::patterns, "pxpatterns", std::size_t{pxmaxpatterns} * pxpattsize},
    {ImageBlock::tracks, "pxtracks", std::size_t{pxmaxsongs} * pxtracksize},
    {ImageBlock::cmdad, "pxcmdad", pxcmdbytes},
    {ImageBlock::cmdsr, "pxcmdsr", pxcmdbytes},
    {ImageBlock::cmdwavepos, "pxcmdwavepos", pxcmdbytes},
    {ImageBlock::cmdpulsepos, "pxcmdpulsepos", pxcmdbytes},
    {ImageBlock::cmdfiltpos, "pxcmdfiltpos", pxcmdbytes},
    {ImageBlock::cmdnames, "pxcmdnames", std::size_t{pxmaxcmds} * pxcmdnamelen},
    {ImageBlock::songlen, "pxsonglen", std::size_t{pxmaxsongs} * pxchannels},
    {ImageBlock::tbllen, "pxtbllen", pxtables},
    {ImageBlock::cmdlen, "pxcmdlen", 1},
    {ImageBlock::hrparam, "pxhrparam", 1},
    {ImageBlock::firstwave, "pxfirstwave", 1},
}};

constexpr std::size_t imageblockoffset(ImageBlock block) {
    std::size_t offset = 0;
    for (const auto& info : imageblocks) {
        if (info.block == block) break;
        offset += info.size;
    }
    return offset;
}

inline constexpr std::size_t pximagesize = imageblockoffset(ImageBlock::firstwave) + 1;
static_assert(pximagesize == 31977);

inline constexpr std::array<std::uint8_t, 2> pximagemagic{'P', '2'};

// Starts a record of (runmarker, value, count) in the packed file: count copies of value, count
// 1 to 255. A lone 191 is written as such a record, never as a literal.
inline constexpr std::uint8_t runmarker = 191;

// Calls visit(block, bytes) for the model's bytes of every block, in file order: the arrays
// as spans (row by row for the blocks of several rows), the two whole-number header values
// as std::int32_t&, of which the file holds the low 8 bits. Model is TargetSong or const
// TargetSong, so the writer and the reader share the order.
template <typename Model, typename Visit>
void visitimageblocks(Model& px, Visit&& visit) {
    const auto rows = [&](ImageBlock block, auto& table) {
        for (auto& row : table) visit(block, std::span(row));
    };
    visit(ImageBlock::wavetbl, std::span(px.pxwavetbl));
    visit(ImageBlock::notetbl, std::span(px.pxnotetbl));
    visit(ImageBlock::pulsetimetbl, std::span(px.pxpulsetimetbl));
    visit(ImageBlock::pulsespdtbl, std::span(px.pxpulsespdtbl));
    visit(ImageBlock::filttimetbl, std::span(px.pxfilttimetbl));
    visit(ImageBlock::filtspdtbl, std::span(px.pxfiltspdtbl));
    rows(ImageBlock::patterns, px.pxpatterns);
    rows(ImageBlock::tracks, px.pxtracks);
    visit(ImageBlock::cmdad, std::span(px.pxcmdad));
    visit(ImageBlock::cmdsr, std::span(px.pxcmdsr));
    visit(ImageBlock::cmdwavepos, std::span(px.pxcmdwavepos));
    visit(ImageBlock::cmdpulsepos, std::span(px.pxcmdpulsepos));
    visit(ImageBlock::cmdfiltpos, std::span(px.pxcmdfiltpos));
    rows(ImageBlock::cmdnames, px.pxcmdnames);
    rows(ImageBlock::songlen, px.pxsonglen);
    visit(ImageBlock::tbllen, std::span(px.pxtbllen));
    visit(ImageBlock::cmdlen, std::span(&px.pxcmdlen, 1));
    visit(ImageBlock::hrparam, px.pxhrparam);
    visit(ImageBlock::firstwave, px.pxfirstwave);
}

// Hands the unpacked image of the model to put(bytes) piece by piece, in file order. Command
// names are stored padded: a zero byte among the first nine of a name slot becomes a space,
// the tenth byte stays as it is.
template <typename Put>
void putimagebytes(const TargetSong& px, Put&& put) {
    put(std::span(pximagemagic));
    visitimageblocks(px, [&](ImageBlock block, const auto& field) {
        if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(field)>>) {
            const std::array<std::uint8_t, 1> low{static_cast<std::uint8_t>(field & 0xff)};
            put(std::span(low));
        } else if (block == ImageBlock::cmdnames) {
            std::array<std::uint8_t, pxcmdnamelen> name{};
            std::copy(field.begin(), field.end(), name.begin());
            std::replace(name.begin(), name.end() - 1, std::uint8_t{0}, std::uint8_t{' '});
            put(std::span(name));
        } else {
            put(field);
        }
    });
}


// The model an unpacked image of pximagesize bytes holds (the magic is not looked at).
TargetSong pximagesong(std::span<const std::uint8_t> image);

// Run-length packer of the binary song file.
class Packer {
public:
    void writepackedbyte(std::uint8_t c);
    void writepackedblock(std::span<const std::uint8_t> data);
    // Writes a run still pending at the end of the stream.
    void flush();
    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
    int prevwritebyte_ = 256; // no byte yet: equals no byte value
    int blocklen_ = 0;
};

struct UnpackedImage {
    std::vector<std::uint8_t> image; // empty unless the file unpacks to exactly pximagesize
    std::vector<std::string> findings;
};

// Undoes the packing: literals, and records of runmarker, value, count. A record cut off, a
// count of 0 (the first such record by its offset, the others by their number) and a size other
// than the image's are findings. The image is kept only up to its size, but the count goes on,
// so that an oversized file is reported with its whole size.
UnpackedImage unpackpximage(std::span<const std::uint8_t> file);

} // namespace kv2px2
