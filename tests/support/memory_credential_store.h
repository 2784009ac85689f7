#pragma once
// A credential store in memory, for tests that need the relay's tokens kept but not a keyring.
#include "base/credential_store.h"

#include <QMutex>
#include <map>

namespace hd::test {

class MemoryCredentialStore : public CredentialStore {
  public:
    SecretResult put(const QString& label, const QString& kind, const QString& secret) override {
        QMutexLocker lock(&mutex_);
        items_[label + QLatin1Char('\n') + kind] = secret;
        return {true, {}, {}};
    }
    SecretResult read(const QString& label, const QString& kind) override {
        QMutexLocker lock(&mutex_);
        const auto it = items_.find(label + QLatin1Char('\n') + kind);
        return {true, it == items_.end() ? QString() : it->second, {}};
    }
    SecretResult remove(const QString& label, const QString& kind) override {
        QMutexLocker lock(&mutex_);
        items_.erase(label + QLatin1Char('\n') + kind);
        return {true, {}, {}};
    }

  private:
    QMutex mutex_;
    std::map<QString, QString> items_;
};

} // namespace hd::test
