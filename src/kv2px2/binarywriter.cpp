/*
 * Packs a TargetSong into one byte stream with run-length coding. writepxbinary sends every part
 * of the song through a single Packer, so a run may cross from one table into the next. The Packer
 * writes a byte out when it first appears and counts its repeats, which follow as a record once a
 * different byte or flush() ends the run. The order of the calls is the layout of the file.
 */
#include "kv2px2/binarywriter.h"

#include "convert/targetsong.h"

namespace kv2px2 {

namespace {

template <std::size_t N>
void writearray(Packer& packer, const std::array<std::uint8_t, N>& block) {
    packer.writepackedblock(block.data(), static_cast<int>(block.size()));
}

template <typename Rows>
void writerows(Packer& packer, const Rows& rows) {
    for (const auto& row : rows) writearray(packer, row);
}

} // namespace

void Packer::writepackedbyte(std::uint8_t c) {
    // The first copy goes out plain and only the repeats are counted: 5, 5, 5 becomes 5, 191, 5,
    // 2.
    if (c == prevwritebyte_) {
        if (++blocklen_ == 255) {
            out_.insert(out_.end(), {runmarker, static_cast<std::uint8_t>(prevwritebyte_), 255});
            // prevwritebyte_ stays set, so the 257th equal byte starts a new count instead of
            // going out plain.
            blocklen_ = 0;
        }
        return;
    }
    flush();
    // A plain 191 would read as the start of a record, so even a single one is written as 191,
    // 191, 1.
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

void Packer::writepackedblock(const std::uint8_t* data, int count) {
    for (int i = 0; i < count; ++i) writepackedbyte(data[i]);
}

std::vector<std::uint8_t> writepxbinary(TargetSong& px, const SourceSong&, Console&) {
    for (auto& name : px.pxcmdnames) {
        // The last byte of a name is left alone, so a 0 there stays.
        for (std::size_t i = 0; i + 1 < name.size(); ++i) {
            if (name[i] == 0) name[i] = ' ';
        }
    }

    Packer packer;
    packer.writepackedbyte('P');
    packer.writepackedbyte('2');
    for (const auto* table : {&px.pxwavetbl, &px.pxnotetbl, &px.pxpulsetimetbl, &px.pxpulsespdtbl,
                              &px.pxfilttimetbl, &px.pxfiltspdtbl}) {
        writearray(packer, *table);
    }
    writerows(packer, px.pxpatterns);
    writerows(packer, px.pxtracks);
    for (const auto* column :
         {&px.pxcmdad, &px.pxcmdsr, &px.pxcmdwavepos, &px.pxcmdpulsepos, &px.pxcmdfiltpos}) {
        writearray(packer, *column);
    }
    writerows(packer, px.pxcmdnames);
    writerows(packer, px.pxsonglen);
    writearray(packer, px.pxtbllen);
    packer.writepackedbyte(px.pxcmdlen);
    packer.writepackedbyte(static_cast<std::uint8_t>(px.pxhrparam & 0xff));
    packer.writepackedbyte(static_cast<std::uint8_t>(px.pxfirstwave & 0xff));
    // A run that reaches the end of the song is still only a count; without this it would be
    // missing from bytes().
    packer.flush();
    return packer.bytes();
}

} // namespace kv2px2
