// The chat view in front of the real `claude` (stream-json mode) and the mock model server: what
// the user sees of an answer, the busy state, the context meter, and Escape mid-turn.
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/test_main.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>

using namespace hd;
using namespace hd::test;

namespace {

using Env = ChatEnv;

// Returns false if the view is still busy when the time is up. An idle view passes at once, so the
// wait means something only after a send has made the view busy.
bool wait_idle(ChatView& view) {
    return wait_for([&] { return !view.busy(); }, 180000);
}

// The very end of the feed is on screen: the scroll bar at its end and the last block in view.
bool end_shown(ChatFeed* feed) {
    const QScrollBar* bar = feed->verticalScrollBar();
    // The block's rectangle is in document coordinates, so the scroll value is taken off below to
    // get its place in the viewport. With a viewport 500 high and the bar at 1000, a block ending
    // at 1500 lands at 500 and passes; one ending at 1520 does not.
    const QRectF end = feed->document()->documentLayout()->blockBoundingRect(feed->document()->lastBlock());
    // Both halves are needed: the bar can stand at the end of its range while the last block still
    // lies below the visible part. The 4 and the 1 allow for small rounding differences.
    return bar->value() >= bar->maximum() - 4 &&
           end.bottom() - bar->value() <= feed->viewport()->height() + 1;
}

// The newest user bubble is on screen.
bool last_bubble_shown(ChatFeed* feed) {
    const QList<QRectF> bubbles = feed->bubble_rects();
    // Without a bubble there is nothing to show, and last() must not be called on an empty list.
    if (bubbles.isEmpty()) return false;
    const QRectF shown(0, feed->verticalScrollBar()->value(), feed->viewport()->width(),
                       feed->viewport()->height());
    // An overlap is enough: a bubble with many pictures may be taller than the viewport.
    return shown.intersects(bubbles.last());
}

// Saves a picture in its own colour and returns the path, or an empty string if saving failed,
// which the caller has to check.
QString picture(const QString& folder, int n) {
    QImage image(320, 240, QImage::Format_RGB32);
    // The hue is n times 40, so 0 to 6 give 0 to 240. From n = 9 on it would be 360, outside the
    // range that fromHsv accepts.
    image.fill(QColor::fromHsv(n * 40, 200, 200));
    const QString path = QStringLiteral("%1/shot %2.png").arg(folder).arg(n);
    return image.save(path) ? path : QString();
}

} // namespace

// Each test scripts the server's answers in a ChatEnv, opens a view on that environment's project,
// sends, and waits for the view to become idle. Feed text and scroll position are often polled
// even after that, as the drawing may settle later than the busy state.
class TestChatViewClaude : public QObject {
    Q_OBJECT

  private slots:
    void hi_shows_an_answer_bubble_and_the_meter() {
        Env env(Json{{"answers",
                      {{{"text", "Hello **there**."},
                        {"usage",
                         {{"input_tokens", 10},
                          {"output_tokens", 300},
                          {"cache_read_input_tokens", 50000},
                          {"cache_creation_input_tokens", 2000}}}}}}});
        // Checked first, so a failed setup stops the test with the server's error instead of a
        // long timeout.
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<bool> busy;
        // Connected before the send, or the first change to busy would be missed.
        connect(&view, &ChatView::busyChanged, [&](bool b) { busy << b; });
        QSignalSpy titles(&view, &ChatView::titleChanged);
        QSignalSpy changed(&view, &ChatView::changed);

        chat_input(view)->setPlainText(QStringLiteral("hi"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        // Read right after the key press: the view must be busy before the event returns, which is
        // what keeps a second Return from sending again.
        QVERIFY(view.busy());
        QVERIFY(!send_button(view)->isEnabled());
        QVERIFY(!chat_status(view)->isHidden());
        QCOMPARE(chat_input(view)->toPlainText(), QString()); // the box empties once the message went
        QVERIFY(wait_idle(view));

        QVERIFY(busy.contains(true));
        // Only the last value is fixed, so the test does not depend on how many changes came in
        // between.
        QCOMPARE(busy.last(), false);
        QVERIFY(send_button(view)->isEnabled());
        QVERIFY(chat_status(view)->isHidden());
        // value(0) gives an empty default if the signal never came, so the test fails on the
        // comparison instead of reading past the end of the list.
        QCOMPARE(titles.value(0).value(0).toString(), QStringLiteral("hi"));
        QVERIFY(changed.count() >= 1); // the new session id
        const QString text = chat_feed(view)->toPlainText();
        // The answer was written as "Hello **there**.", so finding it without asterisks shows that
        // the markup was rendered.
        QVERIFY2(text.contains(QStringLiteral("Hello there.")), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("hi")) < text.indexOf(QStringLiteral("Hello there.")));
        QCOMPARE(chat_feed(view)->bubble_rects().size(), 1); // the user's message
        QTRY_VERIFY(!chat_meter(view)->isHidden());
        // The input sides add up to 10 + 50000 + 2000 = 52010, shown as 52k. The 300 output tokens
        // would not change the rounded figure.
        QVERIFY2(chat_meter(view)->text().startsWith(QStringLiteral("ctx 52k")),
                 qPrintable(chat_meter(view)->text()));
        QVERIFY(chat_meter(view)->toolTip().contains(QStringLiteral("Context 52k")));
    }

    // Reading higher up, the user sends a message with seven pictures: the feed goes to its end,
    // where the message is, and stays there while the answer comes in.
    void a_send_from_higher_up_brings_the_feed_to_its_end() {
        QString long_answer;
        for (int i = 0; i < 80; ++i)
            long_answer += QStringLiteral("Line %1 of a first answer long enough to scroll.\n\n").arg(i);
        // The second answer comes in six delayed pieces, so the feed has to keep up with an answer
        // that is still growing.
        Env env(Json{{"answers",
                      {{{"text", long_answer.toStdString()}},
                       {{"text", "The pictures show seven colours."}, {"chunks", 6}, {"delay_ms", 200}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.resize(600, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ChatFeed* feed = chat_feed(view);
        chat_input(view)->setPlainText(QStringLiteral("first"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QVERIFY(wait_idle(view));
        // The lines count from 0, so number 79 is the last of the eighty.
        QTRY_VERIFY(feed->toPlainText().contains(QStringLiteral("Line 79 of a first answer")));
        QTRY_VERIFY_WITH_TIMEOUT(end_shown(feed), 30000);

        // The reader goes back to the top.
        QScrollBar* bar = feed->verticalScrollBar();
        // There must be more than a viewport's height to scroll, or going to the top would hardly
        // leave the end.
        QVERIFY(bar->maximum() > feed->viewport()->height());
        bar->setValue(0);
        QVERIFY(!feed->at_bottom());
        QStringList paths;
        for (int i = 0; i < 7; ++i)
            paths << picture(env.project.path(), i);
        // An empty entry stands for a picture that could not be saved.
        QVERIFY(!paths.contains(QString()));
        // Text and pictures go into the message box together and wait there; the Return below
        // sends them as one message.
        view.add_context(QStringLiteral("What do these show?"), paths);
        QCOMPARE(view.pending().size(), 7);
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QVERIFY(view.busy());

        // The message, pictures and all, comes into view…
        QTRY_VERIFY_WITH_TIMEOUT(end_shown(feed) && last_bubble_shown(feed), 30000);
        // Rules out a pass by a feed that stayed at the top because it no longer needed to scroll.
        QVERIFY(bar->value() > 0);
        // …and so does the answer.
        QVERIFY(wait_idle(view));
        QTRY_VERIFY(feed->toPlainText().contains(QStringLiteral("The pictures show seven colours.")));
        QTRY_VERIFY_WITH_TIMEOUT(end_shown(feed), 30000);
    }

    void reopened_panel_replays_its_conversation() {
        Env env(Json{{"answers", {{{"text", "Remembered: 4242."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        QString session;
        {
            // The inner scope destroys the first view before the second opens, so what the second
            // shows cannot come from the first one's memory. The session id is copied out before
            // that.
            ChatView first("#d97757", env.project.path());
            chat_input(first)->setPlainText(QStringLiteral("remember 4242"));
            first.send();
            QVERIFY(wait_idle(first));
            session = first.session_id();
            first.stop();
        }
        QVERIFY(!session.isEmpty());
        ChatView again("#d97757", env.project.path(), session);
        // The spy can be attached only after construction, so the title has to be announced later
        // than that for the last check to pass.
        QSignalSpy titles(&again, &ChatView::titleChanged);
        // The closing note serves as the sign that the replay is drawn; the feed's text is read
        // only after it.
        QTRY_VERIFY_WITH_TIMEOUT(
            chat_feed(again)->toPlainText().contains(QString::fromUtf8("— continuing from here —")), 30000);
        const QString text = chat_feed(again)->toPlainText();
        QVERIFY2(text.indexOf(QStringLiteral("remember 4242")) <
                     text.indexOf(QStringLiteral("Remembered: 4242.")),
                 qPrintable(text));
        // The replay draws the question as a user bubble again and gives the answer no rectangle,
        // as in a live turn.
        QCOMPARE(chat_feed(again)->bubble_rects().size(), 1);
        QVERIFY(!again.busy()); // a replay starts nothing
        // The view carries on the same session and does not start another.
        QCOMPARE(again.session_id(), session);
        QTRY_COMPARE(titles.value(0).value(0).toString(), QStringLiteral("remember 4242"));
    }

    void escape_mid_turn_stops_it() {
        // The scripted answer hangs, so the turn is still running when Escape is pressed.
        Env env(Json{{"answers", {{{"hang", true}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<bool> busy;
        connect(&view, &ChatView::busyChanged, [&](bool b) { busy << b; });
        chat_input(view)->setPlainText(QStringLiteral("take your time"));
        view.send();
        QVERIFY(view.busy());
        QCOMPARE(chat_status(view)->text(), QStringLiteral("\u238b to stop"));
        // Waits until the request has reached the model server, so that Escape interrupts a turn
        // under way and not the start of the CLI.
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 120000));
        // Return while busy sends nothing.
        chat_input(view)->setPlainText(QStringLiteral("not now"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("not now"));
        // Escape in the message box reaches the view and interrupts.
        QTest::keyClick(chat_input(view), Qt::Key_Escape);
        // The strip changes within the key press, while the turn itself ends later; hence the wait
        // that follows.
        QCOMPARE(chat_status(view)->text(), QStringLiteral("Stopping\u2026"));
        QVERIFY(wait_idle(view));
        QCOMPARE(busy.last(), false);
        // Trimmed because the feed's text may end in a line break. The note has to be the last
        // thing in the feed, with nothing drawn after it.
        QTRY_VERIFY(chat_feed(view)->toPlainText().trimmed().endsWith(QStringLiteral("Stopped.")));
        QVERIFY(chat_status(view)->isHidden());
    }
};

HD_TEST_MAIN(TestChatViewClaude)
#include "tst_chat_view_claude.moc"
