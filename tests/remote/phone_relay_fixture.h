#pragma once
// What the phone tests set up alike: a relay on loopback that the window is signed in to under one
// account, the window's remote session online on it, and phones of the same account that have
// proved the device password. A test class derives from it (after QObject) and makes the session
// itself, so it can hang its own bridges on it before it goes online.
#include "base/config.h"
#include "base/remote_settings.h"
#include "remote/device_password.h"
#include "remote/remote_session.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_relay.h"

#include <QTest>
#include <memory>

namespace hd::test {

class PhoneRelayFixture {
  protected:
    static inline const QString ACCOUNT = QStringLiteral("me@example.com");
    static inline const QString PASSWORD = QStringLiteral("a long device passphrase");

    std::unique_ptr<TestRelay> relay_;
    std::unique_ptr<remote::RemoteSession> session_;

    // Sign-in tokens kept in memory for the whole test case, never in the system's store.
    static void keep_tokens_in_memory() {
        remote::set_token_store(std::make_shared<MemoryCredentialStore>());
    }
    // The same, and the device password that phones prove set for the whole test case.
    static bool set_up_accounts() {
        keep_tokens_in_memory();
        return bool(remote::set_device_password(PASSWORD));
    }

    // Starts the relay and signs the window in to it under ACCOUNT, remote access off.
    bool start_relay() {
        relay_ = std::make_unique<TestRelay>();
        if (!relay_->ok()) return false;
        save_setting(REMOTE_RELAY, relay_->ws_url().toStdString());
        remote::set_enabled(false);
        remote::set_account(sign_in_token_for(ACCOUNT), ACCOUNT);
        return true;
    }
    // Turns remote access on, starts the session the test made and waits until it is online.
    bool go_online() {
        remote::set_enabled(true);
        session_->start();
        if (QTest::qWaitFor([&] { return session_->status() == QLatin1String("online"); }, 30'000))
            return true;
        qWarning("the session is %s, not online", qPrintable(session_->status()));
        return false;
    }
    // A phone signed in under ACCOUNT that has proved PASSWORD; null when it could not.
    std::unique_ptr<ScriptedPhone> unlocked_phone() const {
        auto p = std::make_unique<ScriptedPhone>(relay_->ws_url(), sign_in_token_for(ACCOUNT));
        if (!p->unlock(PASSWORD)) return nullptr;
        return p;
    }
    // Ends the session, then the relay, with remote access off again.
    void stop_relay() {
        session_.reset();
        relay_.reset();
        remote::set_enabled(false);
    }
};

} // namespace hd::test
