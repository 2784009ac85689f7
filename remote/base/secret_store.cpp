// libsecret pulls in GLib, whose headers use a member named `signals`: include it before Qt.
#include <libsecret/secret.h>

#include "remote/base/secret_store.h"

#include <QByteArray>

namespace hd::remote {

namespace {

// The same schema the program uses for every secret it keeps: a service, a label and a kind.
const SecretSchema* schema() {
    // Static, so the returned pointer stays valid after the call. With SECRET_SCHEMA_NONE the
    // schema name takes part in matching, so entries stored under one name are not found under
    // another. The null row ends the attribute list.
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

// Both go into each store, lookup and clear below; changing either one puts tokens stored earlier
// out of reach.
constexpr const char* SERVICE = "harrowdeck.remote";
constexpr const char* KIND = "token";

// Takes over `error`: its message is copied into a QString before it is freed. A null error gives
// "no answer" as the reason.
SecretAnswer unavailable(GError* error) {
    const QString why =
        error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("no answer");
    if (error) g_error_free(error);
    return {false,
            {},
            QStringLiteral("The system's credential store (Secret Service) is not available: %1").arg(why)};
}

} // namespace

SecretAnswer read_secret(const QString& key) {
    const QByteArray label = key.toUtf8();
    GError* error = nullptr;
    // Blocks the calling thread until the service answers. The attribute pairs are variadic and
    // must end with a null.
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", SERVICE, "label",
                                               label.constData(), "kind", KIND, nullptr);
    if (error) {
        if (found) secret_password_free(found);
        return unavailable(error);
    }
    // A key with nothing stored is a success with an empty value; only an error from the service
    // makes the answer a failure.
    SecretAnswer answer{true, {}, {}};
    if (found) {
        answer.value = QString::fromUtf8(found);
        secret_password_free(found);
    }
    return answer;
}

SecretAnswer store_secret(const QString& key, const QString& value) {
    const QByteArray label = key.toUtf8(), secret = value.toUtf8();
    const QByteArray title = "Harrowdeck " + label;
    GError* error = nullptr;
    // An entry with the same attributes is replaced, so storing a key again updates it. The title
    // is for display and plays no part in lookups.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, title.constData(), secret.constData(), nullptr, &error,
        "service", SERVICE, "label", label.constData(), "kind", KIND, nullptr);
    if (!stored || error) return unavailable(error);
    return {true, {}, {}};
}

SecretAnswer clear_secret(const QString& key) {
    const QByteArray label = key.toUtf8();
    GError* error = nullptr;
    // The return value only says whether something was removed. Clearing a key that was never
    // stored counts as success, so `error` alone decides.
    secret_password_clear_sync(schema(), nullptr, &error, "service", SERVICE, "label", label.constData(),
                               "kind", KIND, nullptr);
    if (error) return unavailable(error);
    return {true, {}, {}};
}

} // namespace hd::remote
