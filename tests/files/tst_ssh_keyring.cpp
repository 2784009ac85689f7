// Saved connections without a working credential store: with no Secret Service at all it says
// the store is not available (never "rejected"), a plain password an older ssh.json holds stays
// there with a warning instead of blocking every add and remove, and a Secret Service that never
// answers costs its time-out, not the user's afternoon.
#include "base/credential_store.h"
#include "files/remote_fs.h"
#include "files/ssh_profiles.h"
#include "tests/support/program_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace hd;

namespace {

// Checks what saving, removing and using ssh connections do when the credential store cannot be
// reached. Two failures are staged: a bus address where nothing listens, which fails at once, and
// a socket that accepts connections but stays silent, which has to run into a time-out. Tests
// inside this process use the dead address set once for the whole run, while the command line
// tests pass an address to each program they start. A sandbox made for each test holds the
// ssh.json that a test writes beforehand and examines afterwards.
constexpr int WAIT_MS = 120000;

// A session bus address where nothing listens.
QByteArray no_bus() {
    // The process id keeps runs that share a temporary folder apart, and nothing here creates the
    // path.
    return "unix:path=" + QFile::encodeName(QDir::tempPath()) + "/hd-no-bus-" +
           QByteArray::number(::getpid());
}

// A socket that takes connections and never says a word: a bus, or a service started on it,
// that hangs (as one waiting on a window that asks for a new keyring's password).
class SilentSocket {
  public:
    // There is no accept() anywhere: the kernel completes connections into the backlog of 16, so a
    // client connects, sends its greeting and then waits for an answer that never comes.
    // SOCK_CLOEXEC keeps the descriptor out of the programs the tests start.
    explicit SilentSocket(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        // Copies at most the size of sun_path with the closing zero, so the path must be shorter
        // than that field to be bound under its full name.
        qstrncpy(addr.sun_path, p.constData(), sizeof addr.sun_path);
        // The steps stop at the first failure, so bind() is never tried on an invalid descriptor
        // and ok_ is true only when the socket really listens.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, 16) == 0;
    }
    ~SilentSocket() {
        // Closes the descriptor only; the socket's file stays at its path.
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// The password stands here as itself and not as the "$stored" marker used further down, which is
// what makes it a plain one. The empty passphrase matters too: it must not cause a second warning.
QByteArray ssh_json_with_plain_password() {
    return R"({"version": 1, "profiles": [{"name": "old", "host": "old.example", "port": 22, "root": "/",
        "agent": "", "username": "ann", "password": "plain old secret", "private_key": "",
        "passphrase": ""}]})";
}

} // namespace

class TestSshKeyring : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;

    // Replaces the bus address for one started program only; this process keeps the one set in
    // initTestCase().
    QProcessEnvironment env_with_bus(const QByteArray& address) const {
        QProcessEnvironment env = test::program_environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(address));
        return env;
    }

  private slots:
    void initTestCase() {
        // This process never has a Secret Service: its bus is a path where nothing listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS", no_bus());
    }
    // Qt Test calls this before each data row as well, so both command line rows start from a
    // fresh sandbox.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() { box_.reset(); }

    void a_new_secret_is_refused_with_the_reason() {
        Profile p;
        p.host = QStringLiteral("db.example");
        p.password = QStringLiteral("typed now");
        const ProfileSave saved = upsert(p);
        QVERIFY(!saved);
        // Only the start is compared, so details after the reason may vary. The profile has no
        // name, so the message calls it by its host; the profile named "old" below is called by
        // its name instead.
        QVERIFY2(
            saved.error.startsWith(QStringLiteral("The password of db.example was not saved. The system's "
                                                  "credential store (Secret Service) is not available")),
            qPrintable(saved.error));
        QVERIFY(!saved.error.contains(QStringLiteral("rejected")));
        QVERIFY(!QFileInfo::exists(profile_path())); // nothing written, least of all the secret
    }

    void an_old_plain_password_never_blocks_add_and_remove() {
        QVERIFY(test::write_text(profile_path(), ssh_json_with_plain_password()));
        Profile added;
        added.host = QStringLiteral("new.example");
        // The added profile holds no secret of its own, so the only thing that could need the
        // store is the old password already in the file.
        const ProfileSave saved = upsert(added);
        QVERIFY2(saved, qPrintable(saved.error));
        // One warning for one plain password, although saving rewrites a list of two profiles.
        QCOMPARE(saved.warnings.size(), 1);
        QVERIFY2(
            saved.warnings.first().startsWith(
                QStringLiteral("The password of old is still written in plain in %1").arg(profile_path())),
            qPrintable(saved.warnings.first()));
        QVERIFY(saved.warnings.first().contains(QStringLiteral("is not available")));
        const auto list = load_profiles();
        QCOMPARE(int(list.size()), 2);
        // The old profile also keeps its place in front of the added one.
        QCOMPARE(list.front().password, QStringLiteral("plain old secret")); // kept, not lost
        QVERIFY(delete_profile(added));
        QCOMPARE(int(load_profiles().size()), 1);
    }

    void a_stored_password_the_store_cannot_give_is_not_a_rejection() {
        test::SshdServer sshd;
        if (!sshd.ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd.error()));
        // With the host key known, the listing cannot fail over an unknown host and hide the error
        // this test is after.
        test::SshdServer::add_known_host(QDir::homePath(), sshd.known_hosts_line());
        QVERIFY(test::write_text(
            profile_path(), QStringLiteral(R"({"version": 1, "profiles": [{"name": "", "host": "127.0.0.1",
                                     "port": %1, "root": "/", "agent": "", "username": "hdpass",
                                     "password": "$stored", "private_key": "", "passphrase": ""}]})")
                                .arg(sshd.port())
                                .toUtf8()));
        // Host, user and port equal those of the profile just written, so that the listing finds
        // its entry.
        Remote r;
        r.host = QStringLiteral("127.0.0.1");
        r.user = QStringLiteral("hdpass");
        r.port = sshd.port();
        const auto listed = listdir(r);
        QVERIFY(!listed);
        QVERIFY2(listed.error().message.startsWith(
                     QStringLiteral("The password of hdpass@127.0.0.1:%1 is kept in the system's credential "
                                    "store, which could not give it. The system's credential store (Secret "
                                    "Service) is not available")
                         .arg(sshd.port())),
                 qPrintable(listed.error().message));
    }

    void the_command_line_without_a_secret_service_data() {
        QTest::addColumn<bool>("silent"); // a bus that never answers, else none at all
        QTest::newRow("no Secret Service") << false;
        QTest::newRow("a Secret Service that never answers") << true;
    }
    void the_command_line_without_a_secret_service() {
        QFETCH(bool, silent);
        const QString config = box_->config_home() + QStringLiteral("/harrowdeck");
        QVERIFY(QDir().mkpath(config));
        QVERIFY(test::write_text(config + QStringLiteral("/ssh.json"), ssh_json_with_plain_password()));
        const QString socket_path = box_->path(QStringLiteral("silent-bus"));
        // Created for both rows to keep the test simple, but only the silent row hands its address
        // to the program.
        SilentSocket socket(socket_path);
        QVERIFY(socket.ok());
        const QByteArray address = silent ? "unix:path=" + QFile::encodeName(socket_path) : no_bus();

        // Started right before the add and read before the remove, so it measures the first
        // command alone.
        QElapsedTimer clock;
        clock.start();
        const test::ProgramResult added =
            test::run_program({QStringLiteral("ssh"), QStringLiteral("add"), QStringLiteral("--host"),
                               QStringLiteral("new.example")},
                              env_with_bus(address), WAIT_MS);
        QVERIFY2(added.finished, "ssh add waited on the credential store");
        // A store that fails is only a warning here: the exit code is 0, the success line goes to
        // standard output and the warning to standard error.
        QCOMPARE(added.exit_code, 0);
        QVERIFY2(added.out.startsWith("Saved new.example to "), added.out.constData());
        QVERIFY2(added.err.contains("The password of old is still written in plain in "),
                 added.err.constData());
        if (silent) {
            QVERIFY2(added.err.contains(QStringLiteral("did not answer within %1 seconds")
                                            .arg(CREDENTIAL_STORE_TIMEOUT)
                                            .toUtf8()),
                     added.err.constData());
            // Proves that the program really waited for the store, with one second of slack: a
            // time-out of 25 would demand at least 24000 ms.
            QVERIFY(clock.elapsed() >= (CREDENTIAL_STORE_TIMEOUT - 1) * 1000);
        } else {
            QVERIFY2(added.err.contains("is not available"), added.err.constData());
        }
        // Removing writes the list again, so it meets the same old password and the same store,
        // and must succeed as well.
        const test::ProgramResult removed = test::run_program(
            {QStringLiteral("ssh"), QStringLiteral("remove"), QStringLiteral("new.example")},
            env_with_bus(address), WAIT_MS);
        QVERIFY(removed.finished);
        QCOMPARE(removed.exit_code, 0);
        QCOMPARE(removed.out, QByteArray("Removed new.example.\n"));
        // After two rewrites of the file the old password must still be there, since the store
        // never took it over.
        QVERIFY(test::read_bytes(config + QStringLiteral("/ssh.json")).contains("plain old secret"));
    }
};

HD_TEST_MAIN(TestSshKeyring)
#include "tst_ssh_keyring.moc"
