/*
 * Streams the model's image through a Packer block by block, then flushes the repeats still held
 * back.
 */
#include "format/binarywriter.h"

#include "target/targetsong.h"
#include "format/pximage.h"

namespace kv2px2 {

std::vector<std::uint8_t> writepxbinary(const TargetSong& px) {
    Packer packer;
    putimagebytes(px, [&](std::span<const std::uint8_t> bytes) { packer.writepackedblock(bytes); });
    packer.flush();
    return packer.bytes();
}

} // namespace kv2px2
