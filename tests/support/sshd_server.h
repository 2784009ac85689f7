#pragma once
// A real OpenSSH server on 127.0.0.1 for the SSH tests: its own host key, config and free port in a
// temporary folder, and four login users whose homes are in that folder too: "hdkey" (a plain key
// file), "hdenc" (a key file locked by a passphrase), "hdagent" (a key held only by an ssh-agent the
// fixture starts) and "hdpass" (a password). The users exist only for this server: it runs in a
// mount namespace of its own, where they are added to the password files. Needs root (or the
// right to make that namespace); ok() is false otherwise, with the reason in error().
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace hd::test {

class SshdServer {
  public:
    SshdServer();
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;

    bool ok() const { return running_; }
    QString error() const { return error_; }
    int port() const { return port_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString dir() const { return dir_.path(); }

    static constexpr const char* PASSPHRASE = "correct horse battery";
    static constexpr const char* PASSWORD = "open sesame 42";

    QString plain_key() const { return dir() + QStringLiteral("/id_plain"); }
    QString locked_key() const { return dir() + QStringLiteral("/id_locked"); }
    QString agent_key() const { return dir() + QStringLiteral("/id_agent"); }
    QString agent_socket() const { return dir() + QStringLiteral("/agent.sock"); }
    // A user's home folder on the server (a folder of this machine).
    QString home_of(const QString& user) const { return dir() + QStringLiteral("/home/") + user; }

    // A 256 KB file system that only the server sees (empty at every start), for full-disk cases.
    QString small_disk() const { return dir() + QStringLiteral("/small"); }

    // The known-hosts line for this server, as `ssh` writes it for a port other than 22.
    QByteArray known_hosts_line() const;
    // The same host with a key it does not have, as after a rebuild or an attack.
    QByteArray wrong_known_hosts_line() const;
    // Appends a line to <home>/.ssh/<file>.
    static void add_known_host(const QString& home, const QByteArray& line,
                               const QString& file = QStringLiteral("known_hosts"));

    // Stops the server (connections to it die); start() brings it back on the same port.
    void stop();
    bool start();

  private:
    bool prepare();
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> sshd_;
    std::unique_ptr<QProcess> agent_;
    int port_ = 0;
    bool running_ = false;
    QString error_;
};

// Runs a program to its end; its standard output, or a null array when it failed.
QByteArray run_quiet(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     int timeout_ms = 30000);

} // namespace hd::test
