// The run log: one store of lines for the whole flow, a cap that drops the oldest lines one at a
// time without drawing the feed again, headings per task stretch, a task's restart lifting only
// its own lines, and the spend.
#include "agents/run_log.h"
#include "tests/support/find_part.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>

using hd::RunLog;
using hd::RunLogStore;

// Puts lines into a RunLogStore and checks both the store's counts and the text a RunLog shows for
// it. Each test makes the store first and the log on top of it, so the store also outlives the
// log. Lines go into the store alone and the feed follows by itself, with no call to refresh it.
// The other direction works through the log's Clear button, which empties the store.
class TestRunLog : public QObject {
    Q_OBJECT

  private slots:
    void the_cap_drops_the_oldest_line_by_line() {
        RunLogStore lines;
        RunLog log(lines, QStringLiteral("#ff8800"));
        QSignalSpy added(&lines, &RunLogStore::added);
        // Taken after the log is built, so that drawing done by the constructor does not count.
        const int before = log.redraws();
        for (int i = 0; i < hd::LOG_MAX; ++i)
            lines.add(i < 3 ? QStringLiteral("a") : QStringLiteral("b"),
                      i < 3 ? QStringLiteral("A") : QStringLiteral("B"), QStringLiteral("note"),
                      QStringLiteral("line %1").arg(i));
        QCOMPARE(lines.size(), hd::LOG_MAX);
        QCOMPARE(lines.dropped_for(QStringLiteral("a")), 0);
        // The 401st line: raised first, then the oldest goes.
        bool seen_full = false;
        // Reads the size from inside the signal, the only moment when 401 lines are held; after
        // add returns it is 400 again.
        connect(&lines, &RunLogStore::added, this, [&] { seen_full = lines.size() == hd::LOG_MAX + 1; });
        lines.add(QStringLiteral("b"), {}, QStringLiteral("text"), QStringLiteral("line 400"));
        QVERIFY(seen_full);
        QCOMPARE(lines.size(), hd::LOG_MAX);
        QCOMPARE(lines.dropped_for(QStringLiteral("a")), 1);
        QCOMPARE(int(lines.items_for(QStringLiteral("a")).size()), 2);
        QCOMPARE(lines.items_for(QStringLiteral("a")).front().text, QStringLiteral("line 1"));
        for (int i = 401; i < 1000; ++i)
            lines.add(QStringLiteral("b"), {}, QStringLiteral("note"), QStringLiteral("line %1").arg(i));
        QCOMPARE(added.size(), 1000);
        // Never drawn again whole for a new line; the feed holds the marker, the held lines and
        // one heading.
        QCOMPARE(log.redraws(), before);
        // One heading is enough because only b's lines are left; a's heading has gone along with
        // its lines.
        QCOMPARE(log.feed_blocks(), 1 + hd::LOG_MAX + 1);
        const QString text = log.feed()->toPlainText();
        QVERIFY(text.startsWith(QString::fromUtf8("… earlier steps not shown\nB\nline 600")));
        QVERIFY(text.endsWith(QStringLiteral("line 999")));
        QVERIFY(!text.contains(QStringLiteral("line 599\n")));
        QCOMPARE(lines.dropped_for(QStringLiteral("a")), 3);
        QCOMPARE(lines.dropped_for(QStringLiteral("b")), 597);
    }

    void headings_before_each_stretch() {
        RunLogStore lines;
        RunLog log(lines, QStringLiteral("#ff8800"));
        lines.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("text"),
                  QStringLiteral("one"));
        lines.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("tool"),
                  QStringLiteral("Bash — ls"));
        lines.add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("out"), QStringLiteral("boom"),
                  true);
        // Text of a note is shown as it is, so the tags must appear in the feed and not turn into
        // bold type.
        lines.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("note"),
                  QStringLiteral("<b>not bold</b>"));
        // The literal is written with a heading before the tool line and the replace takes that
        // one out: two lines of Alpha in a row share a heading. The arrow is added by the feed and
        // is not part of the stored text.
        QCOMPARE(log.feed()->toPlainText(),
                 QString::fromUtf8("Alpha\none\nAlpha\n→ Bash — ls\nBeta\nboom\nAlpha\n<b>not bold</b>")
                     .replace(QStringLiteral("Alpha\n→"), QStringLiteral("→")));
    }

    void a_markdown_list_does_not_swallow_the_lines_after_it() {
        RunLogStore lines;
        RunLog log(lines, QStringLiteral("#ff8800"));
        lines.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("text"),
                  QStringLiteral("## Found\n- one\n- two"));
        lines.add(QStringLiteral("a"), {}, QStringLiteral("note"), QStringLiteral("done"));
        // In Qt a new block takes over the format of the block before it, list membership
        // included, so a line appended after a list would become another item unless the feed
        // prevents it.
        const QTextBlock last = log.feed()->document()->lastBlock();
        QCOMPARE(last.text(), QStringLiteral("done"));
        QVERIFY(!last.textList());
        QVERIFY(last.previous().textList()); // the agent's list itself stays a list
    }

    void restart_lifts_only_that_tasks_lines() {
        RunLogStore lines;
        RunLog log(lines, QStringLiteral("#ff8800"));
        lines.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("note"), QStringLiteral("a1"));
        lines.add(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("note"), QStringLiteral("b1"));
        lines.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("note"), QStringLiteral("a2"));
        lines.add(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("note"), QStringLiteral("c1"));
        // The arguments are the task, its tokens and its cost in dollars. With the second total
        // for a replacing the first, the sum is 12345 + 200 = 12545, shown rounded as 13k.
        lines.set_tokens(QStringLiteral("b"), 12345, 0);
        lines.set_tokens(QStringLiteral("a"), 100, 0.25);
        lines.set_tokens(QStringLiteral("a"), 200, 0.5); // running totals replace
        QCOMPARE(lines.spent(), std::make_pair(12545LL, 0.5));
        QCOMPARE(lines.spend_text(), QString::fromUtf8("13k tokens  ·  $0.50"));
        QCOMPARE(hd::test::find_part<QLabel>(log, "runLogSpend")->text(), lines.spend_text());
        // Removes b1 and b's 12345 tokens, leaving 200. The lines a1 and a2 now touch, so the
        // second heading A must go as well.
        lines.start_task(QStringLiteral("b"), QStringLiteral("B"));
        QCOMPARE(log.feed()->toPlainText(), QStringLiteral("A\na1\na2\nC\nc1"));
        QCOMPARE(lines.task_tokens(QStringLiteral("b")), 0LL);
        QCOMPARE(lines.spend_text(), QString::fromUtf8("200 tokens  ·  $0.50"));
        // The header's Clear empties the lines themselves, not just the feed.
        hd::test::find_part<QPushButton>(log, "runLogClear")->click();
        QCOMPARE(lines.size(), 0);
        QCOMPARE(lines.spend_text(), QString());
        // Added without a name and still headed A: clearing drops the lines and the spend but not
        // the name known for the task.
        lines.add(QStringLiteral("a"), {}, QStringLiteral("note"), QStringLiteral("after"));
        QCOMPARE(log.feed()->toPlainText(), QStringLiteral("A\nafter"));
    }
};

HD_TEST_MAIN(TestRunLog)
#include "tst_run_log.moc"
