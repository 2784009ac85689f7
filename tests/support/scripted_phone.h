#pragma once
// A phone for tests: a WebSocket client of the test relay's /ws/phone, on the test's thread. It
// records every frame it receives and can answer the device-password challenge the way a phone
// must: D = PBKDF2-HMAC-SHA256(password, the salt's bytes, iters, 32 bytes), then the proof
// HMAC-SHA256(D, nonce) in hex, sent with the nonce exactly as received.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

class QWebSocket;

namespace hd::test {

class ScriptedPhone : public QObject {
    Q_OBJECT
  public:
    using Json = nlohmann::ordered_json;

    // Connects to `relay_ws` + "/ws/phone" signed in with `session`.
    ScriptedPhone(const QString& relay_ws, const QString& session, QObject* parent = nullptr);
    ~ScriptedPhone() override;

    // Waits (spinning the event loop) until the socket is open; false after msecs.
    bool wait_connected(int msecs = 30'000);
    bool connected() const;
    void close();

    void send(const Json& frame);
    void send_text(const QString& text);

    // Every frame received, in order; those of one type.
    QList<Json> frames() const { return frames_; }
    QList<Json> of_type(const QString& type) const;
    int count(const QString& type) const { return int(of_type(type).size()); }
    // Waits until `n` frames of this type have arrived; the last one (null on time-out).
    Json wait_for(const QString& type, int n = 1, int msecs = 30'000);
    void clear() { frames_.clear(); }

    // The proof for one challenge ({"t": "authneed", "nonce", "salt", "iters"}).
    static QString proof_for(const QString& password, const Json& authneed);
    // The last challenge's answer, {"t": "auth", "nonce", "proof"}, as a phone sends it.
    static Json auth_for(const QString& password, const Json& authneed);
    // Answers the newest challenge not answered yet (asking with "list" for a fresh one when
    // there is none); true once the window said "authok".
    bool unlock(const QString& password, int msecs = 60'000);

  private:
    QWebSocket* socket_ = nullptr;
    QList<Json> frames_;
    QStringList answered_; // nonces this phone has sent an answer for
};

} // namespace hd::test
