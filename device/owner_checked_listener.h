#pragma once
// A loopback TCP listener for one-line requests that hears only callers of this user. It runs on
// a thread of its own: each caller's owner is looked up as it is accepted, before its request is
// read, however busy the window's thread is; a caller of another user is reset at once. A caller
// that hung up before it was accepted (a script's send and close) has no owner left to look up:
// its request is gathered all the same and handed on marked as such, for the user to judge. A
// request is gathered and the caller hung up on on that thread too, so what a caller sees never
// waits for the window.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <functional>
#include <optional>
#include <thread>

namespace hd {

struct HeardRequest {
    QByteArray text;
    bool owner_known = true; // false: the caller was gone before its user could be told
};

// The user of the caller at the other end of an accepted connection, or none when that cannot be
// told; peer_owner unless a caller chooses otherwise. Runs on the listener's thread.
using OwnerLookup = std::function<std::optional<unsigned>(int fd)>;

class OwnerCheckedListener : public QObject {
    Q_OBJECT
  public:
    // A request is what a caller sent up to its first line feed, its end of writing,
    // `max_request` bytes or `request_ms`, whichever comes first.
    OwnerCheckedListener(int max_request, int request_ms, QObject* parent = nullptr, OwnerLookup lookup = {});
    ~OwnerCheckedListener() override;

    // Listens on 127.0.0.1 at `port` (0: any free port). False when the port cannot be taken.
    bool listen(quint16 port);
    void close();
    bool is_listening() const { return listener_ >= 0; }
    quint16 port() const { return port_; }

    // The requests gathered so far and not yet taken, oldest first.
    QList<HeardRequest> take_requests();

  signals:
    // Requests wait in take_requests(); delivered on this object's thread.
    void requestsWaiting();

  private:
    void run(int listener, int wake);
    void hand_on(const HeardRequest& request);

    const int max_request_;
    const int request_ms_;
    const OwnerLookup lookup_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::thread thread_;
    QMutex lock_;
    QList<HeardRequest> waiting_;
};

} // namespace hd
