#pragma once
// A relay for tests, on 127.0.0.1 and a thread of its own, speaking what the program relies on:
//   /ws/host   this machine: "hello" answered with "ready" (a relay token and the phone count),
//              then every phone of the account already there announced with "client_joined";
//              "to" frames delivered to the named phone of the same account; "unpair" signs every
//              phone of the account out; a second host of the account displaces the first.
//   /ws/phone  a phone, signed in with ?session=<sign-in token>: given a client id, announced to
//              the account's host, its frames handed on with "client" stamped by the relay.
//   /api/auth/google/login?redirect=…&state=…   the sign-in: sends the browser back to the
//              redirect with the token (or auth_error) and the state unchanged.
//   /api/turn  an ICE-server list for a Bearer sign-in token.
//   /api/agents…  handed to another server on loopback (the tests' agent catalog), when given.
// The account of a connection is the "sub" of its sign-in token ("" for none).
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <nlohmann/json.hpp>

namespace hd::test {

class RelayCore;

class TestRelay {
  public:
    using Json = nlohmann::ordered_json;

    explicit TestRelay(quint16 port = 0);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "ws://127.0.0.1:PORT" and "http://127.0.0.1:PORT".
    QString ws_url() const;
    QString http_url() const;

    // Drops every connection and stops listening; start() listens on the same port again.
    void stop();
    bool start();
    // Blocks the relay's thread for `msecs`: it reads nothing and answers nothing meanwhile (not
    // even WebSocket pings), as a relay behind a dead network would.
    void freeze(int msecs);

    // The sign-in page's answer: the token to hand back, or an auth_error.
    void set_sign_in_token(const QString& token);
    void set_sign_in_error(const QString& error);
    // Also hands back this state instead of the one it was given (a forged answer).
    void set_sign_in_state(const QString& state);
    // How a host's "hello" is answered: let in ("ready", the default); hung up on at once (the
    // sign-in refused); never answered; or "ready" and hung up on `after_ms` later.
    enum class HelloAnswer { Ready, HangUp, Silence, ReadyThenHangUp };
    void set_hello_answer(HelloAnswer answer, int after_ms = 0);
    // /api/turn answers 200 with a body that never ends: as fast as the socket takes it, or one
    // byte every 100 ms.
    enum class TurnAnswer { List, Endless, Trickle };
    void set_turn_answer(TurnAnswer answer);
    // The relay token "ready" carries (none: the key is left out).
    void set_relay_token(const std::optional<QString>& token);
    // /api/agents… goes to this port on 127.0.0.1.
    void set_catalog_port(quint16 port);

    // What hosts sent, in order (each "hello" among them), and the hellos alone.
    QList<Json> host_frames() const;
    QList<Json> hellos() const;
    // Host frames that were not addressed to one phone ("to"), apart from hello, ping and unpair.
    QList<Json> bare_frames() const;
    // Host connections accepted so far (opened WebSockets on /ws/host).
    int host_connections() const;
    int open_hosts() const;
    QStringList http_requests() const;

    // Sends a frame (or any text) to the account's host, as the relay itself would.
    void send_to_hosts(const QString& account, const Json& frame);
    void send_text_to_hosts(const QString& account, const QString& text);

  private:
    friend class RelayCore;
    QThread thread_;
    RelayCore* core_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QList<Json> host_frames_;
    QList<Json> bare_;
    QStringList http_;
    int host_connections_ = 0;
};

// A sign-in token the relay reads the account from: "h.<base64url {"sub": email}>.s".
QString sign_in_token_for(const QString& email);

} // namespace hd::test
