/*
 * Turns phone frames into calls on a flow session, and the session's signals into events for the
 * phones. A frame's flow id is looked up through the window: when a session comes back it is wired
 * first and the op carried out after, otherwise the answer is "gone". wired_ holds one entry per
 * flow with the session and its three connections. An entry stays until its session ends, another
 * session takes over its id, or stop() runs.
 */
#include "remote/agents_bridge.h"

#include "agents/flow_session.h"
#include "remote/phone_window.h"
#include "remote/relay_frame.h"

namespace hd::remote {

namespace {

Json with_flow(const char* op, const QString& flow) {
    return Json{{"op", op}, {"flow", flow.toStdString()}};
}

// The payload's keys after "op" and "flow".
Json merged(Json head, const Json& keys) {
    // A payload that is not an object adds nothing, and the head goes out alone. A key "op" or
    // "flow" in the payload would replace the head's.
    if (keys.is_object())
        for (auto it = keys.begin(); it != keys.end(); ++it)
            head[it.key()] = it.value();
    return head;
}

} // namespace

AgentsBridge::AgentsBridge(PhoneWindow* window, QObject* parent) : QObject(parent), window_(window) {}

AgentsBridge::~AgentsBridge() {
    stop();
}

QStringList AgentsBridge::wired() const {
    QStringList out;
    for (const auto& [flow, wiring] : wired_)
        out << flow;
    return out;
}

void AgentsBridge::handle(const Json& frame) {
    const QString op = frame_text(frame, "op");
    const QString flow = frame_text(frame, "flow");
    FlowSession* session = flow.isEmpty() ? nullptr : window_->flow_session(flow);
    if (!session) {
        send_gone(flow);
        return;
    }
    // Wiring comes before the op, so log lines and status changes that a run sends out at once
    // already have a receiver.
    wire(flow, session);
    if (op == QLatin1String("open")) {
        emit event(merged(with_flow("state", flow), session->remote_snapshot(LOG_REPLAY)));
    } else if (op == QLatin1String("run")) {
        // Ignored while a run is under way.
        session->run_flow();
    } else if (op == QLatin1String("stop")) {
        session->stop_run();
    } else if (op == QLatin1String("task")) {
        const QString task = frame_text(frame, "task");
        if (task.isEmpty()) return;
        const auto follow = frame.find("follow");
        if (follow != frame.end() && follow->is_boolean() && follow->get<bool>())
            session->run_from(task);
        else
            session->run_one(task);
    }
}

void AgentsBridge::wire(const QString& flow, FlowSession* session) {
    const auto found = wired_.find(flow);
    if (found != wired_.end()) {
        // A session destroyed meanwhile reads as null here, so a new one under the same id counts
        // as different and is wired afresh.
        if (found->second.session == session) return;
        unwire(flow);
    }
    Wiring w;
    w.session = session;
    w.logged = connect(
        session, &FlowSession::taskLogged, this,
        [this, flow](const QString& task, const QString& kind, const QString& text, bool error) {
            Json out = with_flow("log", flow);
            out["task"] = task.toStdString();
            out["item"] = Json{{"k", kind.toStdString()}, {"text", text.toStdString()}, {"error", error}};
            emit event(out);
        });
    // The lambda outlives this call, so it holds a pointer that turns null with the session rather
    // than a raw one.
    const QPointer<FlowSession> guarded(session);
    w.run = connect(session, &FlowSession::runChanged, this, [this, flow, guarded] {
        if (!guarded) {
            unwire(flow);
            return;
        }
        emit event(merged(with_flow("status", flow), guarded->run_status()));
    });
    w.destroyed = connect(session, &QObject::destroyed, this, [this, flow] {
        unwire(flow);
        send_gone(flow);
    });
    wired_[flow] = std::move(w);
}

void AgentsBridge::unwire(const QString& flow) {
    const auto found = wired_.find(flow);
    if (found == wired_.end()) return;
    // Exactly the connections made here: the desktop's own receivers of these signals stay.
    // One whose sender is already gone is skipped by disconnect itself.
    disconnect(found->second.logged);
    disconnect(found->second.run);
    disconnect(found->second.destroyed);
    wired_.erase(found);
}

void AgentsBridge::stop() {
    // unwire() erases the entry, so each pass takes the first one left and no iterator is kept
    // across the erase.
    while (!wired_.empty())
        unwire(wired_.begin()->first);
}

void AgentsBridge::send_gone(const QString& flow) {
    emit event(with_flow("gone", flow));
}

} // namespace hd::remote
