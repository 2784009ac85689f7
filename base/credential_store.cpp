// libsecret pulls in GLib, whose headers use a member named `signals`: include it before Qt.
#include <libsecret/secret.h>

#include "base/credential_store.h"

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace hd {
namespace {

// libsecret is opened with the first secret read or written rather than linked at start: it
// brings GIO, GObject and their own libraries, which a window that keeps no secret need not map.
// Its header gives the types; the functions (its own and the GLib ones its calls take) are looked
// up in the library and what it pulls in.
constexpr const char* LIBSECRET_FILE = "libsecret-1.so.0";

struct SecretLibrary {
    decltype(&::secret_password_store_sync) store = nullptr;
    decltype(&::secret_password_lookup_sync) lookup = nullptr;
    decltype(&::secret_password_clear_sync) clear = nullptr;
    decltype(&::secret_password_free) free_password = nullptr;
    decltype(&::g_cancellable_new) cancellable_new = nullptr;
    decltype(&::g_cancellable_cancel) cancel = nullptr;
    decltype(&::g_cancellable_is_cancelled) is_cancelled = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_error_matches) error_matches = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_io_error_quark) io_error_quark = nullptr;
};

struct LoadedSecretLibrary {
    SecretLibrary table;
    bool usable = false;
    QString error;
};

template <typename F> bool bind(void* handle, F& slot, const char* name, QString& error) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && error.isEmpty())
        error = QStringLiteral("libsecret has no %1").arg(QString::fromLatin1(name));
    return slot != nullptr;
}

// Opened once, from whichever thread asks first; kept open for the life of the process.
const LoadedSecretLibrary& secret_library() {
    static const LoadedSecretLibrary loaded = [] {
        LoadedSecretLibrary out;
        void* handle = dlopen(LIBSECRET_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            out.error =
                QStringLiteral("libsecret could not be loaded (%1)").arg(QString::fromLocal8Bit(dlerror()));
            return out;
        }
        SecretLibrary& t = out.table;
        QString& e = out.error;
        bool ok = bind(handle, t.store, "secret_password_store_sync", e);
        ok = bind(handle, t.lookup, "secret_password_lookup_sync", e) && ok;
        ok = bind(handle, t.clear, "secret_password_clear_sync", e) && ok;
        ok = bind(handle, t.free_password, "secret_password_free", e) && ok;
        ok = bind(handle, t.cancellable_new, "g_cancellable_new", e) && ok;
        ok = bind(handle, t.cancel, "g_cancellable_cancel", e) && ok;
        ok = bind(handle, t.is_cancelled, "g_cancellable_is_cancelled", e) && ok;
        ok = bind(handle, t.object_unref, "g_object_unref", e) && ok;
        ok = bind(handle, t.error_matches, "g_error_matches", e) && ok;
        ok = bind(handle, t.error_free, "g_error_free", e) && ok;
        ok = bind(handle, t.io_error_quark, "g_io_error_quark", e) && ok;
        out.usable = ok;
        return out;
    }();
    return loaded;
}

const SecretSchema* schema() {
    static const SecretSchema s = {"app.harrowdeck.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

QString not_available(const QString& why) {
    return QStringLiteral("The system's credential store (Secret Service) is not available: %1").arg(why);
}

QString unavailable(const SecretLibrary& lib, GError* error) {
    const bool cancelled = error && lib.error_matches(error, lib.io_error_quark(), G_IO_ERROR_CANCELLED);
    QString why = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("no answer");
    if (error) lib.error_free(error);
    if (cancelled)
        why = QStringLiteral("it did not answer within %1 seconds (a keyring may be waiting to be "
                             "created or unlocked in a window of its own)")
                  .arg(CREDENTIAL_STORE_TIMEOUT);
    return not_available(why);
}

// After a call ran out of time, later calls fail at once for a while with the same sentence, so
// a save that touches several items waits once, not once per item.
struct Silence {
    std::mutex mutex;
    std::chrono::steady_clock::time_point until{};
    QString sentence;
};
Silence& silence() {
    static auto* s = new Silence;
    return *s;
}
constexpr auto SILENT_FOR = std::chrono::seconds(30);

// Runs one libsecret call with a cancellable that a timer cancels once the time is up: a Secret
// Service started by D-Bus on first use may wait for ever on a window that asks for a new
// keyring's password, and the caller (a pool thread, the `ssh` command line) must not.
template <class Call> SecretResult with_deadline(Call call) {
    {
        std::lock_guard<std::mutex> lock(silence().mutex);
        if (std::chrono::steady_clock::now() < silence().until) return {false, {}, silence().sentence};
    }
    const LoadedSecretLibrary& loaded = secret_library();
    if (!loaded.usable) return {false, {}, not_available(loaded.error)};
    const SecretLibrary& lib = loaded.table;
    GCancellable* cancellable = lib.cancellable_new();
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread timer([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(CREDENTIAL_STORE_TIMEOUT), [&] { return finished; }))
            lib.cancel(cancellable);
    });
    const SecretResult result = call(lib, cancellable);
    {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
    }
    cv.notify_all();
    timer.join();
    if (lib.is_cancelled(cancellable) && !result.ok) {
        std::lock_guard<std::mutex> lock(silence().mutex);
        silence().until = std::chrono::steady_clock::now() + SILENT_FOR;
        silence().sentence = result.error;
    }
    lib.object_unref(cancellable);
    return result;
}

class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(const QString& service) : service_(service.toUtf8()) {}

    SecretResult put(const QString& label, const QString& kind, const QString& secret) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8(), s = secret.toUtf8();
        const QByteArray title = "Harrowdeck " + k + " for " + l;
        return with_deadline([&](const SecretLibrary& lib, GCancellable* cancellable) -> SecretResult {
            GError* error = nullptr;
            const gboolean stored = lib.store(
                schema(), SECRET_COLLECTION_DEFAULT, title.constData(), s.constData(), cancellable, &error,
                "service", service_.constData(), "label", l.constData(), "kind", k.constData(), nullptr);
            if (!stored || error) return {false, {}, unavailable(lib, error)};
            return {true, {}, {}};
        });
    }

    SecretResult read(const QString& label, const QString& kind) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8();
        return with_deadline([&](const SecretLibrary& lib, GCancellable* cancellable) -> SecretResult {
            GError* error = nullptr;
            gchar* found = lib.lookup(schema(), cancellable, &error, "service", service_.constData(), "label",
                                      l.constData(), "kind", k.constData(), nullptr);
            if (error) return {false, {}, unavailable(lib, error)};
            SecretResult r{true, {}, {}};
            if (found) {
                r.value = QString::fromUtf8(found);
                lib.free_password(found);
            }
            return r;
        });
    }

    SecretResult remove(const QString& label, const QString& kind) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8();
        return with_deadline([&](const SecretLibrary& lib, GCancellable* cancellable) -> SecretResult {
            GError* error = nullptr;
            lib.clear(schema(), cancellable, &error, "service", service_.constData(), "label", l.constData(),
                      "kind", k.constData(), nullptr);
            if (error) return {false, {}, unavailable(lib, error)};
            return {true, {}, {}};
        });
    }

  private:
    QByteArray service_;
};

std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CredentialStore>& store_slot() {
    static std::shared_ptr<CredentialStore> s;
    return s;
}

} // namespace

std::shared_ptr<CredentialStore> secret_service_store(const QString& service) {
    return std::make_shared<SecretServiceStore>(service);
}

std::shared_ptr<CredentialStore> credential_store() {
    std::lock_guard<std::mutex> lock(store_mutex());
    auto& slot = store_slot();
    if (!slot) slot = secret_service_store(QStringLiteral("harrowdeck"));
    return slot;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard<std::mutex> lock(store_mutex());
    store_slot() = std::move(store);
}

} // namespace hd
