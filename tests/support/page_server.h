/*
 * Serves HTML from memory, one request per connection. Sockets and their data arrive as Qt
 * signals, so nothing is answered until the event loop of the server's thread runs. A request
 * gathers in a buffer of its socket until the headers are complete, is counted and answered from
 * the page table, and the connection is closed.
 */
#pragma once
// A tiny web server on 127.0.0.1 for browser tests: each path answers with the page set for it,
// anything else with 404. Header-only; the test links Qt Network.
#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace hd::test {

// The embedded browser will not start as root without this; tests only, never the program.
inline const bool web_sandbox_off = [] {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

class PageServer : public QObject {
  public:
    PageServer() {
        // Port 0 lets the system pick a free port, so servers in parallel tests do not clash;
        // port() tells which.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool ok() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    void set_page(const QString& path, const QString& html) { pages_[path] = html.toUtf8(); }
    // A page whose title is `title`.
    void set_titled(const QString& path, const QString& title) {
        set_page(path,
                 QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                "<body><p>%1</p></body></html>")
                     .arg(title.toHtmlEscaped()));
    }
    int hits(const QString& path) const { return hits_.value(path); }

  private:
    void answer(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        // A request may come in pieces, so this waits for the blank line that ends the headers. A
        // body is not waited for.
        if (!buffer.contains("\r\n\r\n")) return;
        // "GET /a?x=1 HTTP/1.1" splits into three parts and gives the path "/a?x=1": the query
        // belongs to the key a page is set under. The split comes before the remove below, which
        // ends the life of `buffer`.
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers_.remove(socket);
        const QString path = first.size() > 1 ? QString::fromUtf8(first[1]) : QString();
        // Counted before the lookup, so hits() also tells of requests answered with 404.
        ++hits_[path];
        const auto it = pages_.constFind(path);
        const QByteArray body = it == pages_.constEnd() ? QByteArray("not here") : *it;
        const QByteArray status = it == pages_.constEnd() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Qt closes the connection after the bytes still waiting have been written.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QString, QByteArray> pages_;
    QHash<QString, int> hits_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace hd::test
