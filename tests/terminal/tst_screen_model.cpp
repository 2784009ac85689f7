// The screen model fed with bytes, no window: text, scrolling, history, the alternate screen,
// colours, wide characters, answers to the program and keyboard encoding.
#include "terminal/screen_model.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QtTest>
#include <memory>

using namespace hd;
using namespace hd::term;

namespace {

// Feeds byte strings to a ScreenModel and compares the rows, cells, cursor, history and replies
// that come out, without a child program. The numbered lines made here let a row's text tell which
// line it is, so scrolling can be checked by arithmetic. Escape sequences count rows and columns
// from 1 while the model's methods count from 0, so CSI 5;10H is row 4, column 9. Tests share no
// model, and several feed the same bytes whole and in pieces, because the parser has to carry its
// state from one feed call to the next.
std::string seq(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += std::to_string(i) + "\r\n";
    return out;
}

// Blanks that a program printed at the end of a row go as well, so a test that cares about them
// has to look at the cells.
QString trimmed_right(QString s) {
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

// The text of view row `i`, trailing blanks removed.
QString line(const ScreenModel& m, int i) {
    // value() gives an empty string for an index outside the list, so a row that does not exist
    // reads like a blank one.
    return trimmed_right(m.view_lines().value(i));
}

// The cell is returned by value because the row may refer to the scratch buffer, which ends with
// this function.
Cell cell(const ScreenModel& m, int row, int col) {
    std::vector<Cell> scratch;
    return m.view_row(row, scratch).at(col);
}

} // namespace

// Every test builds the model it needs, with rows given before columns.
class TestScreenModel : public QObject {
    Q_OBJECT
  private slots:
    void text_and_cursor() {
        ScreenModel m(5, 20);
        m.feed("hello\r\nworld");
        QCOMPARE(line(m, 0), QStringLiteral("hello"));
        QCOMPARE(line(m, 1), QStringLiteral("world"));
        QCOMPARE(m.cursor_row(), 1);
        // The cursor stands after the last character: five letters leave it at column 5.
        QCOMPARE(m.cursor_col(), 5);
        // Every row is given at full width, blanks included.
        QCOMPARE(m.view_lines().size(), 5);
        QCOMPARE(m.view_lines().at(0).size(), 20);
        QCOMPARE(m.view_lines().at(4), QString(20, QLatin1Char(' ')));
    }

    void long_line_wraps() {
        ScreenModel m(4, 5);
        // Eight letters on five columns fill the first row and leave three for the second.
        m.feed("abcdefgh");
        QCOMPARE(line(m, 0), QStringLiteral("abcde"));
        QCOMPARE(line(m, 1), QStringLiteral("fgh"));
    }

    void scrolled_lines_keep_order_and_go_to_history() {
        ScreenModel m(24, 80);
        m.feed(seq(1, 100));
        // 100 lines and the empty line of the cursor: 77 scrolled off.
        QCOMPARE(m.history_size(), 77);
        QCOMPARE(line(m, 0), QStringLiteral("78"));
        QCOMPARE(line(m, 22), QStringLiteral("100"));
        QCOMPARE(line(m, 23), QString());
        QCOMPARE(m.cursor_row(), 23);
    }

    void history_keeps_the_last_5000_lines() {
        ScreenModel m(24, 200);
        m.feed(seq(1, 6000));
        // Of the 5977 lines that scroll off, the 977 oldest are dropped again.
        QCOMPARE(m.history_size(), 5000);
        // Scroll to the top reaches the oldest kept line, however long the history.
        m.scroll_to_top();
        QCOMPARE(m.view_offset(), 5000);
        // A paging call returns false when the view could not move.
        QVERIFY(!m.page_up());
        // The oldest kept line: 6000 lines + the cursor's line - 24 rows - 5000 kept.
        QCOMPARE(line(m, 0), QStringLiteral("978"));
        // The view is 24 rows high, so it ends at 978 + 23 = 1001.
        QCOMPARE(line(m, 23), QStringLiteral("1001"));
        m.scroll_to_bottom();
        QCOMPARE(m.view_offset(), 0);
        QCOMPARE(line(m, 22), QStringLiteral("6000"));
    }

    void scrolling_by_lines_stops_at_both_ends() {
        ScreenModel m(10, 20);
        m.feed(seq(1, 30)); // 21 lines in the history
        // Positive counts go back in time, and the result is how far the view really moved.
        QCOMPARE(m.scroll_lines(3), 3);
        QCOMPARE(m.view_offset(), 3);
        // The view already stands at 3 of 21, so a request for 100 moves it by the remaining 18.
        QCOMPARE(m.scroll_lines(100), m.history_size() - 3);
        QCOMPARE(m.view_offset(), m.history_size());
        QCOMPARE(line(m, 0), QStringLiteral("1"));
        QCOMPARE(m.scroll_lines(1), 0);
        // The way down is cut in the same manner and reported as a negative number, here -21.
        QCOMPARE(m.scroll_lines(-100), -m.history_size());
        QCOMPARE(m.view_offset(), 0);
        QCOMPARE(m.scroll_lines(-1), 0);
    }

    void lines_keep_their_numbers_while_they_scroll() {
        // A history of 10 lines: once it is full the oldest go, and the numbers still name the
        // same text.
        ScreenModel m(5, 20, 10);
        // Four lines and the cursor's empty line just fill the five rows, so nothing has scrolled
        // yet.
        m.feed(seq(1, 4));
        const long long n2 = m.screen_top_line() + 1; // "2" on the second row
        std::vector<Cell> scratch;
        // Looks a line up by its lasting number instead of its place in the view. A number that
        // has been dropped gives empty text.
        auto text = [&](long long n) {
            QString s = m.row_text(m.line_row(n, scratch));
            while (s.endsWith(QLatin1Char(' ')))
                s.chop(1);
            return s;
        };
        QCOMPARE(text(n2), QStringLiteral("2"));
        m.feed(seq(5, 12)); // "2" is now in the history
        QVERIFY(m.history_size() > 0);
        QCOMPARE(text(n2), QStringLiteral("2"));
        m.feed(seq(13, 40)); // and now pushed out of it
        QVERIFY(m.first_line() > n2);
        QCOMPARE(text(n2), QString());
        // 40 lines and the cursor's line, less 5 rows and 10 kept lines, means that 26 were
        // dropped, so the oldest is "27".
        QCOMPARE(text(m.first_line()), QString::number(40 + 1 - 5 - 10 + 1));
        // end_line lies one past the last line: 10 lines of history and 5 rows make 15.
        QCOMPARE(m.end_line() - m.first_line(), 15);
        // Clearing the history drops its lines' numbers but not the screen's.
        const long long top = m.screen_top_line();
        const QString top_text = text(top);
        const int before = m.layout_generation();
        m.clear_history();
        QCOMPARE(m.screen_top_line(), top);
        QCOMPARE(text(top), top_text);
        // The changed generation tells a holder of line numbers that they have to be checked
        // again.
        QVERIFY(m.layout_generation() != before);
    }

    // Each 8-bit part of a colour is sent twice to make 16 bits, so 0xfa becomes fafa. The answer
    // ends the way its query did, with BEL or with ST.
    void colour_queries_are_answered_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("background, BEL")
            << QByteArray("\x1b]11;?\x07") << QByteArray("\x1b]11;rgb:fafa/f9f9/f8f8\x07");
        QTest::newRow("foreground, ST")
            << QByteArray("\x1b]10;?\x1b\\") << QByteArray("\x1b]10;rgb:1010/2020/3030\x1b\\");
        QTest::newRow("cursor") << QByteArray("\x1b]12;?\x07")
                                << QByteArray("\x1b]12;rgb:ffff/0000/8080\x07");
        // Further question marks in one query ask for the slots that follow, so 10 is answered
        // first and then 11, each in a sequence of its own.
        QTest::newRow("foreground and background at once")
            << QByteArray("\x1b]10;?;?\x07")
            << QByteArray("\x1b]10;rgb:1010/2020/3030\x07\x1b]11;rgb:fafa/f9f9/f8f8\x07");
        // The palette query takes pairs of an index and a question mark, and each pair is answered
        // separately.
        QTest::newRow("palette entries") << QByteArray("\x1b]4;1;?;200;?\x1b\\")
                                         << QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\"
                                                       "\x1b]4;200;rgb:c8c8/0000/c8c8\x1b\\");
        QTest::newRow("setting a colour is not a query") << QByteArray("\x1b]11;#000000\x07") << QByteArray();
        QTest::newRow("palette index out of range") << QByteArray("\x1b]4;300;?\x07") << QByteArray();
        QTest::newRow("the title is not a colour") << QByteArray("\x1b]2;?\x07") << QByteArray();
    }
    void colour_queries_are_answered() {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, answer);
        ScreenModel m(5, 20);
        // Returns a colour as 0xRRGGBB, or -1 for a slot that has none.
        m.color_for = [](int slot) -> long {
            if (slot == ScreenModel::COLOR_FOREGROUND) return 0x102030;
            if (slot == ScreenModel::COLOR_BACKGROUND) return 0xfaf9f8;
            if (slot == ScreenModel::COLOR_CURSOR) return 0xff0080;
            if (slot == 1) return 0xcd0000;
            if (slot == 200) return 0xc800c8;
            return -1;
        };
        std::string replies;
        m.on_reply = [&](std::string_view r) { replies += r; };
        m.feed(std::string_view(query.constData(), std::size_t(query.size())));
        QCOMPARE(QByteArray::fromStdString(replies), answer);
        // The same bytes one at a time (a query split across reads) get the same answer.
        replies.clear();
        // The same model goes on here, so the first pass must also have left nothing half-read in
        // the parser.
        for (char c : query)
            m.feed(std::string_view(&c, 1));
        QCOMPARE(QByteArray::fromStdString(replies), answer);
        // Nothing of the query shows on the screen.
        QCOMPARE(line(m, 0), QString());
    }

    void answers_come_in_the_order_asked() {
        // Programs ask for the background and then for the device attributes, and take an
        // attributes answer that comes first to mean "no colour answers here".
        ScreenModel m(5, 20);
        m.color_for = [](int) -> long { return 0xffffff; };
        std::string replies;
        m.on_reply = [&](std::string_view r) { replies += r; };
        // Three requests in one feed: the cursor position, the background colour and the device
        // attributes.
        m.feed("\x1b[6n\x1b]11;?\x1b\\\x1b[c");
        const std::size_t pos = replies.find("\x1b[1;1R");
        const std::size_t colour = replies.find("\x1b]11;rgb:ffff/ffff/ffff\x1b\\");
        const std::size_t attrs = replies.find("\x1b[?");
        QVERIFY2(pos != std::string::npos && colour != std::string::npos && attrs != std::string::npos,
                 replies.c_str());
        // Finding all three answers is not enough. Their places in the joined text show the order
        // in which they were sent.
        QVERIFY(pos < colour);
        QVERIFY(colour < attrs);
        // Without colours to give, no answer at all (not a wrong one).
        ScreenModel quiet(5, 20);
        replies.clear();
        // This model has no color_for, so it has nothing to answer with.
        quiet.on_reply = [&](std::string_view r) { replies += r; };
        quiet.feed("\x1b]11;?\x07");
        QCOMPARE(QByteArray::fromStdString(replies), QByteArray());
    }

    void paging_step_is_half_the_screen_rounded_up_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("step");
        // The step is (rows + 1) / 2, so 25 rows give 13. Rounding up also keeps a single row from
        // getting a step of 0, with which paging would not move.
        QTest::newRow("24 rows") << 24 << 12;
        QTest::newRow("25 rows") << 25 << 13;
        QTest::newRow("1 row") << 1 << 1;
    }
    void paging_step_is_half_the_screen_rounded_up() {
        QFETCH(int, rows);
        QFETCH(int, step);
        ScreenModel m(rows, 40);
        // 200 lines leave more history than one step needs at each of the heights.
        m.feed(seq(1, 200));
        QCOMPARE(m.page_step(), step);
        QVERIFY(m.page_up());
        QCOMPARE(m.view_offset(), step);
        QVERIFY(m.page_down());
        QCOMPARE(m.view_offset(), 0);
        QVERIFY(!m.page_down());
    }

    void scrolled_back_view_shows_history_above_screen() {
        ScreenModel m(4, 10);
        m.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf"); // a and b scrolled off... plus c
        // Six lines on four rows, with no line end after the last, leave two in the history.
        QCOMPARE(m.history_size(), 2);
        QVERIFY(m.page_up()); // 2 lines
        QCOMPARE(line(m, 0), QStringLiteral("a"));
        QCOMPARE(line(m, 1), QStringLiteral("b"));
        // The lower half of the view is the top of the live screen, which joins the history
        // without a gap.
        QCOMPARE(line(m, 2), QStringLiteral("c"));
        QCOMPARE(line(m, 3), QStringLiteral("d"));
        QVERIFY(!m.page_up()); // at the top already
    }

    void clear_history_returns_to_live_screen() {
        ScreenModel m(4, 10);
        m.feed(seq(1, 50));
        // The view is scrolled back on purpose: clearing the history must also bring it down to
        // the live screen.
        m.page_up();
        m.clear_history();
        QCOMPARE(m.history_size(), 0);
        QCOMPARE(m.view_offset(), 0);
        QVERIFY(!m.page_up());
    }

    void history_lines_keep_colours_and_wide_characters() {
        ScreenModel m(2, 20);
        // The first line fills columns 0 to 11: "red" at 0, a blank at 3, "bold" at 4, a blank at
        // 8, the wide character at 9 and 10, and x at 11.
        m.feed("\x1b[31mred\x1b[0m \x1b[1;44mbold\x1b[0m \xe6\xbc\xa2x\r\n\x1b[42m\x1b[K\x1b[0m\r\nz\r\n");
        // Three lines and the cursor's empty one on two rows put the first two into the history.
        QCOMPARE(m.history_size(), 2);
        m.page_up(); // one line a step on two rows
        m.page_up();
        QCOMPARE(line(m, 0), QStringLiteral("red bold \u6f22x"));
        QCOMPARE(cell(m, 0, 0).fg, color::indexed(1));
        // The blank after the reset has the default colour, so the red did not spread past its
        // word.
        QCOMPARE(cell(m, 0, 3).fg, color::DEFAULT);
        QCOMPARE(cell(m, 0, 4).bg, color::indexed(4));
        QVERIFY(cell(m, 0, 4).flags & BOLD);
        QVERIFY(cell(m, 0, 9).flags & WIDE);
        QVERIFY(cell(m, 0, 10).flags & WIDE_TAIL);
        QCOMPARE(cell(m, 0, 11).ch, char32_t(U'x'));
        // A line erased on a coloured background keeps that colour to its end.
        QCOMPARE(cell(m, 1, 0).bg, color::indexed(2));
        QCOMPARE(cell(m, 1, 19).bg, color::indexed(2));
    }

    void alternate_screen_leaves_normal_screen_and_history_alone() {
        ScreenModel m(4, 10);
        m.feed("one\r\ntwo");
        // Mode 1049 saves the cursor, then switches to an empty alternate screen.
        m.feed("\x1b[?1049h");
        QVERIFY(m.alt_screen());
        QCOMPARE(line(m, 0), QString());
        m.feed(seq(1, 20)); // scrolling in the alternate screen keeps no history
        QCOMPARE(m.history_size(), 0);
        m.feed("\x1b[?1049l");
        QVERIFY(!m.alt_screen());
        QCOMPARE(line(m, 0), QStringLiteral("one"));
        QCOMPARE(line(m, 1), QStringLiteral("two"));
        QCOMPARE(m.cursor_row(), 1);
        // The cursor comes back to where "two" ended, although the other screen was scrolled in
        // between.
        QCOMPARE(m.cursor_col(), 3);
    }

    // Leaving the alternate screen with 1049 brings back the cursor the normal screen saved,
    // even when the program is no longer on the alternate screen. Rows and columns are what xterm
    // reports (CSI 6n) after the same bytes on a 24 by 80 screen, counted from 0.
    void leaving_the_alternate_screen_restores_the_cursor_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::newRow("entered and left")
            << QByteArray("\x1b[5;10H\x1b[?1049h\x1b[12;3H\x1b[?1049l") << 4 << 9;
        // The "$ " leaves the cursor at row 0, column 2. The second leave finds the normal screen
        // already showing and still returns there instead of staying on the last row.
        QTest::newRow("left twice, the second time from the last row, as dialog does")
            << QByteArray("$ \x1b[?1049h\x1b[22;0;0t\x1b[10;10Hbox\x1b[24;1H\x1b[?1049l\x1b[23;0;0t"
                          "\x1b[24;1H\x1b[?1049l\x1b[23;0;0t")
            << 0 << 2;
        // The literal is split after \x1b because the digit 7 would otherwise be read as part of
        // the hexadecimal escape.
        QTest::newRow("never entered, a cursor saved") << QByteArray("\x1b[5;10H\x1b"
                                                                     "7\x1b[20;1H\x1b[?1049l")
                                                       << 4 << 9;
        // With nothing saved the restore goes to the top left corner.
        QTest::newRow("never entered, nothing saved") << QByteArray("\x1b[20;7H\x1b[?1049l") << 0 << 0;
        // Mode 1047 leaves without restoring the cursor, so the later 1049 finds the position
        // saved on entry, row 4 and column 9.
        QTest::newRow("alternate screen left by 1047 first")
            << QByteArray("\x1b[5;10H\x1b[?1049h\x1b[12;3H\x1b[?1047l\x1b[20;1H\x1b[?1049l") << 4 << 9;
        // The cursor saved at row 3, column 3 belongs to the alternate screen. The normal screen's
        // own save from row 1, column 1 is the one used.
        QTest::newRow("the alternate screen's own saved cursor is not used")
            << QByteArray("\x1b[2;2H\x1b[?1049h\x1b[4;4H\x1b"
                          "7\x1b[?1047l\x1b[9;9H\x1b[?1049l")
            << 1 << 1;
        QTest::newRow("entered by 1047, left by 1049")
            << QByteArray("\x1b[2;2H\x1b"
                          "7\x1b[6;6H\x1b[?1047h\x1b[8;8H\x1b[?1049l")
            << 1 << 1;
        // The second entry happens on the alternate screen and must not replace the cursor saved
        // by the first.
        QTest::newRow("entered twice, left once")
            << QByteArray("\x1b[2;2H\x1b[?1049h\x1b[3;3H\x1b[?1049h\x1b[5;5H\x1b[?1049l") << 1 << 1;
    }
    void leaving_the_alternate_screen_restores_the_cursor() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, row);
        QFETCH(int, col);
        ScreenModel m(24, 80);
        m.feed(bytes.toStdString());
        QVERIFY(!m.alt_screen());
        QCOMPARE(m.cursor_row(), row);
        QCOMPARE(m.cursor_col(), col);
    }

    // The restore outside the alternate screen brings back the saved pen too, and leaves the text.
    void restore_outside_the_alternate_screen_keeps_the_text() {
        ScreenModel m(24, 80);
        // The cursor is saved after "ab" with a red pen. The pen is then reset and the cursor
        // moved away, so X can be red and in column 2 if both were restored.
        m.feed("ab\x1b[31m\x1b"
               "7\x1b[0m\x1b[5;5H\x1b[?1049lX");
        QCOMPARE(line(m, 0), QStringLiteral("abX"));
        // The row the cursor was moved to stays empty, since the restore came before X was
        // printed.
        QCOMPARE(line(m, 4), QString());
        QCOMPARE(cell(m, 0, 2).fg, color::indexed(1));
        QCOMPARE(m.cursor_col(), 3);
    }

    void scroll_region_below_top_keeps_no_history() {
        ScreenModel m(5, 10);
        m.feed("head\r\n");
        m.feed("\x1b[2;4r\x1b[4;1H"); // region rows 2..4, cursor on its last row
        // Three line feeds on the region's last row scroll it three times, and the third pushes
        // "a" out at the region's top.
        m.feed("a\r\nb\r\nc\r\nd");
        // That top is not the top of the screen, so the lost line does not enter the history.
        QCOMPARE(m.history_size(), 0);
        QCOMPARE(line(m, 0), QStringLiteral("head"));
        QCOMPARE(line(m, 1), QStringLiteral("b"));
        QCOMPARE(line(m, 2), QStringLiteral("c"));
        QCOMPARE(line(m, 3), QStringLiteral("d"));
        // Reverse index at the region's top scrolls it down.
        m.feed("\x1b[2;1H\x1bM");
        // The region moves down by one row: its first row turns blank, and "d" falls off its end
        // without touching the row below.
        QCOMPARE(line(m, 1), QString());
        QCOMPARE(line(m, 2), QStringLiteral("b"));
        QCOMPARE(line(m, 3), QStringLiteral("c"));
        QCOMPARE(line(m, 4), QString());
    }

    void region_at_top_with_status_line_feeds_history() {
        ScreenModel m(4, 10);
        // The status text is written on the last row first, and the region then leaves that row
        // out.
        m.feed("\x1b[4;1Hstatus\x1b[1;3r\x1b[1;1H");
        m.feed("a\r\nb\r\nc\r\nd\r\ne");
        // The region starts at the top of the screen, so the two lines of five that do not fit on
        // three rows are kept.
        QCOMPARE(m.history_size(), 2);
        QCOMPARE(line(m, 0), QStringLiteral("c"));
        QCOMPARE(line(m, 3), QStringLiteral("status"));
    }

    void insert_and_delete_characters_and_lines() {
        ScreenModel m(4, 10);
        // The cursor goes to column 1 and two characters are deleted, which pulls the rest to the
        // left.
        m.feed("abcdef\x1b[1G\x1b[2P");
        QCOMPARE(line(m, 0), QStringLiteral("cdef"));
        m.feed("\x1b[2@");
        QCOMPARE(line(m, 0), QStringLiteral("  cdef"));
        // Erasing blanks the "c" in place, unlike the deletion above, so "def" does not move.
        m.feed("\x1b[3G\x1b[X");
        QCOMPARE(line(m, 0), QStringLiteral("   def"));
        // Inserting a line at row 2 pushes both rows below it down by one.
        m.feed("\r\nrow2\r\nrow3\x1b[2;1H\x1b[L");
        QCOMPARE(line(m, 1), QString());
        QCOMPARE(line(m, 2), QStringLiteral("row2"));
        QCOMPARE(line(m, 3), QStringLiteral("row3"));
        // The first deletion removes the inserted blank and the second removes "row2".
        m.feed("\x1b[M\x1b[M");
        QCOMPARE(line(m, 1), QStringLiteral("row3"));
        // Deleted lines are discarded and do not count as scrolled off.
        QCOMPARE(m.history_size(), 0);
    }

    void erase_uses_current_background() {
        ScreenModel m(3, 10);
        // The cursor stands on column index 3 when the rest of the row is erased with a red
        // background, so columns 3 to 9 take the colour and 0 to 2 do not.
        m.feed("xxxxxxxxxx\x1b[1;4H\x1b[41m\x1b[K");
        QCOMPARE(line(m, 0), QStringLiteral("xxx"));
        QCOMPARE(cell(m, 0, 2).bg, color::DEFAULT);
        QCOMPARE(cell(m, 0, 3).bg, color::indexed(1));
        QCOMPARE(cell(m, 0, 9).bg, color::indexed(1));
        // The pen is reset first, so the erase of the whole screen brings the default background
        // back.
        m.feed("\x1b[0m\x1b[2J");
        QCOMPARE(line(m, 0), QString());
        QCOMPARE(cell(m, 0, 5).bg, color::DEFAULT);
    }

    // The sgr column holds what stands between "ESC [" and the final m. Colours are compared in
    // their stored form and the flags as one number.
    void sgr_colours_and_flags_data() {
        QTest::addColumn<QByteArray>("sgr");
        QTest::addColumn<uint>("fg");
        QTest::addColumn<uint>("bg");
        QTest::addColumn<int>("flags");
        QTest::newRow("red") << QByteArray("31") << uint(color::indexed(1)) << uint(color::DEFAULT) << 0;
        // Codes 90 to 97 are the bright colours, stored as indexes 8 to 15, so 91 becomes 9.
        QTest::newRow("bright red fg")
            << QByteArray("91") << uint(color::indexed(9)) << uint(color::DEFAULT) << 0;
        QTest::newRow("green bg") << QByteArray("42") << uint(color::DEFAULT) << uint(color::indexed(2)) << 0;
        QTest::newRow("256 red") << QByteArray("38;5;196") << uint(color::indexed(196))
                                 << uint(color::DEFAULT) << 0;
        QTest::newRow("256 bg") << QByteArray("48;5;21") << uint(color::DEFAULT) << uint(color::indexed(21))
                                << 0;
        QTest::newRow("true colour") << QByteArray("38;2;1;2;3") << uint(color::rgb(1, 2, 3))
                                     << uint(color::DEFAULT) << 0;
        QTest::newRow("true bg") << QByteArray("48;2;250;128;0") << uint(color::DEFAULT)
                                 << uint(color::rgb(250, 128, 0)) << 0;
        QTest::newRow("bold") << QByteArray("1") << uint(color::DEFAULT) << uint(color::DEFAULT) << int(BOLD);
        QTest::newRow("italic underline")
            << QByteArray("3;4") << uint(color::DEFAULT) << uint(color::DEFAULT) << int(ITALIC | UNDERLINE);
        QTest::newRow("reverse strike")
            << QByteArray("7;9") << uint(color::DEFAULT) << uint(color::DEFAULT) << int(REVERSE | STRIKE);
        QTest::newRow("reset by 0") << QByteArray("1;31;0") << uint(color::DEFAULT) << uint(color::DEFAULT)
                                    << 0;
        QTest::newRow("default fg 39")
            << QByteArray("31;39") << uint(color::DEFAULT) << uint(color::DEFAULT) << 0;
        // Past libvterm's 16 parameters: split into several SGRs with the same meaning.
        QTest::newRow("true fg, bg, underline colour and attributes (18 parameters)")
            << QByteArray("38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3;4") << uint(color::rgb(1, 2, 3))
            << uint(color::rgb(4, 5, 6)) << int(BOLD | ITALIC | UNDERLINE);
        // Fourteen ones put 38 and 2 at places 15 and 16, and the three colour parts after them. A
        // plain cut at 16 would tear the colour apart and read 9, 8 and 7 as attributes.
        QTest::newRow("colour straddling the 16th parameter")
            << QByteArray("1;1;1;1;1;1;1;1;1;1;1;1;1;1;38;2;9;8;7;4") << uint(color::rgb(9, 8, 7))
            << uint(color::DEFAULT) << int(BOLD | UNDERLINE);
        // A colour written with colons is a single parameter, so it has to stay in one piece when
        // the list is split.
        QTest::newRow("colon colours past the limit")
            << QByteArray("1;3;4;7;9;1;3;4;7;9;1;3;38:2:10:20:30;48:5:21") << uint(color::rgb(10, 20, 30))
            << uint(color::indexed(21)) << int(BOLD | ITALIC | UNDERLINE | REVERSE | STRIKE);
        // The 0 is the 17th parameter. It has to clear what the first 16 set, so that just the
        // green after it remains.
        QTest::newRow("reset late in a long list") << QByteArray("1;3;4;7;9;31;41;1;3;4;7;9;31;41;1;3;0;32")
                                                   << uint(color::indexed(2)) << uint(color::DEFAULT) << 0;
        QTest::newRow("empty parameters past the limit mean 0")
            << QByteArray("1;3;4;;;;;;;;;;;;;;;;;;31") << uint(color::indexed(1)) << uint(color::DEFAULT)
            << 0;
        // libvterm does not know the underline colour and would read "2;7;8;9" as attributes.
        QTest::newRow("underline colour is left out")
            << QByteArray("1;58;2;7;8;9") << uint(color::DEFAULT) << uint(color::DEFAULT) << int(BOLD);
        // This row closes its first sequence and opens a second, so the red comes from one and the
        // underline colour from the other.
        QTest::newRow("underline colour alone keeps the pen")
            << QByteArray("31m\x1b[58;5;196") << uint(color::indexed(1)) << uint(color::DEFAULT) << 0;
        // A number too long for an integer must neither wrap round to some other attribute nor
        // stop the 1 after it from working.
        QTest::newRow("huge numbers are capped") << QByteArray("99999999999999999999999;1")
                                                 << uint(color::DEFAULT) << uint(color::DEFAULT) << int(BOLD);
    }
    void sgr_colours_and_flags() {
        QFETCH(QByteArray, sgr);
        QFETCH(uint, fg);
        QFETCH(uint, bg);
        QFETCH(int, flags);
        ScreenModel m(3, 10);
        // The printed X takes on the pen, which is how its state becomes visible in a cell.
        m.feed(("\x1b[" + sgr + "mX").toStdString());
        const Cell c = cell(m, 0, 0);
        QCOMPARE(c.ch, char32_t(U'X'));
        QCOMPARE(uint(c.fg), fg);
        QCOMPARE(uint(c.bg), bg);
        // The mask leaves out flag bits that are not styles.
        QCOMPARE(int(c.flags & STYLE_FLAGS), flags);
    }

    void wide_and_combining_characters() {
        ScreenModel m(3, 10);
        // The wide character takes columns 0 and 1, "a" is at 2, "e" with its accent shares 3, and
        // "b" is at 4. The literals are split because a and e are hexadecimal digits.
        m.feed("\xe6\xbc\xa2"
               "a"
               "e\xcc\x81"
               "b");
        QVERIFY(cell(m, 0, 0).flags & WIDE);
        QVERIFY(cell(m, 0, 1).flags & WIDE_TAIL);
        QCOMPARE(cell(m, 0, 2).ch, char32_t(U'a'));
        QCOMPARE(cell(m, 0, 4).ch, char32_t(U'b'));
        QCOMPARE(line(m, 0), QStringLiteral("\u6f22ae\u0301b"));
        // Six code points take five columns in all: two for the wide one and none for the accent.
        QCOMPARE(m.cursor_col(), 5);
        // Writing over the second half of a wide character blanks its first half.
        m.feed("\x1b[1;2Hz");
        // The z goes to column 1, the second half. A first half left alone cannot be drawn, so it
        // becomes a blank.
        QCOMPARE(line(m, 0), QStringLiteral(" zae\u0301b"));
        QVERIFY(!(cell(m, 0, 0).flags & WIDE));
        // A wide character that does not fit at the end of the line wraps whole.
        ScreenModel n(3, 4);
        n.feed("abc\xe6\xbc\xa2");
        QCOMPARE(line(n, 0), QStringLiteral("abc"));
        // One column was left on the first row. It stays empty and both halves move down together.
        QCOMPARE(line(n, 1), QStringLiteral("\u6f22"));
    }

    void device_status_answers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("cursor position") << QByteArray("\x1b[6n") << QByteArray("\x1b[3;5R");
        // The question mark of the request comes back in the answer, so a program can tell the two
        // forms apart.
        QTest::newRow("cursor position, DEC form") << QByteArray("\x1b[?6n") << QByteArray("\x1b[?3;5R");
        QTest::newRow("status") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
        // An unknown request gets silence, since a stray answer would reach the program as typed
        // input.
        QTest::newRow("unknown mode") << QByteArray("\x1b[7n") << QByteArray();
        QTest::newRow("device attributes") << QByteArray("\x1b[c") << QByteArray("\x1b[?1;2c");
    }
    void device_status_answers() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        ScreenModel m(10, 20);
        QByteArray got;
        // Replies are appended, so the test does not depend on how many calls deliver an answer.
        m.on_reply = [&](std::string_view s) { got.append(s.data(), qsizetype(s.size())); };
        m.feed("\r\n\r\nabcd"); // row 3, column 5 counted from 1
        m.feed(request.toStdString());
        QCOMPARE(got, answer);
    }

    void bell_is_reported() {
        ScreenModel m(3, 10);
        int bells = 0;
        m.on_bell = [&] { ++bells; };
        // The literal is split because b is a hexadecimal digit and would be read as part of \x07.
        m.feed("a\x07"
               "b\x07");
        QCOMPARE(bells, 2);
        // A BEL that ends a title is not a bell.
        m.feed("\x1b]0;title\x07");
        QCOMPARE(bells, 2);
        QCOMPARE(m.title(), QStringLiteral("title"));
    }

    // Private mode 25 shows and hides the cursor, and a new model starts with it shown.
    void cursor_visibility() {
        ScreenModel m(3, 10);
        QVERIFY(m.cursor_visible());
        m.feed("\x1b[?25l");
        QVERIFY(!m.cursor_visible());
        m.feed("\x1b[?25h");
        QVERIFY(m.cursor_visible());
    }

    void resize_keeps_cursor_row_and_uses_history() {
        ScreenModel m(10, 20);
        // Nine lines and the cursor's empty line fill the ten rows exactly, so the history is
        // still empty.
        m.feed(seq(1, 9)); // cursor on row 9
        m.resize(5, 20);
        QCOMPARE(m.rows(), 5);
        // Five rows have to go, and they go at the top, so the cursor's row remains as the last
        // one.
        QCOMPARE(m.cursor_row(), 4);
        QCOMPARE(line(m, 3), QStringLiteral("9"));
        // The removed rows were moved to the history and not dropped, which is why growing can
        // bring them back below.
        QCOMPARE(m.history_size(), 5);
        m.resize(10, 20);
        QCOMPARE(m.history_size(), 0);
        QCOMPARE(line(m, 0), QStringLiteral("1"));
        QCOMPARE(m.cursor_row(), 9);
        // Narrower and back: text is cut, not re-wrapped.
        m.feed("\x1b[1;1Habcdefghij");
        m.resize(10, 4);
        QCOMPARE(line(m, 0), QStringLiteral("abcd"));
        QCOMPARE(m.cols(), 4);
        m.resize(10, 20);
        // The cut-off "efghij" is lost for good: widening adds blanks.
        QCOMPARE(line(m, 0), QStringLiteral("abcd"));
        // Writing after a resize lands where it should.
        m.feed("\x1b[2;1HXY");
        QCOMPARE(line(m, 1), QStringLiteral("XY"));
    }

    void damage_covers_changed_rows() {
        ScreenModel m(10, 20);
        int first = -1, last = -1;
        // A new model counts as changed all over. This call takes that away, so the next one has
        // nothing to report.
        m.take_damage(first, last);
        QVERIFY(!m.take_damage(first, last));
        m.feed("\x1b[4;1Hx");
        QVERIFY(m.take_damage(first, last));
        // The range has to include row 3 but may be wider, as the row the cursor left can be
        // counted too.
        QVERIFY(first <= 3 && last >= 3);
        QVERIFY(last <= 3 || first >= 0);
        QVERIFY(!m.take_damage(first, last));
        // Thirty lines on ten rows scroll the screen, which changes every row from 0 to 9.
        m.feed(seq(1, 30));
        QVERIFY(m.take_damage(first, last));
        QCOMPARE(first, 0);
        QCOMPARE(last, 9);
    }

    // The setup bytes put the terminal into a mode before the key is encoded. In application mode
    // the cursor keys start with ESC O instead of ESC [.
    void cursor_keys_follow_application_mode_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mod");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("up") << QByteArray() << int(VTERM_KEY_UP) << 0 << QByteArray("\x1b[A");
        QTest::newRow("up, application")
            << QByteArray("\x1b[?1h") << int(VTERM_KEY_UP) << 0 << QByteArray("\x1bOA");
        QTest::newRow("left, application")
            << QByteArray("\x1b[?1h") << int(VTERM_KEY_LEFT) << 0 << QByteArray("\x1bOD");
        QTest::newRow("up, back to normal")
            << QByteArray("\x1b[?1h\x1b[?1l") << int(VTERM_KEY_UP) << 0 << QByteArray("\x1b[A");
        // The modifier is sent as 1 plus its bits. Ctrl has the value 4, which gives 5.
        QTest::newRow("ctrl+left") << QByteArray() << int(VTERM_KEY_LEFT) << int(VTERM_MOD_CTRL)
                                   << QByteArray("\x1b[1;5D");
        QTest::newRow("home") << QByteArray() << int(VTERM_KEY_HOME) << 0 << QByteArray("\x1b[H");
        QTest::newRow("page up") << QByteArray() << int(VTERM_KEY_PAGEUP) << 0 << QByteArray("\x1b[5~");
        QTest::newRow("shift+tab") << QByteArray() << int(VTERM_KEY_TAB) << int(VTERM_MOD_SHIFT)
                                   << QByteArray("\x1b[Z");
        QTest::newRow("enter") << QByteArray() << int(VTERM_KEY_ENTER) << 0 << QByteArray("\r");
    }
    void cursor_keys_follow_application_mode() {
        QFETCH(QByteArray, setup);
        QFETCH(int, key);
        QFETCH(int, mod);
        QFETCH(QByteArray, sent);
        ScreenModel m(5, 20);
        m.feed(setup.toStdString());
        // encode_key returns the bytes, so the test needs no reply handler.
        QCOMPARE(QByteArray::fromStdString(m.encode_key(VTermKey(key), VTermModifier(mod))), sent);
    }

    // The model just records the mode here. Both directions are checked because a program that
    // ends its editor switches it off again.
    void bracketed_paste_mode_follows_the_program() {
        ScreenModel m(5, 20);
        QVERIFY(!m.bracketed_paste());
        m.feed("\x1b[?2004h");
        QVERIFY(m.bracketed_paste());
        QVERIFY(m.bracketed_paste()); // asking does not change it
        m.feed("\x1b[?2004l");
        QVERIFY(!m.bracketed_paste());
    }

    // The same long sequence cut at every byte, as pseudo-terminal reads cut it.
    void long_sequence_cut_anywhere_keeps_its_meaning() {
        // The long sequence has 18 parameters, so the cut also falls between the pieces into which
        // the model has to divide it.
        const std::string bytes = "a\x1b[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3;4mX\x1b[0mb";
        // The cuts include both ends, where one of the two feeds is empty and must change nothing.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            ScreenModel m(3, 10);
            m.feed(bytes.substr(0, cut));
            m.feed(bytes.substr(cut));
            QCOMPARE(line(m, 0), QStringLiteral("aXb"));
            const Cell c = cell(m, 0, 1);
            QCOMPARE(uint(c.fg), uint(color::rgb(1, 2, 3)));
            QCOMPARE(uint(c.bg), uint(color::rgb(4, 5, 6)));
            QCOMPARE(uint(cell(m, 0, 2).fg), uint(color::DEFAULT));
        }
        ScreenModel m(3, 10);
        // Feeding single bytes puts a boundary at every place at once, which no single cut does.
        for (char ch : bytes)
            m.feed(std::string(1, ch));
        QCOMPARE(line(m, 0), QStringLiteral("aXb"));
        QCOMPARE(uint(cell(m, 0, 1).bg), uint(color::rgb(4, 5, 6)));
    }

    void over_limit_sequences_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<int>("cursor_row");
        QTest::addColumn<int>("cursor_col");
        // The first two parameters, 2 and 3, are row 1 and column 2 counted from 0. The other
        // eighteen have no meaning for this sequence.
        QTest::newRow("cursor position with 20 parameters keeps the first two")
            << QByteArray("\x1b[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H") << QString() << 1 << 2;
        // After the long list "ok" has to appear as plain text: no left-over parameter may be
        // printed.
        QTest::newRow("private mode list past the limit")
            << QByteArray("\x1b[?1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;25hok")
            << QStringLiteral("ok") << 0 << 2;
        // The line feed moves the cursor to row 1 while the sequence is still open, and X is then
        // printed there.
        QTest::newRow("line feed inside a long sequence acts first")
            << QByteArray("\x1b[1;1;1;1;1;1;1;1;1;1\n;1;1;1;1;1;1;1;1;1;31mX") << QString() << 1 << 1;
        // The new escape drops the unfinished list, and ESC [ H then works as usual.
        QTest::newRow("escape cancels a long sequence")
            << QByteArray("\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1\x1b[Hok") << QStringLiteral("ok") << 0
            << 2;
        // A control inside an escape is carried out and the escape goes on; an intermediate
        // makes it a designation whose final byte is the '['; a byte above ASCII ends it and shows.
        QTest::newRow("a line feed between escape and bracket")
            << QByteArray("\x1b\n[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H") << QString() << 1
            << 2;
        // ESC ( [ is complete after three bytes, so the rest is plain text of 52 characters. On 20
        // columns that is two full rows and 12 more, which leaves the cursor at row 2, column 12.
        QTest::newRow("an intermediate between escape and bracket")
            << QByteArray("\x1b([2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H")
            << QStringLiteral("2;3;4;5;6;7;8;9;10;1") << 2 << 12;
        // The letter and the bracket are shown too, which makes 54 characters and column 14.
        QTest::newRow("a byte above ASCII between escape and bracket")
            << QByteArray("\x1b\xc3\x80[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H")
            << QString::fromUtf8("\u00c0[2;3;4;5;6;7;8;9;10") << 2 << 14;
        // In the line-drawing set q is a horizontal line. After the switch back it is a letter
        // again.
        QTest::newRow("a character set designation keeps its meaning")
            << QByteArray("\x1b(0q\x1b(Bq") << QString::fromUtf8("\u2500q") << 0 << 2;
        // 10000 bytes of parameters are more than the model collects. The sequence has no effect,
        // but its end must still be found, or "ok" would be swallowed.
        QTest::newRow("runaway sequence is dropped")
            << (QByteArray("\x1b[") + QByteArray("1;").repeated(5000) + QByteArray("mok"))
            << QStringLiteral("ok") << 0 << 2;
    }
    void over_limit_sequences() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, first_line);
        QFETCH(int, cursor_row);
        QFETCH(int, cursor_col);
        ScreenModel m(5, 20);
        m.feed(bytes.toStdString());
        QCOMPARE(line(m, 0), first_line);
        QCOMPARE(m.cursor_row(), cursor_row);
        QCOMPARE(m.cursor_col(), cursor_col);
    }

    // A repeat (CSI n b) of nothing or of a zero-width character never ended in libvterm.
    void repeat_of_the_last_character_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("nothing printed yet") << QByteArray("\x1b[5bok") << QStringLiteral("ok");
        // The alignment test fills the screen without printing a character, so there is nothing to
        // repeat afterwards.
        QTest::newRow("only the alignment pattern printed")
            << QByteArray("\x1b#8\x1b[2J\x1b[H\x1b[5bok") << QStringLiteral("ok");
        QTest::newRow("after a zero-width space")
            << QByteArray("\xe2\x80\x8b\x1b[3bok") << QStringLiteral("ok");
        QTest::newRow("after a lone combining accent")
            << QByteArray("\xcc\x81\x1b[3bok") << QStringLiteral("ok");
        // The count is the number of extra copies: one letter and three repeats make four.
        QTest::newRow("after a letter") << QByteArray("a\x1b[3b") << QStringLiteral("aaaa");
        QTest::newRow("after a wide character")
            << QByteArray("\xe4\xb8\xad\x1b[2b") << QString::fromUtf8("\u4e2d\u4e2d\u4e2d");
        // The rows below are what xterm shows for the same bytes: a repeat that does not follow
        // its character at once repeats nothing.
        QTest::newRow("after a joined accent: the letter")
            << QByteArray("e\xcc\x81\x1b[2b") << QStringLiteral("e\u0301ee");
        QTest::newRow("after a colour change") << QByteArray("a\x1b[1m\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a cursor move") << QByteArray("a\x1b[C\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a backspace") << QByteArray("a\b\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a tab") << QByteArray("a\t\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a character set choice") << QByteArray("a\x1b(B\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a title") << QByteArray("a\x1b]2;t\x07\x1b[3b") << QStringLiteral("a");
        QTest::newRow("after a settings request")
            << QByteArray("a\x1bP$qm\x1b\\\x1b[3b") << QStringLiteral("a");
        // The first repeat gives "aaa". The second does not directly follow a printed character,
        // so it adds nothing.
        QTest::newRow("after another repeat") << QByteArray("a\x1b[2b\x1b[2b") << QStringLiteral("aaa");
        // Curses draws box lines so: the line-drawing set chosen, one character, its repeat.
        QTest::newRow("a line-drawing character")
            << QByteArray("\x1b(0q\x1b[3b\x1b(B") << QStringLiteral("\u2500\u2500\u2500\u2500");
        // Copies made in insert mode are pushed in one after another, and the result reads the
        // same.
        QTest::newRow("in insert mode") << QByteArray("\x1b[4ha\x1b[3b") << QStringLiteral("aaaa");
    }
    void repeat_of_the_last_character() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, first_line);
        ScreenModel m(3, 20);
        m.feed(bytes.toStdString());
        // Blanks inside the row are removed too, so the rows compare which characters were printed
        // and not the columns they stand in.
        QCOMPARE(line(m, 0).remove(QLatin1Char(' ')), first_line);
    }

    // A combining mark joins the character written just before it while the cursor stays where
    // that character left it: sequences that change the pen, a mode, the title or the character
    // set keep the join; a cursor move or an erase ends it. Each row is what xterm shows for the
    // same bytes: the cells' text from column `from` ('|' between cells) and the cursor column.
    void combining_mark_after_a_sequence_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<int>("col");
        const QByteArray mark("\xcc\x81");
        // Puts the mark between the two byte strings. What comes after either prints an x or moves
        // the cursor to a known column, so the last check does not depend on where the mark left
        // it.
        auto row = [&](const char* name, const QByteArray& before, const QByteArray& after, int from,
                       const QString& cells,
                       int col) { QTest::newRow(name) << before + mark + after << from << cells << col; };
        const QString joined = QStringLiteral("a|b\u0301");
        // "a" is at 0, "b" shares 1 with the mark, and x lands at 2, so the mark took no column
        // and the cursor ends at 3.
        row("right after", "ab", "x", 0, QStringLiteral("a|b\u0301|x"), 3);
        row("after a colour change", "ab\x1b[1m", "x", 0, QStringLiteral("a|b\u0301|x"), 3);
        row("after a reset of the pen and the character set, as curses writes it", "ab\x1b(B\x1b[m", "x", 0,
            QStringLiteral("a|b\u0301|x"), 3);
        row("after a saved cursor",
            "ab\x1b"
            "7",
            "\x1b[20G", 0, joined, 19);
        row("after the cursor hidden", "ab\x1b[?25l", "\x1b[20G", 0, joined, 19);
        row("after a status request", "ab\x1b[5n", "\x1b[20G", 0, joined, 19);
        row("after a title", "ab\x1b]2;t\x07", "\x1b[20G", 0, joined, 19);
        row("after a settings request", "ab\x1bP$qm\x1b\\", "\x1b[20G", 0, joined, 19);
        row("after a bell", "ab\x07", "\x1b[20G", 0, joined, 19);
        row("after a tab", "ab\t", "\x1b[20G", 0, joined, 19);
        // The e in the last column leaves the cursor waiting there to wrap. The mark has to join
        // it without setting off that wrap.
        row("at the end of the line, a wrap pending", "\x1b[80Ge", "\x1b[5;1H", 79, QStringLiteral("e\u0301"),
            0);
        row("not after a cursor move", "ab\x1b[C", "\x1b[20G", 0, QStringLiteral("a|b"), 19);
        // The cursor already stands at row 1, column 3. The move changes nothing visible and still
        // ends the join.
        row("not after a move to the same place", "ab\x1b[1;3H", "\x1b[20G", 0, QStringLiteral("a|b"), 19);
        row("not after a line feed", "ab\n", "\x1b[1;20H", 0, QStringLiteral("a|b"), 19);
        row("not after an erase", "abc\x1b[K", "\x1b[20G", 0, QStringLiteral("a|b|c"), 19);
        // The cursor returns to just behind the b, but it was moved there, so the mark does not
        // join.
        row("not after a restored cursor",
            "ab\x1b"
            "7\x1b[5Gx\x1b"
            "8",
            "\x1b[20G", 0, QStringLiteral("a|b"), 19);
    }
    void combining_mark_after_a_sequence() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, from);
        QFETCH(QString, cells);
        QFETCH(int, col);
        ScreenModel m(24, 80);
        m.feed(bytes.toStdString());
        // Only the cells the row names: where xterm puts a mark it could not join (on a blank
        // beside them) is not compared.
        QStringList shown;
        // The number of cells to read is the number of bars plus one: "a|b" stands for columns 0
        // and 1.
        for (int c = from; c < from + int(cells.count(QLatin1Char('|'))) + 1; ++c) {
            QString text;
            // A cell with a joined mark holds more than one character, so the model has to spell
            // out the value stored in ch.
            m.append_cell_text(text, cell(m, 0, c).ch);
            shown << text;
        }
        QCOMPARE(shown.join(QLatin1Char('|')), cells);
        QCOMPARE(m.cursor_col(), col);
    }

    // A zero-width character with no character before it to join keeps the cell it was put in.
    void lone_zero_width_character_takes_its_cell_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("col");
        QTest::addColumn<uint>("ch");
        // The three bytes are U+FE0F, which asks for the picture form of the character before it.
        // Here there is none.
        QTest::newRow("variation selector at the line start") << QByteArray("\xef\xb8\x8f") << 0 << 0xfe0fu;
    }
    void lone_zero_width_character_takes_its_cell() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, col);
        QFETCH(uint, ch);
        ScreenModel m(3, 10);
        m.feed(bytes.toStdString());
        QCOMPARE(uint(cell(m, 0, col).ch), ch);
        // The character has no width, so the cursor does not move even though a cell was filled.
        QCOMPARE(m.cursor_col(), col);
    }

    // libvterm read past its input on a string holding a control with another after an ESC.
    void string_with_controls_ends_at_its_terminator() {
        // The second string states its length because it contains zero bytes, at which a plain
        // literal would end. The 10 counts nine written bytes and the literal's closing zero.
        for (const QByteArray& bytes :
             {QByteArray("\x1b]8;\x01\x1b\x01\\ok"), QByteArray("\x1b]8\0\x1b\0\\ok", 10),
              QByteArray("\x1bP8\x7f\x1b\x7f\\ok")}) {
            ScreenModel m(3, 10);
            m.feed(bytes.toStdString());
            QCOMPARE(line(m, 0), QStringLiteral("ok"));
        }
        ScreenModel m(3, 10);
        // The second string has no terminator. The escape of the bold sequence cuts it off, and
        // that sequence must still take effect.
        m.feed("\x1b]2;name\x07\x1b]8;\x01\x1b[1mB");
        QCOMPARE(m.title(), QStringLiteral("name"));
        QCOMPARE(line(m, 0), QStringLiteral("B"));
        QVERIFY(cell(m, 0, 0).flags & BOLD);
    }

    // A scroll region that began below the new last row broke libvterm at the next line feed.
    void shrinking_below_a_scroll_region_keeps_working() {
        ScreenModel m(24, 20);
        // Row 11 to the last row becomes the region, so after the shrink to five rows the whole
        // region lies outside the screen.
        m.feed("\x1b[11r\x1b[24;1Hbottom");
        m.resize(5, 20);
        // More line feeds than there are rows, so the screen has to scroll and not just move the
        // cursor.
        m.feed("\r\n\n\n\n\n\nlast");
        QCOMPARE(m.cursor_row(), 4);
        QCOMPARE(line(m, 4), QStringLiteral("last"));
        // One row is the smallest height, where the first and the last row are the same.
        m.resize(1, 20);
        m.feed("\r\nend");
        QCOMPARE(line(m, 0), QStringLiteral("end"));
    }

    // ESC ESC [ with a byte above ASCII: the sequence is dropped, and libvterm must not be left in
    // the escape the first ESC began (a '[' then began a sequence the guard did not see).
    void doubled_escape_before_a_cancelled_sequence() {
        ScreenModel m(3, 80);
        m.feed("\x1b\x1b[\xb9[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H");
        // The test asks for the text to be contained, not equal, and so leaves open what stands in
        // front of the bracket. At 80 columns all of it fits on one row.
        QVERIFY(line(m, 0).contains(QStringLiteral("[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21H")));
    }

    // Random output once set a tab stop before libvterm's table and the pane aborted when it
    // closed. The same output at the widths it broke, whole, in reads and a byte at a time.
    void tab_stop_overrun_fixture_leaves_the_screen_whole_data() {
        QTest::addColumn<int>("cols");
        // Besides the common widths there are 1 and 7, which are too narrow to hold the tab stop
        // at column 8.
        for (int cols : {100, 110, 132, 80, 200, 1, 7})
            QTest::newRow(qPrintable(QStringLiteral("%1 columns").arg(cols))) << cols;
    }
    void tab_stop_overrun_fixture_leaves_the_screen_whole() {
        QFETCH(int, cols);
        QFile f(hd::test::fixtures_dir() + QStringLiteral("/vt-tabstop-overrun.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::string bytes = f.readAll().toStdString();
        // Guards against a fixture that is missing its end, with which the test would pass without
        // proving much.
        QVERIFY(bytes.size() > 70000);
        // The models are held by pointers so that they can be freed at a chosen point inside the
        // test.
        auto whole = std::make_unique<ScreenModel>(60, cols);
        whole->feed(bytes);
        auto reads = std::make_unique<ScreenModel>(60, cols);
        // substr shortens the last piece to what is left, so the length need not be a multiple of
        // 4096.
        for (std::size_t at = 0; at < bytes.size(); at += 4096)
            reads->feed(std::string_view(bytes).substr(at, 4096));
        auto single = std::make_unique<ScreenModel>(60, cols);
        for (char c : bytes)
            single->feed(std::string_view(&c, 1));
        // The first model is compared with itself as well. For that one the range checks on the
        // cursor are what counts.
        for (ScreenModel* m : {whole.get(), reads.get(), single.get()}) {
            QVERIFY(m->cursor_row() >= 0 && m->cursor_row() < 60);
            QVERIFY(m->cursor_col() >= 0 && m->cursor_col() < cols);
            QCOMPARE(m->view_lines(), whole->view_lines());
            QCOMPARE(m->cursor_col(), whole->cursor_col());
        }
        // Freed without complaint, and a model made after them works as ever.
        whole.reset();
        reads.reset();
        single.reset();
        // Made after the three are gone, so memory damaged by their release has a chance to show.
        ScreenModel after(5, 20);
        after.feed("ok");
        QCOMPARE(line(after, 0), QStringLiteral("ok"));
    }

    // However reads cut the output, the screen ends the same (inputs the fuzzer found).
    void reads_cut_anywhere_leave_the_same_screen_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<QByteArray>("bytes");
        // Combines insert mode with a left margin at column 5 while the cursor is already past the
        // text. The pieces must agree on where the rest goes.
        QTest::newRow("insert mode left of the margins")
            << 24 << 24 << QByteArray("ps \x1b[4h3/\x1b[?69h\x1b[5st #  ");
        QTest::newRow("colour text") << 5 << 30
                                     << QByteArray("\x1b[1;32m12\x1b[0m \x1b[38;2;200;1;40mwarn\x1b[0m\r\n");
    }
    void reads_cut_anywhere_leave_the_same_screen() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(QByteArray, bytes);
        const std::string text = bytes.toStdString();
        ScreenModel whole(rows, cols);
        whole.feed(text);
        ScreenModel single(rows, cols);
        for (char c : text)
            single.feed(std::string_view(&c, 1));
        // There is no expected text here: the rule is that cutting the input makes no difference,
        // whatever the result looks like.
        QCOMPARE(single.view_lines(), whole.view_lines());
        QCOMPARE(single.cursor_row(), whole.cursor_row());
        QCOMPARE(single.cursor_col(), whole.cursor_col());
    }

    // A wide character that a move inside the margins cuts in two goes whole (inputs the fuzzer
    // found): no first half without its second, nor a second without its first.
    void wide_characters_cut_by_margins_go_whole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lines deleted inside the margins")
            << QByteArray("\x1b[?69h\x1b[5s \x98\x80\xf0\x9f\x98\x80\x1b[M");
        // The wide character at columns 3 and 4 would move to 5 and 6, but the right margin is at
        // column 5, so its second half would be cut off.
        QTest::newRow("characters inserted up to the right margin")
            << QByteArray("\x1b[?69h\x1b[1;6s\x1b[1;4H\xe6\xbc\xa2\x1b[1;1H\x1b[2@");
        // The left margin is column 3, the second half of the wide character at 2 and 3. Deleting
        // there would leave the first half alone.
        QTest::newRow("characters deleted from the left margin")
            << QByteArray("ab\xe6\xbc\xa2\x1b[?69h\x1b[4;9s\x1b[1;4H\x1b[P");
    }
    void wide_characters_cut_by_margins_go_whole() {
        QFETCH(QByteArray, bytes);
        ScreenModel m(11, 80);
        m.feed(bytes.toStdString());
        std::vector<Cell> scratch;
        for (int r = 0; r < m.rows(); ++r) {
            const RowView row = m.view_row(r, scratch);
            // used is the number of cells the row really stores, so the loops stop there and not
            // at the full width.
            for (int c = 0; c < row.used; ++c) {
                // Both directions are checked: a first half needs its second half to the right,
                // and a second half needs its first to the left.
                if (row.cells[c].flags & WIDE)
                    QVERIFY(c + 1 < row.used && (row.cells[c + 1].flags & WIDE_TAIL));
                if (row.cells[c].flags & WIDE_TAIL) QVERIFY(c > 0 && (row.cells[c - 1].flags & WIDE));
            }
        }
    }

    void tab_stops_data() {
        QTest::addColumn<int>("cols");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("cursor_col");
        // The tab goes to 8, the x moves to 9, and the next tab goes to 16.
        QTest::newRow("every eighth column") << 40 << QByteArray("\tx\t") << 16;
        // With every stop cleared a tab runs to the last column, 19, and a further one stays
        // there.
        QTest::newRow("no stop left: the last column") << 20 << QByteArray("\x1b[3g\t\t") << 19;
        // A stop at column 4 catches the first tab. It is cleared again, so the second tab passes
        // it and reaches 8.
        QTest::newRow("a stop set and cleared")
            << 40 << QByteArray("\x1b[1;5H\x1bH\r\tx\x1b[1;5H\x1b[g\r\t") << 8;
        // Three stops forward is column 24, and two back from there is 8.
        QTest::newRow("forward and back by count") << 80 << QByteArray("\x1b[3I\x1b[2Z") << 8;
        QTest::newRow("back from the first stop") << 80 << QByteArray("\x1b[5Z") << 0;
        // 250 letters on 100 columns end at column 50 of the third row, where the stop is set.
        // Seven tabs then visit 8, 16, 24, 32, 40, 48 and 50.
        QTest::newRow("set after a wrapped line, a saved and restored cursor")
            << 100
            << (QByteArray(250, 'x') + "\x1b"
                                       "7\x1b"
                                       "8\x1bH\r\t\t\t\t\t\t\t")
            << 50;
        // With a wrap pending the cursor still counts as being on column 19, so the stop goes
        // there and not beyond the row.
        QTest::newRow("set on the last column with a wrap pending")
            << 20 << (QByteArray(20, 'x') + "\x1bH\r\t\t\t") << 19;
    }
    void tab_stops() {
        QFETCH(int, cols);
        QFETCH(QByteArray, bytes);
        QFETCH(int, cursor_col);
        ScreenModel m(10, cols);
        m.feed(bytes.toStdString());
        QCOMPARE(m.cursor_col(), cursor_col);
    }

    void tab_stops_follow_a_resize() {
        ScreenModel m(5, 10);
        m.feed("\x1b[3g"); // no stops
        m.resize(5, 30);
        m.feed("\r\t");
        // The old stop at 8 stays cleared, so the first one met is 16, among the columns that were
        // added.
        QCOMPARE(m.cursor_col(), 16); // the new columns have the usual stops
        m.resize(5, 12);
        m.feed("\r\t\t");
        // At 12 columns no stop is left, so both tabs end in the last column.
        QCOMPARE(m.cursor_col(), 11);
    }

    // A cursor saved on a larger screen comes back inside the smaller one.
    void saved_cursor_comes_back_inside_a_smaller_screen() {
        ScreenModel m(60, 132);
        m.feed("\x1b[60;132H\x1b"
               "7");
        m.resize(10, 20);
        m.feed("\x1b"
               "8");
        // The saved row 59 and column 131 are brought down to 9 and 19, the last ones of the new
        // size.
        QCOMPARE(m.cursor_row(), 9);
        QCOMPARE(m.cursor_col(), 19);
        m.feed("ab");
        // The "a" fills the last column. The "b" then wraps and scrolls the screen by one, which
        // lifts the "a" to row 8.
        QCOMPARE(line(m, 8).right(1), QStringLiteral("a"));
        QCOMPARE(line(m, 9), QStringLiteral("b"));
        QCOMPARE(m.cursor_row(), 9);
        QCOMPARE(m.cursor_col(), 1);
    }

    void modes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<int>("cursor_row");
        QTest::addColumn<int>("cursor_col");
        // Row 1 now means the region's first row. The request for row 9 stops at the region's end,
        // which is row 4 counted from 0.
        QTest::newRow("origin mode counts from the region")
            << QByteArray("\x1b[3;5r\x1b[?6h\x1b[1;1Hx\x1b[9;1H") << QString() << 4 << 0;
        // 26 letters on 20 columns: a to s stay, and each later letter overwrites the last column
        // until z remains.
        QTest::newRow("autowrap off keeps the last column")
            << QByteArray("\x1b[?7labcdefghijklmnopqrstuvwxyz") << QStringLiteral("abcdefghijklmnopqrsz") << 0
            << 19;
        // XY pushes "abc" to the right. After insert mode is off, Z overwrites the "a" and gives
        // "XYZbc".
        QTest::newRow("insert mode pushes the line right")
            << QByteArray("abc\r\x1b[4hXY\x1b[4lZ") << QStringLiteral("XYZbc") << 0 << 3;
        QTest::newRow("a line feed in newline mode returns too")
            << QByteArray("ab\x1b[20h\ncd") << QStringLiteral("ab") << 1 << 2;
        // Columns 2 to 5 hold four letters, and the other three wrap to column 2 of the next row,
        // which leaves the cursor at 5.
        QTest::newRow("left and right margins")
            << QByteArray("\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefg") << QStringLiteral("  abcd") << 1 << 5;
        // After the soft reset row 1 is the top of the screen again, so the x lands on the first
        // row.
        QTest::newRow("soft reset leaves origin mode")
            << QByteArray("\x1b[3;5r\x1b[?6h\x1b[!p\x1b[1;1Hx") << QStringLiteral("x") << 0 << 1;
        // The line-drawing set is stored as the second one. SO switches to it and SI switches
        // back, so the last q is a letter.
        QTest::newRow("line drawing through SO and SI")
            << QByteArray("\x1b)0\x0eqx\x0fq") << QString::fromUtf8("\u2500\u2502q") << 0 << 3;
        // The bytes decode to U+0088 and U+009B. If the latter started a sequence, the "b" would
        // be swallowed as its end.
        QTest::newRow("a C1 control written as UTF-8 shows nothing") << QByteArray("a\xc2\x88\xc2\x9b"
                                                                                   "b")
                                                                     << QStringLiteral("ab") << 0 << 2;
    }
    void modes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, first_line);
        QFETCH(int, cursor_row);
        QFETCH(int, cursor_col);
        ScreenModel m(10, 20);
        m.feed(bytes.toStdString());
        QCOMPARE(line(m, 0), first_line);
        QCOMPARE(m.cursor_row(), cursor_row);
        QCOMPARE(m.cursor_col(), cursor_col);
    }

    void reports_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        // The digit after the mode number is 1 for set, 2 for reset and 0 for a mode the terminal
        // does not know.
        QTest::newRow("a mode that is set")
            << QByteArray("\x1b[?2004h\x1b[?2004$p") << QByteArray("\x1b[?2004;1$y");
        QTest::newRow("a mode that is reset") << QByteArray("\x1b[?1$p") << QByteArray("\x1b[?1;2$y");
        QTest::newRow("a mode not known") << QByteArray("\x1b[?9999$p") << QByteArray("\x1b[?9999;0$y");
        QTest::newRow("insert mode") << QByteArray("\x1b[4h\x1b[4$p") << QByteArray("\x1b[4;1$y");
        // The report starts with 0, so a program that sends it back begins from a reset pen.
        QTest::newRow("the pen") << QByteArray("\x1b[1;31;48;5;200m\x1bP$qm\x1b\\")
                                 << QByteArray("\x1bP1$r0;1;31;48;5;200m\x1b\\");
        QTest::newRow("the scroll region")
            << QByteArray("\x1b[2;7r\x1bP$qr\x1b\\") << QByteArray("\x1bP1$r2;7r\x1b\\");
        // The 0 before $r marks a request that was not understood. An answer is still sent, so the
        // program need not wait for one.
        QTest::newRow("a setting not known") << QByteArray("\x1bP$qx\x1b\\") << QByteArray("\x1bP0$r\x1b\\");
        QTest::newRow("secondary attributes") << QByteArray("\x1b[>c") << QByteArray("\x1b[>0;100;0c");
        // In origin mode the reported row counts from the region's first row, so it matches the
        // 2;4 that was asked for.
        QTest::newRow("cursor position in origin mode")
            << QByteArray("\x1b[3;8r\x1b[?6h\x1b[2;4H\x1b[6n") << QByteArray("\x1b[2;4R");
    }
    void reports() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        ScreenModel m(10, 20);
        QByteArray got;
        m.on_reply = [&](std::string_view s) { got.append(s.data(), qsizetype(s.size())); };
        m.feed(bytes.toStdString());
        QCOMPARE(got, answer);
    }

    // `clear` asks for the lines scrolled off to go as well.
    void erase_of_the_scrolled_lines_clears_the_history() {
        ScreenModel m(5, 20);
        m.feed(seq(1, 50));
        QVERIFY(m.history_size() > 0);
        // The cursor goes home, 2J blanks the visible rows, and 3J is the part that drops the
        // history.
        m.feed("\x1b[H\x1b[2J\x1b[3J");
        QCOMPARE(m.history_size(), 0);
        QCOMPARE(line(m, 0), QString());
    }

    void garbage_does_not_break_the_screen() {
        ScreenModel m(5, 20);
        std::string junk;
        // 7919 is odd, so each run of 256 steps yields every byte value once. The junk is the same
        // in every run of the test, which makes a failure repeatable.
        for (int i = 0; i < 20000; ++i)
            junk.push_back(char((i * 7919) % 256));
        m.feed(junk);
        // The junk may end inside an unfinished sequence or string. The escape breaks that off,
        // and ESC c resets the terminal, so the text after it has to appear at the top left.
        m.feed("\x1b"
               "c"
               "\x1b[0m\x1b[2J\x1b[Hok");
        QCOMPARE(line(m, 0), QStringLiteral("ok"));
    }
};

HD_TEST_MAIN(TestScreenModel)
#include "tst_screen_model.moc"
