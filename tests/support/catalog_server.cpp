/*
 * Serves a small agent catalog over HTTP from a thread of its own, while the test's thread sets up
 * its data and reads back what was asked. Bytes of a connection gather in a buffer until serve()
 * sees a full request, which it records and passes to route() under the mutex. The answer is then
 * written, kept for release(), or never sent. What both threads touch is guarded by that mutex,
 * except the list of held answers, which stays on the server's thread.
 */
#include "tests/support/catalog_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace hd::test {

using ojson = nlohmann::ordered_json;

namespace {

// The content type stays at the JSON default of Override, so a caller wanting another type fills
// in an Override itself.
CatalogServer::Override json_answer(int status, const ojson& body) {
    CatalogServer::Override a;
    a.status = status;
    a.body = QByteArray::fromStdString(body.dump());
    return a;
}

// The agent's name as its file's frontmatter gives it.
QString name_in(const QByteArray& file) {
    // Takes one word only: "name: helper" gives "helper", while "name: my helper" does not match
    // and gives an empty string, which publishing answers with 400.
    static const QRegularExpression line(QStringLiteral("^name:\\s*(\\S+)\\s*$"),
                                         QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(file)).captured(1);
}

} // namespace

CatalogServer::CatalogServer(const QString& host) : host_(host) {
    auto* server = new QTcpServer;
    server_ = server;
    // The server has no parent, which moveToThread() requires. Its connections are then accepted
    // and read on the new thread.
    server_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("test catalog server"));
    thread_.start();
    // Blocks until the lambda has run on the server's thread, so the port is settled before the
    // constructor returns and ok() can be asked at once.
    QMetaObject::invokeMethod(
        server_,
        [this, host] {
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                // One signal may stand for several waiting connections, so the queue is emptied
                // each time.
                while (QTcpSocket* socket = server_->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    // One buffer for each connection, since a request may come in pieces. The
                    // readyRead handler shares ownership and so keeps it alive as long as the
                    // socket.
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                        *buffer += socket->readAll();
                        serve(socket, *buffer);
                    });
                }
            });
            // Port 0 lets the system choose a free one. If listening fails, port_ stays 0 and ok()
            // is false.
            if (server_->listen(QHostAddress(host), 0)) port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

CatalogServer::~CatalogServer() {
    // The wait matters: the handlers on that thread use this object's members, so it must have
    // ended before they are destroyed.
    thread_.quit();
    thread_.wait();
}

QString CatalogServer::base() const {
    return QStringLiteral("http://%1:%2").arg(host_).arg(port_);
}

void CatalogServer::set_token(const QByteArray& token) {
    QMutexLocker lock(&mutex_);
    token_ = token;
}

void CatalogServer::add_agent(const ojson& entry, const QByteArray& file) {
    QMutexLocker lock(&mutex_);
    entries_ << entry;
    // An entry without a string name is still listed in the index but has no file to fetch. A
    // repeated name is listed twice and keeps the last file.
    if (entry.contains("name") && entry["name"].is_string())
        files_.insert(QString::fromStdString(entry["name"].get<std::string>()), file);
}

void CatalogServer::add_submission(const ojson& submission) {
    QMutexLocker lock(&mutex_);
    submissions_ << submission;
}

void CatalogServer::set_override(const QByteArray& method_and_path, const Override& answer) {
    QMutexLocker lock(&mutex_);
    overrides_.insert(method_and_path, answer);
}

void CatalogServer::clear_override(const QByteArray& method_and_path) {
    QMutexLocker lock(&mutex_);
    overrides_.remove(method_and_path);
}

QList<CatalogServer::Request> CatalogServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

int CatalogServer::count(const QByteArray& method, const QByteArray& path) const {
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const Request& r : requests_)
        n += r.method == method && r.path == path;
    return n;
}

QByteArray CatalogServer::icon(const QString& name) const {
    QMutexLocker lock(&mutex_);
    return icons_.value(name);
}

QList<ojson> CatalogServer::submissions() const {
    QMutexLocker lock(&mutex_);
    return submissions_;
}

// Called with the lock held.
CatalogServer::Override CatalogServer::route(const Request& r) {
    // Overrides come before the sign-in check and compare the path exactly as sent, with its query
    // and percent signs, whereas the routes below compare the decoded path.
    const auto it = overrides_.constFind(r.method + ' ' + r.path);
    if (it != overrides_.constEnd()) return *it;

    const QByteArray auth = r.header("authorization");
    // With no token set nobody is signed in, whatever header the request carries.
    const bool signed_in = !token_.isEmpty() && auth == "Bearer " + token_;
    const QString path = QUrl::fromPercentEncoding(r.path);
    auto needs_sign_in = [] { return json_answer(401, {{"error", "You are not signed in."}}); };

    if (r.method == "GET" && path == QLatin1String("/api/agents")) {
        ojson list = ojson::array();
        for (const ojson& e : entries_)
            list.push_back(e);
        return json_answer(200, {{"version", 1}, {"agents", list}});
    }
    // Must stay ahead of the single-agent pattern below, which would take "mine" for an agent's
    // name.
    if (r.method == "GET" && path == QLatin1String("/api/agents/mine")) {
        if (!signed_in) return needs_sign_in();
        ojson list = ojson::array();
        for (const ojson& s : submissions_)
            list.push_back(s);
        return json_answer(200, {{"agents", list}});
    }
    if (r.method == "POST" && path == QLatin1String("/api/agents/publish")) {
        if (!signed_in) return needs_sign_in();
        const QString name = name_in(r.body);
        if (name.isEmpty()) return json_answer(400, {{"error", "The file has no name."}});
        // A published agent joins the submissions only. The public index and the files are left as
        // they were, so it shows up under "mine" but cannot be fetched by name.
        ojson sub = {
            {"name", name.toStdString()},
            {"status", "pending"},
            {"summary_line", "2 things to look at"},
            {"findings",
             ojson::array({{{"level", "warn"}, {"message", "runs shell commands"}, {"evidence", "Bash"}}})}};
        submissions_ << sub;
        return json_answer(200, {{"agent", sub}});
    }
    static const QRegularExpression icon_path(QStringLiteral("^/api/agents/([^/]+)/icon$"));
    static const QRegularExpression agent_path(QStringLiteral("^/api/agents/([^/]+)$"));
    const auto icon_match = icon_path.match(path);
    // The name is not checked against the submissions, so an icon may arrive before or without its
    // agent. A second upload replaces the first.
    if (r.method == "PUT" && icon_match.hasMatch()) {
        if (!signed_in) return needs_sign_in();
        icons_.insert(icon_match.captured(1), r.body);
        return json_answer(200, ojson::object());
    }
    const auto agent_match = agent_path.match(path);
    if (agent_match.hasMatch()) {
        const QString name = agent_match.captured(1);
        if (r.method == "GET") {
            if (!files_.contains(name)) return json_answer(404, ojson::object());
            Override a;
            a.body = files_.value(name);
            a.content_type = "text/markdown; charset=utf-8";
            return a;
        }
        if (r.method == "DELETE") {
            if (!signed_in) return needs_sign_in();
            // Withdraws the first submission of that name and returns at once, so a later one with
            // the same name stays.
            for (qsizetype i = 0; i < submissions_.size(); ++i)
                if (submissions_[i].value("name", "") == name.toStdString()) {
                    submissions_.removeAt(i);
                    return json_answer(200, ojson::object());
                }
            return json_answer(404, ojson::object());
        }
    }
    // Also reached by a known path with a method it does not handle, such as POST to a single
    // agent.
    return json_answer(404, {{"error", "No such route."}});
}

// On the server's thread, whenever bytes arrive; answers once the head and the whole body are in.
void CatalogServer::serve(QTcpSocket* socket, QByteArray& buffer) {
    std::optional<Request> head = read_http_head(buffer);
    if (!head) return;
    // A head of 120 bytes with a Content-Length of 30 waits here until the buffer holds 150.
    // Nothing is consumed before that, so the next call parses the head again.
    if (buffer.size() < head->head_size + head->content_length) return;
    Request r = std::move(*head);
    r.body = buffer.mid(r.head_size, r.content_length);
    // Emptied once the body is copied out, or the next bytes on this connection would replay the
    // same request.
    buffer.clear();

    Override answer;
    {
        // Recording and routing share one lock, so a test that sees the request also sees its
        // effects, such as a new submission. The lock is gone before the socket is written to.
        QMutexLocker lock(&mutex_);
        requests_ << r;
        answer = route(r);
    }
    // The connection stays open and the request is already recorded, so a test can see it arrive
    // and then watch the client time out.
    if (answer.hang) return;
    if (answer.hold) {
        held_.append({socket, answer});
        return;
    }
    // The class name is needed because the local variable hides the function.
    CatalogServer::answer(socket, answer);
}

void CatalogServer::release() {
    // Runs on the server's thread, where the sockets and the held list belong, and returns once
    // the answers are handed to their sockets. Calling it from that same thread would deadlock.
    QMetaObject::invokeMethod(
        server_,
        [this] {
            // The pointer turns null when a client hangs up and its socket is deleted, so that
            // answer is dropped.
            for (auto& [socket, held] : held_)
                if (socket) answer(socket, held);
            held_.clear();
        },
        Qt::BlockingQueuedConnection);
}

void CatalogServer::answer(QTcpSocket* socket, const Override& answer) {
    write_http_answer(socket, answer.status, answer.content_type, answer.location, answer.body);
}

} // namespace hd::test
