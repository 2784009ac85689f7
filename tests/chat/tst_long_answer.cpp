// Long agent answers: how they are cut into slices, that the feed draws them whole and in order
// (Markdown, or plain text with a copy link beyond a size), also after a rebuild; and that the
// window stays responsive meanwhile: a terminal in the same window keeps answering typed lines
// while a 5 MB answer from a `claude` on PATH, or a replayed 1 MB one, is drawn.
#include "agent_cli/claude_status_transcripts.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/feed_drawer.h"
#include "chat/feed_markup.h"
#include "chat/long_answer.h"
#include "terminal/native_terminal.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_screen.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

using namespace hd;
using namespace hd::test;

namespace {

// An answer of about `bytes` characters: Markdown paragraphs, lists, fenced code and a table
// now and then, ending with a line that names its end.
QString long_markdown(int bytes) {
    QString s;
    int i = 0;
    while (s.size() < bytes) {
        switch (i % 5) {
        case 0:
            s += QStringLiteral("## Part %1\n\nSome **bold** text and `code %1` in a paragraph.\n\n").arg(i);
            break;
        case 1:
            s += QStringLiteral("- first %1\n- second\n\n  more of the second\n- third\n\n").arg(i);
            break;
        case 2:
            s += QStringLiteral("```cpp\nint f%1() {\n\n    return %1;\n}\n```\n\n").arg(i);
            break;
        case 3:
            s += QStringLiteral("| a | b |\n|---|---|\n| %1 | x |\n\n").arg(i);
            break;
        default:
            s += QStringLiteral("Line %1 of the answer, long enough to wrap once or twice in a narrow "
                                "feed panel.\n\n")
                     .arg(i);
        }
        ++i;
    }
    return s + QStringLiteral("END-OF-LONG-ANSWER");
}

// The longest time the event loop went without running a 10 ms timer, while it lives.
struct StallMeter {
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    StallMeter() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        since.start();
        timer.start();
    }
};

// A `claude` that answers the first message with one assistant text of `bytes` characters.
QByteArray huge_answer_fake(const QString& generator, int bytes) {
    return "IFS= read -r line\npython3 '" + generator.toUtf8() + "' " + QByteArray::number(bytes) +
           "\nwhile IFS= read -r line; do :; done\n";
}

const char* const GENERATOR = R"PY(import json, sys
size = int(sys.argv[1])
parts, total, i = [], 0, 0
while total < size:
    line = "Line %d of a long answer: words to fill it, `code %d` and **bold** text.\n" % (i, i)
    parts.append(line)
    total += len(line)
    i += 1
parts.append("END-OF-LONG-ANSWER")
sid = "11111111-2222-4333-8444-555555555555"
def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
out({"type": "system", "subtype": "init", "session_id": sid, "model": "claude-fake-1"})
out({"type": "assistant", "message": {"id": "m1", "content": [{"type": "text", "text": "".join(parts)}]}})
out({"type": "result", "subtype": "success", "is_error": False, "result": "", "session_id": sid})
sys.stdout.flush()
)PY";

// Waits until the feed's document holds `needle`, checking the last blocks only (the document
// is long).
bool feed_ends_with(ChatFeed* feed, const QString& needle, int timeout_ms) {
    return QTest::qWaitFor(
        [&] {
            QTextBlock block = feed->document()->lastBlock();
            for (int i = 0; i < 8 && block.isValid(); ++i, block = block.previous())
                if (block.text().contains(needle)) return true;
            return false;
        },
        timeout_ms);
}

// A terminal and a chat side by side in one window; the chat is made by `make` (replaying, or
// sent `message` when not empty). Lines are typed into the terminal one after another until the
// answer, ending "END-OF-LONG-ANSWER", is drawn to its end; each must come back from the shell
// within the bound.
void type_while_drawing(const QString& project, const QString& session, const QString& message, int bytes) {
    const bool replayed = !session.isEmpty();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* term = new NativeTerminal("p1", "demo", project, 33, 13, std::nullopt, nullptr, "0badc0de");
    row->addWidget(term, 1);
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    term->focus_terminal();
    term->send_command(QStringLiteral("echo READY_$((40+2))"));
    QVERIFY(QTest::qWaitFor([&] { return screen_of(*term).contains(QLatin1String("READY_42")); }, 60000));

    StallMeter stalls;
    auto* chat = new ChatView("#d97757", project, session);
    row->addWidget(chat, 1);
    if (!replayed) {
        chat->show_conversation();
        chat_input(*chat)->setPlainText(message);
        chat->send();
    }
    // Lines typed one after another until the answer is drawn to its end.
    QElapsedTimer total;
    total.start();
    qint64 slowest = 0;
    int typed = 0, while_drawing = 0;
    bool done = false;
    while (!done && total.elapsed() < 180000) {
        ++typed;
        const QString answer = QStringLiteral("TYPED_%1").arg(1000 + typed);
        term->focus_terminal();
        QElapsedTimer line;
        line.start();
        QTest::keyClicks(term, QStringLiteral("echo TYPED_$((1000+%1))").arg(typed));
        QTest::keyClick(term, Qt::Key_Return);
        // (60 s: on two loaded cores the CLI, the model server and this window share them)
        QVERIFY(QTest::qWaitFor([&] { return screen_of(*term).contains(answer); }, 60000));
        slowest = std::max(slowest, line.elapsed());
        done = !chat_drawer(*chat)->drawing() &&
               feed_ends_with(chat_feed(*chat), QStringLiteral("END-OF-LONG-ANSWER"), 0) &&
               (!replayed || feed_ends_with(chat_feed(*chat), QStringLiteral("continuing from here"), 0));
        if (!done) ++while_drawing;
        QTest::qWait(20);
    }
    qInfo("%d lines typed (%d while the answer was drawn); slowest %lld ms; longest stall %lld ms; "
          "drawn in %lld ms",
          typed, while_drawing, slowest, stalls.longest, total.elapsed());
    QVERIFY(done);
    QVERIFY(while_drawing >= 1); // typed while it was being drawn
    // A window frozen by the drawing takes minutes for a line at 5 MB; a slow machine takes seconds
    // (the figures themselves are bench_chat_feed's BM_LongAnswer).
    QVERIFY2(slowest < 15000, qPrintable(QString::number(slowest)));
    QVERIFY(chat_feed(*chat)->toPlainText().contains(QStringLiteral("END-OF-LONG-ANSWER")));
    chat->stop();
    term->shutdown();
}

} // namespace

class TestLongAnswer : public QObject {
    Q_OBJECT

  private slots:
    void markdown_slices_end_between_blocks() {
        const QString text = long_markdown(200 * 1024);
        const QStringList slices = markdown_slices(text, 4096);
        QVERIFY(slices.size() > 20);
        QCOMPARE(slices.join(QString()), text); // no fence here is longer than a slice
        for (const QString& slice : slices) {
            QVERIFY(slice.size() < 2 * 4096 + 200);
            QCOMPARE(slice.count(QStringLiteral("```")) % 2, 0); // no code block cut open
            if (slice.endsWith(QStringLiteral("\n\n"))) {
                // Never in the middle of a list: the next slice does not continue one.
                const int at = text.indexOf(slice) + int(slice.size());
                QVERIFY(!text.mid(at, 2).startsWith(QStringLiteral("  ")));
            }
        }
    }

    void markdown_slices_cut_long_blocks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fenced");
        QString code = QStringLiteral("```python\n");
        for (int i = 0; i < 3000; ++i)
            code += QStringLiteral("print(%1)\n").arg(i);
        code += QStringLiteral("```\n");
        QTest::newRow("a long fenced block") << code << true;
        QTest::newRow("one line without breaks") << QString(60000, QLatin1Char('x')) << false;
        QString words;
        while (words.size() < 60000)
            words += QStringLiteral("word ");
        QTest::newRow("one paragraph of words") << words << false;
    }
    void markdown_slices_cut_long_blocks() {
        QFETCH(QString, text);
        QFETCH(bool, fenced);
        const QStringList slices = markdown_slices(text, 4096);
        QVERIFY(slices.size() >= 4);
        for (const QString& slice : slices) {
            QVERIFY2(slice.size() <= 2 * 4096 + 32, qPrintable(QString::number(slice.size())));
            if (fenced) {
                // Each piece is a whole code block of its own, opened with the language.
                QVERIFY(slice.startsWith(QStringLiteral("```python\n")));
                QVERIFY(slice.endsWith(QStringLiteral("```\n")));
            }
        }
        if (!fenced) QCOMPARE(slices.join(QString()), text);
    }

    void plain_slices_give_the_text_back() {
        QString text = long_markdown(100 * 1024) + QString(30000, QLatin1Char('y')) + QStringLiteral("\nend");
        const QStringList slices = plain_slices(text, 4096);
        QCOMPARE(slices.join(QString()), text);
        for (const QString& slice : slices)
            QVERIFY(slice.size() <= 4096);
    }

    // A long answer goes in whole and in order, Markdown or plain, live and after a rebuild.
    void feed_draws_long_answers_whole_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("plain");
        QTest::newRow("60 KB of Markdown") << 60 * 1024 << false;
        QTest::newRow("600 KB as plain text") << 600 * 1024 << true;
    }
    void feed_draws_long_answers_whole() {
        QFETCH(int, bytes);
        QFETCH(bool, plain);
        ChatFeed feed;
        feed.resize(600, 700);
        feed.show();
        FeedDrawer drawer(&feed);
        QString copied;
        drawer.copy_text = [&](const QString& text) { copied = text; };
        const QString answer = long_markdown(bytes);
        drawer.push(FeedItem::bubble("user", "tell me everything"));
        drawer.push(FeedItem::bubble("assistant", answer));
        drawer.push(FeedItem::tool_line("Read", "Read — notes.txt"));
        drawer.push(FeedItem::note_item("after the answer"));
        QVERIFY(drawer.drawing()); // not in one go
        QVERIFY(QTest::qWaitFor([&] { return !drawer.drawing(); }, 60000));

        for (int round = 0; round < 2; ++round) {
            const QString text = feed.toPlainText();
            const int start = text.indexOf(QStringLiteral("tell me everything"));
            const int end = text.indexOf(QStringLiteral("END-OF-LONG-ANSWER"));
            const int tool = text.indexOf(QStringLiteral("1 step"));
            const int note = text.indexOf(QStringLiteral("after the answer"));
            QVERIFY(start >= 0 && start < end && end < tool && tool < note);
            QVERIFY(text.contains(QStringLiteral("Part 0")));
            if (plain) {
                QVERIFY(text.contains(QStringLiteral("## Part 5"))); // the Markdown as written
                QVERIFY(text.contains(QStringLiteral("shown as plain text")));
                const int index = 1;
                drawer.follow(QUrl(QStringLiteral("copy:%1").arg(index)));
                QCOMPARE(copied, answer);
            } else {
                QVERIFY(!text.contains(QStringLiteral("## Part"))); // drawn as headings
                QVERIFY(!text.contains(QStringLiteral("**bold**")));
                QVERIFY(!text.contains(QStringLiteral("shown as plain text")));
            }
            // A rebuild (a restyle, a run opened) draws it all again, in the background.
            drawer.toggle_run(2);
            QVERIFY(QTest::qWaitFor([&] { return !drawer.filling(); }, 60000));
            const QString again = feed.toPlainText();
            QVERIFY2(again.contains(QStringLiteral("Read — notes.txt")) == (round == 0),
                     qPrintable(again.right(300)));
            QVERIFY(again.contains(QStringLiteral("END-OF-LONG-ANSWER")));
        }
    }

    // Narrowing a panel that holds a long answer lays it out anew in steps; the reader at the
    // bottom is brought back there and the user's bubbles move to the new width once it is done.
    void narrowing_keeps_the_end_and_moves_bubbles() {
        ChatFeed feed;
        feed.resize(700, 600);
        feed.show();
        FeedDrawer drawer(&feed);
        drawer.push(FeedItem::bubble("user", "tell me everything"));
        drawer.push(FeedItem::bubble("assistant", long_markdown(600 * 1024)));
        drawer.push(FeedItem::bubble("user", "and now?"));
        QVERIFY(QTest::qWaitFor([&] { return !drawer.drawing(); }, 60000));
        QVERIFY(feed.document()->characterCount() > ChatFeed::LAYOUT_AT_ONCE);
        QTRY_VERIFY(feed.at_bottom());
        feed.resize(520, 600);
        const auto moved = [&] {
            const QList<QRectF> rects = feed.bubble_rects();
            if (rects.size() != 2) return false;
            const qreal left =
                feed.document()->documentMargin() + feed.bubble_left() + USER_BUBBLE_INSET - ChatFeed::PAD;
            return qAbs(rects[0].left() - left) < 1 && qAbs(rects[1].left() - left) < 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(moved(), 30000);
        QScrollBar* bar = feed.verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() >= bar->maximum() - 4, 30000);
    }

    // The window keeps working while a huge answer is drawn: lines typed into a terminal beside
    // the chat come back from the shell. Live: a 5 MB answer from a `claude` on PATH (the mock
    // model server does not serve one that large in one piece). Replayed: a transcript holding
    // a 1 MB answer, as at every start of a program whose chat reopens it.
    void terminal_answers_while_a_huge_answer_is_drawn_data() {
        QTest::addColumn<bool>("replayed");
        QTest::addColumn<int>("bytes");
        QTest::newRow("live 5 MB answer") << false << 5 * 1024 * 1024;
        QTest::newRow("replayed 1 MB answer") << true << 1024 * 1024;
    }
    void terminal_answers_while_a_huge_answer_is_drawn() {
        QFETCH(bool, replayed);
        QFETCH(int, bytes);
        Sandbox sandbox;
        const QString project = sandbox.make_folder("proj");
        const QString generator = sandbox.path("gen.py");
        QVERIFY(write_text(generator, GENERATOR));
        QVERIFY(install_fake_cli(sandbox, sandbox.path("bin"), "claude", huge_answer_fake(generator, bytes)));
        const QString session = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        if (replayed) {
            QProcess gen;
            gen.start("python3", {generator, QString::number(bytes)});
            QVERIFY(gen.waitForFinished(60000));
            QByteArray transcript = R"({"type":"user","message":{"role":"user","content":"the long one"}})"
                                    "\n";
            for (const QByteArray& line : gen.readAllStandardOutput().split('\n'))
                if (line.contains("\"assistant\"")) transcript += line + '\n';
            QVERIFY(transcript.size() > bytes);
            QVERIFY(write_text(transcript_folder(project) + "/" + session + ".jsonl", transcript));
        }

        type_while_drawing(project, replayed ? session : QString(),
                           replayed ? QString() : QStringLiteral("everything, please"), bytes);
    }

    // The same with the real `claude` against the mock model server, streaming a 5 MB answer.
    void terminal_answers_while_the_real_cli_streams_a_huge_answer() {
        const QString answer = long_markdown(5 * 1024 * 1024);
        ChatEnv env(Json{{"answers", {{{"text", answer.toStdString()}, {"chunks", 200}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        type_while_drawing(env.project.path(), QString(), QStringLiteral("everything, please"),
                           5 * 1024 * 1024);
    }
};

HD_TEST_MAIN(TestLongAnswer)
#include "tst_long_answer.moc"
