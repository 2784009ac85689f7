#pragma once
// The parts that answer a phone's "chat" and "agents" frames: each is made on the first frame that
// needs it, gets every such frame whole, and raises plain payloads that go to every allowed phone
// as a frame of the same type with the payload's keys merged in.
#include "base/json_io.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace hd::remote {

class AgentsBridge;
class ChatBridge;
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
    ChatBridge* chat() const { return chat_.get(); }

  private:
    AgentsBridge* make_agents();
    ChatBridge* make_chat();
    void send(const char* type, const Json& payload);

    QPointer<RemoteSession> session_;
    PhoneWindow* window_;
    std::unique_ptr<AgentsBridge> agents_;
    std::unique_ptr<ChatBridge> chat_;
};

} // namespace hd::remote
