/*
 * Answers HTTP requests with canned replies from a thread of its own, and holds the head parser
 * and answer writer that other test servers can share. The listener wraps each accepted connection
 * in a plain or TLS socket and hands it on, and its bytes gather in a buffer until the head is
 * complete. The path is then looked up and the reply written. The answers, counters and request
 * logs are shared with the test's thread under one mutex.
 */
#include "tests/support/http_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace hd::test {

namespace {

// Hands every accepted connection, TLS or not, to `accepted` on the server's own thread.
class Listener : public QTcpServer {
  public:
    Listener(const QSslCertificate& cert, const QSslKey& key) : cert_(cert), key_(key) {}
    // Must be set before listening starts, since each connection calls it without checking that it
    // is there.
    std::function<void(QTcpSocket*)> accepted;

  protected:
    // Taking the descriptor here keeps the socket out of the pending queue, so
    // nextPendingConnection() has nothing to return for this server.
    void incomingConnection(qintptr fd) override {
        QTcpSocket* socket = nullptr;
        if (cert_.isNull()) {
            // As a child of the listener, a socket still open at shutdown is deleted along with
            // it.
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(fd)) return delete socket;
        } else {
            auto* tls = new QSslSocket(this);
            if (!tls->setSocketDescriptor(fd)) return delete tls;
            tls->setLocalCertificate(cert_);
            tls->setPrivateKey(key_);
            // The certificate and key have to be in place before the handshake starts. The socket
            // is handed on right away, and readyRead then delivers decrypted bytes.
            tls->startServerEncryption();
            socket = tls;
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        accepted(socket);
    }

  private:
    QSslCertificate cert_;
    QSslKey key_;
};

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

std::optional<HttpRequest> read_http_head(const QByteArray& buffer) {
    // For "GET /a HTTP/1.1", then "Host: x" and the blank line, the end is found at 24 and the
    // head size is 28, which is where a body would begin.
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) return std::nullopt;
    HttpRequest r;
    r.head_size = head_end + 4;
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    // Splitting at the line feed leaves a carriage return, which trimming removes. value() gives
    // an empty method or path when the request line is too short, instead of reading out of range.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips a line with no colon or with nothing before it.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.insert(name, value);
        // Text that is not a number converts to 0, the same as having no such header.
        if (name == "content-length") r.content_length = value.toLongLong();
    }
    return r;
}

void write_http_answer(QTcpSocket* socket, int status, const QByteArray& content_type,
                       const QByteArray& location, const QByteArray& body) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                      "\r\nContent-Type: " + content_type + "\r\n";
    if (!location.isEmpty()) head += "Location: " + location + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // Closes only after the pending bytes are written, so the answer is not cut off.
    socket->disconnectFromHost();
}

HttpServer::HttpServer(const QString& host, quint16 port, const QSslCertificate& cert, const QSslKey& key)
    : host_(host), tls_(!cert.isNull()) {
    auto* listener = new Listener(cert, key);
    listener->accepted = [this](QTcpSocket* socket) {
        {
            // Counted when the connection is accepted, before any byte is read. With TLS that is
            // before the handshake has finished.
            QMutexLocker lock(&mutex_);
            ++accepts_;
        }
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            serve(socket, *buffer);
        });
    };
    server_ = listener;
    server_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("test http server"));
    thread_.start();
    // Waits for the listen attempt, so port_ is final when the constructor returns. It stays 0 if
    // the address or port could not be taken.
    QMetaObject::invokeMethod(
        server_,
        [this, host, port] {
            if (server_->listen(QHostAddress(host), port)) port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

HttpServer::~HttpServer() {
    thread_.quit(); // the listener and its connections go with the thread's end
    thread_.wait();
}

QString HttpServer::url(const QString& path) const {
    const QString host =
        host_.contains(QLatin1Char(':')) ? QLatin1Char('[') + host_ + QLatin1Char(']') : host_;
    return QStringLiteral("%1://%2:%3%4").arg(tls_ ? "https" : "http", host).arg(port_).arg(path);
}

void HttpServer::close() {
    // Sockets already accepted are not closed by this; only new connections are turned away.
    QMetaObject::invokeMethod(
        server_, [this] { server_->close(); }, Qt::BlockingQueuedConnection);
}

void HttpServer::set_answer(const QByteArray& path, const Answer& answer) {
    QMutexLocker lock(&mutex_);
    answers_[path] = answer;
}

void HttpServer::set_page(const QString& path, const QString& html) {
    Answer page;
    page.body = html.toUtf8();
    set_answer(path.toUtf8(), page);
}

void HttpServer::set_titled(const QString& path, const QString& title) {
    // The title is escaped, so markup in it shows as text. The single arg() fills both places
    // marked %1.
    set_page(path,
             QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                            "<body><p>%1</p></body></html>")
                 .arg(title.toHtmlEscaped()));
}

int HttpServer::accepts() const {
    QMutexLocker lock(&mutex_);
    return accepts_;
}

QList<QByteArray> HttpServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

QList<QByteArray> HttpServer::user_agents() const {
    QMutexLocker lock(&mutex_);
    return user_agents_;
}

int HttpServer::hits(const QString& path) const {
    QMutexLocker lock(&mutex_);
    // Compares the whole path as sent, so "/a" does not count a request for "/a?x=1".
    return int(requests_.count(path.toUtf8()));
}

// On the server's thread, whenever a request's bytes arrive; answers once its head is complete.
void HttpServer::serve(QTcpSocket* socket, QByteArray& buffer) {
    const std::optional<HttpRequest> request = read_http_head(buffer);
    if (!request) return;
    // The answer depends on the head alone, so any body bytes that came with it are dropped here.
    buffer.clear();
    const QByteArray& path = request->path;
    const QByteArray user_agent = request->header("user-agent");

    // The 404 stands unless a canned answer for the exact path replaces it as a whole, content
    // type included.
    Answer answer;
    answer.status = 404;
    answer.body = "not here";
    {
        QMutexLocker lock(&mutex_);
        requests_ << path;
        user_agents_ << user_agent;
        const auto it = answers_.constFind(path);
        if (it != answers_.constEnd()) answer = *it;
    }
    // The request is logged before this point, so a hanging path still counts in hits().
    if (answer.hang) return;
    write_http_answer(socket, answer.status, answer.content_type, answer.location, answer.body);
}

} // namespace hd::test
