// Shells started on the spawner's thread: in the order asked (a pane typed into goes first), held
// while the window is not yet drawn, keys typed before the start kept, a start that fails told,
// a pane that goes before its shell started leaving nothing behind.
#include "terminal/native_terminal.h"
#include "terminal/pty_session.h"
#include "terminal/shell_spawner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"
#include "tests/terminal/pty_harness.h"
#include "tests/terminal/terminal_screen.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

using namespace hd;
using test::PtyHarness;

namespace {

constexpr int WAIT = 30000;

EnvMap base_env() {
    EnvMap env = current_env();
    env[QStringLiteral("TERM")] = QStringLiteral("xterm-256color");
    env[QStringLiteral("LANG")] = QStringLiteral("C.UTF-8");
    return env;
}

QStringList sh(const QString& script) {
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
}

std::unique_ptr<PtyHarness> queued(const QStringList& argv) {
    return std::make_unique<PtyHarness>(argv, QDir::tempPath(), base_env(), QStringList{},
                                        PtySession::Start::Queued);
}

} // namespace

class TestShellSpawner : public QObject {
    Q_OBJECT

    ShellSpawner* spawner() { return ShellSpawner::instance(); }

  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void cleanup() {
        spawner()->release();
        QTRY_COMPARE_WITH_TIMEOUT(spawner()->waiting(), 0, WAIT);
    }

    void starts_in_the_order_asked_and_a_typed_pane_goes_first() {
        spawner()->hold(60000);
        std::vector<std::unique_ptr<PtyHarness>> panes;
        std::vector<int> order;
        for (int i = 0; i < 4; ++i) {
            panes.push_back(queued(sh(QStringLiteral("read line; echo \"got $line\""))));
            QObject::connect(panes.back()->session.get(), &PtySession::spawned, panes.back()->session.get(),
                             [&order, i] { order.push_back(i); });
        }
        // While held only the first starts; the others wait with their terminals open.
        QTRY_COMPARE_WITH_TIMEOUT(panes[0]->spawned, 1, WAIT);
        QVERIFY(panes[0]->session->pid() > 0);
        for (int i = 1; i < 4; ++i) {
            QVERIFY(panes[i]->session->waiting());
            QCOMPARE(panes[i]->session->pid(), pid_t(-1));
            QVERIFY(panes[i]->session->alive());
        }
        // Keys typed into the last pane before its shell runs: it goes next, and its shell reads them.
        panes[3]->session->write(QStringLiteral("early keys\n"));
        spawner()->release();
        for (auto& pane : panes)
            QTRY_COMPARE_WITH_TIMEOUT(pane->spawned, 1, WAIT);
        QCOMPARE(order, (std::vector<int>{0, 3, 1, 2}));
        QTRY_VERIFY_WITH_TIMEOUT(panes[3]->plain().contains(QLatin1String("got early keys")), WAIT);
        QTRY_COMPARE_WITH_TIMEOUT(panes[3]->exits, 1, WAIT);
        QCOMPARE(panes[3]->session->exit_status().value_or(-1), 0);
        for (int i = 0; i < 3; ++i)
            panes[i]->session->write(QStringLiteral("x\n"));
        for (auto& pane : panes)
            QTRY_COMPARE_WITH_TIMEOUT(pane->exits, 1, WAIT);
    }

    void a_queued_start_that_fails_is_told() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bogus = dir.filePath(QStringLiteral("no-interpreter"));
        QVERIFY(test::write_text(bogus, QByteArray("#!/nonexistent/interpreter\n")));
        QFile::setPermissions(bogus, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto h = queued({bogus});
        QTRY_COMPARE_WITH_TIMEOUT(h->exits, 1, WAIT);
        QCOMPARE(h->spawned, 0);
        QCOMPARE(h->last_status, 127);
        QVERIFY2(h->session->start_error().startsWith(QStringLiteral("Could not start ") + bogus),
                 qPrintable(h->session->start_error()));
        QVERIFY2(h->plain().contains(h->session->start_error()), qPrintable(h->output));
        QVERIFY(h->session->reaped());
    }

    void a_pane_gone_before_its_start_leaves_no_shell() {
        spawner()->hold(60000);
        auto first = queued(sh(QStringLiteral("sleep 30")));
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        {
            // Asked for while held, ended and gone before its turn: it never runs.
            auto gone = queued(sh(QStringLiteral("touch '%1'").arg(marker)));
            QVERIFY(gone->session->waiting());
            gone->session->terminate();
            QCOMPARE(gone->exits, 1);
        }
        auto after = queued(sh(QStringLiteral("echo AFTER_$((2+3))")));
        spawner()->release();
        QTRY_VERIFY_WITH_TIMEOUT(after->plain().contains(QLatin1String("AFTER_5")), WAIT);
        QVERIFY(!QFile::exists(marker));
        first->session->terminate();
    }

    void the_hold_ends_when_the_window_is_drawn() {
        spawner()->hold(60000);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        std::vector<NativeTerminal*> terms;
        for (int i = 0; i < 3; ++i) {
            terms.push_back(
                new NativeTerminal(QStringLiteral("p"), QStringLiteral("demo"), QDir::tempPath(), 1, 13));
            layout->addWidget(terms.back());
        }
        window.resize(600, 600);
        window.show();
        // Every pane asked to start; while held, the ones after the first wait, keeping what is typed.
        for (NativeTerminal* t : terms)
            QVERIFY(t->started());
        terms[2]->send_command(QStringLiteral("echo EARLY_$((3*3))"));
        QTest::keyClicks(terms[1], QStringLiteral("echo KEY_$((7*6))"));
        QTest::keyClick(terms[1], Qt::Key_Return);
        QTest::qWait(200);
        QVERIFY(!terms[1]->shell_pid());
        QVERIFY(!terms[2]->shell_pid());
        spawner()->release_when_exposed(window.windowHandle());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Every pane's shell runs and answers, the ones held until the window was drawn too.
        for (NativeTerminal* t : terms) {
            QVERIFY(t->started());
            t->send_command(QStringLiteral("echo UP_$((4*5))"));
        }
        for (NativeTerminal* t : terms) {
            QTRY_VERIFY_WITH_TIMEOUT(t->shell_pid().has_value(), WAIT);
            QTRY_VERIFY_WITH_TIMEOUT(test::screen_of(*t).contains(QLatin1String("UP_20")), WAIT);
        }
        QTRY_VERIFY_WITH_TIMEOUT(test::screen_of(*terms[2]).contains(QLatin1String("EARLY_9")), WAIT);
        QTRY_VERIFY_WITH_TIMEOUT(test::screen_of(*terms[1]).contains(QLatin1String("KEY_42")), WAIT);
        QVERIFY(!spawner()->held());
    }
};

HD_TEST_MAIN(TestShellSpawner)
#include "tst_shell_spawner.moc"
