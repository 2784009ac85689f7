#pragma once
// The WebRTC end of the phones' data channels: one peer connection per phone, each with one
// ordered data channel "hd", on GStreamer's webrtcbin. The table of peers is locked: the stack's
// threads write it, and send() reads it from the UI thread. Setting peers up and taking them
// down runs on a thread of this object's own, so the UI thread never waits on the stack (only
// the destruction waits, at most STOP_WAIT_MS).
#include "base/json_io.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace hd::remote {

class RtcChannels {
  public:
    static constexpr int STOP_WAIT_MS = 2000;
    // A frame larger than this never goes on a channel: the far end need not take it.
    static constexpr qsizetype MAX_MESSAGE = 64 * 1024;
    // Bytes a channel may hold unsent before a frame takes the relay instead: a burst larger than
    // the stack's send buffer would otherwise close the channel.
    static constexpr quint64 BUFFERED_MARK = 256 * 1024;
    // Handed to the UI thread through `context`; nothing arrives once the object is destroyed.
    struct Events {
        // {"type": "offer", "client", "sdp": {"sdp", "type"}} for that phone, through the relay.
        std::function<void(const QString& client, const Json& offer)> offer;
        // A JSON object the phone sent on its channel.
        std::function<void(const QString& client, const Json& frame)> inbound;
        std::function<void(const QString& client, bool open)> opened;
    };

    virtual ~RtcChannels() = default;
    // A new peer for the phone (replacing the one it had).
    virtual void offer(const QString& client, const Json& ice_servers) = 0;
    virtual void answer(const QString& client, const QString& sdp, const QString& type) = 0;
    virtual void add_candidate(const QString& client, const QString& candidate, int mline) = 0;
    virtual void close(const QString& client) = 0;
    // Writes one message on the phone's open channel; false when there is none, it is too large,
    // or the channel already holds BUFFERED_MARK bytes unsent.
    virtual bool send(const QString& client, const QByteArray& text) = 0;
};

bool rtc_channels_available();
std::unique_ptr<RtcChannels> start_rtc_channels(QObject* context, RtcChannels::Events events);

} // namespace hd::remote
