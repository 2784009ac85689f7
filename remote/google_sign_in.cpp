/*
 * Signs the user in through the desktop browser, using two listeners on this machine's loopback
 * address. The first hands the browser the relay's login address, and the second waits for the
 * relay to send the browser back with a token or an error. Meanwhile a time limit and a probe of
 * the relay run alongside. Success, failure, timeout and cancel all end in finish(), which reports
 * one result and closes both ports; an object serves one sign-in and cannot be started again.
 */
#include "remote/google_sign_in.h"

#include "remote/device_password.h"
#include "remote/loopback_http.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace hd::remote {

namespace {

// Counted from when the connection is accepted, and not extended by data that arrives later.
constexpr int CONNECTION_TIMEOUT_MS = 10'000;
constexpr auto START_PATH = "/sign-in";

// Takes the first of repeated parameters, fully decoded, and an empty string when there is none.
QString first_value(const QUrlQuery& query, const QString& key) {
    const QStringList all = query.allQueryItemValues(key, QUrl::FullyDecoded);
    return all.isEmpty() ? QString() : all.first();
}

// The address goes into an HTML attribute and contains "&", so it is escaped first.
QByteArray opening_page(const QString& address) {
    const QByteArray link = address.toHtmlEscaped().toUtf8();
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>harrowdeck</title></head><body>"
           "<p>Opening the sign-in page… <a href=\"" +
           link + "\">Continue</a></p></body></html>";
}

} // namespace

QByteArray sign_in_page(bool signed_in) {
    const QByteArray said = signed_in ? "Signed in." : "Sign-in did not complete.";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>harrowdeck</title></head>"
           "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
           "background:#141416;color:#e4e4e7;font:16px -apple-system,system-ui,sans-serif\"><p>" +
           said + " You can close this tab and return to harrowdeck.</p></body></html>";
}

// All trailing slashes are dropped from the base, since the paths added to it later begin with
// one.
GoogleSignIn::GoogleSignIn(const QString& base, QObject* parent, int time_limit_ms)
    : QObject(parent), base_(base) {
    while (base_.endsWith(QLatin1Char('/')))
        base_.chop(1);
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] { finish({}, QStringLiteral("timed out")); });
}

// The reply is disconnected before abort(), because aborting emits its finished signal at once and
// the handler would run on an object being destroyed.
GoogleSignIn::~GoogleSignIn() {
    done_ = true;
    if (reach_) {
        reach_->disconnect(this);
        reach_->abort();
    }
}

bool GoogleSignIn::waiting() const {
    return server_ && !done_;
}

// A repeated call opens nothing and only tells whether the sign-in is still waiting. If a port
// cannot be opened, finished is emitted before this returns false, so receivers must be connected
// before the call.
bool GoogleSignIn::start() {
    if (server_ || done_) return waiting();
    server_ = new QTcpServer(this);
    start_server_ = new QTcpServer(this);
    // Port 0 lets the system choose a free port, so both listeners must be open before the
    // addresses below can be built from their port numbers.
    if (!server_->listen(QHostAddress::LocalHost, 0) || !start_server_->listen(QHostAddress::LocalHost, 0)) {
        finish({}, QStringLiteral("no port on this computer could take the answer"));
        return false;
    }
    for (QTcpServer* s : {server_, start_server_})
        connect(s, &QTcpServer::newConnection, this, [this, s] { on_connection(s); });
    // Both values are new for each sign-in: the callback must arrive on this path and carry this
    // state, or it is refused.
    path_ = QStringLiteral("/signed-in/") + random_hex16();
    state_ = random_hex16();
    const QString redirect = QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path_);
    QUrl url(base_ + QStringLiteral("/api/auth/google/login"));
    QUrlQuery query;
    // Encoded by hand so that ":" and "/" of the callback address are percent-encoded too.
    query.setQuery(QStringLiteral("redirect=") + QString::fromLatin1(QUrl::toPercentEncoding(redirect)) +
                   QStringLiteral("&state=") + state_);
    url.setQuery(query);
    login_url_ = url.toString(QUrl::FullyEncoded);
    start_url_ = QStringLiteral("http://127.0.0.1:%1%2")
                     .arg(start_server_->serverPort())
                     .arg(QLatin1String(START_PATH));
    time_limit_.start();
    check_relay();
    // The browser is given only the short start address, which holds neither the state nor the
    // callback path. If it cannot be opened the sign-in goes on waiting, and the signal carries
    // the address so that it can be opened another way.
    if (!QDesktopServices::openUrl(QUrl(start_url_))) emit browserFailed(start_url_);
    return true;
}

void GoogleSignIn::check_relay() {
    // Any HTTP answer at all means the relay is there; only a failure to reach it ends the sign-in.
    network_ = new QNetworkAccessManager(this);
    // Redirects are not followed: a 302 from the relay is already an answer, and its destination
    // does not matter here.
    QNetworkRequest request(QUrl(base_ + QLatin1Char('/')));
    request.setTransferTimeout(REACH_TIMEOUT_MS);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->head(request);
    reach_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // The status attribute is absent, and so reads as 0, when no HTTP response came; a 404 or
        // 500 still counts as answered.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0;
        if (answered || done_) return;
        // A transfer timeout shows up as a cancelled operation, so it gets its own wording. An
        // abort made by finish() has the same error code but has already returned above, because
        // done_ is set by then.
        const QString why = reply->error() == QNetworkReply::OperationCanceledError
                                ? QStringLiteral("no answer within %1 s").arg(REACH_TIMEOUT_MS / 1000)
                                : reply->errorString();
        finish(
            {},
            QStringLiteral("the relay at %1 could not be reached (%2)").arg(reply->url().authority(), why));
    });
}

void GoogleSignIn::cancel() {
    finish({}, QStringLiteral("cancelled"));
}

void GoogleSignIn::on_connection(QTcpServer* server) {
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        socket->setParent(this);
        // Remembers which listener accepted the socket, because serve() handles both kinds.
        socket->setProperty("start", server == start_server_);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // A connection that never finishes its request is dropped.
        QTimer::singleShot(CONNECTION_TIMEOUT_MS, socket, [socket] { socket->abort(); });
    }
}

// Runs again whenever more data arrives; an incomplete head leaves the socket open for the next
// call, until the connection timeout drops it.
void GoogleSignIn::serve(QTcpSocket* socket) {
    const RequestHead head = read_request_head(socket, MAX_REQUEST_BYTES);
    switch (head.status) {
    case RequestHead::Status::Incomplete:
        return;
    case RequestHead::Status::TooLarge:
        return answer_request(socket, 431, "Request Header Fields Too Large", {});
    case RequestHead::Status::Bad:
        return answer_request(socket, 400, "Bad Request", {});
    case RequestHead::Status::Complete:
        break;
    }
    // Closing a listener does not close sockets it has already accepted, so a late request can
    // still arrive after the end and is turned away here.
    if (done_) return answer_request(socket, 410, "Gone", sign_in_page(false));
    // The browser runs as this user; a process of another one that read the address is not it.
    if (!caller_is_this_user(socket)) return answer_request(socket, 403, "Forbidden", sign_in_page(false));
    if (socket->property("start").toBool())
        serve_start(socket, head.method, head.target);
    else
        serve_callback(socket, head.method, head.target);
}

void GoogleSignIn::serve_start(QTcpSocket* socket, const QByteArray& method, const QUrl& target) {
    // The path and method are checked before the listener closes, so a stray request, such as one
    // for an icon, does not use up the single handout.
    if (target.path(QUrl::FullyEncoded) != QLatin1String(START_PATH))
        return answer_request(socket, 404, "Not Found", {});
    if (method != "GET") return answer_request(socket, 405, "Method Not Allowed", {});
    // Handed out once: the start address closes, so a second caller learns nothing.
    start_server_->close();
    answer_request(socket, 302, "Found", opening_page(login_url_), login_url_.toUtf8());
}

void GoogleSignIn::serve_callback(QTcpSocket* socket, const QByteArray& method, const QUrl& target) {
    if (target.path(QUrl::FullyEncoded) != path_) return answer_request(socket, 404, "Not Found", {});
    if (method != "GET") return answer_request(socket, 405, "Method Not Allowed", {});
    const QUrlQuery query(target);
    const QByteArray state = first_value(query, QStringLiteral("state")).toUtf8();
    // A wrong state gets a 400 without calling finish(), so a stray or forged callback cannot end
    // the sign-in.
    if (!constant_time_equal(state, state_.toUtf8())) {
        // Not the relay's answer to this sign-in: refused, and the real one may still come.
        return answer_request(socket, 400, "Bad Request", sign_in_page(false));
    }
    const QString token = first_value(query, QStringLiteral("token"));
    QString error = first_value(query, QStringLiteral("auth_error"));
    // A token wins over an error sent with it. With neither, the result is reported as
    // "cancelled", so an unsuccessful end always has a reason.
    if (error.isEmpty() && token.isEmpty()) error = QStringLiteral("cancelled");
    // The answer first: it is sent even when the sign-in is deleted as soon as it has finished.
    answer_request(socket, 200, "OK", sign_in_page(!token.isEmpty()));
    finish(token, token.isEmpty() ? error : QString());
}

// Only the first call has any effect. done_ is set before the probe is aborted, because abort()
// runs the probe's handler at once and that handler must see the sign-in as over. The signal comes
// last, after all use of the members, since a receiver may delete this object.
void GoogleSignIn::finish(const QString& token, const QString& error) {
    if (done_) return;
    done_ = true;
    time_limit_.stop();
    if (reach_) reach_->abort();
    // Nothing is accepted from here on: the ports are closed.
    if (server_) server_->close();
    if (start_server_) start_server_->close();
    emit finished(token, error);
}

} // namespace hd::remote
