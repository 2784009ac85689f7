#pragma once
// The one connection from this machine to the relay, which joins it with the phones signed in to
// the same account and forwards frames between them by client id. The session greets the relay,
// reconnects after failures, knows which phones are there and which are allowed (PhoneGate), and
// routes every phone frame to the part that handles it.
//
// The parts that answer phones (terminals, chats, flows, the device, video, the data channel)
// plug in without touching this file: each registers a handler for its frame types
// (handle_phone_frames), listens to the session's life signals (online, phoneJoined,
// phoneAllowed, phonesForgotten …) and sends through send_to_phone / send_to_allowed. Nothing
// is ever sent to a phone that is not allowed, and nothing meant for phones goes to the relay
// unaddressed.
//
// Reconnecting: after a close the session waits 500, 1000, 2000, 4000, 8000 ms, then 15 s each
// time, each with up to a fifth added at random so that many machines do not come back in step.
// The count starts again only once the relay said "ready" and the connection then held for
// `steady_ms`: a relay that takes the socket and then refuses the sign-in (or says "ready" and
// hangs up) is asked again ever more slowly, not twice a second. A relay that has not said
// "ready" within `ready_timeout_ms` of the socket opening is left. A socket that has heard
// nothing, not even a pong to its WebSocket ping, for `dead_after_ms` is taken as dead and closed.
#include "base/json_io.h"
#include "remote/phone_gate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebSocket;

namespace hd::remote {

class RemoteSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int clients READ clients NOTIFY clientsChanged)

  public:
    struct Timings {
        int ping_ms = 20'000;
        int poll_ms = 2'000;
        int dead_after_ms = 45'000;
        int connect_timeout_ms = 15'000;
        int ready_timeout_ms = 15'000; // from the socket opening to "ready"
        int steady_ms = 60'000;        // online this long, the reconnect count starts again
        std::array<int, 6> backoff_ms{500, 1000, 2000, 4000, 8000, 15000};
        double jitter = 0.2;   // up to this share of a delay is added at random
        GuessLimits guesses{}; // wrong device passwords, all phones together
    };
    // The socket's queued bytes above which the parts that stream (terminal output) hold back.
    static constexpr qint64 HIGH_WATER = 1 << 20;
    // The largest frame taken from a phone that has not proved the device password: more than
    // any answer to a challenge needs. Larger ones are dropped without an answer.
    static constexpr qsizetype PRE_AUTH_MAX_FRAME = 4096;
    // Frames longer than this are read on a worker thread (in order with the rest).
    static constexpr qsizetype DECODE_ON_UI_MAX = 256 * 1024;

    explicit RemoteSession(QObject* parent = nullptr);
    RemoteSession(Timings timings, QObject* parent);
    ~RemoteSession() override;

    // "offline", "connecting" or "online".
    QString status() const { return status_; }
    int clients() const { return clients_; }

    // Opens the relay connection unless one is held.
    void start();
    // Disconnects at the user's request; nothing reopens until start or reconnect.
    void stop();
    // While Remote is enabled: closes and reopens (after sign-in, sign-out, a relay change), so
    // the next "hello" carries the new account or goes to the new address.
    void reconnect();
    // Signs every phone of the account out at the relay; the socket stays.
    void unpair_all();
    // After the device password was set, changed or cleared.
    void relock();

    // A part's answer to one phone frame type; called only for frames the gate lets through. An
    // empty one takes the type's handler away.
    using PhoneHandler = std::function<void(const QString& client, const Json& frame)>;
    void handle_phone_frames(const QString& type, PhoneHandler handler);

    // One frame to the relay itself (dropped when no connected socket is held).
    void send_to_relay(const Json& frame);
    // One frame to one allowed phone: its fast road when that takes it, else through the relay.
    void send_to_phone(const QString& client, const Json& frame);
    // One frame to one phone through the relay, allowed or not (the gate's answers).
    void send_via_relay(const QString& client, const Json& frame);
    // One frame to every allowed phone, each by its own road.
    void send_to_allowed(const Json& frame);
    // The same for a frame already written as encode_frame writes it (terminal output).
    void send_encoded_to_allowed(const QByteArray& frame);

    const PhoneGate& gate() const { return gate_; }
    QStringList allowed_phones() const { return gate_.allowed(); }
    // A direct road to phones (the data channel): true when it took the frame.
    using Road = std::function<bool(const QString& client, const Json& frame)>;
    void set_fast_road(Road road) { fast_road_ = std::move(road); }
    // A frame from a phone that came by another road, its "client" already set by that road:
    // handled exactly like one from the relay.
    void dispatch(const Json& frame);
    // Bytes waiting to go out on the relay socket.
    qint64 backlog() const;

    // Tests: the delay the session waits before its next attempt (0 when none is scheduled).
    int scheduled_delay_ms() const { return scheduled_delay_; }
    // Tests: the reconnect delays taken since the count last started again.
    int attempt() const { return attempt_; }

  signals:
    void statusChanged(const QString& status);
    void clientsChanged(int count);
    // A sentence for the user.
    void error(const QString& text);

    // The relay said "ready".
    void online();
    // Every poll_ms while online.
    void pollTick();
    // The relay announced a phone / a phone left.
    void phoneJoined(const QString& client);
    void phoneLeft(const QString& client);
    // A phone answered the device-password challenge: it is allowed from now on.
    void phoneAllowed(const QString& client);
    // Every phone was forgotten (the socket closed, stop, unpair_all): attachments and channels go.
    void phonesForgotten();
    // stop ran: the user disconnected (parts that follow something for phones let go of it).
    void stopped();
    // relock ran: no phone keeps a channel opened under the old password.
    void relocked();
    // A wrong device password came from a phone (gate().wrong_passwords() says how many and when).
    void wrongPasswordsChanged();
    // A backoff delay was scheduled for the next attempt.
    void retryScheduled(int attempt, int delay_ms);
    // The relay socket's queue went below HIGH_WATER / 2 after being above HIGH_WATER.
    void drained();

  private:
    void open();
    void on_connected(QWebSocket* socket);
    void on_disconnected(QWebSocket* socket);
    void on_message(const QString& text);
    void handle_incoming();
    void handle_frame(const Json& frame, bool large);
    void send_hello(QWebSocket* socket);
    void release_socket();
    void forget_phones();
    void set_status(const QString& status);
    void set_clients(int count);
    void schedule_retry();
    void stop_timers();
    void check_alive();
    // After the gate had a say: tells of new wrong passwords, and wakes the phones that were
    // made to wait once the wait is over.
    void after_gate(int wrong_before);
    bool socket_ready() const;

    Timings timings_;
    QPointer<QWebSocket> socket_;
    QString socket_relay_; // the relay address the socket was opened to
    QString status_ = QStringLiteral("offline");
    int clients_ = 0;
    int attempt_ = 0;
    bool closing_ = false;
    bool displaced_told_ = false;
    bool above_high_water_ = false;
    int scheduled_delay_ = 0;
    PhoneGate gate_;
    std::map<QString, PhoneHandler> handlers_;
    Road fast_road_;
    QTimer ping_timer_;
    QTimer poll_timer_;
    QTimer retry_timer_;
    QTimer connect_timer_;
    QTimer wake_timer_;
    QTimer ready_timer_;
    QTimer steady_timer_;
    QElapsedTimer last_heard_;
    // Frames from the relay in the order they came, each handled once it has been read.
    struct Incoming {
        std::optional<Json> frame;
        bool large = false;
        bool ready = false;
    };
    std::deque<std::shared_ptr<Incoming>> incoming_;
    int incoming_generation_ = 0;
};

} // namespace hd::remote
