#pragma once
// ICE settings shared by the GStreamer peers (the screen video and the data channels): the
// relay's STUN and TURN servers, no UPnP port mapping, and the local addresses gathering is
// limited to (HARROWDECK_ICE_ADDRESSES, separated by commas).
#include <gst/gst.h>

#include "base/json_io.h"

namespace hd::remote::gst {

void configure_ice(GstElement* webrtcbin, const Json& ice_servers);

} // namespace hd::remote::gst
