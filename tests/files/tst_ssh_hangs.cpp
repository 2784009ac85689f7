// Remote operations that would wait for ever: a host that stops answering after login and a
// remote FIFO that never opens end with a sentence once the host has been silent for its time,
// quitting ends them at once, and the real program quits and starts again while one is stuck.
#include "base/json_io.h"
#include "files/remote_fs.h"
#include "files/ssh_profiles.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/stalling_proxy.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <csignal>
#include <future>
#include <sys/stat.h>

using namespace hd;

namespace {

// Puts remote file operations against a real sshd that goes silent, once through a proxy that
// stalls after a good listing and otherwise through a FIFO that nobody opens for writing. One sshd
// serves the whole run and its account's home outlives each test, while the sandbox, the cached
// connections and the cancel state are renewed around each test. The tests compare the full error
// sentence, so a time-out and a cancel cannot be mistaken for each other. The last test hands the
// same stuck FIFO to the separate program through its saved workspace and stops it with SIGTERM.
constexpr int WAIT_MS = 60000; // generous: a loaded machine starts the program slowly

// A known_hosts entry for another port has the form [host]:port, so the same host key is trusted
// at the proxy only after the port is swapped. With sshd on 2200 and the proxy on 41000, "]:2200"
// becomes "]:41000"; for sshd's own port the line stays as it was.
QByteArray known_line_for(const test::SshdServer& sshd, int port) {
    QByteArray line = sshd.known_hosts_line();
    return line.replace("]:" + QByteArray::number(sshd.port()), "]:" + QByteArray::number(port));
}

// Whether some process sits in the kernel opening a FIFO (the server's sftp-server on ours).
bool someone_waits_on_a_fifo() {
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        // Directories that are no process have no wchan, and a process may end between the listing
        // and this open; both are passed over.
        if (!wchan.open(QIODevice::ReadOnly)) continue;
        const QByteArray where = wchan.readAll();
        // The kernel function that shows up here can be either of the two, so one match is enough.
        if (where.contains("fifo_open") || where.contains("wait_for_partner")) return true;
    }
    return false;
}

} // namespace

class TestSshHangs : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SshdServer> sshd_;
    // Made anew by init() for each test, unlike sshd_, which initTestCase() creates once.
    std::unique_ptr<test::Sandbox> box_;

    // The port is a parameter because the same account is reached both directly and through the
    // proxy, and a profile belongs to one port.
    Profile key_user(int port) const {
        Profile p;
        p.host = sshd_->host();
        p.port = port;
        p.username = QStringLiteral("hdkey");
        p.private_key = sshd_->plain_key();
        return p;
    }
    // Carries the same host, user and port as key_user(), so a test must pass the same port to
    // both.
    Remote at(int port, const QString& path) const {
        Remote r;
        r.host = sshd_->host();
        r.user = QStringLiteral("hdkey");
        r.port = port;
        r.path = path;
        return r;
    }
    QString home() const { return sshd_->home_of(QStringLiteral("hdkey")); }
    QString make_fifo() const {
        const QString path = home() + QStringLiteral("/pipe");
        // mkfifo fails when the path exists, and the pipe of an earlier test is still in the
        // shared home. Opening the new one for reading blocks until a writer comes, and no test
        // here ever opens it for writing.
        QFile::remove(path);
        ::mkfifo(QFile::encodeName(path).constData(), 0644);
        return path;
    }
    void trust(int port) const {
        test::SshdServer::add_known_host(QDir::homePath(), known_line_for(*sshd_, port));
    }
    // Built from ANSWER_TIMEOUT, so the expected text follows the constant. It names the host
    // without its port, which is why it fits both the proxy and the direct connection.
    QString stall_sentence() const {
        return QStringLiteral("%1 stopped answering: nothing came back for %2 seconds, so the connection was "
                              "closed. Try again once the host answers.")
            .arg(sshd_->host())
            .arg(ANSWER_TIMEOUT);
    }

  private slots:
    void initTestCase() {
        sshd_ = std::make_unique<test::SshdServer>();
        // A skip in initTestCase() makes Qt Test skip all the tests of the class, so none of them
        // runs with a server that did not start.
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
    }
    void init() {
        box_ = std::make_unique<test::Sandbox>();
        // Removes the variable, so that no ssh agent of the user running the tests is found
        // through it.
        box_->set_env("SSH_AUTH_SOCK", std::nullopt);
        // Connections outlive a single operation. One left from an earlier test would be used
        // again, and the wait for connections_opened() to rise in the quitting test would then run
        // out.
        drop_cached_connections();
        reset_remote_cancel();
    }
    // Runs after a failed test too, so a cancel set by the quitting test cannot make the next
    // test's operations fail.
    void cleanup() {
        reset_remote_cancel();
        drop_cached_connections();
        box_.reset();
    }

    void a_host_that_stops_answering_after_login() {
        test::StallingProxy proxy(sshd_->port());
        QVERIFY(proxy.ok());
        trust(proxy.port());
        QVERIFY(upsert(key_user(proxy.port())));
        // This listing logs in while the proxy still passes data, so the silence that follows
        // comes after login and not during it.
        const auto first = listdir(at(proxy.port(), home()));
        // The message may be built even when the check holds, so error() is asked for only on a
        // failed result.
        QVERIFY2(first, qPrintable(first.ok() ? QString() : first.error().message));

        proxy.stall();
        QElapsedTimer clock;
        clock.start();
        const auto listed = listdir(at(proxy.port(), home()));
        QVERIFY(!listed);
        QCOMPARE(listed.error().message, stall_sentence());
        // It waited for the host's time, not for ever (the bound only catches a missing deadline).
        QVERIFY(clock.elapsed() >= (ANSWER_TIMEOUT - 1) * 1000);
        QVERIFY(clock.elapsed() < WAIT_MS);
    }

    void a_remote_fifo_ends_and_the_host_stays_usable() {
        trust(sshd_->port());
        QVERIFY(upsert(key_user(sshd_->port())));
        const QString fifo = make_fifo();
        // The server blocks while opening the pipe, so no reply comes back although the network
        // and the login are fine.
        const auto read = read_file(at(sshd_->port(), fifo));
        QVERIFY(!read);
        QCOMPARE(read.error().message, stall_sentence());
        // The connection it closed is replaced by the next operation.
        QVERIFY(test::write_text(home() + QStringLiteral("/plain.txt"), "still here"));
        // Nothing drops the cached connections here, so the file layer itself has to recover from
        // the one it closed.
        const auto plain = read_file(at(sshd_->port(), home() + QStringLiteral("/plain.txt")));
        QVERIFY2(plain, qPrintable(plain.ok() ? QString() : plain.error().message));
        QCOMPARE(plain.value().data, QByteArray("still here"));
    }

    void quitting_ends_a_stuck_operation_at_once() {
        trust(sshd_->port());
        QVERIFY(upsert(key_user(sshd_->port())));
        const QString fifo = make_fifo();
        // Counted before the thread starts, so the connection it opens is sure to raise the
        // number.
        const int before = connections_opened();
        // The async policy forces a real thread; a deferred call would not start before get(). The
        // lambda refers to locals, which is sound because the future is declared after them and
        // its destructor waits for the thread, even when a check below returns early.
        auto stuck = std::async(std::launch::async, [&] { return read_file(at(sshd_->port(), fifo)); });
        QTRY_VERIFY_WITH_TIMEOUT(connections_opened() > before, WAIT_MS);
        // An open connection does not yet mean a blocked read. Waiting until a process sits in the
        // FIFO open makes the cancel hit an operation that is truly stuck.
        QTRY_VERIFY_WITH_TIMEOUT(someone_waits_on_a_fifo(), WAIT_MS);
        cancel_remote_operations();
        // Ended by the cancel, not by the host's time running out.
        const auto r = stuck.get();
        QVERIFY(!r);
        QCOMPARE(r.error().message, QStringLiteral("Cancelled: Harrowdeck is quitting."));
        // Nothing new starts while quitting.
        QCOMPARE(listdir(at(sshd_->port(), home())).error().message,
                 QStringLiteral("Cancelled: Harrowdeck is quitting."));
    }

    void the_program_quits_and_starts_again_while_a_tab_waits_on_a_fifo() {
        test::ProgramHome program;
        QVERIFY(program.ok());
        const QString project = program.make_project(QStringLiteral("remote work"));
        // The program has a home of its own, so the host key is added there and not through
        // trust(), which serves this process.
        test::SshdServer::add_known_host(program.home(), sshd_->known_hosts_line());
        const QString fifo = make_fifo();
        Json profile = key_user(sshd_->port()).to_json();
        const QString config = program.config_home() + QStringLiteral("/harrowdeck");
        QVERIFY(QDir().mkpath(config));
        // Written straight to the file, since the reader is another process with its own
        // configuration folder.
        QVERIFY(test::write_text(
            config + QStringLiteral("/ssh.json"),
            QByteArray::fromStdString(Json{{"version", 1}, {"profiles", Json::array({profile})}}.dump())));
        // The only tab is the remote FIFO, so restoring the workspace makes the program open it
        // without any input.
        const Json workbench{{"kind", "workbench"},
                             {"root", to_json(project)},
                             {"tabs", Json::array({to_json(make_url(at(sshd_->port(), fifo)))})},
                             {"split", Json::array({230, 620})}};
        const Json group = test::group_entry("Main", Json::array({test::column_entry({workbench})}));
        QVERIFY(test::write_text(
            test::workspace_file(project),
            QByteArray::fromStdString(test::workspace_state("remote work", 2, Json::array({group})).dump())));
        QProcessEnvironment env = program.environment();
        env.remove(QStringLiteral("SSH_AUTH_SOCK"));

        {
            // The inner block destroys the first run before the second one starts on the same
            // project.
            test::ProgramRun run({project}, env);
            QVERIFY(
                run.wait_until([&] { return test::live_entry(project, run.pid()).is_object(); }, WAIT_MS));
            // The signal must come while the read is stuck; sent earlier, it would only test an
            // ordinary quit.
            QVERIFY(run.wait_until(someone_waits_on_a_fifo, WAIT_MS));
            run.signal(SIGTERM);
            const test::ProgramResult quit = run.wait_for_exit(WAIT_MS);
            QVERIFY2(quit.finished, "the program did not quit while a tab waited on the host");
            QCOMPARE(quit.exit_code, 0);
        }
        test::ProgramRun again({project}, env);
        QVERIFY2(
            again.wait_until([&] { return test::live_entry(project, again.pid()).is_object(); }, WAIT_MS),
            again.peek_stderr().constData());
        // The first run must not leave behind anything that makes the project look as if it were
        // still open.
        QVERIFY(!again.peek_stderr().contains("already running"));
        again.signal(SIGTERM);
        const test::ProgramResult second = again.wait_for_exit(WAIT_MS);
        QVERIFY(second.finished);
        QCOMPARE(second.exit_code, 0);
    }
};

HD_TEST_MAIN(TestSshHangs)
#include "tst_ssh_hangs.moc"
