#include "remote/google_sign_in.h"

#include "remote/device_password.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace hd::remote {

namespace {

constexpr int CONNECTION_TIMEOUT_MS = 10'000;

void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& body) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

QString first_value(const QUrlQuery& query, const QString& key) {
    const QStringList all = query.allQueryItemValues(key, QUrl::FullyDecoded);
    return all.isEmpty() ? QString() : all.first();
}

} // namespace

QByteArray sign_in_page(bool signed_in) {
    const QByteArray said = signed_in ? "Signed in." : "Sign-in did not complete.";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>harrowdeck</title></head>"
           "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
           "background:#141416;color:#e4e4e7;font:16px -apple-system,system-ui,sans-serif\"><p>" +
           said + " You can close this tab and return to harrowdeck.</p></body></html>";
}

GoogleSignIn::GoogleSignIn(const QString& base, QObject* parent, int time_limit_ms)
    : QObject(parent), base_(base) {
    while (base_.endsWith(QLatin1Char('/')))
        base_.chop(1);
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] { finish({}, QStringLiteral("timed out")); });
}

GoogleSignIn::~GoogleSignIn() = default;

bool GoogleSignIn::waiting() const {
    return server_ && !done_;
}

bool GoogleSignIn::start() {
    if (server_ || done_) return waiting();
    server_ = new QTcpServer(this);
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        finish({}, QStringLiteral("no port on this computer could take the answer"));
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &GoogleSignIn::on_connection);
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
    time_limit_.start();
    if (!QDesktopServices::openUrl(url)) emit browserFailed(login_url_);
    return true;
}

void GoogleSignIn::cancel() {
    finish({}, QStringLiteral("cancelled"));
}

void GoogleSignIn::on_connection() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // A connection that never finishes its request is dropped.
        QTimer::singleShot(CONNECTION_TIMEOUT_MS, socket, [socket] { socket->abort(); });
    }
}

void GoogleSignIn::serve(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) return;
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MAX_REQUEST_BYTES) {
            socket->setProperty("answered", true);
            answer(socket, 431, "Request Header Fields Too Large", {});
        } else {
            socket->setProperty("head", head);
        }
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    if (done_) {
        answer(socket, 410, "Gone", sign_in_page(false));
        return;
    }
    if (line.size() != 3 || !line[2].startsWith("HTTP/")) {
        answer(socket, 400, "Bad Request", {});
        return;
    }
    const QUrl target(QString::fromLatin1(line[1]));
    if (target.path(QUrl::FullyEncoded) != path_) {
        answer(socket, 404, "Not Found", {});
        return;
    }
    if (line[0] != "GET") {
        answer(socket, 405, "Method Not Allowed", {});
        return;
    }
    const QUrlQuery query(target);
    const QByteArray state = first_value(query, QStringLiteral("state")).toUtf8();
    if (!constant_time_equal(state, state_.toUtf8())) {
        // Not the relay's answer to this sign-in: refused, and the real one may still come.
        answer(socket, 400, "Bad Request", sign_in_page(false));
        return;
    }
    const QString token = first_value(query, QStringLiteral("token"));
    QString error = first_value(query, QStringLiteral("auth_error"));
    if (error.isEmpty() && token.isEmpty()) error = QStringLiteral("cancelled");
    answer(socket, 200, "OK", sign_in_page(!token.isEmpty()));
    finish(token, token.isEmpty() ? error : QString());
}

void GoogleSignIn::finish(const QString& token, const QString& error) {
    if (done_) return;
    done_ = true;
    time_limit_.stop();
    // Nothing is accepted from here on: the port is closed.
    if (server_) server_->close();
    emit finished(token, error);
}

} // namespace hd::remote
