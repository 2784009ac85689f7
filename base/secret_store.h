#pragma once
// The relay's two tokens in the system's credential store: the Secret Service (GNOME Keyring,
// KWallet, KeePassXC) over D-Bus, one item per settings key. Calls are synchronous and may come
// from any thread. Nothing here falls back to a file: without a Secret Service every call fails
// with a sentence saying so.
#include <QString>

namespace hd::remote {

struct SecretAnswer {
    bool ok = false;
    QString value; // the secret a look-up found ("" when there is no item)
    QString error; // a sentence for the user when !ok
    explicit operator bool() const { return ok; }
};

// The item kept for a settings key ("remote_session", "remote_token").
SecretAnswer read_secret(const QString& key);
SecretAnswer store_secret(const QString& key, const QString& value);
// Removes the item; ok also when there was none.
SecretAnswer clear_secret(const QString& key);

} // namespace hd::remote
