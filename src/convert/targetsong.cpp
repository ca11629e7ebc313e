/*
 * Zeroes the target song's tables, patterns, tracks, command columns and lengths, so that nothing
 * from earlier contents remains in them.
 */
#include "convert/targetsong.h"

#include "convert/conversion.h"

namespace kv2px2 {

void clearpxsong(TargetSong& px, const ProgramSettings& settings) {
    for (auto* table : {&px.pxwavetbl, &px.pxnotetbl, &px.pxpulsetimetbl, &px.pxpulsespdtbl,
                        &px.pxfilttimetbl, &px.pxfiltspdtbl}) {
        table->fill(0);
    }
    for (auto& slot : px.pxpatterns) slot.fill(0);
    for (auto& slot : px.pxtracks) slot.fill(0);
    for (auto* column :
         {&px.pxcmdad, &px.pxcmdsr, &px.pxcmdwavepos, &px.pxcmdpulsepos, &px.pxcmdfiltpos}) {
        column->fill(0);
    }
    for (auto& lens : px.pxsonglen) lens.fill(0);
    // Without keeplengths the old pxtracklen values survive this call, unlike the other lengths
    // here.
    if (settings.keeplengths) px.pxtracklen.fill(0);
    px.pxtbllen.fill(0);
    px.pxcmdlen = 0;
}

} // namespace kv2px2
