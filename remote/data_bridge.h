#pragma once
// A second road to each phone: a WebRTC data channel of its own, offered once the phone has
// proved the device password (while "remote_fast_path" is on), which carries the same frames as
// the relay in one hop. The relay stays the reference road: signalling always goes through it,
// and so does every frame for a phone without an open channel, too large for one, or arriving
// while the channel still holds a burst unsent; a negotiation that fails only loses the
// speed-up, and nothing here is ever reported. A channel that closes under a phone still let in
// is offered again, later each time. The WebRTC stack is opened off the UI thread (the phone's
// "authok" never waits for it).
//
// A frame arriving on a channel is that channel's phone's, whatever "client" it names, and goes
// through the session's gate like a frame from the relay. Every channel closes when the session
// forgets its phones and when the device password changes.
#include "base/json_io.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <memory>

namespace hd::remote {

class IceServers;
class RemoteSession;
class RtcChannels;

class DataBridge : public QObject {
    Q_OBJECT
  public:
    // A phone whose open channel closed is offered a new one after this, doubled each time.
    static constexpr int REOFFER_MS = 1000;

    explicit DataBridge(RemoteSession* session, QObject* parent = nullptr);
    ~DataBridge() override;

    static bool available();

    // A channel for this phone (replacing the one it had), once the ICE servers are known.
    void offer(const QString& client);
    // A "dc" payload from the phone: its answer or a candidate.
    void handle(const QString& client, const Json& payload);
    void drop(const QString& client);
    // Every channel goes; the next offer starts the stack again.
    void stop();
    // The frame on the phone's open channel; false when it must take the relay.
    bool send(const QString& client, const Json& frame);

    QSet<QString> open_phones() const { return open_; }
    int offers_made() const { return offers_; }

  signals:
    void channelChanged(const QString& client, bool open);

  private:
    void offer_now(const QString& client);
    void offer_again_later(const QString& client);

    QPointer<RemoteSession> session_;
    IceServers* ice_ = nullptr;
    std::unique_ptr<RtcChannels> channels_;
    QSet<QString> open_;
    std::map<QString, int> reoffers_; // new offers made to each phone after its channel closed
    int generation_ = 0;
    int offers_ = 0;
};

} // namespace hd::remote
