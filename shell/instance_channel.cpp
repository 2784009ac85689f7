/*
 * Carries one request per connection over a local socket: a line of JSON whose "open" array holds
 * folders, answered by a line "ok" or "error". hand_over() is the sending side and blocks while it
 * waits. listen(), on_connection() and on_readable() are the receiving side; they run from the
 * event loop and end in openRequested.
 */
#include "shell/instance_channel.h"

#include "base/config.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

namespace hd {
namespace {

constexpr qint64 MAX_REQUEST_BYTES = 256 * 1024;

// The socket file is made owner-only, and the peer's user is checked too: a folder that another
// user can write must not let them open folders in this user's window.
bool peer_is_this_user(QLocalSocket* socket) {
    // The kernel supplies these credentials, so nothing the peer writes can change them. A failed
    // call counts as a different user.
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == geteuid();
}

} // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close(); // removes the socket file
}

QString InstanceChannel::socket_path() {
    return runtime_dir() + QStringLiteral("/instance.sock");
}

bool InstanceChannel::listen() {
    QDir().mkpath(runtime_dir());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the instance lock owns the name: a file left by a copy that died is stale.
    QLocalServer::removeServer(socket_path());
    if (!server_->listen(socket_path())) {
        // The text is copied before the server that holds it is deleted, and the null pointer
        // keeps the destructor from closing a deleted object.
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::on_connection);
    return true;
}

void InstanceChannel::on_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peer_is_this_user(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_readable(socket); });
        // Bytes that came in before the connect above may get no readyRead of their own, so they
        // are read here.
        if (socket->bytesAvailable() > 0) on_readable(socket);
    }
}

void InstanceChannel::on_readable(QLocalSocket* socket) {
    if (socket->bytesAvailable() > MAX_REQUEST_BYTES) {
        socket->abort();
        return;
    }
    // A request can arrive in pieces: what has come so far stays buffered, and the next readyRead
    // tries again.
    if (!socket->canReadLine()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
    if (!doc.isObject() || !doc.object().value(QStringLiteral("open")).isArray()) {
        socket->write("error\n");
        socket->disconnectFromServer();
        return;
    }
    QStringList folders;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("open")).toArray()) {
        const QString path = v.toString();
        // Only absolute paths: the sender's current folder means nothing here.
        if (!path.isEmpty() && QDir::isAbsolutePath(path)) folders << QDir::cleanPath(path);
    }
    // The answer goes out before the signal, because directly connected slots run inside the emit
    // and the sender is waiting on a timeout.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit openRequested(folders);
}

bool InstanceChannel::hand_over(const QStringList& folders, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(socket_path());
    if (!socket.waitForConnected(timeout_ms)) return false;
    QJsonObject request{{QStringLiteral("open"), QJsonArray::fromStringList(folders)}};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeout_ms)) return false;
    while (!socket.canReadLine()) {
        // The timeout starts anew at each wait, so with 3000 the connecting, the writing and each
        // read may take up to three seconds apiece.
        if (!socket.waitForReadyRead(timeout_ms)) return false;
    }
    return socket.readLine().trimmed() == "ok";
}

QStringList absolute_folders(const QStringList& arguments) {
    QStringList out;
    // on_readable() drops relative paths, so a relative argument has to pass through here, in the
    // process that was given it, before hand_over().
    for (const QString& a : arguments)
        if (!a.isEmpty()) out << QFileInfo(a).absoluteFilePath();
    return out;
}

} // namespace hd
