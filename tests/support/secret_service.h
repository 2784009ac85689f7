#pragma once
// A private Secret Service for tests of the credential store: a D-Bus session bus of its own and
// gnome-keyring-daemon on it with a fresh, unlocked login keyring in the sandboxed home. The
// variable that names the bus is set for this process (before its first D-Bus call) and is in
// environment() for the programs a test runs.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace hd::test {

class SecretService {
  public:
    SecretService();
    ~SecretService();
    SecretService(const SecretService&) = delete;
    bool ok() const { return !address_.isEmpty() && error_.isEmpty(); }
    QString error() const { return error_; }
    QString address() const { return address_; }
    QProcessEnvironment environment() const;
    // The secret that `secret-tool` finds for these attributes (empty when none).
    QString lookup(const QStringList& attributes) const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> bus_, keyring_;
    QString address_, error_;
};

} // namespace hd::test
