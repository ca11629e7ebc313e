#pragma once

// The song's effects that a target song cannot hold, which the file plays without.

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"

namespace kv2px2::channelcomparison {

void filelosteffects(const ChannelFacts& facts, ChannelFiling& filing);

} // namespace kv2px2::channelcomparison
