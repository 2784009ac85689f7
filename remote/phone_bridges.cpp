#include "remote/phone_bridges.h"

#include "remote/agents_bridge.h"
#include "remote/remote_session.h"

namespace hd::remote {

PhoneBridges::PhoneBridges(RemoteSession* session, PhoneWindow* window, QObject* parent)
    : QObject(parent), session_(session), window_(window) {
    session_->handle_phone_frames(QStringLiteral("agents"), [this](const QString&, const Json& frame) {
        make_agents()->handle(frame);
    });
    // Runs belong to the desktop's panels: a disconnect lets go of them and leaves them running.
    connect(session_, &RemoteSession::stopped, this, [this] {
        if (agents_) agents_->stop();
    });
}

PhoneBridges::~PhoneBridges() {
    if (session_) session_->handle_phone_frames(QStringLiteral("agents"), {});
}

AgentsBridge* PhoneBridges::make_agents() {
    if (!agents_) {
        agents_ = std::make_unique<AgentsBridge>(window_);
        connect(agents_.get(), &AgentsBridge::event, this,
                [this](const Json& payload) { send("agents", payload); });
    }
    return agents_.get();
}

void PhoneBridges::send(const char* type, const Json& payload) {
    if (!session_) return;
    Json frame = Json::object();
    frame["t"] = type;
    for (auto it = payload.begin(); it != payload.end(); ++it)
        if (it.key() != "t") frame[it.key()] = it.value();
    session_->send_to_allowed(frame);
}

} // namespace hd::remote
