#include "device/control_server.h"

#include "device/socket_owner.h"
#include "device/web_device.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

namespace hd {
namespace {

// The caller is a process of this user: loopback peers are listed in the kernel's socket table
// with their owner.
bool caller_is_this_user(const QTcpSocket* socket) {
    const auto owner = tcp_socket_owner(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                                        socket->localPort());
    return owner && *owner == unsigned(::geteuid());
}

} // namespace

ControlServer::ControlServer(QObject* parent) : QObject(parent) {}

ControlServer::~ControlServer() = default;

bool ControlServer::start() {
    if (server_ && server_->isListening()) return true;
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &ControlServer::accept_pending);
    }
    return server_->listen(QHostAddress::LocalHost, quint16(web_device::control_port()));
}

void ControlServer::stop() {
    if (server_) server_->close();
}

bool ControlServer::is_listening() const {
    return server_ && server_->isListening();
}

quint16 ControlServer::port() const {
    return is_listening() ? server_->serverPort() : 0;
}

QString ControlServer::requested_address(const QByteArray& request) {
    const qsizetype end = request.indexOf('\n');
    const QString text = QString::fromUtf8(end < 0 ? request : request.left(end)).trimmed();
    if (!text.startsWith(QLatin1String("open "))) return {};
    const QString address = text.mid(5).trimmed();
    if (address.isEmpty()) return {};
    // Only pages: a local file, a browser-internal page or a script address from a caller
    // would run in the user's signed-in profile.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

void ControlServer::accept_pending() {
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!caller_is_this_user(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        take(socket);
    }
}

void ControlServer::take(QTcpSocket* socket) {
    // A caller may write its line in pieces: gather up to the line feed, the caller's end, the
    // size limit or the time limit, whichever comes first; then act once and hang up.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    const QPointer<QTcpSocket> guard(socket);
    auto finish = [this, socket, guard, buffer, done, deadline] {
        if (*done || !guard) return;
        *done = true;
        deadline->stop();
        // A line cut off at the size limit would name a different address.
        const bool cut = !buffer->contains('\n') && buffer->size() >= MAX_REQUEST;
        const QString address = cut ? QString() : requested_address(*buffer);
        socket->close();
        socket->deleteLater();
        if (!address.isEmpty()) emit openRequested(address);
    };
    auto gather = [socket, buffer, done, finish] {
        if (*done) return;
        *buffer += socket->readAll();
        if (buffer->contains('\n') || buffer->size() >= MAX_REQUEST) finish();
    };
    connect(socket, &QTcpSocket::readyRead, this, gather);
    connect(socket, &QTcpSocket::disconnected, this, [gather, finish] {
        gather();
        finish();
    });
    connect(deadline, &QTimer::timeout, this, finish);
    deadline->start(REQUEST_MS);
    if (socket->bytesAvailable() > 0) gather();
}

} // namespace hd
