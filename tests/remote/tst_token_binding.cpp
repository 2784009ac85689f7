// The sign-in token and the relay token belong to the relay host that issued them and to one
// configuration folder: another relay host, however it came to be configured, starts signed out
// and hears neither in "hello"; two configuration folders of one user keep items of their own;
// the item an older version kept for every folder is taken over once, by the first.
#include "base/config.h"
#include "base/credential_store.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/remote_session.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QMutex>
#include <QTemporaryDir>
#include <map>

using namespace hd::remote;
using hd::test::TestRelay;

namespace {

// A credential store in memory whose items the test can list.
class ListedStore : public hd::CredentialStore {
  public:
    hd::SecretResult put(const QString& label, const QString& kind, const QString& secret) override {
        QMutexLocker lock(&mutex_);
        items_[{label, kind}] = secret;
        return {true, {}, {}};
    }
    hd::SecretResult read(const QString& label, const QString& kind) override {
        QMutexLocker lock(&mutex_);
        const auto it = items_.find({label, kind});
        return {true, it == items_.end() ? QString() : it->second, {}};
    }
    hd::SecretResult remove(const QString& label, const QString& kind) override {
        QMutexLocker lock(&mutex_);
        items_.erase({label, kind});
        return {true, {}, {}};
    }
    // label → secret, for the items of kind "token".
    std::map<QString, QString> tokens() {
        QMutexLocker lock(&mutex_);
        std::map<QString, QString> out;
        for (const auto& [item, secret] : items_)
            if (item.second == QLatin1String("token")) out[item.first] = secret;
        return out;
    }

  private:
    QMutex mutex_;
    std::map<std::pair<QString, QString>, QString> items_;
};

} // namespace

class TestTokenBinding : public QObject {
    Q_OBJECT
    std::shared_ptr<ListedStore> store_;
    QByteArray config_home_;

    // As at a new start of the program, with this configuration folder.
    void start_with(const QString& config_home) {
        QVERIFY(wait_for_token_writes(30'000));
        qputenv("XDG_CONFIG_HOME", config_home.toLocal8Bit());
        hd::load_config();
        QVERIFY(hd::ensure_dirs());
        forget_loaded_tokens();
    }
    void load() {
        load_tokens_in_background();
        QTRY_VERIFY_WITH_TIMEOUT(tokens_loaded(), 30'000);
    }

  private slots:
    void initTestCase() { config_home_ = qgetenv("XDG_CONFIG_HOME"); }
    void init() {
        store_ = std::make_shared<ListedStore>();
        set_token_store(store_);
        forget_loaded_tokens();
    }
    void cleanup() {
        wait_for_token_writes(30'000);
        qputenv("XDG_CONFIG_HOME", config_home_);
        hd::load_config();
        forget_loaded_tokens();
        set_token_store(nullptr);
        set_enabled(false);
    }

    // The relay address changed without the Remote dialog (by hand, or by another program):
    // the new host hears neither token; going back to the old one signs in again.
    void another_relay_host_hears_nothing() {
        TestRelay first, second;
        QVERIFY(first.ok() && second.ok());
        second.set_relay_token(QStringLiteral("relay-token-2"));
        const QString mine = hd::test::sign_in_token_for(QStringLiteral("me@example.com"));
        hd::save_setting(hd::REMOTE_RELAY, first.ws_url().toStdString());
        load();
        set_account(mine, QStringLiteral("me@example.com"));
        set_enabled(true);
        RemoteSession session;
        session.start();
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("online"), 30'000);
        QCOMPARE(QString::fromStdString(first.hellos().last().value("session", "")), mine);
        const QString first_relay_token = relay_token();
        QVERIFY(!first_relay_token.isEmpty());

        hd::save_setting(hd::REMOTE_RELAY, second.ws_url().toStdString());
        QVERIFY(!is_signed_in());
        QCOMPARE(relay_token(), QString());
        session.reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(second.hellos().size(), 1, 30'000);
        QVERIFY(second.hellos()[0]["session"].is_null());
        QVERIFY(second.hellos()[0]["token"].is_null());
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("online"), 30'000);
        // The second relay's own token is kept for it alone.
        const QString second_relay_token = relay_token();
        QCOMPARE(second_relay_token, QStringLiteral("relay-token-2"));
        QVERIFY(wait_for_token_writes(30'000));

        // Also after a new start of the program.
        forget_loaded_tokens();
        load();
        QVERIFY(!is_signed_in());
        QCOMPARE(relay_token(), second_relay_token);
        hd::save_setting(hd::REMOTE_RELAY, first.ws_url().toStdString());
        forget_loaded_tokens();
        load();
        QCOMPARE(session_token(), mine);
        QCOMPARE(relay_token(), first_relay_token);
        session.reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(first.hellos().size() >= 2, 30'000);
        QCOMPARE(QString::fromStdString(first.hellos().last().value("session", "")), mine);
        QCOMPARE(second.hellos().size(), 1);
        session.stop();
    }

    // Two configuration folders of one user, on one relay: each keeps its own sign-in.
    void two_configuration_folders_keep_their_own() {
        QTemporaryDir one, two;
        const std::string relay = "wss://relay.example.com";
        start_with(one.path());
        hd::save_setting(hd::REMOTE_RELAY, relay);
        load();
        set_account(QStringLiteral("tok.en.one"), QStringLiteral("one@example.com"));

        start_with(two.path());
        hd::save_setting(hd::REMOTE_RELAY, relay);
        load();
        QVERIFY(!is_signed_in());
        set_account(QStringLiteral("tok.en.two"), QStringLiteral("two@example.com"));
        QVERIFY(wait_for_token_writes(30'000));

        start_with(one.path());
        load();
        QCOMPARE(session_token(), QStringLiteral("tok.en.one"));
        start_with(two.path());
        load();
        QCOMPARE(session_token(), QStringLiteral("tok.en.two"));
        // Two items, each named after its folder; signing out of one leaves the other.
        const auto items = store_->tokens();
        QCOMPARE(int(items.size()), 2);
        for (const auto& [label, secret] : items) {
            QVERIFY(label.startsWith(QStringLiteral("remote_session for relay.example.com:443 in ")));
            QVERIFY(label.endsWith((secret == QLatin1String("tok.en.one") ? one.path() : two.path()) +
                                   QStringLiteral("/harrowdeck")));
        }
        sign_out();
        start_with(one.path());
        load();
        QCOMPARE(session_token(), QStringLiteral("tok.en.one"));
    }

    // The item an older version kept under the key alone still signs in the folder that finds it
    // first, for the relay configured there, and moves into that folder's item; a second folder
    // does not get it.
    void an_older_item_is_taken_over_once() {
        QTemporaryDir one, two;
        store_->put(QStringLiteral("remote_session"), QStringLiteral("token"), QStringLiteral("old.tok.en"));
        start_with(one.path());
        hd::save_setting(hd::REMOTE_RELAY, "wss://relay.example.com");
        load();
        QCOMPARE(session_token(), QStringLiteral("old.tok.en"));
        QVERIFY(wait_for_token_writes(30'000));
        const auto items = store_->tokens();
        QCOMPARE(int(items.count(QStringLiteral("remote_session"))), 0);
        QCOMPARE(items.at(token_item(hd::REMOTE_SESSION, relay_url())), QStringLiteral("old.tok.en"));

        start_with(two.path());
        hd::save_setting(hd::REMOTE_RELAY, "wss://relay.example.com");
        load();
        QVERIFY(!is_signed_in());
    }
};

HD_TEST_MAIN(TestTokenBinding)
#include "tst_token_binding.moc"
