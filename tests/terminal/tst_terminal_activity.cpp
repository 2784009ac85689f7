// Work in a terminal told to the resting pollers: typing and output in a pane reach the signal
// with the pane's project, at most once a second per project.
#include "terminal/native_terminal.h"
#include "terminal/terminal_activity.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace hd;

// Checks that the activity signal is limited for each project by itself and that output from a
// real shell reaches it. Both tests spy on the same shared TerminalActivity instance, so they use
// different project names: the quiet time left by one test cannot swallow a signal the other waits
// for.
class TestTerminalActivity : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void at_most_once_a_second_per_project() {
        TerminalActivity* activity = TerminalActivity::instance();
        QVERIFY(activity);
        QSignalSpy spy(activity, &TerminalActivity::activity);
        activity->note(QStringLiteral("one"));
        activity->note(QStringLiteral("one"));
        activity->note(QStringLiteral("two"));
        // The second "one" falls in the quiet time of the first and is dropped, while "two" has
        // its own: three notes, two signals.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("one"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("two"));
        // After the quiet time, the next one goes.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Every poll notes again, and the first note after the quiet time raises the count
                // from 2 to 3. The macro may evaluate this once more after success; that note is
                // dropped, so the count stays 3.
                activity->note(QStringLiteral("one"));
                return spy.count() == 3;
            }(),
            30000);
    }

    void a_pane_tells_of_its_output() {
        QSignalSpy spy(TerminalActivity::instance(), &TerminalActivity::activity);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* term = new NativeTerminal(QStringLiteral("busy-project"), QStringLiteral("demo"),
                                        QDir::tempPath(), 1, 13);
        layout->addWidget(term);
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Nothing is typed into the pane, so what the shell prints by itself has to raise
                // the signal.
                for (const QList<QVariant>& args : spy)
                    if (args.at(0).toString() == QLatin1String("busy-project")) return true;
                return false;
            }(),
            30000);
    }
};

HD_TEST_MAIN(TestTerminalActivity)
#include "tst_terminal_activity.moc"
