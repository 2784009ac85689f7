#pragma once
// One account sign-in through the user's own web browser (the sign-in provider refuses embedded
// web views). A one-time server on 127.0.0.1 waits for the relay's sign-in page to send the
// browser back with the sign-in token.
//
// Only the real answer counts: the browser is sent back to a random path of that server, with a
// random `state` that the relay hands back unchanged. A request on any other path, of any other
// method, or without that state is refused and does not end the wait, so no other program on this
// machine and no web page can sign it into an account of theirs (whose phones would then reach its
// terminals). The first right answer ends it; after the time limit nothing is accepted.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace hd::remote {

class GoogleSignIn : public QObject {
    Q_OBJECT
  public:
    static constexpr int TIME_LIMIT_MS = 5 * 60 * 1000;
    static constexpr int MAX_REQUEST_BYTES = 16 * 1024;

    // `base`: where sign-in opens (auth_http()); its trailing "/" is removed.
    explicit GoogleSignIn(const QString& base, QObject* parent = nullptr, int time_limit_ms = TIME_LIMIT_MS);
    ~GoogleSignIn() override;

    // Starts the server and opens the browser at the sign-in page. False (and finished follows)
    // when no loopback port could be had.
    bool start();
    // Gives up: the server goes and finished("", "cancelled") follows.
    void cancel();

    // The sign-in page's address with its callback and state, once started.
    QString login_url() const { return login_url_; }
    bool waiting() const;

  signals:
    // Once per sign-in: the token or "", and "" or the reason ("cancelled", the relay's
    // "auth_error", "timed out").
    void finished(const QString& token, const QString& error);
    // The desktop has no browser to open the page with: the user may open `url` by hand.
    void browserFailed(const QString& url);

  private:
    void on_connection();
    void serve(QTcpSocket* socket);
    void finish(const QString& token, const QString& error);

    QString base_;
    QString path_;  // the callback's random path, "/" included
    QString state_; // the random value the relay hands back
    QString login_url_;
    QTcpServer* server_ = nullptr;
    QTimer time_limit_;
    bool done_ = false;
};

// The page the browser shows after the answer: "Signed in." or "Sign-in did not complete.".
QByteArray sign_in_page(bool signed_in);

} // namespace hd::remote
