// The painted terminal with a real shell on a pseudo-terminal: start timing, commands, keys as
// the program reads them, answers to the program, bell, history paging, copy and paste, colours
// and cursor as painted pixels, grid fitting and shutdown.
#include "base/keys.h"
#include "base/palette.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/terminal_painter.h"
#include "tests/support/test_main.h"
#include "tests/terminal/keydump.h"
#include "tests/terminal/large_paste.h"

#include <QClipboard>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace hd;
using hd::test::KEYDUMP;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 20000;

struct Shown {
    std::unique_ptr<QWidget> window;
    NativeTerminal* term = nullptr;
};

} // namespace

class TestNativeTerminal : public QObject {
    Q_OBJECT

    QString keydump_path_;

    Shown make(int w = 800, int h = 400, const std::optional<QString>& initial = std::nullopt) {
        Shown s;
        s.window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(s.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        s.term = new NativeTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(), 33, 13,
                                    initial, nullptr, QStringLiteral("0badc0de"));
        layout->addWidget(s.term);
        s.window->resize(w, h);
        return s;
    }

    // Shows the terminal and waits for the shell's prompt.
    bool show_and_wait(Shown& s) {
        s.window->show();
        if (!QTest::qWaitForWindowExposed(s.window.get())) return false;
        s.term->focus_terminal();
        s.term->send_command(QStringLiteral("echo READY_$((40+2))"));
        return QTest::qWaitFor([&] { return screen_of(*s.term).contains(QLatin1String("READY_42")); },
                               WAIT_MS);
    }

    // Runs the key dumper in the shell and waits until it reads the keyboard.
    bool start_keydump(Shown& s, const QString& setup = {}) {
        s.term->send_command(QStringLiteral("clear; python3 %1 %2").arg(keydump_path_, setup));
        return QTest::qWaitFor([&] { return screen_of(*s.term).contains(QLatin1String("DUMPING")); },
                               WAIT_MS);
    }

    QImage grab(NativeTerminal* t) {
        t->repaint();
        return t->grab().toImage();
    }

  private slots:
    void initTestCase() {
        qputenv("SHELL", "/bin/bash");
        keydump_path_ =
            QDir::temp().filePath(QStringLiteral("hd-keydump-%1.py").arg(QCoreApplication::applicationPid()));
        QFile f(keydump_path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(KEYDUMP);
    }
    void cleanupTestCase() { QFile::remove(keydump_path_); }

    void never_shown_never_starts() {
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        QVERIFY(!t.shell_pid());
        QVERIFY(!t.started());
        t.write(QStringLiteral("echo hi\n")); // dropped
        t.queue_command(QStringLiteral("first"));
        t.queue_command(QStringLiteral("second"));
        QCOMPARE(t.pending_command(), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(t.grid_columns(), 0);
        QCOMPARE(t.screen()->cols(), 80);
        QCOMPARE(t.screen()->rows(), 24);
    }

    void shell_starts_on_first_show_and_runs_commands() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QVERIFY(s.term->shell_pid());
        QVERIFY(s.term->started());
        QSignalSpy output(s.term, &NativeTerminal::outputReceived);
        s.term->send_command(QStringLiteral("echo one_$((1+1))\n\n"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("one_2")), WAIT_MS);
        // Listeners hear the output once the UI thread takes it from the reader.
        QTRY_VERIFY_WITH_TIMEOUT(output.count() > 0, WAIT_MS);
        // Rows come at full width, blanks kept.
        const QStringList rows = screen_of(*s.term).split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), s.term->grid_rows());
        for (const QString& r : rows)
            QCOMPARE(r.size(), s.term->grid_columns());
    }

    void initial_command_is_typed_after_start() {
        Shown s = make(800, 400, QStringLiteral("echo INIT_$((3*3))"));
        s.term->queue_command(QStringLiteral("echo QUEUED_$((2*2))")); // replaces the initial one
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("QUEUED_4")), WAIT_MS);
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("INIT_9")));
        QVERIFY(!s.term->pending_command());
        // After the start, queue_command sends at once.
        s.term->queue_command(QStringLiteral("echo LATER_$((5+5))"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("LATER_10")), WAIT_MS);
    }

    void keys_reach_the_program_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("hex");
        QTest::newRow("ctrl+c") << QString() << int(Qt::Key_C) << int(Qt::ControlModifier) << "03";
        QTest::newRow("escape") << QString() << int(Qt::Key_Escape) << 0 << "1b";
        QTest::newRow("enter") << QString() << int(Qt::Key_Return) << 0 << "0d";
        QTest::newRow("tab") << QString() << int(Qt::Key_Tab) << 0 << "09";
        QTest::newRow("shift+tab") << QString() << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                   << "1b 5b 5a";
        QTest::newRow("up") << QString() << int(Qt::Key_Up) << 0 << "1b 5b 41";
        QTest::newRow("up, application cursor keys")
            << QStringLiteral("$'\\e[?1h'") << int(Qt::Key_Up) << 0 << "1b 4f 41";
        QTest::newRow("alt+b") << QString() << int(Qt::Key_B) << int(Qt::AltModifier) << "1b 62";
        QTest::newRow("backspace") << QString() << int(Qt::Key_Backspace) << 0 << "7f";
        QTest::newRow("f5") << QString() << int(Qt::Key_F5) << 0 << "1b 5b 31 35 7e";
    }
    void keys_reach_the_program() {
        QFETCH(QString, setup);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, hex);
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QVERIFY(start_keydump(s, setup));
        QTest::keyClick(s.term, Qt::Key(key), Qt::KeyboardModifiers(mods));
        const QRegularExpression line(QStringLiteral("(^|\\n)%1 *(\\n|$)").arg(hex));
        QTRY_VERIFY2_WITH_TIMEOUT(screen_of(*s.term).contains(line), qPrintable(screen_of(*s.term)), WAIT_MS);
        QVERIFY(s.term->hasFocus()); // Tab and Shift+Tab did not move the focus away
        QTest::keyClick(s.term, Qt::Key_Q);
    }

    void tab_stays_in_terminal_among_other_widgets() {
        Shown s = make();
        auto* other = new QLineEdit(s.window.get());
        s.window->layout()->addWidget(other);
        QVERIFY(show_and_wait(s));
        QVERIFY(start_keydump(s));
        QTest::keyClick(s.term, Qt::Key_Tab);
        QTest::keyClick(s.term, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("1b 5b 5a")), WAIT_MS);
        QVERIFY(screen_of(*s.term).contains(QLatin1String("09")));
        QVERIFY(s.term->hasFocus());
        QTest::keyClick(s.term, Qt::Key_Q);
    }

    void command_combinations_type_nothing() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QVERIFY(start_keydump(s));
        QTest::keyClick(s.term, Qt::Key_J, CMD); // bound to nothing
        QTest::keyClick(s.term, Qt::Key_X);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("78")), WAIT_MS);
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("6a")));
        QTest::keyClick(s.term, Qt::Key_Q);
    }

    void device_status_requests_are_answered() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        // The dumper sends the request itself, after the cursor was put at row 5, column 7.
        QVERIFY(start_keydump(s, QStringLiteral("$'\\e[5;7H\\e[6n\\e[5n'")));
        // ESC [ 5 ; 7 R  and  ESC [ 0 n
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("1b 5b 35 3b 37 52")), WAIT_MS);
        // The two answers may come in separate reads, so wait for the second too.
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("1b 5b 30 6e")), WAIT_MS);
        QTest::keyClick(s.term, Qt::Key_Q);
    }

    void bell_raises_signal() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QSignalSpy bells(s.term, &NativeTerminal::bellRang);
        s.term->send_command(QStringLiteral("printf '\\a'"));
        QTRY_VERIFY_WITH_TIMEOUT(bells.count() >= 1, WAIT_MS);
        QCOMPARE(bells.first().first().value<NativeTerminal*>(), s.term);
    }

    void output_is_parsed_while_the_ui_thread_is_busy() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        s.term->send_command(QStringLiteral("seq 1 30000; echo BUSY_$((2*3))"));
        // No event is processed from here on, and the screen fills all the same.
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < WAIT_MS) {
            seen = s.term->screen()->view_lines().join(QLatin1Char('\n')).contains(QLatin1String("BUSY_6"));
            if (!seen) QThread::yieldCurrentThread();
        }
        QVERIFY(seen);
    }

    void listeners_get_every_byte_of_a_flood_while_the_ui_thread_lags() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QByteArray got;
        connect(s.term, &NativeTerminal::outputBytes, this, [&](const QByteArray& b) { got += b; });
        s.term->send_command(QStringLiteral("clear; seq 1 1000000; echo FLOOD_$((3*3))"));
        // The UI thread takes nothing (reading the screen takes no output) past the 4 MB the
        // reader keeps for listeners, where reading waits for it (near line 540,000, once the
        // screen stands still); then it catches up.
        QElapsedTimer clock, still;
        clock.start();
        bool far = false;
        QString last;
        while (clock.elapsed() < WAIT_MS) {
            const QString now = screen_of(*s.term);
            if (!far)
                for (const QString& l : now.split(QLatin1Char('\n')))
                    far = far || l.trimmed().toInt() >= 500000;
            if (now != last || !still.isValid()) still.start();
            last = now;
            if ((far && still.elapsed() > 300) || now.contains(QLatin1String("FLOOD_9"))) break;
            QThread::yieldCurrentThread();
        }
        QVERIFY(far);
        QTRY_VERIFY_WITH_TIMEOUT(got.contains("FLOOD_9"), WAIT_MS);
        QByteArray expected;
        for (int i = 1; i <= 1000000; ++i)
            expected += QByteArray::number(i) + "\r\n";
        const qsizetype start = got.indexOf(expected.left(64));
        QVERIFY(start >= 0);
        QVERIFY(got.mid(start, expected.size()) == expected);
    }

    void shutdown_while_the_screen_is_held_during_a_flood() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        s.term->send_command(QStringLiteral("yes flood"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("flood")), WAIT_MS);
        QSignalSpy exited(s.term, &NativeTerminal::exited);
        {
            // The reader waits for the screen meanwhile: the hang-up must not wait for the reader.
            auto held = s.term->screen();
            s.term->shutdown();
        }
        QCOMPARE(exited.count(), 1);
        QVERIFY(!s.term->shell_pid());
        s.window.reset(); // and the widget goes with its reader stopped
    }

    void history_paging_with_seq() {
        Shown s = make(800, 24 * 16);
        QVERIFY(show_and_wait(s));
        // Locked afresh at each use: the shell's output is parsed meanwhile.
        auto m = [&] { return s.term->screen(); };
        s.term->send_command(QStringLiteral("seq 1 6000; echo SEQ_$((1+1))_DONE"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("SEQ_2_DONE")), WAIT_MS);
        QCOMPARE(m()->history_size(), 5000);
        const int step = (m()->rows() + 1) / 2;
        {
            // Output still on its way (the prompt, the typed blank's echo) would bring the view back
            // to the live screen at any moment: it waits while the keys are checked.
            auto quiet = s.term->screen();
            QTest::keyClick(s.term, Qt::Key_Up, CMD);
            QCOMPARE(m()->view_offset(), step);
            QTest::keyClick(s.term, Qt::Key_Down, CMD);
            QCOMPARE(m()->view_offset(), 0);
            // Scroll to the top reaches the oldest kept line.
            QTest::keyClick(s.term, Qt::Key_Home, CMD);
            QCOMPARE(m()->view_offset(), 5000);
            QTest::keyClick(s.term, Qt::Key_Down, CMD);
            QCOMPARE(m()->view_offset(), 5000 - step);
            // The wheel moves three lines a notch.
            QWheelEvent up(QPointF(10, 10), s.term->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(s.term, &up);
            QCOMPARE(m()->view_offset(), 5000 - step + 3);
            QWheelEvent down(QPointF(10, 10), s.term->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -360),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(s.term, &down);
            QCOMPARE(m()->view_offset(), 5000 - step - 6);
            QTest::keyClick(s.term, Qt::Key_End, CMD);
            QCOMPARE(m()->view_offset(), 0);
            // Typing while scrolled back returns to the live screen first.
            QTest::keyClick(s.term, Qt::Key_Up, CMD);
            QVERIFY(m()->view_offset() > 0);
            QTest::keyClick(s.term, Qt::Key_Space);
            QCOMPARE(m()->view_offset(), 0);
            // So does output.
            QTest::keyClick(s.term, Qt::Key_Up, CMD);
            QVERIFY(m()->view_offset() > 0);
        }
        s.term->send_command(QStringLiteral("echo AGAIN"));
        QTRY_COMPARE_WITH_TIMEOUT(m()->view_offset(), 0, WAIT_MS);
        // Clear (Command+K) drops the history and clears the screen.
        {
            auto quiet = s.term->screen(); // no late line scrolls into the history meanwhile
            QTest::keyClick(s.term, Qt::Key_K, CMD);
            QCOMPARE(m()->history_size(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!screen_of(*s.term).contains(QLatin1String("SEQ_2_DONE")), WAIT_MS);
    }

    void edited_bindings_apply_on_the_next_key() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        // Locked afresh at each use: the shell's output is parsed meanwhile.
        auto m = [&] { return s.term->screen(); };
        QVERIFY(QDir().mkpath(QFileInfo(keybindings_file()).path()));
        QFile f(keybindings_file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"([{"key": "cmd+l", "command": "terminal.clear"}])");
        f.close();
        s.term->send_command(QStringLiteral("seq 1 200"));
        QTRY_VERIFY_WITH_TIMEOUT(m()->history_size() > 100, WAIT_MS);
        // The rest of the output waits meanwhile: no late line scrolls into the history.
        auto quiet = s.term->screen();
        QTest::keyClick(s.term, Qt::Key_K, CMD); // no longer bound
        QVERIFY(m()->history_size() > 100);
        QTest::keyClick(s.term, Qt::Key_Up, CMD); // not in the file: bound to nothing
        QCOMPARE(m()->view_offset(), 0);
        QTest::keyClick(s.term, Qt::Key_L, CMD);
        QCOMPARE(m()->history_size(), 0);
        QFile::remove(keybindings_file());
    }

    void dropped_file_types_its_quoted_path_without_enter() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/c"))});
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.term, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.term, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("'/tmp/a b.txt' /tmp/c ")),
                                 WAIT_MS);
        // Keys typed now reach the shell after whatever the drop sent: an Enter would have run
        // the line before they show, and on the same line.
        QTest::keyClicks(s.term, QStringLiteral("#MK"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("#MK")), WAIT_MS);
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("No such file")));
        QVERIFY(screen_of(*s.term).contains(QLatin1String("'/tmp/a b.txt' /tmp/c #MK")));
        QVERIFY(s.term->hasFocus());
    }

    void copy_takes_visible_lines() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        s.term->send_command(QStringLiteral("clear; printf 'first line   \\nsecond\\n'; sleep 30"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).startsWith(QLatin1String("first line")), WAIT_MS);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(s.term, Qt::Key_C, CMD);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(s.term, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));
        QTest::keyClick(s.term, Qt::Key_C, Qt::ControlModifier);
    }

    void paste_writes_clipboard_text() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QVERIFY(start_keydump(s));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(s.term, Qt::Key_V, CMD); // empty clipboard: nothing
        QGuiApplication::clipboard()->setText(QStringLiteral("AB"));
        QTest::keyClick(s.term, Qt::Key_V, CMD);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("41 42")), WAIT_MS);
        QGuiApplication::clipboard()->setText(QStringLiteral("CD"));
        QTest::keyClick(s.term, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("43 44")), WAIT_MS);
        const QStringList lines = screen_of(*s.term).split(QLatin1Char('\n'));
        int dumped = 0;
        for (const QString& l : lines)
            if (!l.trimmed().isEmpty() && !l.contains(QLatin1String("DUMPING"))) ++dumped;
        QCOMPARE(dumped, 2); // the empty paste wrote nothing
        QTest::keyClick(s.term, Qt::Key_Q);
    }

    void multi_line_paste_does_not_run_at_the_prompt() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        // bash turns bracketed paste on at its prompt: a pasted line feed does not run the line.
        QTRY_VERIFY_WITH_TIMEOUT(s.term->screen()->bracketed_paste(), WAIT_MS);
        QGuiApplication::clipboard()->setText(QStringLiteral("echo PASTE_$((6*7))\n"));
        QTest::keyClick(s.term, Qt::Key_V, CMD);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("echo PASTE_$((6*7))")), WAIT_MS);
        // A comment typed after the paste shows only once the shell has taken the paste: had its
        // line feed run the line, the answer would be on screen before it.
        QTest::keyClicks(s.term, QStringLiteral(" #MK"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("#MK")), WAIT_MS);
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("PASTE_42")));
        QTest::keyClick(s.term, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("PASTE_42")), WAIT_MS);
    }

    // A large paste into a program that reads lines (no bracketed paste asked for) arrives byte
    // for byte: every line break as a return the terminal turns back into a line feed, and the
    // rest written as the program drains it.
    void large_paste_arrives_whole_in_a_reading_program() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pasted"));
        s.term->send_command(QStringLiteral("cat > '%1'; echo CAT_$((6*7))").arg(file));
        QVERIFY(test::wait_for_child(*s.term->shell_pid(), "cat", WAIT_MS));
        QVERIFY(!s.term->screen()->bracketed_paste());
        const QString text = test::large_paste_text();
        const QByteArray expected = text.toUtf8();
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(s.term, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        const QByteArray written = test::file_once_it_holds(file, expected.size(), 120000);
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
        s.term->write(QStringLiteral("\x04"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("CAT_42")), WAIT_MS);
    }

    void colours_paint_the_right_pixels_data() {
        QTest::addColumn<QByteArray>("sgr");
        QTest::addColumn<QString>("expected"); // a colour, or a theme entry
        QTest::newRow("red background") << QByteArray("41") << "red";
        QTest::newRow("red background with bold stays red") << QByteArray("1;41") << "red";
        QTest::newRow("bright blue background") << QByteArray("104") << "brightBlue";
        QTest::newRow("256 colour 196") << QByteArray("48;5;196") << "#ff0000";
        QTest::newRow("256 colour grey 244") << QByteArray("48;5;244") << "#808080";
        QTest::newRow("256 colour cube 67") << QByteArray("48;5;67") << "#5f87af";
        QTest::newRow("true colour") << QByteArray("48;2;1;2;3") << "#010203";
        QTest::newRow("reverse of red fg") << QByteArray("31;7") << "red";
    }
    void colours_paint_the_right_pixels() {
        QFETCH(QByteArray, sgr);
        QFETCH(QString, expected);
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        t.resize(400, 200);
        t.screen()->resize(10, 40);
        t.screen()->feed(("\x1b[" + sgr + "m    \x1b[0m").toStdString());
        const QImage img = grab(&t);
        const QColor want =
            expected.startsWith(QLatin1Char('#')) ? QColor(expected) : TERMINAL_THEME.color(expected);
        const QRect cell = t.painter().cell_rect(0, 1);
        QCOMPARE(QColor(img.pixel(cell.center())).name(), want.name());
        // The cell after the run keeps the default background.
        const QRect after = t.painter().cell_rect(0, 5);
        QCOMPARE(QColor(img.pixel(after.center())).name(),
                 TERMINAL_THEME.color(QStringLiteral("background")).name());
    }

    void bold_foreground_takes_bright_colour() {
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        t.resize(400, 200);
        t.screen()->resize(10, 40);
        // A full block shows the foreground colour over its whole cell.
        t.screen()->feed("\x1b[31m\u2588\x1b[1;31m\u2588\x1b[38;5;196m\u2588\x1b[0m\x1b[38;2;9;8;7m\u2588");
        const QImage img = grab(&t);
        auto centre = [&](int col) {
            return QColor(img.pixel(t.painter().cell_rect(0, col).center())).name();
        };
        QCOMPARE(centre(0), TERMINAL_THEME.color(QStringLiteral("red")).name());
        QCOMPARE(centre(1), TERMINAL_THEME.color(QStringLiteral("brightRed")).name());
        QCOMPARE(centre(2), QStringLiteral("#ff0000"));
        QCOMPARE(centre(3), QStringLiteral("#090807"));
    }

    void wide_and_fallback_glyphs_stay_on_their_cells() {
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        t.resize(400, 200);
        t.screen()->resize(10, 40);
        // A row with a wide character and a symbol from another font, then full blocks.
        t.screen()->feed("\xe6\xbc\xa2\xe2\x8f\xba\x1b[32m\u2588\u2588\x1b[0m");
        const QImage img = grab(&t);
        const QColor green = TERMINAL_THEME.color(QStringLiteral("green"));
        // Columns 0-1 hold the wide character, 2 the symbol, 3 and 4 the blocks.
        for (int col : {3, 4})
            QCOMPARE(QColor(img.pixel(t.painter().cell_rect(0, col).center())).name(), green.name());
        QVERIFY(QColor(img.pixel(t.painter().cell_rect(0, 5).center())).name() != green.name());
    }

    void cjk_and_emoji_take_two_cells_in_a_fallback_font_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("CJK") << QStringLiteral("中");
        QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600");
    }
    void cjk_and_emoji_take_two_cells_in_a_fallback_font() {
        QFETCH(QString, text);
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        t.resize(400, 200);
        t.screen()->resize(10, 40);
        t.screen()->feed((text + QStringLiteral("\x1b[32m\u2588\x1b[0m")).toStdString());
        std::vector<term::Cell> scratch;
        const term::RowView row = t.screen()->view_row(0, scratch);
        QVERIFY(row.at(0).flags & term::WIDE);
        QVERIFY(row.at(1).flags & term::WIDE_TAIL);
        // The block after it stands on the third cell.
        const QImage img = grab(&t);
        const QColor green = TERMINAL_THEME.color(QStringLiteral("green"));
        QCOMPARE(QColor(img.pixel(t.painter().cell_rect(0, 2).center())).name(), green.name());
        // The character has ink within its two cells.
        const QColor bg = TERMINAL_THEME.color(QStringLiteral("background"));
        const QRect two = t.painter().cell_rect(0, 0, 2);
        int ink = 0;
        for (int y = two.top(); y <= two.bottom(); ++y)
            for (int x = two.left(); x <= two.right(); ++x)
                if (QColor(img.pixel(x, y)) != bg) ++ink;
        QVERIFY(ink > 10);
        // It comes from a font that has it (installed by the install step), not a missing-glyph box.
        QTextLayout layout(text, t.painter().font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        const QRawFont raw = runs.first().rawFont();
        QVERIFY2(
            raw.supportsCharacter(text.toUcs4().value(0)),
            qPrintable(QStringLiteral("no font for %1 (fonts-noto-cjk, fonts-noto-color-emoji)").arg(text)));
    }

    // Signs that agent CLIs draw and the text face lacks (Claude Code's footer shows "⏵⏵ accept
    // edits on") come from a symbol font the install step puts on the machine, not as boxes.
    void symbols_missing_from_the_text_face_come_from_a_symbol_font_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("play sign") << QStringLiteral("\u23f5");
        QTest::newRow("record sign") << QStringLiteral("\u23fa");
        QTest::newRow("bracket piece") << QStringLiteral("\u23bf");
    }
    void symbols_missing_from_the_text_face_come_from_a_symbol_font() {
        QFETCH(QString, text);
        NativeTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1);
        t.resize(400, 200);
        t.screen()->resize(10, 40);
        const char32_t ch = text.toUcs4().value(0);
        QVERIFY(!QRawFont::fromFont(t.painter().font()).supportsCharacter(ch));
        const QString family = t.painter().fallback_family(ch);
        QVERIFY2(
            !family.isEmpty(),
            qPrintable(
                QStringLiteral("no font for U+%1 (fonts-symbola)").arg(uint(ch), 4, 16, QLatin1Char('0'))));
        QVERIFY2(TerminalPainter::SYMBOL_FALLBACKS.contains(family), qPrintable(family));
        // Two of them side by side, each on its own cell with ink, and the block after them in place.
        t.screen()->feed((text + text + QStringLiteral("\x1b[32m\u2588\x1b[0m")).toStdString());
        const QImage img = grab(&t);
        const QColor bg = TERMINAL_THEME.color(QStringLiteral("background"));
        for (int col : {0, 1}) {
            const QRect cell = t.painter().cell_rect(0, col);
            int ink = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (QColor(img.pixel(x, y)) != bg) ++ink;
            QVERIFY2(ink > 4, qPrintable(QString::number(col)));
        }
        QCOMPARE(QColor(img.pixel(t.painter().cell_rect(0, 2).center())).name(),
                 TERMINAL_THEME.color(QStringLiteral("green")).name());
    }

    void cursor_is_block_with_focus_and_outline_without() {
        Shown s = make(400, 200);
        QVERIFY(show_and_wait(s));
        NativeTerminal* t = s.term;
        t->shutdown(); // a still screen: no shell output moving the cursor
        t->screen()->feed("\x1b[2J\x1b[3;5H");
        const QRect cell = t->painter().cell_rect(2, 4);
        const QColor cursor = TERMINAL_THEME.color(QStringLiteral("cursor"));
        t->clearFocus();
        QTRY_VERIFY(!t->hasFocus());
        QImage img = grab(t);
        QCOMPARE(QColor(img.pixel(cell.topLeft())).name(), cursor.name());
        QVERIFY(QColor(img.pixel(cell.center())).name() != cursor.name());
        t->focus_terminal();
        QTRY_VERIFY(t->hasFocus());
        img = grab(t);
        QCOMPARE(QColor(img.pixel(cell.center())).name(), cursor.name());
        // A program that hides the cursor hides it.
        t->screen()->feed("\x1b[?25l");
        img = grab(t);
        QVERIFY(QColor(img.pixel(cell.center())).name() != cursor.name());
    }

    void grid_follows_size_and_font() {
        Shown s = make(800, 400);
        QVERIFY(show_and_wait(s));
        NativeTerminal* t = s.term;
        const qreal cw = t->painter().cell_width(), ch = t->painter().cell_height();
        QCOMPARE(t->grid_columns(), int(t->width() / cw));
        QCOMPARE(t->grid_rows(), int(t->height() / ch));
        // The shell hears the size.
        t->send_command(QStringLiteral("echo SIZE_$(stty size | tr ' ' x)"));
        const QString want = QStringLiteral("SIZE_%1x%2").arg(t->grid_rows()).arg(t->grid_columns());
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*t).contains(want), WAIT_MS);
        // A larger font gives fewer cells; the shell hears that too.
        t->set_font_size(26);
        QVERIFY(t->painter().cell_width() > cw * 1.5);
        QCOMPARE(t->grid_columns(), int(t->width() / t->painter().cell_width()));
        t->send_command(QStringLiteral("echo SIZE_$(stty size | tr ' ' x)"));
        const QString want2 = QStringLiteral("SIZE_%1x%2").arg(t->grid_rows()).arg(t->grid_columns());
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*t).contains(want2), WAIT_MS);
        // Narrower than one cell: still one column.
        s.window->resize(3, 400);
        QTRY_COMPARE(t->grid_columns(), 1);
    }

    void shutdown_hangs_up_and_reports_exit() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QSignalSpy exited(s.term, &NativeTerminal::exited);
        s.term->shutdown();
        QCOMPARE(exited.count(), 1); // raised during the call
        QVERIFY(!s.term->shell_pid());
        s.term->write(QStringLiteral("echo x\n")); // dropped, no crash
        s.term->shutdown();
        QCOMPARE(exited.count(), 1);
    }

    void failing_shell_keeps_its_pane_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("start file fails, the shell ends at once")
            << "#!/bin/sh\necho 'broken start file'\nexit 3\n"
            << "Could not start the shell: it ended at once with exit status 3.";
        QTest::newRow("its interpreter is missing") << "#!/nonexistent/interpreter\n"
                                                    << "Could not start ";
    }
    void failing_shell_keeps_its_pane() {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString shell = dir.filePath(QStringLiteral("broken-shell"));
        {
            QFile f(shell);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(script.toUtf8());
        }
        QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("SHELL", shell.toLocal8Bit());
        Shown s = make();
        QSignalSpy exited(s.term, &NativeTerminal::exited);
        QSignalSpy failed(s.term, &NativeTerminal::shellFailed);
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WAIT_MS);
        qputenv("SHELL", "/bin/bash");
        QVERIFY(s.term->shell_failed());
        QCOMPARE(exited.count(), 0); // the pane is not closed
        const QString screen = screen_of(*s.term);
        QVERIFY2(screen.contains(message), qPrintable(screen));
        QVERIFY(screen.contains(QLatin1String("Press Enter to start the shell again.")));
        auto* button = s.term->findChild<QPushButton*>(QStringLiteral("restartShell"));
        QVERIFY(button && button->isVisible());
        // Enter starts the shell again; this time it runs.
        s.term->focus_terminal();
        QTest::keyClick(s.term, Qt::Key_Return);
        QVERIFY(!s.term->shell_failed());
        QVERIFY(!button->isVisible());
        s.term->send_command(QStringLiteral("echo AGAIN_$((20+1))"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*s.term).contains(QLatin1String("AGAIN_21")), WAIT_MS);
        QVERIFY(s.term->shell_pid());
        // An ordinary exit still closes the pane.
        s.term->send_command(QStringLiteral("exit"));
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, WAIT_MS);
        QCOMPARE(failed.count(), 1);
    }

    void shell_exit_reports_exit() {
        Shown s = make();
        QVERIFY(show_and_wait(s));
        QSignalSpy exited(s.term, &NativeTerminal::exited);
        s.term->send_command(QStringLiteral("exit"));
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, WAIT_MS);
        QVERIFY(!s.term->shell_pid());
    }
};

HD_TEST_MAIN(TestNativeTerminal)
#include "tst_native_terminal.moc"
