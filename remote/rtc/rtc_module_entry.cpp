// The module's entry point: the program hands over what it lends and takes the makers.
#include "remote/rtc/gst_peer.h"

#include "remote/rtc/rtc_makers.h"
#include "remote/rtc_module.h"

namespace {

const hd::remote::RtcModuleTable TABLE = {hd::remote::RTC_MODULE_VERSION, &hd::remote::gst::video_available,
                                          &hd::remote::gst::start_video, &hd::remote::gst::channels_available,
                                          &hd::remote::gst::start_channels};

} // namespace

extern "C" __attribute__((visibility("default"))) const hd::remote::RtcModuleTable*
harrowdeck_rtc(const hd::remote::RtcHost* host) {
    if (!host || host->version != hd::remote::RTC_MODULE_VERSION || !host->retire_thread || !host->parse_json)
        return nullptr;
    hd::remote::gst::set_host(host);
    return &TABLE;
}
