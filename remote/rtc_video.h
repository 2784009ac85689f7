#pragma once
// The WebRTC end of the phone screen video: one peer connection that sends the frame slot's
// newest frame 30 times a second as H.264 video, with a thread of its own for pacing and the
// WebRTC stack's own threads for the rest; the UI thread hands it signalling and never waits on
// it (only its destruction waits, at most STOP_WAIT_MS). Built on GStreamer's webrtcbin; without
// it (or without an H.264 encoder) available() is false and nothing is ever made.
//
// ICE: the relay's servers when it gave some, host candidates otherwise; UPnP port mapping is
// off. HARROWDECK_ICE_ADDRESSES (local addresses separated by commas) limits gathering to those
// addresses, as tests on loopback need.
#include "base/json_io.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace hd::remote {

class FrameSlot;

class RtcVideo {
  public:
    static constexpr int FPS = 30;
    static constexpr int STOP_WAIT_MS = 2000;
    // Handed to the UI thread through `context`; nothing arrives once the RtcVideo is destroyed.
    struct Events {
        // {"type": "offer", "sdp": {"sdp", "type"}}, its candidates inside the SDP.
        std::function<void(const Json& offer)> offer;
        // The connection failed or was closed.
        std::function<void()> ended;
    };

    virtual ~RtcVideo() = default;
    virtual void answer(const QString& sdp, const QString& type) = 0;
    // A phone's candidate line ("candidate:…") for the m-line at `mline`.
    virtual void add_candidate(const QString& candidate, int mline) = 0;
    // Frames sent so far (tests, benchmarks).
    virtual qint64 frames_sent() const = 0;
};

// Whether the WebRTC stack and an H.264 encoder can run here (worked out once).
// HARROWDECK_NO_WEBRTC=1 makes the program behave as on a machine without them.
bool rtc_video_available();
// Starts a peer connection that offers the slot's frames; none when the stack is missing or the
// pipeline cannot be built.
std::unique_ptr<RtcVideo> start_rtc_video(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                          QObject* context, RtcVideo::Events events);

} // namespace hd::remote
