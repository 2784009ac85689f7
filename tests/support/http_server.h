#pragma once
// A small HTTP server for tests: canned answers by path on a loopback address, plain or TLS.
// It runs on a thread of its own, so a test may block its own thread on a request (or a probe)
// without starving the server. Every answer closes its connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace hd::test {

// One request as the test servers read it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;                      // with its query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case; a repeated header keeps its last value
    QByteArray body;                      // filled by the server that waits for it
    qsizetype head_size = 0;              // the bytes of the head, its blank line included
    qsizetype content_length = 0;         // as its Content-Length says (0 without one)
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// The request whose head starts `buffer`, once the whole head is there (its body is not read).
std::optional<HttpRequest> read_http_head(const QByteArray& buffer);

// Writes a whole answer on `socket` and closes the connection once it is sent.
void write_http_answer(QTcpSocket* socket, int status, const QByteArray& content_type,
                       const QByteArray& location, const QByteArray& body);

class HttpServer {
  public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location; // a redirect target
        bool hang = false;   // read the request and never answer
        QByteArray content_type = "text/html; charset=utf-8";
    };

    // Listens on `host` ("127.0.0.1", "::1") and `port` (0: any free one); check ok(). With a
    // certificate and key it speaks TLS.
    explicit HttpServer(const QString& host = QStringLiteral("127.0.0.1"), quint16 port = 0,
                        const QSslCertificate& cert = QSslCertificate(), const QSslKey& key = QSslKey());
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:PORT" + path ("https" with TLS, the host in brackets for IPv6).
    QString url(const QString& path = QStringLiteral("/")) const;
    // Stops listening; the port is refused from then on.
    void close();

    // What `path` (with its query) answers; anything else is a 404.
    void set_answer(const QByteArray& path, const Answer& answer);
    void set_page(const QString& path, const QString& html);
    // A page whose title is `title`.
    void set_titled(const QString& path, const QString& title);

    // Connections accepted so far (a probe that only connects counts too).
    int accepts() const;
    // The paths asked, in order, and the User-Agent of each request.
    QList<QByteArray> requests() const;
    QList<QByteArray> user_agents() const;
    int hits(const QString& path) const;

  private:
    void serve(QTcpSocket* socket, QByteArray& buffer);

    QThread thread_;
    QTcpServer* server_ = nullptr; // lives on thread_
    QString host_;
    quint16 port_ = 0;
    bool tls_ = false;

    mutable QMutex mutex_;
    QHash<QByteArray, Answer> answers_;
    QList<QByteArray> requests_;
    QList<QByteArray> user_agents_;
    int accepts_ = 0;
};

} // namespace hd::test
