// The relay's one address and what follows from it, the account label in a sign-in token, and the
// tokens kept in a real Secret Service (a private D-Bus with gnome-keyring), moved there from an
// older settings file.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "tests/support/test_main.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

using namespace hd::remote;

namespace {

QString token_with(const QByteArray& payload) {
    return QStringLiteral("h.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

} // namespace

class TestRelaySettings : public QObject {
    Q_OBJECT
    QProcess bus_;
    QProcess keyring_;
    QString no_service_;

    // A private session bus with an unlocked gnome-keyring on it; a reason when there is none.
    QString start_secret_service() {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString gk = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || gk.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
        bus_.start(dbus, {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted(10'000)) return QStringLiteral("dbus-daemon did not start");
        QDeadlineTimer until(20'000);
        while (!bus_.canReadLine() && !until.hasExpired())
            bus_.waitForReadyRead(200);
        const QByteArray address = bus_.readLine().trimmed();
        if (address.isEmpty()) return QStringLiteral("dbus-daemon gave no address");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // The keyring keeps its control socket in XDG_RUNTIME_DIR, which has to be the user's alone.
        QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(gk, {"--unlock", "--components=secrets", "--foreground"});
        if (!keyring_.waitForStarted(10'000)) return QStringLiteral("gnome-keyring-daemon did not start");
        keyring_.write("throwaway-test-password\n");
        keyring_.waitForBytesWritten(5'000);
        keyring_.closeWriteChannel();
        // Wait until the keyring owns its name on the bus (asking earlier would start another one).
        bool owned = false;
        while (!owned && !until.hasExpired()) {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                      {"--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            ask.waitForFinished(5'000);
            const QByteArray said = ask.readAllStandardOutput() + ask.readAllStandardError();
            owned = said.contains("boolean true");
            if (!owned) QThread::msleep(50);
        }
        if (!owned) return QStringLiteral("the keyring never took its name on the private bus");
        while (!until.hasExpired()) {
            if (store_secret(QStringLiteral("probe"), QStringLiteral("x")) &&
                read_secret(QStringLiteral("probe")).value == "x")
                return {};
            QThread::msleep(50);
        }
        return QStringLiteral("the keyring never answered on the private bus");
    }

  private slots:
    void initTestCase() { no_service_ = start_secret_service(); }
    void cleanupTestCase() {
        for (QProcess* p : {&keyring_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5'000)) p->kill();
        }
    }

    void normalise_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no scheme") << "relay.example.com"
                                   << "wss://relay.example.com";
        QTest::newRow("trailing slashes") << "  wss://relay.example.com/// "
                                          << "wss://relay.example.com";
        QTest::newRow("plain ws with port") << "ws://10.0.0.2:8080/"
                                            << "ws://10.0.0.2:8080";
        QTest::newRow("empty gives the built-in one") << "   " << QString::fromLatin1(hd::DEFAULT_RELAY);
        QTest::newRow("http refused") << "http://relay.example.com"
                                      << "";
        QTest::newRow("https refused") << "https://relay.example.com"
                                       << "";
        QTest::newRow("port not a number") << "wss://relay.example.com:abc"
                                           << "";
        QTest::newRow("port too large") << "wss://relay.example.com:70000"
                                        << "";
        QTest::newRow("no host") << "wss://"
                                 << "";
    }
    void normalise() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(normalise_relay(typed), saved);
        hd::save_setting(hd::REMOTE_RELAY, "wss://before.example");
        QCOMPARE(set_relay(typed), !saved.isEmpty());
        QCOMPARE(relay_url(), saved.isEmpty() ? QStringLiteral("wss://before.example") : saved);
    }

    void derived_addresses_data() {
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("auth");
        QTest::newRow("webrtc host with port") << "wss://webrtc.example.com:8443/"
                                               << "https://webrtc.example.com:8443"
                                               << "https://example.com"
                                               << "https://example.com";
        QTest::newRow("plain ws host with port") << "ws://relay.local:9000"
                                                 << "http://relay.local:9000"
                                                 << "https://relay.local"
                                                 << "http://relay.local:9000";
        QTest::newRow("capital webrtc host") << "wss://WebRTC.example.com"
                                             << "https://WebRTC.example.com"
                                             << "https://WebRTC.example.com"
                                             << "https://WebRTC.example.com";
    }
    void derived_addresses() {
        QFETCH(QString, relay);
        QFETCH(QString, http);
        QFETCH(QString, site);
        QFETCH(QString, auth);
        hd::save_setting(hd::REMOTE_RELAY, relay.toStdString());
        QCOMPARE(relay_http(), http);
        QCOMPARE(site_url(), site);
        QCOMPARE(client_url(), site + QStringLiteral("/app"));
        QCOMPARE(auth_http(), auth);
    }

    void account_label_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("label");
        QTest::newRow("e-mail") << token_with("{\"sub\":\"me@example.com\"}") << "me@example.com";
        QTest::newRow("number") << token_with("{\"sub\":12345}") << "12345";
        QTest::newRow("no sub") << token_with("{\"x\":1}") << "";
        QTest::newRow("no dot") << "abcdef"
                                << "";
        QTest::newRow("not base64 JSON") << "a.!!!.b"
                                         << "";
        QTest::newRow("payload a list") << token_with("[1]") << "";
    }
    void account_label() {
        QFETCH(QString, token);
        QFETCH(QString, label);
        QCOMPARE(email_from_token(token), label);
    }

    // The tokens live in the credential store; an older settings file's value moves there.
    void tokens_in_the_credential_store() {
        if (!no_service_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No Secret Service to test against: ") + no_service_));
        QCOMPARE(set_account(QStringLiteral("tok.en.one"), QStringLiteral("me@example.com")), QString());
        QCOMPARE(read_secret(QString::fromLatin1(hd::REMOTE_SESSION)).value, QStringLiteral("tok.en.one"));
        QVERIFY(!hd::test::read_bytes(hd::config().settings_file).contains("tok.en.one"));
        QVERIFY(is_signed_in());
        QCOMPARE(account_email(), QStringLiteral("me@example.com"));
        sign_out();
        QVERIFY(!is_signed_in());
        QCOMPARE(read_secret(QString::fromLatin1(hd::REMOTE_SESSION)).value, QString());

        // An older settings file held it in the clear.
        hd::save_setting(hd::REMOTE_SESSION, "legacy.tok.en");
        QCOMPARE(session_token(), QStringLiteral("legacy.tok.en"));
        QCOMPARE(read_secret(QString::fromLatin1(hd::REMOTE_SESSION)).value, QStringLiteral("legacy.tok.en"));
        QCOMPARE(hd::load_setting_string(hd::REMOTE_SESSION), QString());
        QVERIFY(!hd::test::read_bytes(hd::config().settings_file).contains("legacy.tok.en"));
        sign_out();
        QVERIFY(!is_signed_in());
    }
};

HD_TEST_MAIN(TestRelaySettings)
#include "tst_relay_settings.moc"
