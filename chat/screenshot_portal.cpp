// The desktop's screenshot portal (Wayland): one non-interactive Screenshot request, answered by
// a Response signal on its request object with the address of the picture the portal saved.
#include "chat/screenshot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace hd {
namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SCREENSHOT_IFACE = QStringLiteral("org.freedesktop.portal.Screenshot");
// Applies twice in portal_grab(), once to the call's reply and once to the signal, so one grab can
// take up to about 40 seconds.
constexpr int PORTAL_WAIT_MS = 20000;

// Carries one Response signal back into portal_grab(), which waits in `loop` until the slot ends
// it. The starting code 2 is non-zero, so an answer that never came cannot pass for success.
class PortalAnswer : public QObject {
    Q_OBJECT
  public:
    bool answered = false;
    uint code = 2;
    QString uri;
    QEventLoop loop;

  public slots:
    void response(uint response, const QVariantMap& results) {
        answered = true;
        code = response;
        uri = results.value(QStringLiteral("uri")).toString();
        loop.quit();
    }
};

} // namespace

namespace screenshot_detail {

// Asks for the Screenshot interface's version property. The number itself is not looked at: a
// normal reply shows the interface is there, while an error or a timeout after 3 seconds means no.
bool portal_available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << SCREENSHOT_IFACE << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<QImage> portal_grab() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    const QString token = QStringLiteral("harrowdeck%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService();
    // The portal builds the request path from the caller's unique bus name without its colon and
    // with dots as underscores: ":1.42" becomes "1_42". The path must match exactly or the signal
    // is never received.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    // Listening before asking, so an answer that comes at once is not missed.
    PortalAnswer answer;
    if (!bus.connect(PORTAL_SERVICE, request, QStringLiteral("org.freedesktop.portal.Request"),
                     QStringLiteral("Response"), &answer, SLOT(response(uint, QVariantMap))))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SCREENSHOT_IFACE,
                                                       QStringLiteral("Screenshot"));
    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    call << QString() << options;
    const QDBusMessage reply = bus.call(call, QDBus::Block, PORTAL_WAIT_MS);
    bool ok = reply.type() == QDBusMessage::ReplyMessage;
    // The method reply only acknowledges the request; the picture's address comes with the signal.
    // If that was already handled, the loop must not start, because a quit() sent before exec() is
    // not remembered and the wait would last the full timeout.
    if (ok && !answer.answered) {
        QTimer::singleShot(PORTAL_WAIT_MS, &answer.loop, &QEventLoop::quit);
        answer.loop.exec();
    }
    bus.disconnect(PORTAL_SERVICE, request, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &answer, SLOT(response(uint, QVariantMap)));
    // Response code 0 means success; any other code means the request was cancelled or ended
    // otherwise.
    if (!ok || !answer.answered || answer.code != 0) return std::nullopt;
    const QString file = QUrl(answer.uri).toLocalFile();
    if (file.isEmpty()) return std::nullopt;
    // The constructor reads the pixels at once, so the file can go before the image is checked,
    // and one that fails to decode is removed too.
    QImage image(file);
    // The portal saved the picture for us alone: it is not left behind among the user's files.
    QFile::remove(file);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace screenshot_detail
} // namespace hd

#include "screenshot_portal.moc"
