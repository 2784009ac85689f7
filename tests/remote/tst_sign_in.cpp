// Account sign-in through a scripted browser: the desktop's URL handler is the test's, which asks
// the local relay's sign-in page and follows it back to the one-time loopback server. The token
// ends up in a real keyring and never in settings.json; the agent catalog then takes it. Requests
// that are not the relay's answer to this sign-in leave the machine signed out.
#include "agents/catalog.h"
#include "base/config.h"
#include "base/palette.h"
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
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <unistd.h>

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

// The desktop's browser, started as the desktop's URL handler would start it: with the address
// it was given (what a command line shows), later, on its own. It asks the start address, follows
// it to the relay's sign-in page, and keeps where that sends it back to.
class ScriptedBrowser : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
    QUrl login;    // where the start address sent it
    QUrl callback; // the relay's answer, not yet visited
    Got page;      // the last page the callback showed
    bool fetch = true;
    bool follow = true;

  public slots:
    void open(const QUrl& url) {
        opened << url;
        if (fetch) QTimer::singleShot(0, this, [this, url] { run(url); });
    }

  public:
    void run(const QUrl& start) {
        const Got handed = http("GET", start);
        if (handed.status != 302) return;
        login = QUrl::fromEncoded(handed.location);
        const Got relay_page = http("GET", login);
        callback = QUrl::fromEncoded(relay_page.location);
        if (follow) visit();
    }
    Got visit() {
        page = http("GET", callback);
        return page;
    }
};

// Runs curl as another user of this machine (nobody), as a process that read the browser's
// command line would; its HTTP status ("000" when it could not connect), or "" when it could
// not be run so.
QString curl_as_another_user(const QString& url) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        return {};
    QProcess curl;
    curl.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups", "curl", "-s",
                                           "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url});
    // The sign-in's servers answer on this thread: it keeps running while curl waits.
    if (!curl.waitForStarted(30'000) ||
        !QTest::qWaitFor([&curl] { return curl.state() == QProcess::NotRunning; }, 30'000))
        return {};
    return QString::fromLatin1(curl.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
    std::unique_ptr<hd::test::SecretService> keyring_;
    std::unique_ptr<TestRelay> relay_;
    ScriptedBrowser browser_;
    const QString token_ = hd::test::sign_in_token_for(QStringLiteral("me@example.com"));

    QString in_keyring(const char* key) const {
        return keyring_->lookup(
            {"service", "harrowdeck.remote", "label", token_item(key, relay_url()), "kind", "token"});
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
        browser_.login.clear();
        browser_.callback.clear();
        browser_.page = {};
        browser_.fetch = true;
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

    // The dialog's Sign in: the browser comes back with the token and is told "Signed in."; the
    // account it names is shown and kept only once the user says it is theirs, then it is kept in
    // the keyring and carried by the next hello.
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
        auto* confirm = dialog.findChild<QPushButton*>(QStringLiteral("confirmAccount"));
        auto* account = dialog.findChild<QLabel*>(QStringLiteral("account"));
        QVERIFY(sign_in->isEnabled());
        QVERIFY(confirm->isHidden());
        sign_in->click();
        QTRY_VERIFY_WITH_TIMEOUT(!confirm->isHidden(), 30'000);
        // The browser was told, although the sign-in was done with as soon as it answered.
        QTRY_COMPARE_WITH_TIMEOUT(browser_.page.status, 200, 30'000);
        QVERIFY(browser_.page.body.contains("Signed in. You can close this tab"));
        QCOMPARE(browser_.opened.size(), 1);
        QCOMPARE(browser_.login.path(), QStringLiteral("/api/auth/google/login"));
        const QString redirect =
            QUrlQuery(browser_.login).queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
        QVERIFY(redirect.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(browser_.login.toEncoded().contains("redirect=http%3A%2F%2F127.0.0.1%3A"));

        // Nothing is kept before the user has seen the account.
        QVERIFY(account->text().contains(QStringLiteral("me@example.com")));
        QVERIFY(!is_signed_in());
        QVERIFY(!sign_in->isEnabled());
        confirm->click();
        QVERIFY(is_signed_in());
        QVERIFY(confirm->isHidden());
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

    // An account the user does not recognise is thrown away: not kept, never sent to the relay.
    void an_account_the_user_does_not_know_is_not_kept() {
        const QString theirs = hd::test::sign_in_token_for(QStringLiteral("attacker@example.net"));
        relay_->set_sign_in_token(theirs);
        set_enabled(true);
        RemoteSession session;
        session.start();
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("online"), 30'000);
        RemoteDialog dialog(&session);
        dialog.show();
        auto* sign_in = dialog.findChild<QPushButton*>(QStringLiteral("signIn"));
        auto* confirm = dialog.findChild<QPushButton*>(QStringLiteral("confirmAccount"));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelSignIn"));
        auto* account = dialog.findChild<QLabel*>(QStringLiteral("account"));
        sign_in->click();
        QTRY_VERIFY_WITH_TIMEOUT(!confirm->isHidden(), 30'000);
        QCOMPARE(
            account->text(),
            QStringLiteral("The browser signed in to <b style=\"color:%1\">attacker@example.net</b>. Use it "
                           "only if this is your own account: any phone signed into it can reach this "
                           "computer.")
                .arg(hd::colors().TEXT));
        QVERIFY(!cancel->isHidden());
        cancel->click();
        QVERIFY(!is_signed_in());
        QVERIFY(confirm->isHidden());
        QVERIFY(cancel->isHidden());
        QVERIFY(sign_in->isEnabled());
        QVERIFY(account->text().contains(QStringLiteral("Sign in to use Remote.")));
        QTest::qWait(200);
        for (const auto& hello : relay_->hellos())
            QVERIFY(hello["session"].is_null());
    }

    // The browser is started at an address of its own: nothing of the answer's port, path or
    // state is on its command line. A process of another user that read it is refused at that
    // address and at the answer's; the browser still signs in, and after it the start address is
    // gone.
    void the_command_line_gives_nothing_away() {
        browser_.fetch = false;
        GoogleSignIn flow(relay_->http_url());
        QSignalSpy finished(&flow, &GoogleSignIn::finished);
        QVERIFY(flow.start());
        QCOMPARE(browser_.opened.size(), 1);
        const QUrl command_line = browser_.opened[0];
        QCOMPARE(command_line.toString(), flow.start_url());
        const QUrl login(flow.login_url());
        const QUrl answer(QUrlQuery(login).queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded));
        const QString state = QUrlQuery(login).queryItemValue(QStringLiteral("state"));
        QVERIFY(answer.port() > 0);
        QVERIFY(!state.isEmpty());
        QVERIFY(command_line.port() != answer.port());
        QVERIFY(!command_line.toString().contains(answer.path()));
        QVERIFY(!command_line.toString().contains(state));

        const QString refused = curl_as_another_user(command_line.toString());
        if (!refused.isEmpty()) {
            QCOMPARE(refused, QStringLiteral("403"));
            // Even knowing the answer's port, another user gets nowhere with it.
            QCOMPARE(
                curl_as_another_user(QStringLiteral("http://127.0.0.1:%1/?token=theirs").arg(answer.port())),
                QStringLiteral("403"));
        }
        QVERIFY(flow.waiting());
        QCOMPARE(finished.size(), 0);

        browser_.follow = false;
        browser_.run(command_line);
        QCOMPARE(browser_.login, login);
        // Handed out once: the start address is closed now.
        QCOMPARE(http("GET", command_line).status, 0);
        if (!refused.isEmpty())
            QCOMPARE(curl_as_another_user(command_line.toString()), QStringLiteral("000"));
        // Another user that learnt the answer's address still cannot answer.
        if (!refused.isEmpty())
            QCOMPARE(curl_as_another_user(browser_.callback.toString()), QStringLiteral("403"));
        QVERIFY(flow.waiting());
        QCOMPARE(browser_.visit().status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QCOMPARE(finished[0][0].toString(), token_);
        if (refused.isEmpty())
            QSKIP("Another user's process could not be run here (needs root, setpriv, curl).");
    }

    // A relay that cannot be reached ends the sign-in with the reason; one that takes the
    // connection and never answers can be given up on, and gives up by itself at the deadline.
    void an_unreachable_relay_is_told() {
        quint16 closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closed = probe.serverPort();
        }
        hd::save_setting(hd::REMOTE_RELAY, QStringLiteral("ws://127.0.0.1:%1").arg(closed).toStdString());
        RemoteSession session;
        RemoteDialog dialog(&session);
        auto* sign_in = dialog.findChild<QPushButton*>(QStringLiteral("signIn"));
        auto* account = dialog.findChild<QLabel*>(QStringLiteral("account"));
        sign_in->click();
        QTRY_VERIFY_WITH_TIMEOUT(sign_in->isEnabled(), 30'000);
        QVERIFY2(
            account->text().startsWith(
                QStringLiteral("Sign-in didn't complete — the relay at 127.0.0.1:%1 could not be reached (")
                    .arg(closed)),
            qPrintable(account->text()));
        QVERIFY(account->text().endsWith(QStringLiteral("). Try again.")));
        QVERIFY(!dialog.sign_in());
    }
    void a_silent_relay_can_be_given_up_on() {
        QTcpServer silent; // takes every connection and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (silent.hasPendingConnections())
                held << silent.nextPendingConnection();
        });
        browser_.fetch = false;
        hd::save_setting(hd::REMOTE_RELAY,
                         QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()).toStdString());
        RemoteSession session;
        RemoteDialog dialog(&session);
        auto* sign_in = dialog.findChild<QPushButton*>(QStringLiteral("signIn"));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelSignIn"));
        auto* account = dialog.findChild<QLabel*>(QStringLiteral("account"));
        sign_in->click();
        QVERIFY(!sign_in->isEnabled());
        QVERIFY(!cancel->isHidden());
        QCOMPARE(account->text(), QStringLiteral("Opening your browser to sign in…"));
        QPointer<GoogleSignIn> flow = dialog.sign_in();
        QVERIFY(flow);
        cancel->click();
        QVERIFY(sign_in->isEnabled());
        QVERIFY(cancel->isHidden());
        QVERIFY(account->text().contains(QStringLiteral("Sign in to use Remote.")));
        QVERIFY(!dialog.sign_in());
        QTRY_VERIFY_WITH_TIMEOUT(!flow, 30'000);

        // Left alone, it ends at its deadline and says so.
        GoogleSignIn timed(auth_http(), nullptr, 1'500);
        QSignalSpy finished(&timed, &GoogleSignIn::finished);
        QVERIFY(timed.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QCOMPARE(finished[0][1].toString(), QStringLiteral("timed out"));
        QVERIFY(!timed.waiting());
        qDeleteAll(held);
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
