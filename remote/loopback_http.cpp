/*
 * Reads a request head piece by piece, answers it, and tells whose process is calling. The partial
 * head lives on the socket itself, so read_request_head() can be called on each arrival of data
 * until its status is no longer Incomplete. answer_request() then takes the socket over, and the
 * caller must not use it afterwards.
 */
#include "remote/loopback_http.h"

#include "device/socket_owner.h"

#include <QTcpSocket>
#include <QTimer>
#include <unistd.h>

namespace hd::remote {

namespace {

constexpr int ANSWER_TIMEOUT_MS = 10'000;
constexpr const char* HEAD_PROPERTY = "requestHead";

} // namespace

RequestHead read_request_head(QTcpSocket* socket, int max_bytes) {
    RequestHead out;
    // readAll() empties the socket's buffer, so the earlier pieces have to come from the property;
    // the blank line may be split between two arrivals.
    const QByteArray head = socket->property(HEAD_PROPERTY).toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > max_bytes) {
            out.status = RequestHead::Status::TooLarge;
            return out;
        }
        socket->setProperty(HEAD_PROPERTY, head);
        return out;
    }
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /x HTTP/1.1" gives exactly three parts; a doubled space gives a fourth, empty one and
    // is refused.
    if (line.size() != 3 || !line[2].startsWith("HTTP/")) {
        out.status = RequestHead::Status::Bad;
        return out;
    }
    out.status = RequestHead::Status::Complete;
    out.method = line[0];
    out.target = QUrl(QString::fromLatin1(line[1]));
    return out;
}

void answer_request(QTcpSocket* socket, int status, const char* reason, const QByteArray& body,
                    const QByteArray& location) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!location.isEmpty()) head += "Location: " + location + "\r\n";
    head += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    // From here on the socket is on its own: whoever served it may go at once.
    socket->disconnect();
    socket->setParent(nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // For a peer that never reads or closes; with the socket as context, the timer does nothing
    // once the socket is gone.
    QTimer::singleShot(ANSWER_TIMEOUT_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(head + body);
    socket->disconnectFromHost(); // closes once the bytes are out
}

bool caller_is_this_user(const QTcpSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    // A socket already closed has no descriptor (-1), and its owner can no longer be told.
    if (fd < 0) return false;
    const std::optional<unsigned> owner = peer_owner(int(fd));
    return owner && *owner == unsigned(::geteuid());
}

} // namespace hd::remote
