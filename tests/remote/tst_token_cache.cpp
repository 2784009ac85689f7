// The relay's tokens are asked of the credential store once per start, never on the UI thread:
// with an older sign-in token in settings.json and a keyring that prompts (each call waits for
// the user), opening the agent library and pressing Refresh again and again leaves the window
// running, the keyring is asked once, and the old token moves into it once.
#include "agents/agent_library.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "tests/agents/agents_parts.h"
#include "tests/support/catalog_server.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <map>

using namespace hd::remote;
using namespace hd::test;

namespace {

// A keyring whose every call waits for the user to answer an unlock prompt (release()), or that
// refuses every call (a dismissed prompt).
class PromptingStore : public hd::CredentialStore {
  public:
    explicit PromptingStore(bool refuse = false) : refuse_(refuse) {}
    std::atomic<int> reads{0}, puts{0}, removes{0}, on_ui_thread{0};

    void release() { answered_.release(1000); }
    QString held(const QString& label) {
        QMutexLocker lock(&mutex_);
        return items_.count(label) ? items_[label] : QString();
    }

    hd::SecretResult put(const QString& label, const QString&, const QString& secret) override {
        ++puts;
        if (!prompt()) return {false, {}, QStringLiteral("the prompt was dismissed")};
        QMutexLocker lock(&mutex_);
        items_[label] = secret;
        return {true, {}, {}};
    }
    hd::SecretResult read(const QString& label, const QString&) override {
        ++reads;
        if (!prompt()) return {false, {}, QStringLiteral("the prompt was dismissed")};
        QMutexLocker lock(&mutex_);
        return {true, items_.count(label) ? items_[label] : QString(), {}};
    }
    hd::SecretResult remove(const QString& label, const QString&) override {
        ++removes;
        if (!prompt()) return {false, {}, QStringLiteral("the prompt was dismissed")};
        QMutexLocker lock(&mutex_);
        items_.erase(label);
        return {true, {}, {}};
    }

  private:
    bool prompt() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++on_ui_thread;
        if (refuse_) return false;
        // Waits for the user; a test that never answers must not hang for ever.
        answered_.tryAcquire(1, 60'000);
        answered_.release(1);
        return true;
    }

    bool refuse_;
    QSemaphore answered_;
    QMutex mutex_;
    std::map<QString, QString> items_;
};

} // namespace

class TestTokenCache : public QObject {
    Q_OBJECT
    std::shared_ptr<PromptingStore> store_;

    void install(bool refuse) {
        wait_for_token_writes(30'000);
        store_ = std::make_shared<PromptingStore>(refuse);
        set_token_store(store_);
        forget_loaded_tokens();
    }

  private slots:
    void cleanup() {
        if (store_) store_->release();
        wait_for_token_writes(30'000);
        forget_loaded_tokens();
        set_token_store(nullptr);
        hd::save_setting(hd::REMOTE_SESSION, "");
    }

    void the_library_never_waits_for_the_keyring() {
        QTemporaryDir dir;
        const QString project = dir.path() + QStringLiteral("/project");
        QDir().mkpath(project);
        hd::test::CatalogServer server;
        QVERIFY(server.ok());
        server.set_token("legacy.sign.in");
        hd::save_setting(hd::REMOTE_SESSION, "legacy.sign.in");
        install(false);

        hd::agents::AgentLibrary library(QStringLiteral("#d97757"), project);
        library.set_catalog_base(server.base());
        library.show();
        for (int i = 0; i < 7; ++i) {
            library_refresh(library)->click();
            QCoreApplication::processEvents();
        }
        // The keyring still waits for its answer, and the window was never made to wait for it
        // (also not by what the clicks queued).
        QVERIFY(hd::test::drain_events());
        QCOMPARE(store_->on_ui_thread.load(), 0);
        QVERIFY(!tokens_loaded());

        store_->release();
        QTRY_VERIFY_WITH_TIMEOUT(tokens_loaded(), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/api/agents/mine") >= 1, 30'000);
        QVERIFY(wait_for_token_writes(30'000));
        // Asked once for each of the two items and once for each item an older version kept (both
        // missing), the old token moved into its item once.
        QCOMPARE(store_->reads.load(), 4);
        QCOMPARE(store_->puts.load(), 1);
        QCOMPARE(store_->held(token_item(hd::REMOTE_SESSION, relay_url())), QStringLiteral("legacy.sign.in"));
        QVERIFY(!hd::test::read_bytes(hd::config().settings_file).contains("legacy.sign.in"));
        QCOMPARE(store_->on_ui_thread.load(), 0);

        // Later reads and refreshes come from memory: the refresh asks the catalog with the token
        // it holds, so once the catalog is asked the token was found.
        const int asked = server.count("GET", "/api/agents/mine");
        library_refresh(library)->click();
        QCOMPARE(session_token(), QStringLiteral("legacy.sign.in"));
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/api/agents/mine") > asked, 30'000);
        QCOMPARE(store_->reads.load(), 4);
    }

    // A keyring that refuses (its unlock prompt dismissed) is asked once; the old token still
    // works for this run and stays where it was, since nothing could keep it.
    void a_refusing_keyring_is_asked_once() {
        hd::save_setting(hd::REMOTE_SESSION, "legacy.sign.in");
        install(true);
        load_tokens_in_background();
        QTRY_VERIFY_WITH_TIMEOUT(tokens_loaded(), 30'000);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(session_token(), QStringLiteral("legacy.sign.in"));
        QCOMPARE(store_->reads.load(), 1);
        // A token given in this run is kept for the run, without asking again.
        write_token(hd::REMOTE_TOKEN, QStringLiteral("relay-token"));
        QVERIFY(wait_for_token_writes(30'000));
        QCOMPARE(relay_token(), QStringLiteral("relay-token"));
        QCOMPARE(store_->reads.load() + store_->puts.load() + store_->removes.load(), 1);
        QCOMPARE(store_->on_ui_thread.load(), 0);
    }
};

HD_TEST_MAIN(TestTokenCache)
#include "tst_token_cache.moc"
