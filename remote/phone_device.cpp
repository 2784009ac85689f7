/*
 * Connects the session's "dev" and "rtc" phone frames to one device bridge and sends its answers
 * back. Incoming frames are unwrapped and create the bridge if needed; the session's own signals
 * act only on a bridge that exists. Answers on "dev" go to every allowed phone, while "rtc"
 * answers may be meant for a single one.
 */
#include "remote/phone_device.h"

#include "remote/device_bridge.h"
#include "remote/relay_frame.h"
#include "remote/remote_session.h"

namespace hd::remote {

namespace {

Json wrapped(const char* type, const Json& payload) {
    Json frame = Json::object();
    frame["t"] = type;
    frame["d"] = payload;
    return frame;
}

} // namespace

PhoneDevice::PhoneDevice(RemoteSession* session, QObject* parent) : QObject(parent), session_(session) {
    session_->handle_phone_frames(QStringLiteral("dev"), [this](const QString&, const Json& frame) {
        made_bridge()->handle(frame_payload(frame));
    });
    session_->handle_phone_frames(QStringLiteral("rtc"), [this](const QString& client, const Json& frame) {
        made_bridge()->handle_rtc(client, frame_payload(frame));
    });
    connect(session_, &RemoteSession::phonesForgotten, this, [this] {
        if (bridge_) bridge_->stop();
    });
    connect(session_, &RemoteSession::relocked, this, [this] {
        if (bridge_) bridge_->stop_video();
    });
    connect(session_, &RemoteSession::phoneLeft, this, [this](const QString& client) {
        if (bridge_) bridge_->phone_left(client);
    });
}

// The registered handlers capture this object and must be removed while it still exists, unless
// the session went first.
PhoneDevice::~PhoneDevice() {
    if (session_) {
        session_->handle_phone_frames(QStringLiteral("dev"), {});
        session_->handle_phone_frames(QStringLiteral("rtc"), {});
    }
}

DeviceBridge* PhoneDevice::made_bridge() {
    // Signals are connected once, when the bridge is made and before the caller hands it a frame,
    // so its first answers are not lost.
    if (bridge_) return bridge_;
    bridge_ = new DeviceBridge(this);
    connect(bridge_, &DeviceBridge::event, this, [this](const Json& payload) {
        if (session_) session_->send_to_allowed(wrapped("dev", payload));
    });
    connect(bridge_, &DeviceBridge::rtc, this, [this](const QString& client, const Json& payload) {
        if (!session_) return;
        // An empty client addresses all allowed phones; otherwise the answer goes to the named
        // phone alone.
        if (client.isEmpty())
            session_->send_to_allowed(wrapped("rtc", payload));
        else
            session_->send_to_phone(client, wrapped("rtc", payload));
    });
    return bridge_;
}

} // namespace hd::remote
