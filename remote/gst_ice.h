#pragma once
// ICE settings shared by the GStreamer peers (the screen video and the data channels): the
// relay's STUN and TURN servers, no UPnP port mapping, and the local addresses gathering is
// limited to (HARROWDECK_ICE_ADDRESSES, separated by commas). For the GStreamer files only.
#if HD_HAVE_GSTREAMER
#include <gst/gst.h>

#include "base/json_io.h"

namespace hd::remote {

void configure_ice(GstElement* webrtcbin, const Json& ice_servers);

} // namespace hd::remote
#endif
