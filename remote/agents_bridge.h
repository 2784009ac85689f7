#pragma once
// A phone's view of the desktop's agent flows: it opens a flow (its tasks with their newest log
// lines), watches its run (task status and log lines as they happen), and starts and stops runs.
// It drives the flow session the agents panel holds, the same one the desktop's view draws, so a
// flow never runs twice at once, and a phone that goes away leaves it running. No widget is
// touched on the way.
//
// A flow is named by its panel's id, which is only ever compared with the ids of the open agents
// panels. Each flow is wired once, however many phones open it; its events go to every allowed
// phone through `event`, and "gone" follows when its session ends with its panel.
#include "base/json_io.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>

namespace hd {
class FlowSession;
}

namespace hd::remote {

class PhoneWindow;

class AgentsBridge : public QObject {
    Q_OBJECT
  public:
    // The newest log lines per task a phone gets when it opens a flow.
    static constexpr int LOG_REPLAY = 24;

    // The window is not owned and outlives this.
    explicit AgentsBridge(PhoneWindow* window, QObject* parent = nullptr);
    ~AgentsBridge() override;

    // One "agents" frame from a phone: "op" ("open", "run", "stop", "task") and "flow".
    void handle(const Json& frame);
    // The relay session stopped: every flow is unwired; runs go on on the desktop.
    void stop();

    // Flow ids wired now (tests).
    QStringList wired() const;

  signals:
    // {"op", "flow", …}: "state", "status", "log" or "gone".
    void event(const hd::Json& payload);

  private:
    struct Wiring {
        QPointer<FlowSession> session;
        QMetaObject::Connection logged, run, destroyed;
    };

    void wire(const QString& flow, FlowSession* session);
    void unwire(const QString& flow);
    void send_gone(const QString& flow);

    PhoneWindow* window_;
    std::map<QString, Wiring> wired_;
};

} // namespace hd::remote
