/*
 * Runs a small HTTP and WebSocket relay on its own thread and lets a test steer and inspect it
 * from another. One listener takes all connections; the request head decides whether a socket is
 * answered, piped to the catalog or upgraded to a host or phone. Hosts and phones meet by account,
 * and their maps are touched on the relay's thread alone, without a lock. The test's settings go
 * in under one mutex and the recorded traffic comes out under another; whatever needs the sockets
 * is posted to the relay's thread.
 */
#include "tests/support/test_relay.h"

#include "base/remote_settings.h"
#include "tests/support/http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <map>
#include <optional>

namespace hd::test {

using Json = TestRelay::Json;

namespace {

// Gives a null string when the key is missing or its value is not a string, so a malformed frame
// falls through the dispatch instead of throwing.
QString text_of(const Json& frame, const char* key) {
    const auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

void send_json(QWebSocket* socket, const Json& frame) {
    if (socket) socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

} // namespace

// Only the middle part carries data, as base64url without padding: for "a" the payload {"sub":"a"}
// gives "h.eyJzdWIiOiJhIn0.s".
QString sign_in_token_for(const QString& email) {
    const Json payload = {{"sub", email.toStdString()}};
    return QStringLiteral("h.") +
           QString::fromLatin1(
               QByteArray::fromStdString(payload.dump())
                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

// Everything of the relay that lives on its thread.
class RelayCore : public QObject {
  public:
    explicit RelayCore(TestRelay* owner) : owner_(owner) {}

    // The servers are made on the first call, which runs on the relay's thread, so they and their
    // sockets belong to it. A later call after stop() reuses them and their connections. Port 0
    // lets the system choose.
    bool listen(quint16 port) {
        if (!server_) {
            server_ = new QTcpServer(this);
            connect(server_, &QTcpServer::newConnection, this, &RelayCore::on_tcp);
            ws_ = new QWebSocketServer(QStringLiteral("test relay"), QWebSocketServer::NonSecureMode, this);
            connect(ws_, &QWebSocketServer::newConnection, this, &RelayCore::on_websocket);
        }
        return server_->listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return server_ ? server_->serverPort() : 0; }

    void stop() {
        server_->close();
        // Aborting a socket can run its disconnected handler, which erases from hosts_ or phones_,
        // so both loops walk copies.
        const auto hosts = hosts_;
        for (QWebSocket* h : hosts)
            if (h) h->abort();
        const auto phones = phones_;
        for (const auto& [id, phone] : phones)
            if (phone.socket) phone.socket->abort();
        hosts_.clear();
        phones_.clear();
        // What remains are plain HTTP sockets and, since the search is recursive, the catalog
        // connections parented to them. Their handlers use deleteLater, so the pointers in this
        // list stay valid throughout the loop.
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
    }

    // Settings, written by the test's thread.
    QMutex settings;
    QString sign_in_token = sign_in_token_for(QStringLiteral("me@example.com"));
    QString sign_in_error;
    // Null means the caller's state goes back unchanged; a non-null value replaces it, and an
    // empty one leaves the state out of the redirect.
    QString forged_state;
    std::optional<QString> relay_token = QStringLiteral("relay-token-1");
    // 0 means no catalog: /api/agents is then answered with 404.
    quint16 catalog_port = 0;
    TestRelay::HelloAnswer hello_answer = TestRelay::HelloAnswer::Ready;
    int hang_up_after_ms = 0;
    TestRelay::TurnAnswer turn_answer = TestRelay::TurnAnswer::List;

    void send_to_hosts(const QString& account, const Json& frame) {
        if (QWebSocket* h = hosts_.value(account)) send_json(h, frame);
    }
    void send_text_to_hosts(const QString& account, const QString& text) {
        if (QWebSocket* h = hosts_.value(account)) h->sendTextMessage(text);
    }
    int open_hosts() const {
        int n = 0;
        for (QWebSocket* h : hosts_)
            n += h ? 1 : 0;
        return n;
    }

  private:
    // The QPointer turns null if the socket is destroyed, so an entry or a copy of one can be
    // tested before use.
    struct Phone {
        QPointer<QWebSocket> socket;
        QString account;
    };

    void on_tcp() {
        while (server_->hasPendingConnections()) {
            QTcpSocket* socket = server_->nextPendingConnection();
            socket->setParent(this);
            // As a relay must: a keystroke's frame goes out at once, not held for the last ACK.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_head(socket); });
        }
    }

    // Looks at the request head without taking it, so a WebSocket upgrade can be handed over whole.
    void on_head(QTcpSocket* socket) {
        const QByteArray seen = socket->peek(64 * 1024);
        const std::optional<HttpRequest> request = read_http_head(seen);
        // An incomplete head stays in the socket's buffer, and the next readyRead looks at it
        // again from the start.
        if (!request) return;
        // Drops the readyRead and deleteLater connections together, so later bytes are not taken
        // for a new head. A socket that stays with HTTP gets its deleteLater back below; an
        // upgraded one passes to the WebSocket server, which must find the request still unread.
        socket->disconnect();
        if (request->header("upgrade").toLower() == "websocket") {
            socket->setParent(nullptr);
            ws_->handleConnection(socket);
            return;
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->http_ << QString::fromLatin1(request->method + ' ' + request->path);
        }
        const QUrl url(QString::fromLatin1(request->path));
        const QString path = url.path();
        // Forwarding comes before the head is consumed, because the catalog server needs the
        // request line and headers too. The other routes take the head off the socket first.
        if (path.startsWith(QLatin1String("/api/agents"))) return forward(socket);
        socket->read(request->head_size);
        if (path == QLatin1String("/api/auth/google/login")) return sign_in(socket, QUrlQuery(url));
        if (path == QLatin1String("/api/turn")) return turn(socket, request->header("authorization"));
        write_http_answer(socket, 404, "text/plain", {}, "not here");
    }

    void sign_in(QTcpSocket* socket, const QUrlQuery& query) {
        QMutexLocker lock(&settings);
        const QString redirect = query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
        QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (!forged_state.isNull()) state = forged_state;
        QUrl back(redirect);
        // Starting from the redirect's own query keeps the parameters it already had; the answer
        // is added after them.
        QUrlQuery answer(back);
        // An error wins over the token, so the redirect carries one or the other. Values are
        // percent-encoded by hand because QUrlQuery takes its items as already encoded: a "+" in a
        // token has to travel as "%2B" to survive form-style decoding.
        if (!sign_in_error.isEmpty())
            answer.addQueryItem(QStringLiteral("auth_error"),
                                QString::fromLatin1(QUrl::toPercentEncoding(sign_in_error)));
        else
            answer.addQueryItem(QStringLiteral("token"),
                                QString::fromLatin1(QUrl::toPercentEncoding(sign_in_token)));
        if (!state.isEmpty())
            answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        back.setQuery(answer);
        write_http_answer(socket, 302, "text/plain", back.toEncoded(), "see other");
    }

    void turn(QTcpSocket* socket, const QByteArray& authorization) {
        TestRelay::TurnAnswer answer;
        {
            QMutexLocker lock(&settings);
            answer = turn_answer;
        }
        // The endless answers come before the authorization check, so they are given even to a
        // request without a token.
        if (answer != TestRelay::TurnAnswer::List)
            return endless(socket, answer == TestRelay::TurnAnswer::Trickle);
        // "Bearer " is 7 characters long, so a size of 7 or less means no token follows. The token
        // itself is not looked into.
        if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
            return write_http_answer(socket, 401, "application/json", {}, "{\"error\":\"sign in\"}");
        const Json list = {
            {"iceServers", Json::array({Json{{"urls", Json::array({"stun:127.0.0.1:3478"})}}})}};
        write_http_answer(socket, 200, "application/json", {}, QByteArray::fromStdString(list.dump()));
    }

    // A 200 answer whose body goes on until the client hangs up.
    void endless(QTcpSocket* socket, bool trickle) {
        // There is no Content-Length, so the body lasts until the connection closes. It stops
        // inside an open JSON string, and every "x" sent later just lengthens that string: the
        // client never holds a complete document.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                      "{\"iceServers\":[{\"urls\":\"stun:127.0.0.1:3478\",\"username\":\"");
        QPointer<QTcpSocket> alive(socket);
        if (trickle) {
            // Owned by the socket, so the timer ends with it when the client hangs up.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(100);
            return;
        }
        const QByteArray chunk(64 * 1024, 'x');
        // Refills only once less than one chunk is waiting, which keeps the client supplied while
        // the buffer stays below two chunks, 128 KiB, however slowly it reads.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->bytesToWrite() < chunk.size()) socket->write(chunk);
        });
        socket->write(chunk);
    }

    // A plain pipe to the catalog server.
    void forward(QTcpSocket* socket) {
        quint16 port;
        {
            QMutexLocker lock(&settings);
            port = catalog_port;
        }
        if (port == 0) {
            // The head can be read without a check because on_head() has already parsed these same
            // unread bytes.
            socket->read(read_http_head(socket->peek(64 * 1024))->head_size);
            return write_http_answer(socket, 404, "text/plain", {}, "no catalog");
        }
        auto* upstream = new QTcpSocket(socket);
        QPointer<QTcpSocket> down(socket);
        // Bytes from the client wait in its socket until the catalog connection is up; this
        // handler then sends all of them at once. The readyRead handler below ignores data before
        // that point and carries whatever follows.
        connect(upstream, &QTcpSocket::connected, socket,
                [socket, upstream] { upstream->write(socket->readAll()); });
        connect(socket, &QTcpSocket::readyRead, upstream, [socket, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState) upstream->write(socket->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, socket,
                [socket, upstream] { socket->write(upstream->readAll()); });
        // disconnectFromHost() still delivers what is waiting to be written, so the end of the
        // catalog's answer is not cut off. In the other direction nobody is left to read, and the
        // upstream is simply aborted.
        connect(upstream, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
        connect(socket, &QTcpSocket::disconnected, upstream, [upstream] { upstream->abort(); });
        upstream->connectToHost(QHostAddress::LocalHost, port);
    }

    void on_websocket() {
        while (ws_->hasPendingConnections()) {
            QWebSocket* socket = ws_->nextPendingConnection();
            socket->setParent(this);
            const QUrl url = socket->requestUrl();
            if (url.path() == QLatin1String("/ws/host")) {
                {
                    QMutexLocker lock(&owner_->mutex_);
                    // Counted when the socket opens, before any "hello", so refused and unanswered
                    // hosts are included. Only an accepted hello puts a host into hosts_.
                    ++owner_->host_connections_;
                }
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, socket](const QString& text) { on_host_text(socket, text); });
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    // Looked up by socket and not by account: when a displaced host disconnects
                    // late, its account already maps to the new host, and that entry must stay.
                    for (auto it = hosts_.begin(); it != hosts_.end(); ++it)
                        if (it.value() == socket) {
                            hosts_.erase(it);
                            break;
                        }
                    socket->deleteLater();
                });
            } else if (url.path() == QLatin1String("/ws/phone")) {
                const QString session =
                    QUrlQuery(url).queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
                // The counter only goes up, so an id such as "p1" is not given to a second phone
                // during the relay's life, even after stop() and start().
                const QString id = QStringLiteral("p%1").arg(++phone_counter_);
                const QString account = remote::email_from_token(session);
                phones_[id] = Phone{socket, account};
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, id](const QString& text) { on_phone_text(id, text); });
                connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
                    const auto it = phones_.find(id);
                    // A phone removed by "unpair" is already out of the map, so its disconnect
                    // sends the host no "client_left".
                    if (it != phones_.end()) {
                        send_to_hosts(it->second.account,
                                      Json{{"t", "client_left"}, {"client", id.toStdString()}});
                        phones_.erase(it);
                    }
                    socket->deleteLater();
                });
                // Without a host this goes nowhere; the phone is announced when one says "hello".
                send_to_hosts(account, Json{{"t", "client_joined"}, {"client", id.toStdString()}});
            } else {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                socket->deleteLater();
            }
        }
    }

    QString account_of_host(QWebSocket* socket) const {
        for (auto it = hosts_.begin(); it != hosts_.end(); ++it)
            if (it.value() == socket) return it.key();
        return QString();
    }
    bool is_host(QWebSocket* socket) const {
        for (QWebSocket* h : hosts_)
            if (h == socket) return true;
        return false;
    }

    // Terminal output for one phone, the bulk of what a host sends, goes on without being parsed
    // (so that the relay's own cost does not hide the program's in the benchmarks); it is kept
    // among the host frames without its text.
    bool forwarded_output(QWebSocket* socket, const QString& text) {
        static const QString head = QStringLiteral("{\"t\":\"to\",\"client\":\"");
        static const QString inner = QStringLiteral("\",\"m\":{\"t\":\"out\",");
        if (!text.startsWith(head) || !text.endsWith(QLatin1String("}}"))) return false;
        const qsizetype end = text.indexOf(QLatin1Char('"'), head.size());
        if (end < 0 || QStringView(text).mid(end, inner.size()) != inner) return false;
        const QString client = text.mid(head.size(), end - head.size());
        // A backslash means the id is escaped, so the raw slice is not the real id and the frame
        // needs the parser.
        if (client.contains(QLatin1Char('\\'))) return false;
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->host_frames_ << Json{
                {"t", "to"}, {"client", client.toStdString()}, {"m", {{"t", "out"}}}};
        }
        if (!is_host(socket)) return true;
        const auto it = phones_.find(client);
        // Cuts the inner object out of the text. In
        // {"t":"to","client":"p1","m":{"t":"out","d":"x"}} end is 22 and the size 48: "m" and its
        // punctuation put the inner brace at 28, and 48 - 22 - 7 = 19 characters leave off the
        // outer closing brace.
        if (it != phones_.end() && it->second.account == account_of_host(socket) && it->second.socket)
            it->second.socket->sendTextMessage(text.mid(end + 6, text.size() - end - 7));
        return true;
    }

    void on_host_text(QWebSocket* socket, const QString& text) {
        if (forwarded_output(socket, text)) return;
        // With exceptions off, invalid text gives a discarded value. It is still recorded below,
        // so host_frames() can hold entries that are not objects.
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->host_frames_ << frame;
        }
        if (!frame.is_object()) return;
        const QString type = text_of(frame, "t");
        if (type == QLatin1String("hello")) {
            const QString account = remote::email_from_token(text_of(frame, "session"));
            TestRelay::HelloAnswer answer;
            int after_ms;
            {
                QMutexLocker lock(&settings);
                answer = hello_answer;
                after_ms = hang_up_after_ms;
            }
            if (answer == TestRelay::HelloAnswer::HangUp) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("sign-in refused"));
                return;
            }
            // Both refused and unanswered hosts leave before registration: their later frames are
            // recorded but not acted on.
            if (answer == TestRelay::HelloAnswer::Silence) return;
            // The same socket may say "hello" again without displacing itself.
            if (QWebSocket* before = hosts_.value(account); before && before != socket) {
                send_json(before, Json{{"t", "displaced"}});
                before->close();
            }
            hosts_[account] = socket;
            if (answer == TestRelay::HelloAnswer::ReadyThenHangUp) {
                // The host may be gone before the timer fires, so the lambda checks a guarded
                // pointer.
                QPointer<QWebSocket> later(socket);
                QTimer::singleShot(after_ms, this, [later] {
                    if (later) later->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("bye"));
                });
            }
            Json ready = {{"t", "ready"}};
            {
                QMutexLocker lock(&settings);
                if (relay_token) ready["token"] = relay_token->toStdString();
            }
            int count = 0;
            for (const auto& [id, phone] : phones_)
                count += phone.account == account ? 1 : 0;
            ready["clients"] = count;
            send_json(socket, ready);
            // The count and these announcements come from one map within one event on the relay's
            // thread, so a phone cannot join between them and be missed or announced twice.
            for (const auto& [id, phone] : phones_)
                if (phone.account == account)
                    send_json(socket, Json{{"t", "client_joined"}, {"client", id.toStdString()}});
            return;
        }
        if (!is_host(socket)) return;
        const QString account = account_of_host(socket);
        if (type == QLatin1String("to")) {
            const auto it = phones_.find(text_of(frame, "client"));
            // A phone of another account is treated like an unknown one: the frame is dropped.
            if (it != phones_.end() && it->second.account == account && frame.contains("m"))
                send_json(it->second.socket, frame["m"]);
        } else if (type == QLatin1String("unpair")) {
            // Walks a copy because entries are erased on the way. Each phone leaves the map before
            // its socket is closed, so the disconnected handler finds nothing to report.
            const auto phones = phones_;
            for (const auto& [id, phone] : phones)
                if (phone.account == account && phone.socket) {
                    send_json(phone.socket, Json{{"t", "unpaired"}});
                    phones_.erase(id);
                    phone.socket->close();
                }
        } else if (type != QLatin1String("ping")) {
            QMutexLocker lock(&owner_->mutex_);
            owner_->bare_ << frame;
        }
    }

    void on_phone_text(const QString& id, const QString& text) {
        const auto it = phones_.find(id);
        if (it == phones_.end()) return;
        Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_object()) return;
        frame["client"] = id.toStdString(); // the relay's word on who sent it, never the phone's
        send_to_hosts(it->second.account, frame);
    }

    TestRelay* owner_;
    QTcpServer* server_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    QHash<QString, QWebSocket*> hosts_; // account -> its host
    std::map<QString, Phone> phones_;
    int phone_counter_ = 0;
};

// The core is made without a parent, as moveToThread() requires, and then listens on its own
// thread. The blocking call makes port_ final before the constructor returns; it is 0 if listening
// failed.
TestRelay::TestRelay(quint16 port) {
    thread_.setObjectName(QStringLiteral("test relay"));
    thread_.start();
    core_ = new RelayCore(this);
    core_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        core_, [this, port] { port_ = core_->listen(port) ? core_->port() : 0; },
        Qt::BlockingQueuedConnection);
}

TestRelay::~TestRelay() {
    QMetaObject::invokeMethod(
        core_,
        [this] {
            core_->stop();
            delete core_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QString TestRelay::ws_url() const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(port_);
}

QString TestRelay::http_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void TestRelay::stop() {
    QMetaObject::invokeMethod(
        core_, [this] { core_->stop(); }, Qt::BlockingQueuedConnection);
}

// Asks for the port of the first start, so URLs handed out earlier hold again; false means it
// could not be bound.
bool TestRelay::start() {
    bool ok = false;
    QMetaObject::invokeMethod(
        core_, [this, &ok] { ok = core_->listen(port_); }, Qt::BlockingQueuedConnection);
    return ok;
}

// Queued, so the caller goes on at once. Calls that wait for the relay's thread, such as stop() or
// open_hosts(), then last until the sleep is over, while the recorded lists can still be read.
void TestRelay::freeze(int msecs) {
    QMetaObject::invokeMethod(
        core_, [msecs] { QThread::msleep(ulong(msecs)); }, Qt::QueuedConnection);
}

void TestRelay::set_sign_in_token(const QString& token) {
    QMutexLocker lock(&core_->settings);
    core_->sign_in_token = token;
    // Clearing the error matters because sign_in() prefers it to the token.
    core_->sign_in_error.clear();
}

void TestRelay::set_sign_in_error(const QString& error) {
    QMutexLocker lock(&core_->settings);
    core_->sign_in_error = error;
}

void TestRelay::set_sign_in_state(const QString& state) {
    QMutexLocker lock(&core_->settings);
    core_->forged_state = state;
}

void TestRelay::set_hello_answer(HelloAnswer answer, int after_ms) {
    // Both values change under one lock, so a "hello" cannot see the new answer with the old
    // delay.
    QMutexLocker lock(&core_->settings);
    core_->hello_answer = answer;
    core_->hang_up_after_ms = after_ms;
}

void TestRelay::set_turn_answer(TurnAnswer answer) {
    QMutexLocker lock(&core_->settings);
    core_->turn_answer = answer;
}

void TestRelay::set_relay_token(const std::optional<QString>& token) {
    QMutexLocker lock(&core_->settings);
    core_->relay_token = token;
}

void TestRelay::set_catalog_port(quint16 port) {
    QMutexLocker lock(&core_->settings);
    core_->catalog_port = port;
}

QList<Json> TestRelay::host_frames() const {
    QMutexLocker lock(&mutex_);
    return host_frames_;
}

QList<Json> TestRelay::hellos() const {
    QList<Json> out;
    for (const Json& f : host_frames())
        if (f.is_object() && f.value("t", std::string()) == "hello") out << f;
    return out;
}

QList<Json> TestRelay::bare_frames() const {
    QMutexLocker lock(&mutex_);
    return bare_;
}

int TestRelay::host_connections() const {
    QMutexLocker lock(&mutex_);
    return host_connections_;
}

// hosts_ has no lock, so the count is taken on the relay's thread, after any frames queued earlier
// by the same caller.
int TestRelay::open_hosts() const {
    int n = 0;
    QMetaObject::invokeMethod(
        core_, [this, &n] { n = core_->open_hosts(); }, Qt::BlockingQueuedConnection);
    return n;
}

QStringList TestRelay::http_requests() const {
    QMutexLocker lock(&mutex_);
    return http_;
}

void TestRelay::send_to_hosts(const QString& account, const Json& frame) {
    // The arguments are captured by value because the call returns before they are used. Frames
    // from one thread keep their order, and one for an account without a host is dropped silently.
    QMetaObject::invokeMethod(
        core_, [this, account, frame] { core_->send_to_hosts(account, frame); }, Qt::QueuedConnection);
}

void TestRelay::send_text_to_hosts(const QString& account, const QString& text) {
    QMetaObject::invokeMethod(
        core_, [this, account, text] { core_->send_text_to_hosts(account, text); }, Qt::QueuedConnection);
}

} // namespace hd::test
