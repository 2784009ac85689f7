#pragma once
// The relay's two tokens in the system's credential store: the Secret Service (GNOME Keyring,
// KWallet, KeePassXC) over D-Bus, one item per token, named by remote_settings_tokens.cpp (the
// settings key, the relay host that issued it and the configuration folder). Calls are synchronous and may
// come from any thread (a locked keyring may keep one waiting while it asks the user to unlock it, so the UI
// thread never calls these: remote_settings.h reads them once, in the background). Nothing here falls back to
// a file: without a Secret Service every call fails with a sentence saying so.
#include <QString>
#include <memory>

namespace hd {
class CredentialStore;
}

namespace hd::remote {

struct SecretAnswer {
    bool ok = false;
    QString value; // the secret a look-up found ("" when there is no item)
    QString error; // a sentence for the user when !ok
    explicit operator bool() const { return ok; }
};

// The item of that name.
SecretAnswer read_secret(const QString& item);
SecretAnswer store_secret(const QString& item, const QString& value);
// Removes the item; ok also when there was none.
SecretAnswer clear_secret(const QString& item);

// Puts another store in place of the Secret Service (tests; none brings the Secret Service back).
void set_token_store(std::shared_ptr<CredentialStore> store);

} // namespace hd::remote
