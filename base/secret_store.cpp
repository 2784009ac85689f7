#include "base/secret_store.h"

#include "base/credential_store.h"

#include <memory>

namespace hd::remote {

namespace {

// The relay's tokens: items of their own service in the program's one schema, one per settings key.
CredentialStore& tokens() {
    static const std::shared_ptr<CredentialStore> store =
        secret_service_store(QStringLiteral("harrowdeck.remote"));
    return *store;
}

constexpr auto KIND = "token";

SecretAnswer answer(const SecretResult& result) {
    return {result.ok, result.value, result.error};
}

} // namespace

SecretAnswer read_secret(const QString& key) {
    return answer(tokens().read(key, QString::fromLatin1(KIND)));
}

SecretAnswer store_secret(const QString& key, const QString& value) {
    return answer(tokens().put(key, QString::fromLatin1(KIND), value));
}

SecretAnswer clear_secret(const QString& key) {
    return answer(tokens().remove(key, QString::fromLatin1(KIND)));
}

} // namespace hd::remote
