// The desktop's screenshot portal as Wayland desktops offer it, on a private session bus
// (dbus-run-session): a stand-in portal on its own connection and thread answers the Screenshot
// request with a Response signal on the request object, as xdg-desktop-portal does.
#include "chat/screenshot.h"
#include "tests/support/test_main.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <unistd.h>
#include <vector>

using namespace hd;

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers Screenshot like the real portal: the request object's path from the caller's name and
// the handle token, then a Response carrying the saved picture's address.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
  public:
    FakePortal(const QString& connection, const QString& picture)
        : connection_(connection), picture_(picture) {}
    uint version() const { return 2; }
    std::atomic<uint> answer{0}; // the response code: 0 success, 1 refused
    std::atomic<bool> interactive{true};
    std::atomic<int> requests{0};

  public slots:
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& options) {
        Q_UNUSED(parent)
        ++requests;
        interactive = options.value(QStringLiteral("interactive"), true).toBool();
        QString sender = message().service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The portal saves a new file for every request.
        const QString saved = picture_ + QStringLiteral(".%1.png").arg(int(requests));
        QFile::copy(picture_, saved);
        const uint code = answer;
        QTimer::singleShot(20, this, [this, request, saved, code] {
            QDBusMessage signal = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (code == 0) results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(saved).toString());
            signal << code << results;
            QDBusConnection(connection_).send(signal);
        });
        return QDBusObjectPath(request);
    }

  private:
    QString connection_;
    QString picture_;
};

} // namespace

class TestScreenshotPortal : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QThread thread_;
    FakePortal* portal_ = nullptr;
    QString picture_;

  private slots:
    void initTestCase() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!screenshot_detail::portal_available()); // nobody offers it yet
        QVERIFY(!screenshot_detail::portal_grab());

        picture_ = dir_.filePath("desktop.png");
        QImage desktop(320, 200, QImage::Format_RGB32);
        desktop.fill(QColor(10, 150, 90));
        QVERIFY(desktop.save(picture_));

        // The portal lives on a connection and a thread of its own, as a separate process would.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
        QVERIFY(bus.isConnected());
        portal_ = new FakePortal(QStringLiteral("fake-portal"), picture_);
        portal_->moveToThread(&thread_);
        thread_.start();
        QVERIFY(bus.registerObject(PATH, portal_,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(SERVICE));
    }

    void cleanupTestCase() {
        if (!portal_) return;
        QDBusConnection bus(QStringLiteral("fake-portal"));
        bus.unregisterService(SERVICE);
        bus.unregisterObject(PATH);
        thread_.quit();
        thread_.wait();
        delete portal_;
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    void the_portal_gives_the_desktop_and_its_file_is_removed() {
        QVERIFY(screenshot_detail::portal_available());
        portal_->answer = 0;
        const int before = portal_->requests;
        const auto image = screenshot_detail::portal_grab();
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(320, 200));
        QCOMPARE(QColor(image->pixel(5, 5)), QColor(10, 150, 90));
        QCOMPARE(int(portal_->requests), before + 1);
        QVERIFY(!portal_->interactive); // no dialog for the user in the middle of a drag
        // The picture the portal saved for this one request is not left among the user's files.
        QVERIFY(!QFile::exists(picture_ + QStringLiteral(".%1.png").arg(before + 1)));
        QVERIFY(QFile::exists(picture_));
    }

    void a_refused_request_gives_nothing() {
        portal_->answer = 1;
        QVERIFY(!screenshot_detail::portal_grab());
        portal_->answer = 0;
        QVERIFY(screenshot_detail::portal_grab()); // and the next one works again
    }
};

int main(int argc, char** argv) {
    // A private session bus of our own: the test runs again under dbus-run-session.
    if (!qEnvironmentVariableIsSet("HD_PRIVATE_BUS")) {
        qputenv("HD_PRIVATE_BUS", "1");
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        qWarning("dbus-run-session could not be started");
        return 1;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    hd::test::Sandbox sandbox;
    QApplication app(argc, argv);
    TestScreenshotPortal tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_screenshot_portal.moc"
