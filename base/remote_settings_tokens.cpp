// The relay's two tokens: asked of the credential store once per run on a thread of their own,
// kept in memory for the run, written back in the background in the order they were given. Every
// token is bound to the relay host that issued it and to this configuration folder (its "scope"):
// in memory and in the credential store alike it is found only under both.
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

// Where a token belongs: the relay's host and port, and the configuration folder.
QString scope_of(const QString& relay) {
    return relay_authority(relay) + QStringLiteral(" in ") + config_dir();
}

// A token's place in memory: its key within its scope.
std::string slot_of(const char* key, const QString& scope) {
    return (scope + QLatin1Char('\n')).toStdString() + key;
}

struct Vault {
    std::mutex mutex;
    std::condition_variable loaded_cv;
    enum class Load { NotStarted, Running, Done } load = Load::NotStarted;
    // The scope the load is for: the relay configured when it started.
    QString loaded_scope;
    // False once the store failed in this run: it is not asked again until the next start.
    bool store_usable = true;
    std::map<std::string, QString> values; // by slot
    // Slots given a value in this run: the load must not replace it with what the store held.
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

QString token_item_in(const char* key, const QString& scope) {
    return QString::fromLatin1(key) + QStringLiteral(" for ") + scope;
}

void clear_settings_copy(const char* key) {
    if (!load_setting_string(key).isEmpty()) save_setting(key, "");
}

// An older version kept each token in an item named after its key alone, shared by every
// configuration folder and every relay. It is taken over by the relay configured now (the one it
// was for: changing the relay signed out) in the first folder that finds it, and then removed.
QString take_over_old_item(const char* key, const QString& scope, QString* failure) {
    const QString old_item = QString::fromLatin1(key);
    const SecretAnswer old = read_secret(old_item);
    if (!old) {
        *failure = old.error;
        return {};
    }
    if (old.value.isEmpty()) return {};
    const SecretAnswer moved = store_secret(token_item_in(key, scope), old.value);
    if (!moved) {
        *failure = moved.error;
        return old.value;
    }
    clear_secret(old_item);
    return old.value;
}

// On the store's thread.
void load_now(const QString& scope) {
    Vault& v = vault();
    std::map<std::string, QString> found;
    QString failure;
    bool at_stake = is_enabled();
    for (const char* key : KEYS) {
        const std::string slot = slot_of(key, scope);
        const QString legacy = load_setting_string(key);
        at_stake = at_stake || !legacy.isEmpty();
        bool usable;
        {
            std::lock_guard lock(v.mutex);
            usable = v.store_usable;
            if (v.written.count(slot)) continue;
        }
        if (!usable) {
            found[slot] = legacy;
            continue;
        }
        const SecretAnswer stored = read_secret(token_item_in(key, scope));
        QString value = stored ? stored.value : QString();
        if (stored && value.isEmpty()) {
            QString old_failure;
            value = take_over_old_item(key, scope, &old_failure);
            if (!old_failure.isEmpty()) {
                std::lock_guard lock(v.mutex);
                v.store_usable = false;
                failure = old_failure;
            }
        }
        if (!stored) {
            // One refusal (a dismissed unlock, no Secret Service) is the answer for the whole run.
            std::lock_guard lock(v.mutex);
            v.store_usable = false;
            failure = stored.error;
            found[slot] = legacy;
            continue;
        }
        if (!value.isEmpty()) {
            found[slot] = value;
            clear_settings_copy(key);
        } else if (!legacy.isEmpty()) {
            // An older settings file kept it in the clear: it moves into the store, once.
            found[slot] = legacy;
            const SecretAnswer moved = store_secret(token_item_in(key, scope), legacy);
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
        for (auto& [slot, value] : found)
            if (!v.written.count(slot)) v.values[slot] = value;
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
    v.loaded_scope = scope_of(relay_url());
    store_thread()->start([scope = v.loaded_scope] { load_now(scope); });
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

QString token_item(const char* key, const QString& relay) {
    return token_item_in(key, scope_of(relay));
}

QString read_token(const char* key) {
    return read_token(key, relay_url());
}

QString read_token(const char* key, const QString& relay) {
    Vault& v = vault();
    const QString scope = scope_of(relay);
    const std::string slot = slot_of(key, scope);
    std::unique_lock lock(v.mutex);
    start_load_locked(v);
    auto value = [&] {
        const auto it = v.values.find(slot);
        return it == v.values.end() ? QString() : it->second;
    };
    // Another relay than the one loaded has only what it was given in this run.
    if (v.load == Vault::Load::Done || v.written.count(slot) || scope != v.loaded_scope) return value();
    if (on_ui_thread()) {
        lock.unlock();
        return load_setting_string(key);
    }
    v.loaded_cv.wait(lock, [&v] { return v.load == Vault::Load::Done; });
    return value();
}

void write_token(const char* key, const QString& value) {
    write_token(key, value, relay_url());
}

void write_token(const char* key, const QString& value, const QString& relay) {
    Vault& v = vault();
    const QString scope = scope_of(relay);
    const std::string slot = slot_of(key, scope);
    bool to_store;
    {
        std::lock_guard lock(v.mutex);
        const auto it = v.values.find(slot);
        const bool same = it != v.values.end() && it->second == value && v.load == Vault::Load::Done;
        v.values[slot] = value;
        v.written.insert(slot);
        to_store = v.store_usable && !same;
        if (to_store) ++v.writes_pending;
    }
    clear_settings_copy(key);
    if (!to_store) return;
    store_thread()->start([name = token_item_in(key, scope), value] {
        Vault& v = vault();
        bool usable;
        {
            std::lock_guard lock(v.mutex);
            usable = v.store_usable;
        }
        if (usable) {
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
    v.loaded_scope.clear();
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
