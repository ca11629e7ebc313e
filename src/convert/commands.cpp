/*
 * Fills the target song's command table, where a command is five column bytes and a name, all at
 * one slot. getorcreatecommand compares the filled slots through samecolumns and, finding no
 * match, has appendcommand check the limit and add the columns before it writes the name. Slots
 * count from 0 and command numbers from 1, so the first command sits in slot 0.
 */
#include "convert/commands.h"

#include <cstdio>

#include "console.h"
#include "target/targetsong.h"
#include "fatal.h"

namespace kv2px2 {

namespace {

bool samecolumns(const TargetSong& px, std::size_t slot, std::uint8_t ad, std::uint8_t sr,
                 std::uint8_t wavepos, std::uint8_t pulsepos, std::uint8_t filtpos) {
    return px.pxcmdad[slot] == ad && px.pxcmdsr[slot] == sr && px.pxcmdwavepos[slot] == wavepos &&
           px.pxcmdpulsepos[slot] == pulsepos && px.pxcmdfiltpos[slot] == filtpos;
}

} // namespace

int appendcommand(TargetSong& px, std::uint8_t ad, std::uint8_t sr, std::uint8_t wavepos,
                  std::uint8_t pulsepos, std::uint8_t filtpos) {
    // Checked before any column is written, so a full table stays as it was when this throws. The
    // error carries the count needed, one past the current length.
    if (px.pxcmdlen >= pxmaxcmds) {
        throw FatalError(strprintf("More than %d commands not supported\n", pxmaxcmds),
                         {FatalKind::commands, 0, px.pxcmdlen + 1});
    }
    const std::size_t slot = px.pxcmdlen;
    px.pxcmdad[slot] = ad;
    px.pxcmdsr[slot] = sr;
    px.pxcmdwavepos[slot] = wavepos;
    px.pxcmdpulsepos[slot] = pulsepos;
    px.pxcmdfiltpos[slot] = filtpos;
    ++px.pxcmdlen;
    return px.pxcmdlen;
}

int getorcreatecommand(TargetSong& px, const char* prefix, int param, int ad, int sr,
                       int wavepos, int pulsepos, int filtpos) {
    // Narrowed before the search, since the table holds bytes: 0x1ff and 0xff find the same
    // command.
    const auto ad8 = static_cast<std::uint8_t>(ad);
    const auto sr8 = static_cast<std::uint8_t>(sr);
    const auto wave8 = static_cast<std::uint8_t>(wavepos);
    const auto pulse8 = static_cast<std::uint8_t>(pulsepos);
    const auto filt8 = static_cast<std::uint8_t>(filtpos);
    for (std::size_t slot = 0; slot < px.pxcmdlen && slot < px.pxcmdad.size(); ++slot) {
        if (samecolumns(px, slot, ad8, sr8, wave8, pulse8, filt8)) {
            return static_cast<int>(slot) + 1;
        }
    }
    const int command = appendcommand(px, ad8, sr8, wave8, pulse8, filt8);
    auto& name = px.pxcmdnames[static_cast<std::size_t>(command - 1)];
    // snprintf writes nothing past its terminator, so the rest of the slot is cleared here.
    name.fill(0);
    // A longer prefix would be cut to nine characters; the tenth byte stays 0.
    std::snprintf(reinterpret_cast<char*>(name.data()), name.size(), "%s%02x", prefix,
                  static_cast<unsigned>(static_cast<std::uint8_t>(param)));
    return command;
}

} // namespace kv2px2
