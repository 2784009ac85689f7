#pragma once
// One account sign-in through the user's own web browser (the sign-in provider refuses embedded
// web views). A one-time server on 127.0.0.1 waits for the relay's sign-in page to send the
// browser back with the sign-in token.
//
// Only the real answer counts: the browser is sent back to a random path of that server, with a
// random `state` that the relay hands back unchanged. A request on any other path, of any other
// method, without that state, or from a process of another user is refused and does not end the
// wait, so no other program on this machine and no web page can sign it into an account of
// theirs (whose phones would then reach its terminals). The first right answer ends it; after the
// time limit nothing is accepted.
//
// None of that goes on a command line: the browser is started (by the desktop's URL handler, whose
// arguments every local user can read in /proc) at a start address on a second port, which hands
// the real sign-in address, callback and state included, to the first caller of this user, sends
// it on there and closes. Before starting, the relay is asked whether it is there at all, so a
// relay that cannot be reached ends the sign-in with the reason instead of a browser left waiting.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;

namespace hd::remote {

class GoogleSignIn : public QObject {
    Q_OBJECT
  public:
    static constexpr int TIME_LIMIT_MS = 5 * 60 * 1000;
    static constexpr int REACH_TIMEOUT_MS = 15'000;
    static constexpr int MAX_REQUEST_BYTES = 16 * 1024;

    // `base`: where sign-in opens (auth_http()); its trailing "/" is removed.
    explicit GoogleSignIn(const QString& base, QObject* parent = nullptr, int time_limit_ms = TIME_LIMIT_MS);
    ~GoogleSignIn() override;

    // Starts the servers and opens the browser at the start address. False (and finished
    // follows) when no loopback port could be had.
    bool start();
    // Gives up: the servers go and finished("", "cancelled") follows.
    void cancel();

    // The address the browser is opened at: no secret in it.
    QString start_url() const { return start_url_; }
    // The sign-in page's address with its callback and state, handed out once by the start address.
    QString login_url() const { return login_url_; }
    bool waiting() const;

  signals:
    // Once per sign-in: the token or "", and "" or the reason ("cancelled", the relay's
    // "auth_error", "timed out", the relay could not be reached …).
    void finished(const QString& token, const QString& error);
    // The desktop has no browser to open the page with: the user may open `url` by hand.
    void browserFailed(const QString& url);

  private:
    void on_connection(QTcpServer* server);
    void serve(QTcpSocket* socket);
    void serve_start(QTcpSocket* socket, const QByteArray& method, const QUrl& target);
    void serve_callback(QTcpSocket* socket, const QByteArray& method, const QUrl& target);
    void check_relay();
    void finish(const QString& token, const QString& error);

    QString base_;
    QString path_;  // the callback's random path, "/" included
    QString state_; // the random value the relay hands back
    QString start_url_;
    QString login_url_;
    QTcpServer* start_server_ = nullptr; // hands the login address out once
    QTcpServer* server_ = nullptr;       // takes the relay's answer
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reach_;
    QTimer time_limit_;
    bool done_ = false;
};

// The page the browser shows after the answer: "Signed in." or "Sign-in did not complete.".
QByteArray sign_in_page(bool signed_in);

} // namespace hd::remote
