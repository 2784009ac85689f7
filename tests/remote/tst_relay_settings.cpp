// The relay's one address and what follows from it, the account label in a sign-in token, and the
// tokens kept in a real Secret Service (a private D-Bus with gnome-keyring), moved there from an
// older settings file and dropped when the relay moves to another host.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_main.h"

#include <memory>

using namespace hd::remote;

namespace {

// Builds a three-part token in which only the middle varies: the payload as unpadded base64url.
// For example, [1] becomes "h.WzFd.s". The head and tail are fixed fillers, so the label tests
// depend on nothing but the payload.
QString token_with(const QByteArray& payload) {
    return QStringLiteral("h.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

} // namespace

// Settings and tokens are process-wide, so a value left by one test is still there in the next. Qt
// Test runs the slots in declaration order and calls each _data slot before the test it feeds.
// Each test therefore saves its own starting relay or tokens where the result depends on them.
class TestRelaySettings : public QObject {
    Q_OBJECT
    std::unique_ptr<hd::test::SecretService> keyring_;

    // Asks the Secret Service directly, so a match proves the write arrived there and not just in
    // the tokens held in memory. The label is built from the current relay_url(), so call this
    // while the relay the token was stored under is still set.
    QString in_keyring(const char* key) const {
        return keyring_->lookup(
            {"service", "harrowdeck.remote", "label", token_item(key, relay_url()), "kind", "token"});
    }
    // As at a new start of the program: the tokens are read again, once.
    void restart_tokens() {
        // Pending writes must land before the loaded tokens are forgotten, or the reload could
        // read an older value. A failed check here returns only from this helper; the calling test
        // is marked failed but carries on.
        QVERIFY(wait_for_token_writes(30'000));
        forget_loaded_tokens();
        load_tokens_in_background();
        // Loading runs in the background, so this keeps the event loop turning until it is done,
        // for at most 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(tokens_loaded(), 30'000);
    }

  private slots:
    void initTestCase() { keyring_ = std::make_unique<hd::test::SecretService>(); }
    void cleanupTestCase() {
        // Lets queued writes finish while the keyring still exists to take them.
        wait_for_token_writes(30'000);
        keyring_.reset();
    }

    // An empty "saved" column means the address must be refused.
    void normalise_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no scheme") << "relay.example.com"
                                   << "wss://relay.example.com";
        QTest::newRow("trailing slashes") << "  wss://relay.example.com/// "
                                          << "wss://relay.example.com";
        QTest::newRow("plain ws on this computer") << "ws://127.0.0.1:8080/"
                                                   << "ws://127.0.0.1:8080";
        QTest::newRow("plain ws on localhost") << "ws://localhost:9"
                                               << "ws://localhost:9";
        QTest::newRow("plain ws to another host refused") << "ws://10.0.0.2:8080/"
                                                          << "";
        QTest::newRow("plain ws to a name refused") << "ws://relay.example.com"
                                                    << "";
        // Blank input is not a refusal: it falls back to the built-in relay, so set_relay must
        // return true for it.
        QTest::newRow("empty gives the built-in one") << "   " << QString::fromLatin1(hd::DEFAULT_RELAY);
        QTest::newRow("http refused") << "http://relay.example.com"
                                      << "";
        QTest::newRow("https refused") << "https://relay.example.com"
                                       << "";
        QTest::newRow("port not a number") << "wss://relay.example.com:abc"
                                           << "";
        // 70000 is a number but lies above 65535, the highest port.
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
        // A leading "webrtc." and the port are dropped for the site, and sign-in goes to the site
        // too.
        QTest::newRow("webrtc host with port") << "wss://webrtc.example.com:8443/"
                                               << "https://webrtc.example.com:8443"
                                               << "https://example.com"
                                               << "https://example.com";
        // Without that prefix, sign-in stays on the relay's own http address and port, while the
        // site is still https and has no port.
        QTest::newRow("plain ws host with port") << "ws://relay.local:9000"
                                                 << "http://relay.local:9000"
                                                 << "https://relay.local"
                                                 << "http://relay.local:9000";
        // The prefix counts only in lower case, so this host is kept whole.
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
        // Saved directly because set_relay refuses plain ws to a named host, which the second row
        // needs.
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
        // A numeric sub is accepted and turned into its decimal text.
        QTest::newRow("number") << token_with("{\"sub\":12345}") << "12345";
        QTest::newRow("no sub") << token_with("{\"x\":1}") << "";
        QTest::newRow("no dot") << "abcdef"
                                << "";
        QTest::newRow("not base64 JSON") << "a.!!!.b"
                                         << "";
        // Valid JSON that is not an object must give an empty label, just as undecodable text
        // does.
        QTest::newRow("payload a list") << token_with("[1]") << "";
    }
    void account_label() {
        QFETCH(QString, token);
        QFETCH(QString, label);
        QCOMPARE(email_from_token(token), label);
    }

    // The tokens live in the credential store, never in settings.json; an older settings file's
    // value moves there at the next start and is gone from the file.
    void tokens_in_the_credential_store() {
        if (!keyring_->ok())
            QSKIP(qPrintable(QStringLiteral("No Secret Service to test against: ") + keyring_->error()));
        restart_tokens();
        set_account(QStringLiteral("tok.en.one"), QStringLiteral("me@example.com"));
        QVERIFY(is_signed_in());
        QVERIFY(wait_for_token_writes(30'000));
        QCOMPARE(in_keyring(hd::REMOTE_SESSION), QStringLiteral("tok.en.one"));
        QVERIFY(!hd::test::read_bytes(hd::config().settings_file).contains("tok.en.one"));
        QCOMPARE(account_email(), QStringLiteral("me@example.com"));
        // Drops the copy in memory, so the next check can pass only if the token came back from
        // the store.
        restart_tokens();
        QCOMPARE(session_token(), QStringLiteral("tok.en.one"));
        sign_out();
        QVERIFY(!is_signed_in());
        // Signing out must outlast a restart. The wait inside also lets the removal reach the
        // keyring before it is looked up below.
        restart_tokens();
        QVERIFY(!is_signed_in());
        QCOMPARE(in_keyring(hd::REMOTE_SESSION), QString());

        // An older settings file held them in the clear.
        hd::save_setting(hd::REMOTE_SESSION, "legacy.tok.en");
        hd::save_setting(hd::REMOTE_TOKEN, "legacy-relay");
        // This load does the move. The keyring and the file are checked with no further wait, so
        // both must be up to date once tokens_loaded() is true.
        restart_tokens();
        QCOMPARE(session_token(), QStringLiteral("legacy.tok.en"));
        QCOMPARE(relay_token(), QStringLiteral("legacy-relay"));
        QCOMPARE(in_keyring(hd::REMOTE_SESSION), QStringLiteral("legacy.tok.en"));
        QCOMPARE(in_keyring(hd::REMOTE_TOKEN), QStringLiteral("legacy-relay"));
        const QByteArray settings = hd::test::read_bytes(hd::config().settings_file);
        QVERIFY(!settings.contains("legacy.tok.en"));
        QVERIFY(!settings.contains("legacy-relay"));
        sign_out();
        write_token(hd::REMOTE_TOKEN, {});
    }

    // Another relay host never receives the old one's tokens: the machine is signed out.
    void another_relay_signs_out_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("kept");
        // The lone trailing slash is stripped, so this is the same relay and nothing is dropped.
        QTest::newRow("same host, a path") << "wss://relay.example.com/" << true;
        QTest::newRow("another host") << "wss://elsewhere.example.com" << false;
        // The port is part of what identifies a relay: the same host name on 8443 still signs out.
        QTest::newRow("another port") << "wss://relay.example.com:8443" << false;
        // A refused address leaves the relay as it was, so the tokens stay.
        QTest::newRow("refused address") << "http://elsewhere.example.com" << true;
    }
    void another_relay_signs_out() {
        QFETCH(QString, next);
        QFETCH(bool, kept);
        // The relay is set before the tokens are written, so that they belong to this host when
        // set_relay compares it with the next.
        hd::save_setting(hd::REMOTE_RELAY, "wss://relay.example.com");
        set_account(QStringLiteral("tok.en.two"), QStringLiteral("me@example.com"));
        write_token(hd::REMOTE_TOKEN, QStringLiteral("relay-two"));
        set_relay(next);
        // Session, relay token and account label must be kept or dropped together, and right after
        // set_relay, with no wait.
        QCOMPARE(is_signed_in(), kept);
        QCOMPARE(relay_token().isEmpty(), !kept);
        QCOMPARE(account_email().isEmpty(), !kept);
        // Rows that keep their tokens need this clean-up, and the wait below stops their writes
        // running on into the next row.
        sign_out();
        write_token(hd::REMOTE_TOKEN, {});
        QVERIFY(wait_for_token_writes(30'000));
    }
};

HD_TEST_MAIN(TestRelaySettings)
#include "tst_relay_settings.moc"
