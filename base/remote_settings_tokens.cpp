// The relay's two tokens: asked of the credential store once per run on a thread of their own,
// kept in memory for the run, written back in the background in the order they were given.
#include "base/background_work.h"
#include "base/config.h"
#include "base/notices.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace hd::remote {

namespace {

const char* const KEYS[] = {REMOTE_TOKEN, REMOTE_SESSION};
constexpr auto NOTICE_KEY = "remote-credential-store";

struct Vault {
    std::mutex mutex;
    std::condition_variable loaded_cv;
    enum class Load { NotStarted, Running, Done } load = Load::NotStarted;
    // False once the store failed in this run: it is not asked again until the next start.
    bool store_usable = true;
    std::map<std::string, QString> values;
    // Keys given a value in this run: the load must not replace it with what the store held.
    std::set<std::string> written;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    int writes_pending = 0;
    std::condition_variable writes_cv;
};

Vault& vault() {
    static Vault v;
    return v;
}

// One thread for every store call, so writes land in the order given and after the load. Never
// destroyed: a store call that hangs must not hold up the end of the program.
QThreadPool* store_thread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

bool on_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void tell_store_failed(const QString& error) {
    post_notice(QString::fromLatin1(NOTICE_KEY),
                QStringLiteral("The system's credential store did not keep the relay sign-in (%1). It holds "
                               "until Harrowdeck quits; sign in again after the next start.")
                    .arg(error));
}

void clear_settings_copy(const char* key) {
    if (!load_setting_string(key).isEmpty()) save_setting(key, "");
}

// On the store's thread.
void load_now() {
    Vault& v = vault();
    std::map<std::string, QString> found;
    QString failure;
    bool at_stake = is_enabled();
    for (const char* key : KEYS) {
        const QString legacy = load_setting_string(key);
        at_stake = at_stake || !legacy.isEmpty();
        bool usable;
        {
            std::lock_guard lock(v.mutex);
            usable = v.store_usable;
            if (v.written.count(key)) continue;
        }
        if (!usable) {
            found[key] = legacy;
            continue;
        }
        const SecretAnswer stored = read_secret(QString::fromLatin1(key));
        if (!stored) {
            // One refusal (a dismissed unlock, no Secret Service) is the answer for the whole run.
            std::lock_guard lock(v.mutex);
            v.store_usable = false;
            failure = stored.error;
            found[key] = legacy;
            continue;
        }
        if (!stored.value.isEmpty()) {
            found[key] = stored.value;
            clear_settings_copy(key);
        } else if (!legacy.isEmpty()) {
            // An older settings file kept it in the clear: it moves into the store, once.
            found[key] = legacy;
            const SecretAnswer moved = store_secret(QString::fromLatin1(key), legacy);
            if (moved) {
                clear_settings_copy(key);
            } else {
                std::lock_guard lock(v.mutex);
                v.store_usable = false;
                failure = moved.error;
            }
        }
    }
    if (!failure.isEmpty() && at_stake) tell_store_failed(failure);
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    {
        std::lock_guard lock(v.mutex);
        for (auto& [key, value] : found)
            if (!v.written.count(key)) v.values[key] = value;
        v.load = Vault::Load::Done;
        waiting.swap(v.waiting);
    }
    v.loaded_cv.notify_all();
    for (auto& [receiver, fn] : waiting)
        deliver_to(receiver, std::move(fn));
}

void start_load_locked(Vault& v) {
    if (v.load != Vault::Load::NotStarted) return;
    v.load = Vault::Load::Running;
    store_thread()->start([] { load_now(); });
}

} // namespace

void load_tokens_in_background() {
    Vault& v = vault();
    std::lock_guard lock(v.mutex);
    start_load_locked(v);
}

bool tokens_loaded() {
    Vault& v = vault();
    std::lock_guard lock(v.mutex);
    return v.load == Vault::Load::Done;
}

void when_tokens_loaded(QObject* receiver, std::function<void()> fn) {
    Vault& v = vault();
    std::lock_guard lock(v.mutex);
    if (v.load == Vault::Load::Done) {
        deliver_to(QPointer<QObject>(receiver), std::move(fn));
        return;
    }
    v.waiting.emplace_back(receiver, std::move(fn));
    start_load_locked(v);
}

QString read_token(const char* key) {
    Vault& v = vault();
    std::unique_lock lock(v.mutex);
    if (v.load == Vault::Load::Done || v.written.count(key)) {
        const auto it = v.values.find(key);
        return it == v.values.end() ? QString() : it->second;
    }
    start_load_locked(v);
    if (on_ui_thread()) {
        lock.unlock();
        return load_setting_string(key);
    }
    v.loaded_cv.wait(lock, [&v] { return v.load == Vault::Load::Done; });
    const auto it = v.values.find(key);
    return it == v.values.end() ? QString() : it->second;
}

void write_token(const char* key, const QString& value) {
    Vault& v = vault();
    bool to_store;
    {
        std::lock_guard lock(v.mutex);
        const auto it = v.values.find(key);
        const bool same = it != v.values.end() && it->second == value && v.load == Vault::Load::Done;
        v.values[key] = value;
        v.written.insert(key);
        to_store = v.store_usable && !same;
        if (to_store) ++v.writes_pending;
    }
    clear_settings_copy(key);
    if (!to_store) return;
    store_thread()->start([key = std::string(key), value] {
        Vault& v = vault();
        bool usable;
        {
            std::lock_guard lock(v.mutex);
            usable = v.store_usable;
        }
        if (usable) {
            const QString name = QString::fromStdString(key);
            const SecretAnswer done = value.isEmpty() ? clear_secret(name) : store_secret(name, value);
            if (!done) {
                {
                    std::lock_guard lock(v.mutex);
                    v.store_usable = false;
                }
                if (!value.isEmpty()) tell_store_failed(done.error);
            }
        }
        {
            std::lock_guard lock(v.mutex);
            --v.writes_pending;
        }
        v.writes_cv.notify_all();
    });
}

bool wait_for_token_writes(int msecs) {
    Vault& v = vault();
    std::unique_lock lock(v.mutex);
    return v.writes_cv.wait_for(lock, std::chrono::milliseconds(msecs),
                                [&v] { return v.writes_pending == 0; });
}

void forget_loaded_tokens() {
    Vault& v = vault();
    store_thread()->waitForDone(30'000);
    std::lock_guard lock(v.mutex);
    v.load = Vault::Load::NotStarted;
    v.store_usable = true;
    v.values.clear();
    v.written.clear();
    v.waiting.clear();
    v.writes_pending = 0;
}

QString session_token() {
    return read_token(REMOTE_SESSION);
}

QString relay_token() {
    return read_token(REMOTE_TOKEN);
}

bool is_signed_in() {
    return !session_token().isEmpty();
}

void set_account(const QString& token, const QString& email) {
    write_token(REMOTE_SESSION, token);
    save_setting(REMOTE_ACCOUNT, email.toStdString());
}

void sign_out() {
    write_token(REMOTE_SESSION, {});
    save_setting(REMOTE_ACCOUNT, "");
}

} // namespace hd::remote
