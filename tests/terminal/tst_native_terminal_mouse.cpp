// The painted terminal's mouse and wheel with a real shell: selecting by drag, word, line and
// Shift+click, into the history, copying and pasting the selection (bracketed where the program
// asked), mouse reports for programs that ask for them, the wheel by lines, colour answers to a
// real program, and the selection as painted pixels.
#include "base/keys.h"
#include "base/palette.h"
#include "terminal/native_terminal.h"
#include "tests/support/test_main.h"
#include "tests/terminal/keydump.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QStyleHints>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace hd;
using hd::test::KEYDUMP;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 20000;

QString hex(const QByteArray& bytes) {
    QStringList parts;
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

// A row as the widget last drew it: what a mouse press there lands on (the screen model may be
// ahead of it until the next frame is drawn).
QString shown_row(const NativeTerminal& t, int row) {
    const term::ScreenFrame& f = t.frame();
    if (row < 0 || row >= f.rows) return {};
    QString out;
    const term::RowView r = f.row(row);
    for (int c = 0; c < r.used; ++c)
        if (r.cells[c].ch) f.append_cell_text(out, r.cells[c].ch);
    return out.trimmed();
}

// Whether the last drawn frame shows every row the screen model holds.
bool drawn_as_model(NativeTerminal& t) {
    const QStringList rows = screen_of(t).split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i)
        if (shown_row(t, i) != rows[i].trimmed()) return false;
    return true;
}

int row_starting(NativeTerminal& t, const QString& prefix) {
    const QStringList rows = screen_of(t).split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].startsWith(prefix)) return i;
    return -1;
}

} // namespace

class TestNativeTerminalMouse : public QObject {
    Q_OBJECT

    QString keydump_path_;
    std::unique_ptr<QWidget> window_;
    NativeTerminal* term_ = nullptr;
    quint64 clock_ = 1000;

    bool show_shell(int w = 800, int h = 400) {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        term_ = new NativeTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(), 33, 13,
                                   std::nullopt, nullptr, QStringLiteral("0badc0de"));
        layout->addWidget(term_);
        window_->resize(w, h);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) return false;
        term_->focus_terminal();
        term_->send_command(QStringLiteral("echo READY_$((40+2))"));
        return QTest::qWaitFor([&] { return screen_of(*term_).contains(QLatin1String("READY_42")); },
                               WAIT_MS);
    }

    // Prints the text on a cleared screen and waits until all of it is drawn, since a press
    // lands on what the last frame showed; the shell then sleeps, so the screen stays still.
    // (printf may write line by line, so the first line can show before the rest.)
    bool show_still(const QString& printf_text) {
        term_->send_command(QStringLiteral("clear; printf '%1'; sleep 60").arg(printf_text));
        const QStringList lines = QString(printf_text)
                                      .replace(QLatin1String("\\n"), QLatin1String("\n"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        auto shows_lines = [&] {
            const QStringList rows = screen_of(*term_).split(QLatin1Char('\n'));
            if (rows.size() < lines.size()) return false;
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (rows[i].trimmed() != lines[i]) return false;
            return true;
        };
        return QTest::qWaitFor(shows_lines, WAIT_MS) &&
               QTest::qWaitFor([&] { return drawn_as_model(*term_); }, WAIT_MS);
    }

    bool start_keydump(const QString& setup = {}) {
        term_->send_command(QStringLiteral("clear; python3 %1 %2").arg(keydump_path_, setup));
        return QTest::qWaitFor([&] { return screen_of(*term_).contains(QLatin1String("DUMPING")); }, WAIT_MS);
    }

    // The screen's lines up to the last one with text, each without trailing blanks.
    static QStringList shown_lines(const QString& screen) {
        QStringList out;
        for (const QString& line : screen.split(QLatin1Char('\n')))
            out << line.trimmed();
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    bool dumped(const QString& hex_line) {
        const QRegularExpression line(QStringLiteral("(^|\\n)%1 *(\\n|$)").arg(hex_line));
        return QTest::qWaitFor([&] { return screen_of(*term_).contains(line); }, WAIT_MS);
    }

    // The centre of cell (row, col), and its left edge at mid height.
    QPointF cell(int row, int col) const { return QPointF(term_->painter().cell_rect(row, col).center()); }
    QPointF edge(int row, int col) const {
        const QRect r = term_->painter().cell_rect(row, col);
        return QPointF(r.left(), r.center().y());
    }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, pos, term_->mapToGlobal(pos), button, buttons, mods);
        e.setTimestamp(clock_ += 10);
        QCoreApplication::sendEvent(term_, &e);
    }
    void press(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, pos, b, b, mods);
    }
    void release(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 Qt::MouseButton b = Qt::LeftButton) {
        mouse(QEvent::MouseButtonRelease, pos, b, Qt::NoButton, mods);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(from, mods);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        release(to, mods);
    }
    void clicks(QPointF pos, int n) {
        for (int i = 0; i < n; ++i) {
            press(pos);
            release(pos);
        }
    }
    void wheel(QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF pos = cell(2, 2);
        QWheelEvent e(pos, term_->mapToGlobal(pos), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(term_, &e);
    }

  private slots:
    void initTestCase() {
        qputenv("SHELL", "/bin/bash");
        keydump_path_ = QDir::temp().filePath(
            QStringLiteral("hd-mousedump-%1.py").arg(QCoreApplication::applicationPid()));
        QFile f(keydump_path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(KEYDUMP);
    }
    void cleanupTestCase() { QFile::remove(keydump_path_); }
    void cleanup() {
        window_.reset();
        term_ = nullptr;
    }

    void drag_selects_and_copy_takes_the_selection() {
        QVERIFY(show_shell());
        QVERIFY(show_still(QStringLiteral("alpha beta gamma\\ndelta epsilon\\n")));
        // From the edge before "beta" to the edge after "del".
        drag(edge(0, 6), edge(1, 3));
        QCOMPARE(term_->selected_text(), QStringLiteral("beta gamma\ndel"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(term_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("beta gamma\ndel"));
        // The selection is the primary selection where the platform has one.
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                     QStringLiteral("beta gamma\ndel"));
        // A plain click drops it; copy then takes the visible screen.
        clicks(cell(3, 10), 1);
        QVERIFY(term_->selected_text().isEmpty());
        QTest::keyClick(term_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta gamma\ndelta epsilon"));
    }

    void clicks_select_words_and_lines_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        QTest::newRow("double-click a path") << 2 << 25 << "/usr/lib/x86_64-linux-gnu";
        QTest::newRow("double-click an option") << 2 << 5 << "--max-count=3";
        QTest::newRow("double-click a bracket") << 2 << 43 << "(";
        QTest::newRow("triple-click the line") << 3 << 12 << "ls --max-count=3 /usr/lib/x86_64-linux-gnu (x)";
    }
    void clicks_select_words_and_lines() {
        QFETCH(int, count);
        QFETCH(int, col);
        QFETCH(QString, text);
        QVERIFY(show_shell());
        QVERIFY(show_still(QStringLiteral("ls --max-count=3 /usr/lib/x86_64-linux-gnu (x)\\n")));
        clicks(cell(0, col), count);
        QCOMPARE(term_->selected_text(), text);
    }

    void shift_click_extends_the_selection() {
        QVERIFY(show_shell());
        QVERIFY(show_still(QStringLiteral("one two three\\nfour five six\\n")));
        clicks(cell(0, 5), 2); // "two"
        QCOMPARE(term_->selected_text(), QStringLiteral("two"));
        press(cell(1, 6), Qt::ShiftModifier); // into "five": by words still
        release(cell(1, 6), Qt::ShiftModifier);
        QCOMPARE(term_->selected_text(), QStringLiteral("two three\nfour five"));
        // By characters after a drag.
        drag(edge(0, 4), edge(0, 7));
        QCOMPARE(term_->selected_text(), QStringLiteral("two"));
        press(edge(1, 2), Qt::ShiftModifier);
        release(edge(1, 2), Qt::ShiftModifier);
        QCOMPARE(term_->selected_text(), QStringLiteral("two three\nfo"));
    }

    void clicks_count_by_when_the_user_made_them_data() {
        QTest::addColumn<int>("stamped_apart_ms");
        QTest::addColumn<bool>("handled_late");
        QTest::addColumn<QString>("selected");
        QTest::newRow("made together, handled after a busy spell") << 10 << true << "two";
        QTest::newRow("made apart, handled back to back") << 1000 << false << "";
    }
    void clicks_count_by_when_the_user_made_them() {
        // Whether two clicks make a double click goes by the times the window system stamped on
        // them, not by when a busy UI thread got round to them.
        QFETCH(int, stamped_apart_ms);
        QFETCH(bool, handled_late);
        QFETCH(QString, selected);
        QVERIFY(show_shell());
        QVERIFY(show_still(QStringLiteral("one two three\\n")));
        press(cell(0, 5));
        release(cell(0, 5));
        clock_ += quint64(stamped_apart_ms);
        // The UI thread busy elsewhere for longer than a double click takes.
        if (handled_late) QThread::msleep(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
        press(cell(0, 5));
        release(cell(0, 5));
        QCOMPARE(term_->selected_text(), selected);
    }

    void drag_past_the_top_selects_into_the_history() {
        QVERIFY(show_shell(800, 16 * 12));
        term_->send_command(QStringLiteral("clear; seq 1 300; sleep 60"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*term_).contains(QLatin1String("\n300")), WAIT_MS);
        // Locked afresh at each use: the shell's output is parsed meanwhile.
        auto m = [&] { return term_->screen(); };
        const int bottom = row_starting(*term_, QStringLiteral("300"));
        QVERIFY(bottom > 0);
        QTRY_COMPARE_WITH_TIMEOUT(shown_row(*term_, bottom), QStringLiteral("300"), WAIT_MS);
        press(edge(bottom, 3));
        // Held above the top edge, the view follows into the history.
        mouse(QEvent::MouseMove, QPointF(0, -40), Qt::NoButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m()->view_offset() >= 50, WAIT_MS);
        release(QPointF(0, -40));
        const QString text = term_->selected_text();
        QVERIFY2(text.endsWith(QLatin1String("\n299\n300")), qPrintable(text.right(40)));
        const int first = text.section(QLatin1Char('\n'), 0, 0).toInt();
        QVERIFY2(first > 0 && first <= 300 - 50, qPrintable(text.left(40)));
        QCOMPARE(text.count(QLatin1Char('\n')), 300 - first);
        // Back at the live screen the selection still holds its lines.
        QTest::keyClick(term_, Qt::Key_End, CMD);
        QCOMPARE(m()->view_offset(), 0);
        QCOMPARE(term_->selected_text(), text);
    }

    void middle_click_pastes_the_selection_bracketed_when_asked() {
        QVERIFY(show_shell());
        QVERIFY(start_keydump(QStringLiteral("$'\\e[?2004hAB CD\\r\\n'")));
        const int row = row_starting(*term_, QStringLiteral("AB CD"));
        QVERIFY(row >= 0);
        clicks(cell(row, 3), 2);
        QCOMPARE(term_->selected_text(), QStringLiteral("CD"));
        press(cell(row + 3, 1), Qt::NoModifier, Qt::MiddleButton);
        release(cell(row + 3, 1), Qt::NoModifier, Qt::MiddleButton);
        QVERIFY2(dumped(hex("\x1b[200~CD\x1b[201~")), qPrintable(screen_of(*term_)));
        QTest::keyClick(term_, Qt::Key_Q);
    }

    void programs_that_ask_get_mouse_reports_and_shift_still_selects() {
        QVERIFY(show_shell());
        // Reports in the SGR form: ESC [ < button ; column ; row M (press) or m (release).
        QVERIFY(start_keydump(QStringLiteral("$'\\e[?1000h\\e[?1006hXY\\r\\n'")));
        press(cell(5, 9));
        QVERIFY2(dumped(hex("\x1b[<0;10;6M")), qPrintable(screen_of(*term_)));
        release(cell(5, 9));
        QVERIFY(dumped(hex("\x1b[<0;10;6m")));
        QVERIFY(term_->selected_text().isEmpty());
        // The wheel becomes button 4 (up) reports, one a notch.
        wheel(QPoint(), QPoint(0, 120));
        QVERIFY(dumped(hex("\x1b[<64;3;3M")));
        // Shift keeps the mouse for selecting.
        const int row = row_starting(*term_, QStringLiteral("XY"));
        QVERIFY(row >= 0);
        const QString before = screen_of(*term_);
        drag(edge(row, 0), edge(row, 2), Qt::ShiftModifier);
        QCOMPARE(term_->selected_text(), QStringLiteral("XY"));
        // A key typed now is read after whatever the drag sent: it comes alone, on the next line.
        QTest::keyClick(term_, Qt::Key_Z);
        QVERIFY(dumped(QStringLiteral("7a")));
        QCOMPARE(shown_lines(screen_of(*term_)), shown_lines(before) << QStringLiteral("7a"));
        QTest::keyClick(term_, Qt::Key_Q);
    }

    void wheel_moves_by_lines_data() {
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<int>("lines");
        QTest::newRow("one notch: three lines") << QList<int>{120} << 3;
        QTest::newRow("two notches") << QList<int>{120, 120} << 6;
        QTest::newRow("a fine wheel's small steps add up") << QList<int>{15, 15, 15, 15, 15, 15, 15, 15} << 3;
        QTest::newRow("a notch up and one down") << QList<int>{120, -120} << 0;
    }
    void wheel_moves_by_lines() {
        QFETCH(QList<int>, angles);
        QFETCH(int, lines);
        QVERIFY(show_shell(800, 16 * 12));
        term_->send_command(QStringLiteral("clear; seq 1 300; sleep 60"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*term_).contains(QLatin1String("\n300")), WAIT_MS);
        for (int a : angles)
            wheel(QPoint(), QPoint(0, a));
        QCOMPARE(term_->screen()->view_offset(), lines);
    }

    void touchpad_pixels_are_followed_line_by_line() {
        QVERIFY(show_shell(800, 16 * 12));
        term_->send_command(QStringLiteral("clear; seq 1 300; sleep 60"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*term_).contains(QLatin1String("\n300")), WAIT_MS);
        // Locked afresh at each use: the shell's output is parsed meanwhile.
        auto m = [&] { return term_->screen(); };
        const qreal ch = term_->painter().cell_height();
        // One pixel at a time: the view moves a line each time a cell's height has gone by.
        const int steps = int(std::ceil(3 * ch)) + 1;
        int moves = 0, last = 0;
        for (int i = 0; i < steps; ++i) {
            wheel(QPoint(0, 1), QPoint(0, 8));
            if (m()->view_offset() != last) ++moves;
            last = m()->view_offset();
        }
        QCOMPARE(m()->view_offset(), 3);
        QCOMPARE(moves, 3);
        // And back down.
        for (int i = 0; i < steps; ++i)
            wheel(QPoint(0, -1), QPoint(0, -8));
        QCOMPARE(m()->view_offset(), 0);
    }

    void scroll_to_top_reaches_the_oldest_line() {
        QVERIFY(show_shell(800, 24 * 16));
        // No prompt after it: output would bring the view back to the live screen.
        term_->send_command(QStringLiteral("seq 1 6000; echo SEQ_$((1+1))_DONE; sleep 60"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*term_).contains(QLatin1String("SEQ_2_DONE")), WAIT_MS);
        // Locked afresh at each use: the shell's output is parsed meanwhile.
        auto m = [&] { return term_->screen(); };
        QCOMPARE(m()->history_size(), 5000);
        QTest::keyClick(term_, Qt::Key_Home, CMD);
        QCOMPARE(m()->view_offset(), 5000);
        QTest::keyClick(term_, Qt::Key_End, CMD);
        QCOMPARE(m()->view_offset(), 0);
    }

    void colour_queries_get_the_theme_colours_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("end");
        QTest::newRow("background, BEL") << "11;?\\a"
                                         << "11"
                                         << "background"
                                         << "\x07";
        QTest::newRow("foreground, ST") << "10;?\\e\\\\"
                                        << "10"
                                        << "foreground"
                                        << "\x1b\\";
        QTest::newRow("palette red") << "4;1;?\\a"
                                     << "4;1"
                                     << "red"
                                     << "\x07";
    }
    void colour_queries_get_the_theme_colours() {
        QFETCH(QString, query);
        QFETCH(QString, slot);
        QFETCH(QString, entry);
        QFETCH(QString, end);
        QVERIFY(show_shell());
        QVERIFY(start_keydump(QStringLiteral("$'\\e]%1'").arg(query)));
        const QColor c = TERMINAL_THEME.color(entry);
        const QString rgb = QStringLiteral("rgb:%1/%2/%3")
                                .arg(c.red() * 257, 4, 16, QLatin1Char('0'))
                                .arg(c.green() * 257, 4, 16, QLatin1Char('0'))
                                .arg(c.blue() * 257, 4, 16, QLatin1Char('0'));
        const QByteArray answer = (QStringLiteral("\x1b]") + slot + QLatin1Char(';') + rgb + end).toUtf8();
        QVERIFY2(dumped(hex(answer)), qPrintable(screen_of(*term_) + QLatin1Char('\n') + hex(answer)));
        QTest::keyClick(term_, Qt::Key_Q);
    }

    void selection_is_painted() {
        QVERIFY(show_shell(400, 200));
        QVERIFY(show_still(QStringLiteral("marked text\\n")));
        const QColor sel(TERMINAL_THEME.value(QStringLiteral("selectionBackground")));
        QVERIFY(sel.isValid());
        const QString background = TERMINAL_THEME.color(QStringLiteral("background")).name();
        auto pixel = [&](int row, int col) {
            term_->repaint();
            const QImage img = term_->grab().toImage();
            // A corner of the cell, which no glyph reaches.
            return QColor(img.pixel(term_->painter().cell_rect(row, col).topLeft() + QPoint(1, 1))).name();
        };
        QCOMPARE(pixel(0, 8), background);
        drag(edge(0, 7), edge(0, 11));
        QCOMPARE(term_->selected_text(), QStringLiteral("text"));
        QCOMPARE(pixel(0, 8), sel.name());
        QCOMPARE(pixel(0, 5), background);
    }
};

HD_TEST_MAIN(TestNativeTerminalMouse)
#include "tst_native_terminal_mouse.moc"
