/*
 * Plays the phone's end of the relay connection inside a test. Text frames that parse as JSON are
 * stored in arrival order, and the waiting methods poll that store while QTest spins the event
 * loop, so they have to run on the thread that owns the socket. Unlocking ties the parts together:
 * it picks the newest challenge, derives a key from the password, sends the proof and waits for
 * one more acceptance.
 */
#include "tests/support/scripted_phone.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QPasswordDigestor>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <map>

namespace hd::test {

namespace {

QString text_of(const nlohmann::ordered_json& frame, const char* key) {
    const auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The derivation is slow on purpose (200,000 rounds): one per password, salt and count.
QByteArray derived(const QString& password, const QByteArray& salt, int iters) {
    // The cache serves the whole process. The lock stays held during the derivation, so a second
    // thread asking for the same key waits and then finds it done.
    static QMutex lock;
    static std::map<std::tuple<QString, QByteArray, int>, QByteArray> done;
    QMutexLocker locked(&lock);
    const auto key = std::make_tuple(password, salt, iters);
    auto it = done.find(key);
    if (it == done.end())
        it = done.emplace(key, QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                  password.toUtf8(), salt, iters, 32))
                 .first;
    return it->second;
}

} // namespace

ScriptedPhone::ScriptedPhone(const QString& relay_ws, const QString& session, QObject* parent)
    : QObject(parent) {
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Connected before open(), so no frame arrives unrecorded. The false argument makes parse()
    // return a discarded value on bad JSON instead of throwing.
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_discarded()) frames_ << frame;
    });
    QUrl url(relay_ws + QStringLiteral("/ws/phone"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("session"), QString::fromLatin1(QUrl::toPercentEncoding(session)));
    url.setQuery(query);
    socket_->open(url);
}

ScriptedPhone::~ScriptedPhone() {
    // The socket is a child of this object, which QObject deletes only after the members are gone;
    // aborting here ends the connection while frames_ still exists.
    socket_->abort();
}

bool ScriptedPhone::wait_connected(int msecs) {
    return QTest::qWaitFor([this] { return connected(); }, msecs);
}

bool ScriptedPhone::connected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void ScriptedPhone::close() {
    socket_->close();
}

void ScriptedPhone::send(const Json& frame) {
    // Answers a test builds itself and passes to send() count as answered too; those sent with
    // send_text() do not.
    if (text_of(frame, "t") == QLatin1String("auth")) answered_ << text_of(frame, "nonce");
    socket_->sendTextMessage(QString::fromStdString(frame.dump()));
}

void ScriptedPhone::send_text(const QString& text) {
    socket_->sendTextMessage(text);
}

QList<ScriptedPhone::Json> ScriptedPhone::of_type(const QString& type) const {
    QList<Json> out;
    for (const Json& f : frames_)
        if (f.is_object() && text_of(f, "t") == type) out << f;
    return out;
}

ScriptedPhone::Json ScriptedPhone::wait_for(const QString& type, int n, int msecs) {
    if (!QTest::qWaitFor([&] { return count(type) >= n; }, msecs)) return Json();
    // The count starts at the last clear(), so frames already here satisfy it at once. With n = 2
    // this returns index 1, even if a third has arrived.
    return of_type(type).value(n - 1);
}

QString ScriptedPhone::proof_for(const QString& password, const Json& authneed) {
    // The salt is decoded from hex ("0a1b" gives two bytes), while the nonce goes into the HMAC as
    // the text it came as.
    const QByteArray salt = QByteArray::fromHex(text_of(authneed, "salt").toLatin1());
    const int iters = authneed.value("iters", 0);
    const QByteArray key = derived(password, salt, iters);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text_of(authneed, "nonce").toUtf8(), key, QCryptographicHash::Sha256)
            .toHex());
}

ScriptedPhone::Json ScriptedPhone::auth_for(const QString& password, const Json& authneed) {
    return Json{{"t", "auth"},
                {"nonce", text_of(authneed, "nonce").toStdString()},
                {"proof", proof_for(password, authneed).toStdString()}};
}

bool ScriptedPhone::unlock(const QString& password, int msecs) {
    auto fresh = [this] {
        const QList<Json> asked = of_type(QStringLiteral("authneed"));
        return !asked.isEmpty() && !answered_.contains(text_of(asked.last(), "nonce"));
    };
    if (!fresh() && !QTest::qWaitFor(fresh, 5'000)) {
        send(Json{{"t", "list"}});
        if (!QTest::qWaitFor(fresh, msecs)) return false;
    }
    // Counted before sending: with one "authok" already stored, only a second one proves that this
    // answer was accepted.
    const int oks = count(QStringLiteral("authok"));
    send(auth_for(password, of_type(QStringLiteral("authneed")).last()));
    return !wait_for(QStringLiteral("authok"), oks + 1, msecs).is_null();
}

} // namespace hd::test
