// The web terminal in the real web engine with a real shell: start timing, the page's size and
// ready reports, font and theme, keys as the program reads them (also in application mode), the
// bell and the end of the shell.
#include "terminal/pty_session.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"
#include "tests/terminal/web_terminal/web_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace hd;
using namespace hd::test;

class TestWebTerminal : public QObject {
    Q_OBJECT

    WebFixture fx_;

  private slots:
    void initTestCase() { fx_.set_up(); }
    void cleanupTestCase() { fx_.tear_down(); }

    void never_shown_loads_nothing_and_starts_nothing() {
        WebTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        QVERIFY(!t.page_loaded());
        QVERIFY(!t.shell_pid());
        t.write(QStringLiteral("echo hi\n")); // dropped
        t.queue_command(QStringLiteral("first"));
        t.queue_command(QStringLiteral("second"));
        QCOMPARE(t.pending_command(), std::optional<QString>(QStringLiteral("second")));
        // Without a page the screen comes back empty, later.
        bool called = false;
        QString got = QStringLiteral("unset");
        t.read_screen([&](const QString& s) {
            called = true;
            got = s;
        });
        QVERIFY(!called);
        QTRY_VERIFY(called);
        QCOMPARE(got, QString());
    }

    // The page's reports, as the bridge receives them: sizes before ready wait, the shell starts
    // on the first ready report only, with the last size reported.
    void ready_reports_start_one_shell_with_the_last_size() {
        WebTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        TerminalBridge* bridge = bridge_of(t);
        QVERIFY(bridge);
        bridge->setSize(90, 20);
        bridge->setSize(101, 31);
        QCOMPARE(t.pending_size(), std::optional(std::make_pair(101, 31)));
        QVERIFY(!t.shell_pid());
        QSignalSpy output(&t, &Terminal::outputReceived);
        bridge->pageReady();
        QVERIFY(t.started());
        // Started on the spawner's thread: the pid is known once the shell runs.
        QTRY_VERIFY_WITH_TIMEOUT(t.shell_pid().has_value(), WEB_WAIT_MS);
        const qint64 pid = *t.shell_pid();
        bridge->pageReady(); // a second report (a reloaded page): still the one shell
        QCOMPARE(*t.shell_pid(), pid);
        QCOMPARE(t.findChildren<PtySession*>().size(), qsizetype(1));
        t.send_command(QStringLiteral("stty size; echo SIZE_$((2+3))"));
        QString all;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                all.clear();
                for (const auto& args : output)
                    all += args.at(0).toString();
                return all.contains(QLatin1String("SIZE_5\r\n"));
            }(),
            WEB_WAIT_MS);
        QVERIFY2(all.contains(QLatin1String("31 101")), qPrintable(all));
        // Later reports go to the running shell.
        bridge->setSize(77, 22);
        QVERIFY(!t.pending_size());
        t.shutdown();
    }

    void shell_starts_when_the_page_is_ready_and_runs_commands() {
        Shown s = fx_.make();
        QSignalSpy focus(s.term, &Terminal::focusGained);
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(s.term->page_ready());
        QVERIFY(s.term->started());
        // Rows are trimmed and there are as many as the terminal has.
        const QStringList rows = screen_of(*s.term).split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), s.term->grid().second);
        for (const QString& r : rows)
            QVERIFY2(!r.endsWith(QLatin1Char(' ')), qPrintable(r));
        // The project's environment reaches the shell.
        s.term->send_command(
            QStringLiteral("echo ENV:$HARROWDECK_TERMINAL:$VELTRO_PROJECT:$TERM:$COLORTERM"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("ENV:0badc0de:demo:xterm-256color:truecolor")));
        // The grid the page fitted is the shell's size.
        s.term->send_command(QStringLiteral("echo GRID:$(stty size)"));
        const auto [cols, rows_n] = s.term->grid();
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("GRID:%1 %2").arg(rows_n).arg(cols)));
        QVERIFY(focus.count() > 0);
        QSignalSpy exited(s.term, &Terminal::exited);
        s.term->shutdown();
        QCOMPARE(exited.count(), 1);
        QVERIFY(!s.term->shell_pid());
    }

    void initial_command_is_typed_after_start() {
        Shown s = fx_.make(13, QStringLiteral("echo INIT_$((3*3))"));
        s.term->queue_command(QStringLiteral("echo QUEUED_$((2*2))")); // replaces the initial one
        s.window->show();
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("QUEUED_4")));
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("INIT_9")));
        QVERIFY(!s.term->pending_command());
        s.term->queue_command(QStringLiteral("echo LATER_$((5+5))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("LATER_10")));
    }

    void font_size_reaches_the_page_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("default") << 13;
        QTest::newRow("larger") << 15;
    }
    void font_size_reaches_the_page() {
        QFETCH(int, size);
        Shown s = fx_.make(size);
        QVERIFY(fx_.show_and_wait(s));
        QCOMPARE(eval(*s.term, QStringLiteral("term.options.fontSize")).toInt(), size);
        // A later ready report puts the size back; changing it refits the grid.
        eval(*s.term, QStringLiteral("term.options.fontSize = 21"));
        bridge_of(*s.term)->pageReady();
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.options.fontSize")).toInt(),
                                  size == 13 ? 21 : size, WEB_WAIT_MS);
        const int cols = s.term->grid().first;
        s.term->set_font_size(26);
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.options.fontSize")).toInt(), 26,
                                  WEB_WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(s.term->grid().first < cols, WEB_WAIT_MS);
        s.term->send_command(QStringLiteral("echo COLS:$(tput cols)"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("COLS:%1").arg(s.term->grid().first)));
    }

    // A theme switch while the page still loads shows once it is ready; later ones at once.
    void theme_switch_while_loading_and_after() {
        themes::apply(QStringLiteral("One Dark"), false);
        Shown s = fx_.make();
        s.window->show();
        QVERIFY(s.term->page_loaded());
        QVERIFY(!s.term->page_ready());
        themes::apply(QStringLiteral("Solarized Light"), false);
        s.term->apply_theme();
        const QString light = TERMINAL_THEME.value(QStringLiteral("background"));
        QTRY_VERIFY_WITH_TIMEOUT(s.term->page_ready(), WEB_WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.options.theme.background")).toString(),
                                  light, WEB_WAIT_MS);
        themes::apply(QStringLiteral("Dracula"), false);
        s.term->apply_theme();
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.options.theme.red")).toString(),
                                  TERMINAL_THEME.value(QStringLiteral("red")), WEB_WAIT_MS);
        themes::apply(QStringLiteral("One Dark"), false);
    }

    void keys_reach_the_program_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("hex");
        QTest::newRow("letter") << QString() << int(Qt::Key_A) << 0 << "61";
        QTest::newRow("ctrl+c") << QString() << int(Qt::Key_C) << int(Qt::ControlModifier) << "03";
        QTest::newRow("escape") << QString() << int(Qt::Key_Escape) << 0 << "1b";
        QTest::newRow("tab") << QString() << int(Qt::Key_Tab) << 0 << "09";
        QTest::newRow("shift+tab") << QString() << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                   << "1b 5b 5a";
        QTest::newRow("backspace") << QString() << int(Qt::Key_Backspace) << 0 << "7f";
        QTest::newRow("up") << QString() << int(Qt::Key_Up) << 0 << "1b 5b 41";
        QTest::newRow("up, application mode")
            << QStringLiteral("$'\\e[?1h'") << int(Qt::Key_Up) << 0 << "1b 4f 41";
        QTest::newRow("left, application mode")
            << QStringLiteral("$'\\e[?1h'") << int(Qt::Key_Left) << 0 << "1b 4f 44";
        QTest::newRow("alt+b") << QString() << int(Qt::Key_B) << int(Qt::AltModifier) << "1b 62";
        QTest::newRow("enter") << QString() << int(Qt::Key_Return) << 0 << "0d";
        QTest::newRow("page down") << QString() << int(Qt::Key_PageDown) << 0 << "1b 5b 36 7e";
        QTest::newRow("delete") << QString() << int(Qt::Key_Delete) << 0 << "1b 5b 33 7e";
        QTest::newRow("f5") << QString() << int(Qt::Key_F5) << 0 << "1b 5b 31 35 7e";
    }
    void keys_reach_the_program() {
        QFETCH(QString, setup);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, hex);
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(fx_.start_keydump(s, setup));
        QWidget* input = fx_.input_of(*s.term);
        QVERIFY(input);
        QTest::keyClick(input, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QVERIFY2(fx_.wait_text(*s.term, QLatin1Char('\n') + hex), qPrintable(screen_of(*s.term)));
        QVERIFY(s.term->hasFocus() || input->hasFocus());
        QTest::keyClick(input, Qt::Key_Q);
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("\n71")));
    }

    // A new pane takes the keyboard at once, long before its page can: what is typed while the
    // page loads, while it starts the shell and once it has the keyboard reaches the shell whole
    // and in the order it was typed.
    void keys_typed_before_the_page_is_ready_arrive_in_order() {
        Shown s = fx_.make();
        s.window->show();
        QApplication::setActiveWindow(s.window.get());
        s.term->focus_terminal();
        auto type = [&](const QString& text) {
            QWidget* target = QApplication::focusWidget();
            QVERIFY2(target && (target == s.term || s.term->isAncestorOf(target)),
                     "the new pane has the keyboard");
            QTest::keyClicks(target, text);
        };
        QVERIFY(!s.term->page_ready());
        type(QStringLiteral("echo EAR"));
        QTRY_VERIFY_WITH_TIMEOUT(s.term->page_ready(), WEB_WAIT_MS);
        type(QStringLiteral("LY_$((6"));
        QTRY_VERIFY_WITH_TIMEOUT(s.term->page_takes_keys(), WEB_WAIT_MS);
        type(QStringLiteral("*7))"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(fx_.wait_text(*s.term, QStringLiteral("\nEARLY_42")), qPrintable(screen_of(*s.term)));
        QVERIFY2(!screen_of(*s.term).contains(QLatin1String("not found")), qPrintable(screen_of(*s.term)));
        // Keys from now on are the page's own (application cursor mode and all).
        QVERIFY(fx_.start_keydump(s, QStringLiteral("$'\\e[?1h'")));
        QTest::keyClick(fx_.input_of(*s.term), Qt::Key_Up);
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("\n1b 4f 41")));
    }

    void bell_rings() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QSignalSpy bells(s.term, &Terminal::bellRang);
        s.term->send_command(QStringLiteral("printf '\\a'"));
        QTRY_VERIFY_WITH_TIMEOUT(bells.count() >= 1, WEB_WAIT_MS);
        QCOMPARE(bells.first().first().value<Terminal*>(), s.term);
    }

    void exit_raises_exited_once() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QSignalSpy exited(s.term, &Terminal::exited);
        s.term->send_command(QStringLiteral("exit"));
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, WEB_WAIT_MS);
        QVERIFY(!s.term->shell_pid());
        s.term->write(QStringLiteral("echo nobody\n")); // dropped
    }

    // The same lifecycle as the painted terminal's: a shell that ends at once keeps its pane with
    // the reason, typed text waits for an Enter from the page, which starts the shell again.
    void failing_shell_keeps_its_pane_until_enter() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString shell = dir.filePath(QStringLiteral("broken-shell"));
        {
            QFile f(shell);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho 'broken start file'\nexit 3\n");
        }
        QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("SHELL", shell.toLocal8Bit());
        Shown s = fx_.make();
        QSignalSpy exited(s.term, &Terminal::exited);
        QSignalSpy failed(s.term, &Terminal::shellFailed);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WEB_WAIT_MS);
        qputenv("SHELL", "/bin/bash");
        QVERIFY(s.term->shell_failed());
        QCOMPARE(exited.count(), 0);
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("it ended at once with exit status 3.")));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("Press Enter to start the shell again.")));
        s.term->queue_command(QStringLiteral("echo too early")); // no Enter in it: nothing starts
        QVERIFY(s.term->shell_failed());
        bridge_of(*s.term)->sendInput(QStringLiteral("\r"));
        QVERIFY(!s.term->shell_failed());
        QTRY_VERIFY_WITH_TIMEOUT(s.term->shell_pid().has_value(), WEB_WAIT_MS);
        s.term->send_command(QStringLiteral("echo AGAIN_$((20+1))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("AGAIN_21")));
        s.term->send_command(QStringLiteral("exit"));
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, WEB_WAIT_MS);
        QCOMPARE(failed.count(), 1);
    }
};

HD_TEST_MAIN(TestWebTerminal)
#include "tst_web_terminal.moc"
