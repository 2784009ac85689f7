/*
 * Runs a real sshd with generated keys and made-up users. The constructor calls prepare() once for
 * what outlives a restart (keys, password-file copies, the agent), then start(), which writes the
 * config for port_ and launches the server in a private mount namespace. stop() ends the server
 * and its sessions but leaves the files, the agent and the port number, so start() can follow it.
 * The two methods that build known-hosts lines read the generated public keys and port_, so they
 * need a finished construction.
 */
#include "tests/support/sshd_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <map>
#include <sys/prctl.h>
#include <unistd.h>

namespace hd::test {
namespace {

// A test that crashes or is killed takes its servers with it.
void end_with_parent() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace
namespace {

// prepare() repeats these names: as file names under authorized/ and in the test that gives
// "hdpass" its password hash. A change here has to be made there too.
const char* const USERS[] = {"hdkey", "hdenc", "hdagent", "hdpass"};

bool write_file(const QString& path, const QByteArray& data, QFile::Permissions perms = {}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool ok = f.write(data) == data.size();
    f.close();
    if (perms) f.setPermissions(perms);
    return ok;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one; callers that care must check
    // for emptiness.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int free_port() {
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, so another process can take the
    // port before sshd binds it, which is why the constructor makes several attempts.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// The server's banner arrived on a fresh connection: it is up, and it is ours.
bool answers(int port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(1000)) return false;
    QByteArray got;
    QDeadlineTimer deadline(3000);
    // An SSH server sends its banner unasked, so reading is enough. The text may arrive in pieces,
    // hence the loop up to the newline.
    while (!got.contains('\n') && !deadline.hasExpired())
        if (s.waitForReadyRead(200)) got += s.readAll();
    return got.startsWith("SSH-2.0-");
}

} // namespace

QByteArray run_quiet(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                     int timeout_ms) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {};
    // Gives the program an immediate end of input, so one that reads standard input does not wait
    // until the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    QByteArray out = p.readAllStandardOutput();
    // A null array means failure, so a program that succeeded silently must yield an empty but
    // non-null one. ssh-keygen -q and ssh-add -q are such programs, and their callers test
    // isNull().
    return out.isNull() ? QByteArray("") : out;
}

SshdServer::SshdServer() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (::geteuid() != 0) {
        error_ = QStringLiteral("the test sshd needs root to add its users in a namespace of its own");
        return;
    }
    if (!prepare()) return;
    // Each attempt asks for a new port, since the last one may have been taken in the meantime. A
    // free_port() result of 0 uses up an attempt without starting anything.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        port_ = free_port();
        if (port_ && start()) break;
    }
    // Fills in a reason only when no attempt left one, for example when no free port was found.
    if (!running_ && error_.isEmpty()) error_ = QStringLiteral("sshd did not start");
}

SshdServer::~SshdServer() {
    // The server goes before the agent, and both before dir_ is destroyed and its folder with
    // their files removed.
    stop();
    if (agent_) {
        agent_->kill();
        agent_->waitForFinished(3000);
    }
}

bool SshdServer::prepare() {
    const QString d = dir();
    const QStringList keygen_quiet{QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                   QStringLiteral("-C"), QStringLiteral("harrowdeck-test")};
    // An empty passphrase makes ssh-keygen write an unencrypted key; passing -N in every case
    // keeps it from asking for one.
    auto keygen = [&](const QString& file, const QString& passphrase) {
        return !run_quiet(QStringLiteral("ssh-keygen"),
                          keygen_quiet +
                              QStringList{QStringLiteral("-N"), passphrase, QStringLiteral("-f"), file})
                    .isNull();
    };
    if (!keygen(d + QStringLiteral("/host_key"), {}) || !keygen(d + QStringLiteral("/other_host_key"), {}) ||
        !keygen(plain_key(), {}) || !keygen(locked_key(), QString::fromLatin1(PASSPHRASE)) ||
        !keygen(agent_key(), {})) {
        error_ = QStringLiteral("ssh-keygen failed");
        return false;
    }
    QDir().mkpath(d + QStringLiteral("/authorized"));
    // The file name is the login name, which the %u in AuthorizedKeysFile selects. "hdpass" gets
    // no file and so can log in only with its password.
    write_file(d + QStringLiteral("/authorized/hdkey"), read_file(plain_key() + QStringLiteral(".pub")));
    write_file(d + QStringLiteral("/authorized/hdenc"), read_file(locked_key() + QStringLiteral(".pub")));
    write_file(d + QStringLiteral("/authorized/hdagent"), read_file(agent_key() + QStringLiteral(".pub")));

    // The users, in copies of the password files that only the server's namespace sees.
    QByteArray passwd = read_file(QStringLiteral("/etc/passwd"));
    QByteArray shadow = read_file(QStringLiteral("/etc/shadow"));
    // Without a final newline the first added user would be glued to the last existing entry and
    // both would be lost.
    if (!passwd.endsWith('\n')) passwd += '\n';
    if (!shadow.isEmpty() && !shadow.endsWith('\n')) shadow += '\n';
    // trimmed() removes the newline that openssl prints; left in, it would break the shadow entry
    // in two. It also turns a failed run into an empty array, which is checked next.
    const QByteArray hash =
        run_quiet(QStringLiteral("openssl"),
                  {QStringLiteral("passwd"), QStringLiteral("-6"), QString::fromLatin1(PASSWORD)})
            .trimmed();
    if (hash.isEmpty()) {
        error_ = QStringLiteral("openssl passwd failed");
        return false;
    }
    for (const char* user : USERS) {
        const QString home = home_of(QString::fromLatin1(user));
        QDir().mkpath(home);
        // All four users have uid and gid 0, so their sessions run as root and file permissions do
        // not hold them back.
        passwd += QByteArray(user) + ":x:0:0:test user:" + QFile::encodeName(home) + ":/bin/sh\n";
        // "*" matches no password but does not mark the account as locked, as a leading "!" would,
        // so key logins still work for the other three users.
        shadow += QByteArray(user) + ":" + (qstrcmp(user, "hdpass") == 0 ? hash : QByteArray("*")) +
                  ":19000:0:99999:7:::\n";
    }
    write_file(d + QStringLiteral("/passwd"), passwd,
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    write_file(d + QStringLiteral("/shadow"), shadow, QFile::ReadOwner | QFile::WriteOwner);
    // Common Linux builds of sshd use this as their privilege separation folder and refuse to
    // start when it is missing.
    QDir().mkpath(QStringLiteral("/run/sshd"));

    // The agent holding the "hdagent" key.
    agent_ = std::make_unique<QProcess>();
    agent_->setChildProcessModifier(end_with_parent);
    agent_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The agent runs `cat` on the pipe this process holds: when the test ends in any way the
    // pipe closes, cat ends and the agent with it (it is set-group-id, so it ignores the
    // parent-death signal).
    agent_->start(QStringLiteral("ssh-agent"), {QStringLiteral("-a"), agent_socket(), QStringLiteral("cat")});
    // ssh-add needs the socket, which appears some time after the process has started. If it never
    // does, the ssh-add below fails and reports the error.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(agent_socket()) && !deadline.hasExpired())
        QThread::msleep(20);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in this copy of the environment, so the test process and its other children keep
    // their own agent setting.
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), agent_socket());
    if (run_quiet(QStringLiteral("ssh-add"), {QStringLiteral("-q"), agent_key()}, env).isNull()) {
        error_ = QStringLiteral("ssh-add failed");
        return false;
    }
    return true;
}

bool SshdServer::start() {
    const QString d = dir();
    // The users share uid 0, so PermitRootLogin must be yes for any of them to get in. UsePAM no
    // makes sshd check passwords against the shadow file itself, and StrictModes no skips its
    // ownership and mode checks on the key files. The raised MaxStartups leaves room for many
    // connections at once, including the probes made by answers().
    const QByteArray config = "Port " + QByteArray::number(port_) +
                              "\n"
                              "ListenAddress 127.0.0.1\n"
                              "HostKey " +
                              QFile::encodeName(d) + "/host_key\n" + "PidFile " + QFile::encodeName(d) +
                              "/sshd.pid\n"
                              "AuthorizedKeysFile " +
                              QFile::encodeName(d) +
                              "/authorized/%u\n"
                              "StrictModes no\n"
                              "UsePAM no\n"
                              "PermitRootLogin yes\n"
                              "PubkeyAuthentication yes\n"
                              "PasswordAuthentication yes\n"
                              "KbdInteractiveAuthentication no\n"
                              "Subsystem sftp internal-sftp\n"
                              "UseDNS no\n"
                              "PrintMotd no\n"
                              "MaxStartups 200\n"
                              "MaxSessions 100\n"
                              "LogLevel ERROR\n";
    write_file(d + QStringLiteral("/sshd_config"), config);
    // The mount point must exist before the shell mounts on it. Each start mounts a new tmpfs in a
    // new namespace, so nothing from an earlier run is left there.
    QDir().mkpath(small_disk());
    sshd_ = std::make_unique<QProcess>();
    sshd_->setChildProcessModifier(end_with_parent);
    sshd_->setProcessChannelMode(QProcess::MergedChannels);
    // The mounts are private, so the machine's own password files stay as they are. The paths
    // follow a second "sh", which becomes $0, and arrive as $1 to $4, so spaces in them do no
    // harm. Both unshare and the shell replace themselves with the next program, so the process in
    // sshd_ is in the end sshd itself; -D keeps it in the foreground. It is named by its full path
    // because sshd executes itself again and insists on one.
    sshd_->start(QStringLiteral("unshare"),
                 {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/shadow && "
                                 "mount -t tmpfs -o size=256k harrowdeck-small \"$4\" && exec "
                                 "/usr/sbin/sshd -D -e -f \"$3\""),
                  QStringLiteral("sh"), d + QStringLiteral("/passwd"), d + QStringLiteral("/shadow"),
                  d + QStringLiteral("/sshd_config"), small_disk()});
    if (!sshd_->waitForStarted(10000)) {
        error_ = QStringLiteral("unshare did not start");
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (sshd_->state() == QProcess::NotRunning) {
            error_ = QString::fromLocal8Bit(sshd_->readAll()).trimmed();
            return false;
        }
        // A started process is not yet a listening one; only a banner on port_ sets running_, and
        // with it ok().
        if (answers(port_)) {
            running_ = true;
            return true;
        }
        QThread::msleep(30);
    }
    error_ = QStringLiteral("sshd did not answer on port %1").arg(port_);
    return false;
}

namespace {

// Every process below `pid`: the server's session processes outlive it otherwise.
QList<qint64> descendants(qint64 pid) {
    // Maps each parent to its children from one pass over /proc, then walks down from `pid`. It is
    // a snapshot: processes that end during the pass are left out, and later ones are not seen.
    // The starting process itself is not in the result.
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 p = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(p));
        // The program name stands in parentheses and may itself contain spaces or ")", so the
        // split starts after the last one. "12 (sh) S 7 ..." leaves "S 7 ...", where field 0 is
        // the state and field 1 the parent, 7.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1) children.emplace(fields[1].toLongLong(), p);
    }
    QList<qint64> out, todo{pid};
    while (!todo.isEmpty()) {
        const qint64 p = todo.takeFirst();
        auto [a, b] = children.equal_range(p);
        for (auto it = a; it != b; ++it) {
            out << it->second;
            todo << it->second;
        }
    }
    return out;
}

} // namespace

void SshdServer::stop() {
    if (!sshd_) return;
    // Collected while the server still runs: once it is gone its children get another parent and
    // can no longer be found from its id.
    for (qint64 child : descendants(sshd_->processId()))
        ::kill(pid_t(child), SIGKILL);
    sshd_->terminate();
    if (!sshd_->waitForFinished(5000)) {
        sshd_->kill();
        sshd_->waitForFinished(3000);
    }
    // After the reset a second stop() returns at once, as the destructor's call does following an
    // explicit one.
    sshd_.reset();
    running_ = false;
}

QByteArray SshdServer::known_hosts_line() const {
    const QList<QByteArray> parts = read_file(dir() + QStringLiteral("/host_key.pub")).trimmed().split(' ');
    return "[127.0.0.1]:" + QByteArray::number(port_) + ' ' + parts.value(0) + ' ' + parts.value(1) + '\n';
}

QByteArray SshdServer::wrong_known_hosts_line() const {
    // This key was generated like the real one but is not named in the config, so the server never
    // presents it.
    const QList<QByteArray> parts =
        read_file(dir() + QStringLiteral("/other_host_key.pub")).trimmed().split(' ');
    return "[127.0.0.1]:" + QByteArray::number(port_) + ' ' + parts.value(0) + ' ' + parts.value(1) + '\n';
}

void SshdServer::add_known_host(const QString& home, const QByteArray& line, const QString& file) {
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    QFile f(home + QStringLiteral("/.ssh/") + file);
    // Append creates the file when needed and keeps earlier entries. No newline is added, so the
    // line must bring its own, as those built above do.
    if (f.open(QIODevice::Append)) f.write(line);
}

} // namespace hd::test
