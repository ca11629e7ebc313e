/*
 * Packs and unpacks the run-length form of the song image and rebuilds a song model from a plain
 * image. In packed form a byte stands for itself, except that runmarker opens a three-byte record
 * of marker, value and count. Packer holds back repeats of the last byte until a different byte, a
 * full count or flush() releases them, so flush() must follow the last byte.
 */
#include "format/pximage.h"

#include <algorithm>
#include <type_traits>

#include "console.h"

namespace kv2px2 {

namespace {

template <typename T> constexpr bool isspan = !std::is_integral_v<std::remove_cvref_t<T>>;

} // namespace

TargetSong pximagesong(std::span<const std::uint8_t> image) {
    TargetSong px;
    std::size_t pos = pximagemagic.size();
    visitimageblocks(px, [&](ImageBlock, auto&& field) {
        if constexpr (isspan<decltype(field)>) {
            const std::size_t n = std::min(field.size(), image.size() - std::min(pos, image.size()));
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(pos), n, field.begin());
            // Advances by the field's full size even when fewer bytes were copied, so that later
            // fields keep their offsets.
            pos += field.size();
        } else {
            field = pos < image.size() ? image[pos] : 0;
            ++pos;
        }
    });
    return px;
}

void Packer::writepackedbyte(std::uint8_t c) {
    if (c == prevwritebyte_) {
        // Only repeats are counted, as a run's first byte is already out: 300 equal bytes other
        // than runmarker become the byte itself, a record of 255 and a record of 44.
        if (++blocklen_ == 255) {
            out_.insert(out_.end(), {runmarker, static_cast<std::uint8_t>(prevwritebyte_), 255});
            blocklen_ = 0;
        }
        return;
    }
    flush();
    // A bare runmarker would read back as the start of a record, so even a single one is written
    // as a record.
    if (c == runmarker) {
        out_.insert(out_.end(), {runmarker, runmarker, 1});
    } else {
        out_.push_back(c);
    }
    prevwritebyte_ = c;
}

void Packer::flush() {
    if (blocklen_ > 0) {
        out_.insert(out_.end(), {runmarker, static_cast<std::uint8_t>(prevwritebyte_),
                                 static_cast<std::uint8_t>(blocklen_)});
        blocklen_ = 0;
    }
}

void Packer::writepackedblock(std::span<const std::uint8_t> data) {
    for (const std::uint8_t c : data) writepackedbyte(c);
}

UnpackedImage unpackpximage(std::span<const std::uint8_t> file) {
    UnpackedImage out;
    out.image.resize(pximagesize);
    std::size_t total = 0;
    const auto put = [&](std::uint8_t value, std::size_t count) {
        const std::size_t room = pximagesize - std::min(total, pximagesize);
        std::fill_n(out.image.begin() + static_cast<std::ptrdiff_t>(pximagesize - room),
                    std::min(count, room), value);
        // Counts the bytes that found no room too, so that the size finding can give the full
        // unpacked length.
        total += count;
    };
    std::size_t emptyrecords = 0;
    std::size_t i = 0;
    while (i < file.size()) {
        if (file[i] != runmarker) {
            if (total < pximagesize) out.image[total] = file[i];
            ++total;
            ++i;
            continue;
        }
        if (file.size() - i < 3) {
            out.findings.push_back(
                strprintf("packed file: record at offset %zu is cut off after %zu of its 3 bytes",
                          i, file.size() - i));
            break;
        }
        // The first such record is named; any number of others are only counted.
        if (file[i + 2] == 0 && emptyrecords++ == 0) {
            out.findings.push_back(strprintf("packed file: record at offset %zu has count 0", i));
        }
        put(file[i + 1], file[i + 2]);
        i += 3;
    }
    // With three such records, the first is named and this line reports 2 more. They add nothing
    // to total, so an image can still be returned beside these findings.
    if (emptyrecords > 1) {
        out.findings.push_back(strprintf("packed file: %zu more records have count 0",
                                         emptyrecords - 1));
    }
    if (total != pximagesize) {
        out.findings.push_back(
            strprintf("packed file: unpacks to %zu bytes, not %zu", total, pximagesize));
        out.image.clear();
    }
    return out;
}

} // namespace kv2px2
