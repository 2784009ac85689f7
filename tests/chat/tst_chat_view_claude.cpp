// The chat view in front of the real `claude` (stream-json mode) and the mock model server: what
// the user sees of an answer, the busy state, the context meter, and Escape mid-turn.
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace hd;
using namespace hd::test;

namespace {

using Env = ChatEnv;

bool wait_idle(ChatView& view) {
    return wait_for([&] { return !view.busy(); }, 180000);
}

} // namespace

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
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#d97757", env.project.path());
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<bool> busy;
        connect(&view, &ChatView::busyChanged, [&](bool b) { busy << b; });
        QSignalSpy titles(&view, &ChatView::titleChanged);
        QSignalSpy changed(&view, &ChatView::changed);

        chat_input(view)->setPlainText(QStringLiteral("hi"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QVERIFY(view.busy());
        QVERIFY(!send_button(view)->isEnabled());
        QVERIFY(!chat_status(view)->isHidden());
        QCOMPARE(chat_input(view)->toPlainText(), QString()); // the box empties once the message went
        QVERIFY(wait_idle(view));

        QVERIFY(busy.contains(true));
        QCOMPARE(busy.last(), false);
        QVERIFY(send_button(view)->isEnabled());
        QVERIFY(chat_status(view)->isHidden());
        QCOMPARE(titles.value(0).value(0).toString(), QStringLiteral("hi"));
        QVERIFY(changed.count() >= 1); // the new session id
        const QString text = chat_feed(view)->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Hello there.")), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("hi")) < text.indexOf(QStringLiteral("Hello there.")));
        QCOMPARE(chat_feed(view)->bubble_rects().size(), 1); // the user's message
        QTRY_VERIFY(!chat_meter(view)->isHidden());
        QVERIFY2(chat_meter(view)->text().startsWith(QStringLiteral("ctx 52k")),
                 qPrintable(chat_meter(view)->text()));
        QVERIFY(chat_meter(view)->toolTip().contains(QStringLiteral("Context 52k")));
    }

    void reopened_panel_replays_its_conversation() {
        Env env(Json{{"answers", {{{"text", "Remembered: 4242."}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        QString session;
        {
            ChatView first("#d97757", env.project.path());
            chat_input(first)->setPlainText(QStringLiteral("remember 4242"));
            first.send();
            QVERIFY(wait_idle(first));
            session = first.session_id();
            first.stop();
        }
        QVERIFY(!session.isEmpty());
        ChatView again("#d97757", env.project.path(), session);
        QSignalSpy titles(&again, &ChatView::titleChanged);
        QTRY_VERIFY_WITH_TIMEOUT(
            chat_feed(again)->toPlainText().contains(QString::fromUtf8("— continuing from here —")), 30000);
        const QString text = chat_feed(again)->toPlainText();
        QVERIFY2(text.indexOf(QStringLiteral("remember 4242")) <
                     text.indexOf(QStringLiteral("Remembered: 4242.")),
                 qPrintable(text));
        QCOMPARE(chat_feed(again)->bubble_rects().size(), 1);
        QVERIFY(!again.busy()); // a replay starts nothing
        QCOMPARE(again.session_id(), session);
        QTRY_COMPARE(titles.value(0).value(0).toString(), QStringLiteral("remember 4242"));
    }

    void escape_mid_turn_stops_it() {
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
        QVERIFY(wait_for([&] { return !env.server->model_calls().isEmpty(); }, 120000));
        // Return while busy sends nothing.
        chat_input(view)->setPlainText(QStringLiteral("not now"));
        QTest::keyClick(chat_input(view), Qt::Key_Return);
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("not now"));
        // Escape in the message box reaches the view and interrupts.
        QTest::keyClick(chat_input(view), Qt::Key_Escape);
        QCOMPARE(chat_status(view)->text(), QStringLiteral("Stopping\u2026"));
        QVERIFY(wait_idle(view));
        QCOMPARE(busy.last(), false);
        QTRY_VERIFY(chat_feed(view)->toPlainText().trimmed().endsWith(QStringLiteral("Stopped.")));
        QVERIFY(chat_status(view)->isHidden());
    }
};

HD_TEST_MAIN(TestChatViewClaude)
#include "tst_chat_view_claude.moc"
