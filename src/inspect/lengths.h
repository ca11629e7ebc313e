#pragma once

// A channel that the file ends elsewhere than its rows' durations in the file put its end.

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"

namespace kv2px2::channelcomparison {

void filelength(const ChannelFacts& facts, ChannelFiling& filing);

} // namespace kv2px2::channelcomparison
