/*
 * Routes two types of phone frames to their bridges and sends back what those raise. The
 * constructor registers one handler per type on the session; a handler makes its bridge on first
 * use and hands the frame over, and the bridge's events return through send to the allowed phones.
 * Roster ticks and session stops reach a bridge only if it already exists, so neither event
 * creates one.
 */
#include "remote/phone_bridges.h"

#include "remote/agents_bridge.h"
#include "remote/chat_bridge.h"
#include "remote/phone_window.h"
#include "remote/remote_session.h"

namespace hd::remote {

PhoneBridges::PhoneBridges(RemoteSession* session, PhoneWindow* window, QObject* parent)
    : QObject(parent), session_(session), window_(window) {
    session_->handle_phone_frames(QStringLiteral("agents"), [this](const QString&, const Json& frame) {
        make_agents()->handle(frame);
    });
    session_->handle_phone_frames(QStringLiteral("chat"),
                                  [this](const QString&, const Json& frame) { make_chat()->handle(frame); });
    // With the roster: conversations of projects that closed end.
    connect(session_, &RemoteSession::pollTick, this, [this] {
        if (chat_) chat_->prune(window_->open_project_ids());
    });
    // Runs belong to the desktop's panels: a disconnect lets go of them and leaves them running.
    connect(session_, &RemoteSession::stopped, this, [this] {
        if (agents_) agents_->stop();
    });
}

PhoneBridges::~PhoneBridges() {
    // The handlers capture this object, so empty ones replace them before it goes. The session may
    // have been destroyed first, which leaves the guarded pointer null.
    if (!session_) return;
    session_->handle_phone_frames(QStringLiteral("agents"), {});
    session_->handle_phone_frames(QStringLiteral("chat"), {});
}

AgentsBridge* PhoneBridges::make_agents() {
    if (!agents_) {
        agents_ = std::make_unique<AgentsBridge>(window_);
        connect(agents_.get(), &AgentsBridge::event, this,
                [this](const Json& payload) { send("agents", payload); });
    }
    return agents_.get();
}

ChatBridge* PhoneBridges::make_chat() {
    if (!chat_) {
        chat_ = std::make_unique<ChatBridge>(window_);
        connect(chat_.get(), &ChatBridge::event, this,
                [this](const Json& payload) { send("chat", payload); });
    }
    return chat_.get();
}

void PhoneBridges::send(const char* type, const Json& payload) {
    if (!session_) return;
    Json frame = Json::object();
    frame["t"] = type;
    // The payload's own "t" is skipped so it cannot change the frame's type: {"t":"x","op":"list"}
    // sent as chat goes out as {"t":"chat","op":"list"}.
    for (auto it = payload.begin(); it != payload.end(); ++it)
        if (it.key() != "t") frame[it.key()] = it.value();
    session_->send_to_allowed(frame);
}

} // namespace hd::remote
