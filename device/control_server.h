#pragma once
// The loopback control port: a caller (the Chrome shim, an agent) sends one line
// "open <address>" and the window shows the address in a browser panel. Nothing is ever answered.
// Only callers of this user are heard, and only web addresses open. A caller turned away is
// reset; a heard one sees an orderly close. Callers are accepted, checked and hung up on by a
// thread of the listener's own, so none waits on, or is lost to, a busy window; the address
// reaches openRequested on the window's thread. A caller that closed its end before it could be
// looked up (a script's send and close, bash's /dev/tcp) cannot be told from another user's: its
// address reaches openAsked instead, for the window to ask the user, never opened unasked.
#include "device/owner_checked_listener.h"

#include <QObject>
#include <QString>

namespace hd {

class ControlServer : public QObject {
    Q_OBJECT
  public:
    // The longest request taken, and how long a caller may take to finish its line.
    static constexpr int MAX_REQUEST = 8192;
    static constexpr int REQUEST_MS = 2000;

    // `lookup` tells a caller's user (peer_owner when empty).
    explicit ControlServer(QObject* parent = nullptr, OwnerLookup lookup = {});
    ~ControlServer() override;

    // Listens on 127.0.0.1 at the "browser_control_port" setting. True when listening (also when
    // it already was), false when the port cannot be taken.
    bool start();
    void stop();
    bool is_listening() const;
    quint16 port() const;

    // The http or https address an "open " request names, or "" when the text asks for nothing
    // that may open.
    static QString requested_address(const QByteArray& request);

  signals:
    // A caller of this user asked for the address.
    void openRequested(const QString& address);
    // A caller whose user could not be told asked for it: open it only when the user says so.
    void openAsked(const QString& address);

  private:
    void take_requests();

    OwnerLookup lookup_;
    OwnerCheckedListener* server_ = nullptr;
};

} // namespace hd
