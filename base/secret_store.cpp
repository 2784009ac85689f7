/*
 * Runs each read, store and clear of a token as one call on a shared credential store, under one
 * fixed kind, and turns the result into a SecretAnswer. tokens() creates the store at first use.
 * set_token_store swaps it, and a null pointer makes the next call create it afresh.
 */
#include "base/secret_store.h"

#include "base/credential_store.h"

#include <memory>
#include <mutex>

namespace hd::remote {

namespace {

std::mutex store_lock;
std::shared_ptr<CredentialStore>& store_slot() {
    static std::shared_ptr<CredentialStore> slot;
    return slot;
}

// The relay's tokens: items of their own service in the program's one schema.
std::shared_ptr<CredentialStore> tokens() {
    // Held only while the pointer is fetched or created. The returned copy keeps the store alive
    // through a slow call, even when set_token_store swaps the slot meanwhile.
    std::lock_guard<std::mutex> lock(store_lock);
    auto& slot = store_slot();
    if (!slot) slot = secret_service_store(QStringLiteral("harrowdeck.remote"));
    return slot;
}

constexpr auto KIND = "token";

SecretAnswer answer(const SecretResult& result) {
    return {result.ok, result.value, result.error};
}

} // namespace

SecretAnswer read_secret(const QString& item) {
    return answer(tokens()->read(item, QString::fromLatin1(KIND)));
}

SecretAnswer store_secret(const QString& item, const QString& value) {
    return answer(tokens()->put(item, QString::fromLatin1(KIND), value));
}

SecretAnswer clear_secret(const QString& item) {
    return answer(tokens()->remove(item, QString::fromLatin1(KIND)));
}

void set_token_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard<std::mutex> lock(store_lock);
    store_slot() = std::move(store);
}

} // namespace hd::remote
