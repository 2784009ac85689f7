// The run log: one store of lines for the whole flow, a cap that drops the oldest lines one at a
// time without drawing the feed again, headings per task stretch, a task's restart lifting only
// its own lines, and the spend.
#include "agents/run_log.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>

using hd::RunLog;

class TestRunLog : public QObject {
    Q_OBJECT

  private slots:
    void the_cap_drops_the_oldest_line_by_line() {
        RunLog log(QStringLiteral("#ff8800"));
        QSignalSpy added(&log, &RunLog::added);
        const int before = log.redraws();
        for (int i = 0; i < hd::LOG_MAX; ++i)
            log.add(i < 3 ? QStringLiteral("a") : QStringLiteral("b"),
                    i < 3 ? QStringLiteral("A") : QStringLiteral("B"), QStringLiteral("note"),
                    QStringLiteral("line %1").arg(i));
        QCOMPARE(log.size(), hd::LOG_MAX);
        QCOMPARE(log.dropped_for(QStringLiteral("a")), 0);
        // The 401st line: raised first, then the oldest goes.
        bool seen_full = false;
        connect(&log, &RunLog::added, this, [&] { seen_full = log.size() == hd::LOG_MAX + 1; });
        log.add(QStringLiteral("b"), {}, QStringLiteral("text"), QStringLiteral("line 400"));
        QVERIFY(seen_full);
        QCOMPARE(log.size(), hd::LOG_MAX);
        QCOMPARE(log.dropped_for(QStringLiteral("a")), 1);
        QCOMPARE(int(log.items_for(QStringLiteral("a")).size()), 2);
        QCOMPARE(log.items_for(QStringLiteral("a")).front().text, QStringLiteral("line 1"));
        for (int i = 401; i < 1000; ++i)
            log.add(QStringLiteral("b"), {}, QStringLiteral("note"), QStringLiteral("line %1").arg(i));
        QCOMPARE(added.size(), 1000);
        // Never drawn again whole for a new line; the feed holds the marker, the held lines and
        // one heading.
        QCOMPARE(log.redraws(), before);
        QCOMPARE(log.feed_blocks(), 1 + hd::LOG_MAX + 1);
        const QString text = log.feed()->toPlainText();
        QVERIFY(text.startsWith(QString::fromUtf8("… earlier steps not shown\nB\nline 600")));
        QVERIFY(text.endsWith(QStringLiteral("line 999")));
        QVERIFY(!text.contains(QStringLiteral("line 599\n")));
        QCOMPARE(log.dropped_for(QStringLiteral("a")), 3);
        QCOMPARE(log.dropped_for(QStringLiteral("b")), 597);
    }

    void headings_before_each_stretch() {
        RunLog log(QStringLiteral("#ff8800"));
        log.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("text"), QStringLiteral("one"));
        log.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("tool"),
                QStringLiteral("Bash — ls"));
        log.add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("out"), QStringLiteral("boom"),
                true);
        log.add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("note"),
                QStringLiteral("<b>not bold</b>"));
        QCOMPARE(log.feed()->toPlainText(),
                 QString::fromUtf8("Alpha\none\nAlpha\n→ Bash — ls\nBeta\nboom\nAlpha\n<b>not bold</b>")
                     .replace(QStringLiteral("Alpha\n→"), QStringLiteral("→")));
    }

    void a_markdown_list_does_not_swallow_the_lines_after_it() {
        RunLog log(QStringLiteral("#ff8800"));
        log.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("text"),
                QStringLiteral("## Found\n- one\n- two"));
        log.add(QStringLiteral("a"), {}, QStringLiteral("note"), QStringLiteral("done"));
        const QTextBlock last = log.feed()->document()->lastBlock();
        QCOMPARE(last.text(), QStringLiteral("done"));
        QVERIFY(!last.textList());
        QVERIFY(last.previous().textList()); // the agent's list itself stays a list
    }

    void restart_lifts_only_that_tasks_lines() {
        RunLog log(QStringLiteral("#ff8800"));
        log.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("note"), QStringLiteral("a1"));
        log.add(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("note"), QStringLiteral("b1"));
        log.add(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("note"), QStringLiteral("a2"));
        log.add(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("note"), QStringLiteral("c1"));
        log.set_tokens(QStringLiteral("b"), 12345, 0);
        log.set_tokens(QStringLiteral("a"), 100, 0.25);
        log.set_tokens(QStringLiteral("a"), 200, 0.5); // running totals replace
        QCOMPARE(log.spent(), std::make_pair(12545LL, 0.5));
        QCOMPARE(log.spend_text(), QString::fromUtf8("13k tokens  ·  $0.50"));
        log.start_task(QStringLiteral("b"), QStringLiteral("B"));
        QCOMPARE(log.feed()->toPlainText(), QStringLiteral("A\na1\na2\nC\nc1"));
        QCOMPARE(log.task_tokens(QStringLiteral("b")), 0LL);
        QCOMPARE(log.spend_text(), QString::fromUtf8("200 tokens  ·  $0.50"));
        log.clear_output();
        QCOMPARE(log.size(), 0);
        QCOMPARE(log.spend_text(), QString());
        log.add(QStringLiteral("a"), {}, QStringLiteral("note"), QStringLiteral("after"));
        QCOMPARE(log.feed()->toPlainText(), QStringLiteral("A\nafter"));
    }
};

HD_TEST_MAIN(TestRunLog)
#include "tst_run_log.moc"
