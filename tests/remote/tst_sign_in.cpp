// Account sign-in through a scripted browser: the desktop's URL handler is the test's, which asks
// the local relay's sign-in page and follows it back to the one-time loopback server. The token
// ends up in a real keyring and never in settings.json; the agent catalog then takes it. Requests
// that are not the relay's answer to this sign-in leave the machine signed out.
#include "agents/catalog.h"
#include "base/config.h"
#include "base/remote_settings.h"
#include "remote/device_password.h"
#include "remote/google_sign_in.h"
#include "remote/remote_dialog.h"
#include "remote/remote_session.h"
#include "tests/support/catalog_server.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <memory>

using namespace hd::remote;
using hd::test::TestRelay;

namespace {

// One answer of a plain HTTP request: status and the Location header.
struct Got {
    int status = 0;
    QByteArray location;
    QByteArray body;
};

Got http(const QByteArray& method, const QUrl& url) {
    QNetworkAccessManager net;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = net.sendCustomRequest(request, method);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 30'000)) reply->abort();
    Got got{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
            reply->readAll()};
    reply->deleteLater();
    return got;
}

// The desktop's browser: asks the sign-in page and keeps where it sends the browser back to.
class ScriptedBrowser : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
    QUrl callback; // the relay's answer, not yet visited
    bool follow = true;

  public slots:
    void open(const QUrl& url) {
        opened << url;
        const Got page = http("GET", url);
        callback = QUrl::fromEncoded(page.location);
        if (follow) visit();
    }

  public:
    Got visit() { return http("GET", callback); }
};

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
    std::unique_ptr<hd::test::SecretService> keyring_;
    std::unique_ptr<TestRelay> relay_;
    ScriptedBrowser browser_;
    const QString token_ = hd::test::sign_in_token_for(QStringLiteral("me@example.com"));

    QString in_keyring(const char* key) const {
        return keyring_->lookup(
            {"service", "harrowdeck.remote", "label", QString::fromLatin1(key), "kind", "token"});
    }

  private slots:
    void initTestCase() {
        keyring_ = std::make_unique<hd::test::SecretService>();
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open");
    }
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        wait_for_token_writes(30'000);
        keyring_.reset();
    }
    void init() {
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        hd::save_setting(hd::REMOTE_RELAY, relay_->ws_url().toStdString());
        relay_->set_sign_in_token(token_);
        browser_.opened.clear();
        browser_.callback.clear();
        browser_.follow = true;
        sign_out();
        QVERIFY(wait_for_token_writes(30'000));
    }
    void cleanup() {
        relay_.reset();
        sign_out();
        set_enabled(false);
        set_device_password({});
        QVERIFY(wait_for_token_writes(30'000));
    }

    // The dialog's Sign in: the browser comes back with the token, which is kept in the keyring
    // and carried by the next hello.
    void signs_in_through_the_browser() {
        if (!keyring_->ok()) QSKIP(qPrintable(QStringLiteral("No Secret Service: ") + keyring_->error()));
        QVERIFY(set_device_password(QStringLiteral("pass phrase")));
        set_enabled(true);
        RemoteSession session;
        session.start();
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("online"), 30'000);
        QVERIFY(relay_->hellos().last()["session"].is_null());

        RemoteDialog dialog(&session);
        dialog.show();
        auto* sign_in = dialog.findChild<QPushButton*>(QStringLiteral("signIn"));
        QVERIFY(sign_in->isEnabled());
        sign_in->click();
        QTRY_VERIFY_WITH_TIMEOUT(is_signed_in(), 30'000);
        QCOMPARE(browser_.opened.size(), 1);
        const QUrl login = browser_.opened[0];
        QCOMPARE(login.path(), QStringLiteral("/api/auth/google/login"));
        const QString redirect =
            QUrlQuery(login).queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
        QVERIFY(redirect.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(login.toEncoded().contains("redirect=http%3A%2F%2F127.0.0.1%3A"));
        QCOMPARE(account_email(), QStringLiteral("me@example.com"));
        QVERIFY(!sign_in->isEnabled());
        QCOMPARE(sign_in->text(), QStringLiteral("Signed in"));

        QVERIFY(wait_for_token_writes(30'000));
        QCOMPARE(in_keyring(hd::REMOTE_SESSION), token_);
        QVERIFY(!hd::test::read_bytes(hd::config().settings_file).contains(token_.toLatin1()));
        // The session reconnected so that the relay sees the account.
        QTRY_VERIFY_WITH_TIMEOUT(relay_->hellos().size() >= 2 &&
                                     QString::fromStdString(relay_->hellos().last().value("session", "")) ==
                                         token_,
                                 30'000);

        // Signing out clears the keyring's item too, and the relay hears of it.
        dialog.findChild<QPushButton*>(QStringLiteral("signOut"))->click();
        QVERIFY(!is_signed_in());
        QVERIFY(wait_for_token_writes(30'000));
        QCOMPARE(in_keyring(hd::REMOTE_SESSION), QString());
        QTRY_VERIFY_WITH_TIMEOUT(relay_->hellos().size() >= 3 && relay_->hellos().last()["session"].is_null(),
                                 30'000);
    }

    // What is not the relay's answer to this sign-in is refused and leaves the machine signed out;
    // the real answer still works afterwards, once.
    void only_the_real_answer_signs_in_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::newRow("another path") << "/" << QByteArray("GET") << "" << 404;
        QTest::newRow("a path beside it") << "/signed-in/0123" << QByteArray("GET") << "" << 404;
        QTest::newRow("POST") << "" << QByteArray("POST") << "" << 405;
        QTest::newRow("no state") << "" << QByteArray("GET") << "none" << 400;
        QTest::newRow("wrong state") << "" << QByteArray("GET") << "0123456789abcdef0123456789abcdef" << 400;
    }
    void only_the_real_answer_signs_in() {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(QString, state);
        QFETCH(int, status);
        browser_.follow = false;
        GoogleSignIn flow(relay_->http_url());
        QSignalSpy finished(&flow, &GoogleSignIn::finished);
        QVERIFY(flow.start());
        QTRY_VERIFY_WITH_TIMEOUT(!browser_.callback.isEmpty(), 30'000);

        QUrl forged = browser_.callback;
        if (!path.isEmpty()) forged.setPath(path);
        if (!state.isEmpty()) {
            QUrlQuery q(forged);
            q.removeAllQueryItems(QStringLiteral("state"));
            if (state != QLatin1String("none")) q.addQueryItem(QStringLiteral("state"), state);
            forged.setQuery(q);
        }
        QCOMPARE(http(method, forged).status, status);
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QVERIFY(flow.waiting());
        QVERIFY(!is_signed_in());

        // The relay's own answer ends it …
        const Got real = browser_.visit();
        QCOMPARE(real.status, 200);
        QVERIFY(real.body.contains("Signed in."));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QCOMPARE(finished[0][0].toString(), token_);
        QCOMPARE(finished[0][1].toString(), QString());
        // … and nothing comes through after it, not even the same answer again.
        QVERIFY(!flow.waiting());
        QCOMPARE(browser_.visit().status, 0); // the port is closed
        QCOMPARE(finished.size(), 1);
    }

    // A relay that hands back another state than it was given is not believed.
    void a_forged_state_from_the_page_is_refused() {
        relay_->set_sign_in_state(QStringLiteral("forged"));
        GoogleSignIn flow(relay_->http_url(), nullptr, 1'500);
        QSignalSpy finished(&flow, &GoogleSignIn::finished);
        QVERIFY(flow.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QCOMPARE(finished[0][0].toString(), QString());
        QCOMPARE(finished[0][1].toString(), QStringLiteral("timed out"));
        QVERIFY(!is_signed_in());
        QCOMPARE(browser_.visit().status, 0);
    }

    void the_relay_can_refuse() {
        relay_->set_sign_in_error(QStringLiteral("access_denied"));
        GoogleSignIn flow(relay_->http_url());
        QSignalSpy finished(&flow, &GoogleSignIn::finished);
        QVERIFY(flow.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QCOMPARE(finished[0][0].toString(), QString());
        QCOMPARE(finished[0][1].toString(), QStringLiteral("access_denied"));
    }

    // Signed in, the agent catalog takes the token: publish, the user's own list, withdraw.
    void the_catalog_takes_the_sign_in() {
        if (!keyring_->ok()) QSKIP(qPrintable(QStringLiteral("No Secret Service: ") + keyring_->error()));
        hd::test::CatalogServer catalog;
        QVERIFY(catalog.ok());
        catalog.set_token(token_.toLatin1());
        relay_->set_catalog_port(catalog.port());
        GoogleSignIn flow(auth_http());
        connect(&flow, &GoogleSignIn::finished, this,
                [](const QString& token, const QString&) { set_account(token, email_from_token(token)); });
        QVERIFY(flow.start());
        QTRY_VERIFY_WITH_TIMEOUT(is_signed_in(), 30'000);
        QCOMPARE(hd::agents::base_url(), relay_->http_url());

        hd::agents::Agent agent;
        agent.name = QStringLiteral("reviewer");
        agent.description = QStringLiteral("Reviews code");
        agent.prompt = QStringLiteral("Look closely.");
        const auto published = hd::agents::publish(agent);
        QVERIFY2(published, qPrintable(published.error));
        const auto mine = hd::agents::fetch_mine();
        QVERIFY2(mine, qPrintable(mine.error));
        QCOMPARE(mine->size(), 1);
        QVERIFY(hd::agents::withdraw(QStringLiteral("reviewer")));
        QCOMPARE(catalog.requests().last().header("authorization"), "Bearer " + token_.toLatin1());
    }
};

HD_TEST_MAIN(TestSignIn)
#include "tst_sign_in.moc"
