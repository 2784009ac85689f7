// `harrowdeck ssh list|add|remove`, run as the real program: exit codes, what it prints, the
// owner-only file, working beside a running copy, --test against a real sshd, a prompted password
// that is never echoed, and a machine without a credential store.
#include "base/config.h"
#include "files/ssh_profiles.h"
#include "tests/support/program_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/secret_service.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hd;

namespace {

// Each test drives the program through this helper, so `args` starts at the subcommand: `{"list"}`
// runs `harrowdeck ssh list`. The result keeps stdout and stderr apart, and the tests rely on that
// to check which stream a message went to. Cases that need a terminal go through run_on_terminal()
// instead.
test::ProgramResult ssh(const QStringList& args,
                        const QProcessEnvironment& env = test::program_environment()) {
    return test::run_program(QStringList{QStringLiteral("ssh")} + args, env, 60000);
}

// The path as this process works it out. It is compared with the path the program prints, so the
// tests hold only while both processes resolve config_dir() to the same folder.
QString ssh_json() {
    return config_dir() + QStringLiteral("/ssh.json");
}

// Runs the program on a pseudo-terminal, answering `prompt` with `answer`; everything the terminal
// showed, and the exit status.
struct PtyRun {
    // Output and echoed input arrive mixed here, since a terminal has a single stream. That is
    // what lets a test look for a password that was echoed.
    QByteArray screen;
    // The exit code. It stays -1 if the fork fails, the deadline passes or a signal ends the
    // program, so comparing it with 0 or 1 rules those out too.
    int status = -1;
    // Set once the prompt text was seen on the screen, which tells a program that never asked from
    // one that asked and then failed.
    bool prompted = false;
};
// Forks the program onto a new terminal and loops in steps of at most 100 ms: collect output, type
// the answer once when the prompt shows up, check for exit. Unlike ssh(), it passes no
// environment, so the program inherits that of the test process.
PtyRun run_on_terminal(const QStringList& args, const QByteArray& prompt, const QByteArray& answer) {
    PtyRun run;
    // The strings and the pointer array are complete before the fork, so the child has nothing
    // left to do but execv. `argv` points into these byte arrays, so the list must not be changed
    // or destroyed until the program has been started.
    QList<QByteArray> argv_bytes{QFile::encodeName(test::program_path()), "ssh"};
    for (const QString& a : args)
        argv_bytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& b : argv_bytes)
        argv.push_back(b.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int master = -1;
    // The child gets the terminal's other end as its stdin, stdout, stderr and controlling
    // terminal; the parent reads and types through `master`.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // No child exists at this point, so there is nothing to wait for or close; the caller sees
    // status -1 and an empty screen.
    if (pid < 0) return run;
    QDeadlineTimer deadline(60000);
    bool answered = false;
    char buf[4096];
    while (!deadline.hasExpired()) {
        // The short timeout keeps the loop turning while the program is silent, so that its exit
        // and the deadline are still noticed.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) run.screen.append(buf, n);
            // On Linux, reading the master fails with EIO once no process holds the other end
            // open, so an error here is the normal end of output, as zero would be.
            if (n <= 0) { // the program closed the terminal: it is ending
                int status = 0;
                // Waits without WNOHANG because the terminal can close slightly before the process
                // is ready to be reaped.
                if (::waitpid(pid, &status, 0) == pid)
                    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                ::close(master);
                return run;
            }
        }
        // Searches everything collected so far, so a prompt split over two reads is still found.
        // The text stays in `screen`, so without `answered` the reply would be typed again on each
        // pass.
        if (!answered && run.screen.contains(prompt)) {
            run.prompted = true;
            answered = true;
            // Enter sends a carriage return, which a terminal in its default mode turns into the
            // newline that ends the line.
            const QByteArray line = answer + "\r";
            (void)!::write(master, line.constData(), size_t(line.size()));
        }
        int status = 0;
        // The exit can be seen before the terminal reports its end, for example when the last
        // output is still waiting in the buffer.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Take what is still buffered.
            for (;;) {
                pollfd q{master, POLLIN, 0};
                // 200 ms without new output counts as the end. This bounds the wait even if
                // another process still holds the terminal open.
                if (::poll(&q, 1, 200) <= 0) break;
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                run.screen.append(buf, n);
            }
            // For example, exit code 1 gives 1 and a failed execv gives 127, while death by a
            // signal gives -1.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::close(master);
            return run;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    // Reached only at the deadline, after the child was killed and reaped. The status is still -1,
    // and `screen` keeps what was shown so a failing check can print it.
    return run;
}

} // namespace

class TestSshCli : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SecretService> keyring_;
    // May have failed to start; tests that need it ask ok() first and skip with its error().
    std::unique_ptr<test::SshdServer> sshd_;
    std::unique_ptr<test::Sandbox> box_;

    // The environment for a machine with a credential store: the session bus address is pointed at
    // the test keyring. If the keyring did not start, the address is left as program_environment()
    // gives it, so tests that need a store must check keyring_->ok() themselves.
    QProcessEnvironment env() const {
        QProcessEnvironment e = test::program_environment();
        if (keyring_ && keyring_->ok())
            e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring_->address());
        return e;
    }

  private slots:
    // QtTest calls this once, before the first test. A secret stored in the keyring by one test is
    // therefore still there for the next unless that test removes it.
    void initTestCase() {
        keyring_ = std::make_unique<test::SecretService>();
        sshd_ = std::make_unique<test::SshdServer>();
    }
    // QtTest calls this before each test function and again for each data row, so no row sees
    // connections saved by an earlier one. That is why the tests can expect an empty list at the
    // start.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() { box_.reset(); }

    // Each row pairs arguments with a fragment of the expected message, which leaves the wording
    // around it free to change.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("no subcommand") << QStringList{} << "required: command";
        QTest::newRow("unknown subcommand") << QStringList{"edit"} << "invalid choice: 'edit'";
        QTest::newRow("unknown option")
            << QStringList{"add", "--host", "h", "--colour", "red"} << "unrecognized arguments: --colour";
        // A password given as an argument would show in process listings, so the option must be
        // unknown in both its spaced and its joined form.
        QTest::newRow("no password option")
            << QStringList{"add", "--host", "h", "--password", "x"} << "unrecognized arguments: --password";
        QTest::newRow("no passphrase option") << QStringList{"add", "--host", "h", "--passphrase=x"}
                                              << "unrecognized arguments: --passphrase=x";
        QTest::newRow("port not a number")
            << QStringList{"add", "--host", "h", "--port", "ssh"} << "argument --port: invalid port";
        // 0 and 70000 lie just outside and well outside the port range 1 to 65535; the second also
        // covers the `--port=` spelling.
        QTest::newRow("port zero") << QStringList{"add", "--host", "h", "--port", "0"}
                                   << "argument --port: invalid port";
        QTest::newRow("port too large")
            << QStringList{"add", "--host", "h", "--port=70000"} << "argument --port: invalid port";
        QTest::newRow("missing value")
            << QStringList{"add", "--host"} << "argument --host: expected one argument";
        QTest::newRow("no host") << QStringList{"add", "--user", "ann"}
                                 << "A connection needs --host (or --from-ssh-config).";
        // An ssh command line would take a host or user with a leading dash as an option, and
        // ProxyCommand runs a command. The value is joined with `=` so that the dash reaches the
        // check as part of the value.
        QTest::newRow("host that is an option")
            << QStringList{"add", "--host=-oProxyCommand=x"} << "cannot begin with";
        QTest::newRow("user that is an option")
            << QStringList{"add", "--host", "h", "--user=-lroot"} << "cannot begin with";
        QTest::newRow("remove without a name") << QStringList{"remove"} << "required: name";
        QTest::newRow("list with arguments") << QStringList{"list", "x"} << "unrecognized arguments: x";
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        // A usage error exits with 2, whereas a well-formed command that fails, such as removing
        // an unknown name, exits with 1. The message goes to stderr and stdout stays empty, so a
        // script reading the output gets nothing to misread.
        const auto r = ssh(args, env());
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 2);
        QVERIFY2(QString::fromLocal8Bit(r.err).contains(error), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(ssh_json())); // nothing written
    }

    // The rows cover both `-h` and `--help`, on the command itself and after a subcommand. Only
    // fragments are listed, so layout and line order are not fixed by this test.
    void help_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("main") << QStringList{"--help"}
                              << QStringList{"usage: harrowdeck ssh",
                                             "Manage the SSH connections harrowdeck's file panel browses.",
                                             "show saved connections", "save a connection",
                                             "delete a saved connection"};
        QTest::newRow("add") << QStringList{"add", "-h"}
                             << QStringList{"Secrets are never taken as arguments",
                                            "hostname or IP to connect to",
                                            "default 22",
                                            "--ask-password",
                                            "ask for a password at connect time, store nothing",
                                            "connect first, and save only if it works",
                                            "pre-fill from this ~/.ssh/config entry"};
        QTest::newRow("remove") << QStringList{"remove", "--help"}
                                << QStringList{"its name, as `list` prints it"};
    }
    // Help that was asked for is a success: exit code 0 and text on stdout, unlike the usage
    // errors above, which write to stderr.
    void help() {
        QFETCH(QStringList, args);
        const auto r = ssh(args, env());
        QCOMPARE(r.exit_code, 0);
        QFETCH(QStringList, texts);
        for (const QString& t : texts)
            QVERIFY2(QString::fromLocal8Bit(r.out).contains(t), qPrintable(t));
    }

    // One history of five adds and two removes, in which each step depends on the file left by the
    // one before. Without --name the label is built from the parts given: `box.example` alone, but
    // `ann@db:2222` with a user and a port.
    void add_list_remove() {
        auto r = ssh({QStringLiteral("list")}, env());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(QString::fromLocal8Bit(r.out),
                 QStringLiteral("No saved connections. File: %1\n").arg(ssh_json()));

        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("box.example")}, env());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(QString::fromLocal8Bit(r.out),
                 QStringLiteral("Saved box.example to %1\n  ssh://box.example/~\nOpen it from the + "
                                "SSH button in the panel row.\n")
                     .arg(ssh_json()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(ssh_json()).constData(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: 0600 is read and write for
        // the owner and nothing for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // The same host with no user, port or name gives the same label, and a label can be held
        // by only one connection. Without --force the add is refused.
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("box.example")}, env());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(
            QString::fromLocal8Bit(r.err),
            QStringLiteral(
                "box.example already exists. Pass --force to replace it, or --name to save it alongside.\n"));

        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("db"),
                 QStringLiteral("--user"), QStringLiteral("ann"), QStringLiteral("--port"),
                 QStringLiteral("2222"), QStringLiteral("--root"), QStringLiteral("/srv"),
                 QStringLiteral("--ask-password")},
                env());
        QCOMPARE(r.exit_code, 0);
        // The host `db` is already in use by `ann@db:2222`, but the label `prod` is new, so no
        // --force is needed.
        r = ssh({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("prod"),
                 QStringLiteral("--host"), QStringLiteral("db"), QStringLiteral("--key"),
                 QStringLiteral("~/.ssh/prod_key")},
                env());
        QCOMPARE(r.exit_code, 0);
        // Replaces the connection refused above. It was saved first, yet the list below shows it
        // last: a replaced connection moves to the end.
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("box.example"),
                 QStringLiteral("--force"), QStringLiteral("--root=/var/www")},
                env());
        QCOMPARE(r.exit_code, 0);

        r = ssh({QStringLiteral("list")}, env());
        QCOMPARE(r.exit_code, 0);
        // Compared whole, so this fixes the order, the indentation and the wording for the three
        // ways to log in: a password asked for, a key, and the agent when neither was given.
        QCOMPARE(QString::fromLocal8Bit(r.out),
                 QStringLiteral("%1\n\n"
                                "ann@db:2222\n    ssh://ann@db:2222/srv\n    password (prompt)\n"
                                "prod\n    ssh://db/~\n    key ~/.ssh/prod_key\n"
                                "box.example\n    ssh://box.example/var/www\n    agent\n")
                     .arg(ssh_json()));
        // The first profile is `ann@db:2222`, saved with --ask-password. What is stored is the
        // PROMPT marker in place of a password.
        QCOMPARE(load_profiles().front().password, QString::fromLatin1(PROMPT));

        // The label is the name: the host of a named connection finds nothing.
        r = ssh({QStringLiteral("remove"), QStringLiteral("db")}, env());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(QString::fromLocal8Bit(r.err),
                 QStringLiteral("No saved connection called db. `harrowdeck ssh list` shows the names.\n"));
        r = ssh({QStringLiteral("remove"), QStringLiteral("prod")}, env());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(QString::fromLocal8Bit(r.out), QStringLiteral("Removed prod.\n"));
        // Three were saved and `prod` is gone, which leaves `ann@db:2222` and `box.example`.
        QCOMPARE(load_profiles().size(), size_t(2));
    }

    // The alias `staging` becomes the label, and HostName becomes the host. The second add shows
    // that options given on the command line win over the values from the config entry.
    void pre_filled_from_ssh_config() {
        QVERIFY(test::write_text(
            QDir::homePath() + QStringLiteral("/.ssh/config"),
            "Host staging\n  HostName 10.0.0.7\n  User ops\n  Port 2022\n  IdentityFile ~/.ssh/staging\n"));
        auto r = ssh({QStringLiteral("add"), QStringLiteral("--from-ssh-config"), QStringLiteral("staging")},
                     env());
        QCOMPARE(r.exit_code, 0);
        // The dereference relies on the exit code check just before it: had the add failed, there
        // would be no profile to point to.
        const Profile p = *find_profile(QStringLiteral("staging"));
        QCOMPARE(p.host, QStringLiteral("10.0.0.7"));
        QCOMPARE(p.username, QStringLiteral("ops"));
        QCOMPARE(p.port, 2022);
        // An IdentityFile with `~` is saved expanded to the home folder, while a `~` given through
        // --key is kept as typed.
        QCOMPARE(p.private_key, QDir::homePath() + QStringLiteral("/.ssh/staging"));
        r = ssh({QStringLiteral("add"), QStringLiteral("--from-ssh-config"), QStringLiteral("staging"),
                 QStringLiteral("--name"), QStringLiteral("stage 2"), QStringLiteral("--user"), QString()},
                env());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(find_profile(QStringLiteral("stage 2"))->username, QString()); // an empty value replaces too
    }

    // The add must work while another copy holds its lock file, and must not bring that copy down.
    void works_beside_a_running_copy() {
        test::ProgramRun running({}, env());
        // The lock file is the sign that the running copy is far enough along; adding before it
        // appears would not test the two side by side.
        QVERIFY(running.wait_until([] { return QFile::exists(lock_file()); }, 60000));
        const auto r =
            ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("side.example")}, env());
        QCOMPARE(r.exit_code, 0);
        QVERIFY(running.running());
        QVERIFY(find_profile(QStringLiteral("side.example")));
    }

    // With --test, a connection is saved only after it has worked. The three attempts are a
    // refused key, an accepted key, and a password that cannot be asked for; only the second
    // leaves a profile.
    void testing_before_saving() {
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        // The server's host key is made known first, so that the outcome below depends on the
        // login and not on an unknown host.
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        const QString port = QString::number(sshd_->port());
        // This key is not accepted for `hdkey`. The message names the key by its file name, and
        // the file must still hold no connections.
        auto r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--port"), port, QStringLiteral("--user"), QStringLiteral("hdkey"),
                      QStringLiteral("--key"), sshd_->agent_key(), QStringLiteral("--test")},
                     env());
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.startsWith("Not saved: 127.0.0.1 rejected the key id_agent for hdkey."),
                 r.err.constData());
        QVERIFY(load_profiles().empty());

        // The same label can be used without --force, since the failed attempt saved nothing. The
        // root `~` is reported as the home folder of `hdkey` on the server, so it was resolved
        // there and not on this side.
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--port"), port, QStringLiteral("--user"), QStringLiteral("hdkey"),
                 QStringLiteral("--key"), sshd_->plain_key(), QStringLiteral("--root"), QStringLiteral("~"),
                 QStringLiteral("--test")},
                env());
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.out.startsWith("Connected to 127.0.0.1. " +
                                  QFile::encodeName(sshd_->home_of(QStringLiteral("hdkey"))) + " has "),
                 r.out.constData());
        QVERIFY(r.out.contains("Saved hdkey@127.0.0.1:" + port.toLatin1()));

        // A prompted secret cannot be asked for without a terminal.
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--port"), port, QStringLiteral("--user"), QStringLiteral("hdpass"),
                 QStringLiteral("--ask-password"), QStringLiteral("--test")},
                env());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(QString::fromLocal8Bit(r.err),
                 QStringLiteral("Not saved: This connection asks for a password at connect time, so --test "
                                "needs a terminal to "
                                "ask on. Save it without --test and let the app prompt.\n"));
        // Still only the `hdkey` connection: the failed password attempt added nothing.
        QCOMPARE(load_profiles().size(), size_t(1));
    }

    // Needs a real terminal, since the program refuses to ask without one. A terminal echoes typed
    // text by default, so the password would be on the screen if the program had not turned echo
    // off while reading it.
    void a_prompted_password_is_never_echoed() {
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        const QString port = QString::number(sshd_->port());
        const QStringList args{QStringLiteral("add"),
                               QStringLiteral("--host"),
                               QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"),
                               port,
                               QStringLiteral("--user"),
                               QStringLiteral("hdpass"),
                               QStringLiteral("--ask-password"),
                               QStringLiteral("--test")};
        // Must match what the program prints exactly, down to the last space; otherwise nothing is
        // typed and the run ends at the deadline.
        const QByteArray prompt = "Password for hdpass@127.0.0.1:" + port.toLatin1() + ": ";
        const PtyRun run = run_on_terminal(args, prompt, test::SshdServer::PASSWORD);
        QVERIFY2(run.prompted, run.screen.constData());
        // Exit code 0 also proves that the typed password reached the server, because --test saves
        // only after a login.
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.screen.contains(test::SshdServer::PASSWORD), run.screen.constData());
        QVERIFY2(run.screen.contains("Connected to 127.0.0.1."), run.screen.constData());
        const auto saved = load_profiles();
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved.front().password, QString::fromLatin1(PROMPT)); // asked for, never stored
        // Looks at the raw bytes, so a password written under some other field of the file would
        // be found as well.
        QVERIFY(!test::read_bytes(ssh_json()).contains(test::SshdServer::PASSWORD));

        // A wrong answer fails the test and saves nothing.
        const PtyRun wrong =
            run_on_terminal(args + QStringList{QStringLiteral("--name"), QStringLiteral("second")},
                            "Password for second: ", "nope");
        QCOMPARE(wrong.status, 1);
        QVERIFY2(wrong.screen.contains("Not saved: the password typed for second was not accepted."),
                 wrong.screen.constData());
        QCOMPARE(load_profiles().size(), size_t(1));
    }

    // Follows one connection named `legacy` from a password in the file, to the credential store,
    // to removal. `none` is a machine without a store and `env()` one with it; switching between
    // them shows what each save and remove may change.
    void without_a_credential_store() {
        QProcessEnvironment none = test::program_environment();
        // The address names a socket in the sandbox that nothing here creates, so connecting to
        // the bus fails. DISPLAY is dropped as well, because D-Bus can use it to find or start a
        // session bus.
        none.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    QStringLiteral("unix:path=") + box_->path(QStringLiteral("no-bus")));
        none.remove(QStringLiteral("DISPLAY"));
        // Nothing secret to keep: the store is never asked, and the save works.
        auto r =
            ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("plain.example")}, none);
        QCOMPARE(r.exit_code, 0);
        r = ssh({QStringLiteral("remove"), QStringLiteral("plain.example")}, none);
        QCOMPARE(r.exit_code, 0);
        // An older file with a password in it: the next save must move it, cannot, says so, and
        // keeps it where it was instead of refusing the add.
        const QByteArray old =
            R"({"version": 1, "profiles": [{"host": "legacy", "password": "in the clear"}]})";
        QVERIFY(test::write_text(ssh_json(), old));
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("new.example")}, none);
        // A password that cannot be moved is only a warning for an add: exit code 0, with the
        // reason and the name of the connection on stderr.
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.err.contains("credential store (Secret Service) is not available"), r.err.constData());
        QVERIFY2(r.err.contains("The password of legacy is still written in plain"), r.err.constData());
        QVERIFY(test::read_bytes(ssh_json()).contains("in the clear"));
        // Takes the connection out again so that the next add of the same name is not refused as a
        // duplicate.
        r = ssh({QStringLiteral("remove"), QStringLiteral("new.example")}, none);
        QCOMPARE(r.exit_code, 0);
        // With one, the same save moves the password out of the file.
        if (!keyring_->ok()) return;
        r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("new.example")}, env());
        QCOMPARE(r.exit_code, 0);
        QVERIFY(!test::read_bytes(ssh_json()).contains("in the clear"));
        // The three attributes together identify the secret, so the password must be filed under
        // the right label and kind, not merely be somewhere in the store.
        QCOMPARE(keyring_->lookup({QStringLiteral("service"), QStringLiteral("harrowdeck"),
                                   QStringLiteral("label"), QStringLiteral("legacy"), QStringLiteral("kind"),
                                   QStringLiteral("password")}),
                 QStringLiteral("in the clear"));
        r = ssh({QStringLiteral("list")}, env());
        // The list now says `password (saved)`, where a connection made with --ask-password says
        // `password (prompt)`.
        QVERIFY(r.out.contains("legacy\n    ssh://legacy/~\n    password (saved)\n"));
        // Its password is in the store now: without the store it cannot go, and nothing changes.
        const QByteArray stored = test::read_bytes(ssh_json());
        // Asks the keyring anew on each call, as the secret is checked once after the refused
        // remove and once after the one that works.
        auto legacy_secret = [&] {
            return keyring_->lookup({QStringLiteral("service"), QStringLiteral("harrowdeck"),
                                     QStringLiteral("label"), QStringLiteral("legacy"),
                                     QStringLiteral("kind"), QStringLiteral("password")});
        };
        // Dropping only the profile would leave a secret in the store with no connection to reach
        // it by. The remove therefore fails as a whole, and the checks below cover both halves:
        // the file's bytes and the stored secret.
        r = ssh({QStringLiteral("remove"), QStringLiteral("legacy")}, none);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(
            r.err.startsWith("The saved password of legacy could not be removed from the credential store, "
                             "so nothing was changed."),
            r.err.constData());
        QVERIFY2(r.err.contains("is not available"), r.err.constData());
        QCOMPARE(test::read_bytes(ssh_json()), stored);
        QCOMPARE(legacy_secret(), QStringLiteral("in the clear"));
        // With the store it goes, secret and all.
        r = ssh({QStringLiteral("remove"), QStringLiteral("legacy")}, env());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QByteArray("Removed legacy.\n"));
        QVERIFY(!find_profile(QStringLiteral("legacy")));
        // QString counts null and empty as equal, so the check passes for either as long as no
        // password comes back.
        QCOMPARE(legacy_secret(), QString());
    }

    // Plain relative paths are made absolute, since they would mean another file when the app
    // connects from another folder. Paths starting with `~` or a variable are left as typed and
    // expanded at connect time.
    void a_key_path_is_saved_absolute_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("saved"); // "CWD" stands for the folder the command ran in
        QTest::newRow("relative") << "keys/id_box"
                                  << "CWD/keys/id_box";
        // The path is also tidied: `./keys/../id_box` loses both the dot and the `keys/..` pair,
        // leaving `id_box` in the current folder.
        QTest::newRow("dot segments") << "./keys/../id_box"
                                      << "CWD/id_box";
        QTest::newRow("absolute") << "/srv/keys/id_box"
                                  << "/srv/keys/id_box";
        QTest::newRow("home, expanded when connecting") << "~/.ssh/id_box"
                                                        << "~/.ssh/id_box";
        QTest::newRow("a variable, expanded when connecting") << "$KEYS/id_box"
                                                              << "$KEYS/id_box";
    }
    void a_key_path_is_saved_absolute() {
        QFETCH(QString, given);
        QFETCH(QString, saved);
        // The program runs where this test runs.
        saved.replace(QStringLiteral("CWD"), QDir::currentPath());
        const auto r = ssh({QStringLiteral("add"), QStringLiteral("--host"), QStringLiteral("box.example"),
                            QStringLiteral("--key"), given},
                           env());
        QCOMPARE(r.exit_code, 0);
        // find_profile() is dereferenced directly, which is fine only because the exit code was
        // checked first.
        QCOMPARE(find_profile(QStringLiteral("box.example"))->private_key, saved);
    }
};

// The test class is declared in this .cpp file, so the moc output has to be included at the end
// for Q_OBJECT and the private slots to work.
HD_TEST_MAIN(TestSshCli)
#include "tst_ssh_cli.moc"
