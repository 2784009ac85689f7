// libsecret pulls in GLib, whose headers use a member named `signals`: include it before Qt.
#include <libsecret/secret.h>

#include "base/credential_store.h"

#include <QByteArray>
#include <mutex>

namespace hd {
namespace {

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

QString unavailable(GError* error) {
    QString why = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("no answer");
    if (error) g_error_free(error);
    return QStringLiteral("The system's credential store (Secret Service) is not available: %1").arg(why);
}

class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(const QString& service) : service_(service.toUtf8()) {}

    SecretResult put(const QString& label, const QString& kind, const QString& secret) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8(), s = secret.toUtf8();
        const QByteArray title = "Harrowdeck " + k + " for " + l;
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, title.constData(), s.constData(), nullptr, &error, "service",
            service_.constData(), "label", l.constData(), "kind", k.constData(), nullptr);
        if (!stored || error) return {false, {}, unavailable(error)};
        return {true, {}, {}};
    }

    SecretResult read(const QString& label, const QString& kind) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8();
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.constData(),
                                                   "label", l.constData(), "kind", k.constData(), nullptr);
        if (error) return {false, {}, unavailable(error)};
        SecretResult r{true, {}, {}};
        if (found) {
            r.value = QString::fromUtf8(found);
            secret_password_free(found);
        }
        return r;
    }

    SecretResult remove(const QString& label, const QString& kind) override {
        const QByteArray l = label.toUtf8(), k = kind.toUtf8();
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", service_.constData(), "label",
                                   l.constData(), "kind", k.constData(), nullptr);
        if (error) return {false, {}, unavailable(error)};
        return {true, {}, {}};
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
