#pragma once
// The parts that answer a phone's "agents" frames (and later kinds of frames like it): each is made on
// the first frame that needs it, gets every such frame whole, and raises plain payloads that go to
// every allowed phone as a frame of the same type with the payload's keys merged in.
#include "base/json_io.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace hd::remote {

class AgentsBridge;
class PhoneWindow;
class RemoteSession;

class PhoneBridges : public QObject {
    Q_OBJECT
  public:
    // Neither is owned; the window outlives this.
    PhoneBridges(RemoteSession* session, PhoneWindow* window, QObject* parent = nullptr);
    ~PhoneBridges() override;

    // None until the first frame needed it.
    AgentsBridge* agents() const { return agents_.get(); }

  private:
    AgentsBridge* make_agents();
    void send(const char* type, const Json& payload);

    QPointer<RemoteSession> session_;
    PhoneWindow* window_;
    std::unique_ptr<AgentsBridge> agents_;
};

} // namespace hd::remote
