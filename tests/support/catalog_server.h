#pragma once
// A small agent catalog for tests, on a loopback address and a thread of its own: the public index,
// one agent's file, publishing (with an icon), the signed-in user's submissions and withdrawing one,
// with a Bearer token that has to match. Any route can be made to answer something else instead
// (a status, a body, a redirect, or nothing at all), and every request is recorded whole.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QThread>

#include "tests/support/http_server.h"

#include <nlohmann/json.hpp>

class QTcpServer;
class QTcpSocket;

namespace hd::test {

class CatalogServer {
  public:
    using Request = HttpRequest;
    struct Override {
        int status = 200;
        QByteArray body;
        QByteArray content_type = "application/json";
        QByteArray location;
        bool hang = false; // read the request and never answer
        bool hold = false; // answer only once release() is called
    };

    explicit CatalogServer(const QString& host = QStringLiteral("127.0.0.1"));
    ~CatalogServer();
    CatalogServer(const CatalogServer&) = delete;
    CatalogServer& operator=(const CatalogServer&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:PORT" (no trailing "/"): the catalog's base address.
    QString base() const;

    // The token that signs a request in; any other Bearer is refused with 401.
    void set_token(const QByteArray& token);
    // An agent the index lists (its entry) and serves at /api/agents/<name> (its file).
    void add_agent(const nlohmann::ordered_json& entry, const QByteArray& file);
    // A submission of the signed-in user.
    void add_submission(const nlohmann::ordered_json& submission);
    // "METHOD /path" answers this instead of the catalog.
    void set_override(const QByteArray& method_and_path, const Override& answer);
    void clear_override(const QByteArray& method_and_path);
    // Sends the answers held back so far.
    void release();

    QList<Request> requests() const;
    int count(const QByteArray& method, const QByteArray& path) const;
    // The icon bytes uploaded for an agent ("" when none).
    QByteArray icon(const QString& name) const;
    QList<nlohmann::ordered_json> submissions() const;

  private:
    void serve(QTcpSocket* socket, QByteArray& buffer);
    static void answer(QTcpSocket* socket, const Override& answer);
    Override route(const Request& request);

    QThread thread_;
    QTcpServer* server_ = nullptr;
    QString host_;
    quint16 port_ = 0;

    mutable QMutex mutex_;
    QByteArray token_;
    QList<nlohmann::ordered_json> entries_;
    QHash<QString, QByteArray> files_;
    QList<nlohmann::ordered_json> submissions_;
    QHash<QString, QByteArray> icons_;
    QHash<QByteArray, Override> overrides_;
    QList<Request> requests_;
    QList<std::pair<QPointer<QTcpSocket>, Override>> held_; // server thread only
};

} // namespace hd::test
