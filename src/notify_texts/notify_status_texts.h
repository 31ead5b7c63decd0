#pragma once

#include "notify/channel_list.h"
#include "notify/channel_send.h"
#include "notify/channel_url.h"
#include "notify/run_notices.h"

#include <string>

namespace dovrane {

// What became of a channel, in a few words (GBK): "已送达", or why not.
std::string channelResultText(const ChannelResult& result);

// What is wrong with a channel URL (GBK).
std::string channelUrlErrorText(ChannelUrlError error);

// What is wrong with the channel file (GBK); empty for ok.
std::string channelFileStatusText(ChannelFileStatus status);

// The "--on" choices as the window shows them (GBK).
std::string notifyWhenText(NotifyWhen when);

// A word on notices that did not go out (GBK), for a status bar: the
// channel list that could not be read, or the first channel that failed and
// how many more did; empty when every channel took its notices.
std::string notifyProblemText(const NotifyOutcome& outcome);

} // namespace dovrane
