/*
 * Declares a probe and a maker for each of the two WebRTC ends, video and data channels; the entry
 * point puts these four functions into the table the program receives.
 */
#pragma once
// The module's makers, behind its table (rtc_module_entry.cpp).
#include "base/json_io.h"
#include "remote/rtc_channels.h"
#include "remote/rtc_video.h"

#include <memory>

class QObject;

namespace hd::remote {
class FrameSlot;
}

namespace hd::remote::gst {

bool video_available();
std::unique_ptr<RtcVideo> start_video(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                      QObject* context, RtcVideo::Events events);
bool channels_available();
std::unique_ptr<RtcChannels> start_channels(QObject* context, RtcChannels::Events events);

} // namespace hd::remote::gst
