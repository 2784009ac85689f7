// Marking text in the screen model: by character edges, words and lines, from the history down
// into the screen, with double-width characters, and what becomes of a selection whose lines
// leave the history.
#include "terminal/screen_model.h"
#include "terminal/terminal_selection.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace hd;

namespace {

std::string seq(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "line " + std::to_string(i) + "\r\n";
    return out;
}

} // namespace

class TestTerminalSelection : public QObject {
    Q_OBJECT
  private slots:
    void selects_by_unit_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("row0");
        QTest::addColumn<int>("col0");
        QTest::addColumn<int>("row1");
        QTest::addColumn<int>("col1");
        QTest::addColumn<QString>("text");
        const int chr = int(TerminalSelection::Unit::Char), word = int(TerminalSelection::Unit::Word),
                  ln = int(TerminalSelection::Unit::Line);
        // Row 0: "ls -la /usr/lib/x86_64  (done)   " ; row 1: "user@host:~/src$ echo 'hi'"
        QTest::newRow("chars within a row") << chr << 0 << 3 << 0 << 6 << "-la";
        QTest::newRow("chars dragged backwards") << chr << 0 << 6 << 0 << 3 << "-la";
        QTest::newRow("same edge selects nothing") << chr << 0 << 4 << 0 << 4 << "";
        QTest::newRow("chars over two rows, trailing blanks dropped")
            << chr << 0 << 24 << 1 << 4 << "(done)\nuser";
        QTest::newRow("word: a path whole") << word << 0 << 10 << 0 << 10 << "/usr/lib/x86_64";
        QTest::newRow("word: user, host and folder whole") << word << 1 << 2 << 1 << 2 << "user@host:~/src";
        QTest::newRow("word: a quote alone") << word << 1 << 22 << 1 << 22 << "'";
        QTest::newRow("word dragged to another word") << word << 0 << 0 << 0 << 4 << "ls -la";
        QTest::newRow("word dragged back over a line")
            << word << 1 << 6 << 0 << 25 << "done)\nuser@host:~/src";
        QTest::newRow("line") << ln << 1 << 5 << 1 << 5 << "user@host:~/src$ echo 'hi'";
        QTest::newRow("lines dragged")
            << ln << 1 << 0 << 0 << 30 << "ls -la /usr/lib/x86_64  (done)\nuser@host:~/src$ echo 'hi'";
    }
    void selects_by_unit() {
        QFETCH(int, unit);
        QFETCH(int, row0);
        QFETCH(int, col0);
        QFETCH(int, row1);
        QFETCH(int, col1);
        QFETCH(QString, text);
        ScreenModel m(4, 40);
        m.feed("ls -la /usr/lib/x86_64  (done)   \r\nuser@host:~/src$ echo 'hi'");
        TerminalSelection s;
        const long long top = m.screen_top_line();
        s.start(m, TextPoint{top + row0, col0}, TerminalSelection::Unit(unit));
        s.extend(m, TextPoint{top + row1, col1});
        QCOMPARE(s.text(m), text);
        QCOMPARE(s.empty(), text.isEmpty());
    }

    void selection_reaches_from_history_into_the_screen_and_stays_on_its_text() {
        ScreenModel m(5, 20);
        m.feed(seq(1, 20)); // 16 lines in the history, "line 17" … on the screen
        const long long first = m.first_line();
        TerminalSelection s;
        // From "line 3" in the history to the middle of the screen's "line 18".
        s.start(m, TextPoint{first + 2, 0}, TerminalSelection::Unit::Char);
        s.extend(m, TextPoint{m.screen_top_line() + 1, 6});
        QString expected;
        for (int i = 3; i <= 17; ++i)
            expected += QStringLiteral("line %1\n").arg(i);
        expected += QStringLiteral("line 1");
        QCOMPARE(s.text(m), expected);
        // More output scrolls the marked lines up; the selection still names them.
        m.feed(seq(21, 25));
        QCOMPARE(s.text(m), expected);
        // Painted rows: only the marked cells of a line are selected.
        int c0 = 0, c1 = 0;
        QVERIFY(s.columns(first + 2, 20, c0, c1));
        QCOMPARE(c0, 0);
        QCOMPARE(c1, 20);
        QVERIFY(!s.columns(first + 1, 20, c0, c1));
    }

    void lines_leaving_the_history_leave_the_selection() {
        ScreenModel m(3, 20, 5);
        m.feed(seq(1, 6));
        TerminalSelection s;
        const long long first = m.first_line();
        s.start(m, TextPoint{first, 0}, TerminalSelection::Unit::Line);
        s.extend(m, TextPoint{first + 3, 0});
        QCOMPARE(s.text(m).count(QLatin1Char('\n')), 3);
        m.feed(seq(7, 9)); // two of the four marked lines are pushed out
        s.forget_before(m.first_line());
        QCOMPARE(s.begin().line, m.first_line());
        QCOMPARE(s.text(m).count(QLatin1Char('\n')), 1);
        m.feed(seq(9, 20));
        s.forget_before(m.first_line());
        QVERIFY(s.empty());
    }

    void double_width_characters_are_taken_whole() {
        ScreenModel m(3, 20);
        m.feed("ab\xe4\xb8\xad\xe6\x96\x87"
               "cd"); // ab中文cd: 中 on cells 2-3, 文 on 4-5
        const long long top = m.screen_top_line();
        TerminalSelection s;
        // An edge in the middle of 中 and one in the middle of 文.
        s.start(m, TextPoint{top, 3}, TerminalSelection::Unit::Char);
        s.extend(m, TextPoint{top, 5});
        QCOMPARE(s.text(m), QStringLiteral("中文"));
        // A double-click on either half of a wide letter takes the word around it.
        s.start(m, TextPoint{top, 5}, TerminalSelection::Unit::Word);
        QCOMPARE(s.text(m), QStringLiteral("ab中文cd"));
    }
};

HD_TEST_MAIN(TestTerminalSelection)
#include "tst_terminal_selection.moc"
