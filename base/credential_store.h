#pragma once
// The system's credential store: secrets kept under a (label, kind) pair, such as the password or
// the key passphrase of one saved SSH connection. On Linux it is the Secret Service (GNOME Keyring,
// KWallet, KeePassXC) over D-Bus. Calls are synchronous and may come from any thread, also from a
// program that has no window. Nothing here ever falls back to a file: without a Secret Service
// every call fails and says so. Every call ends within CREDENTIAL_STORE_TIMEOUT seconds (a store
// that does not answer by then counts as not available), yet may still wait that long: the UI
// thread never calls it.
#include <QString>
#include <memory>
#include <optional>

namespace hd {

inline constexpr int CREDENTIAL_STORE_TIMEOUT = 10; // seconds

struct SecretResult {
    bool ok = false;
    QString value; // the secret, for look-ups that found one
    QString error; // a sentence for the user when !ok
    explicit operator bool() const { return ok; }
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // Puts the secret into the item for (label, kind), replacing any earlier one.
    virtual SecretResult put(const QString& label, const QString& kind, const QString& secret) = 0;
    // The item's secret; ok with an empty value when there is no such item.
    virtual SecretResult read(const QString& label, const QString& kind) = 0;
    // Removes the item; ok also when there was none.
    virtual SecretResult remove(const QString& label, const QString& kind) = 0;
};

// The store every caller uses: the Secret Service unless a test or another build put its own in place.
std::shared_ptr<CredentialStore> credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);
// The Secret Service client, under the given service name (items of other services are never seen).
std::shared_ptr<CredentialStore> secret_service_store(const QString& service);

} // namespace hd
