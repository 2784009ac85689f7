// The history page over real transcripts that the real `claude` wrote against the mock model
// server: reading in the background, sections, a group's share, search, and resuming a row.
#include "agent_cli/session_id.h"
#include "chat/chat_conversation.h"
#include "chat/chat_feed.h"
#include "chat/chat_view.h"
#include "chat/history_view.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/chat/transcript_maker.h"
#include "tests/support/test_main.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace hd;
using namespace hd::test;

namespace {

// What the page lists, top to bottom: the layout of its scroll area's widget.
QLayout* rows_layout(HistoryView& view) {
    // The lookup goes by object name, so the view must keep a scroll area called historyScroll
    // whose widget has a layout. listing() and rows() both read the page through it.
    return view.findChild<QScrollArea*>(QStringLiteral("historyScroll"))->widget()->layout();
}

// The texts of the list, top to bottom: headings, row titles and placeholders.
QStringList listing(HistoryView& view) {
    QStringList out;
    for (int i = 0; i < rows_layout(view)->count(); ++i) {
        QWidget* w = rows_layout(view)->itemAt(i)->widget();
        // Layout items such as spacers and stretches carry no widget and are skipped, so they
        // don't show up in the compared lists.
        if (!w) continue;
        // The "row:" prefix keeps a conversation apart from a heading or placeholder with the same
        // words. Widgets that are neither a row nor a label are left out.
        if (auto* row = qobject_cast<HistoryRow*>(w))
            out << QStringLiteral("row:") + row->findChild<QLabel*>(QStringLiteral("historyTitle"))->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            out << label->text();
    }
    return out;
}

// The rows in layout order, without headings. They still belong to the view, so a pointer from
// here is good only as long as the view keeps that row.
QList<HistoryRow*> rows(HistoryView& view) {
    QList<HistoryRow*> out;
    // qobject_cast turns a null widget into null, so spacer items need no check of their own here.
    for (int i = 0; i < rows_layout(view)->count(); ++i)
        if (auto* row = qobject_cast<HistoryRow*>(rows_layout(view)->itemAt(i)->widget())) out << row;
    return out;
}

// refresh() only starts the reading, which goes on in the background. Tests wait here before they
// look at the rows, since until then the list may still hold its placeholder.
bool scan_done(HistoryView& view) {
    return wait_for([&] { return !view.scanning(); }, 60000);
}

} // namespace

// Five conversations are made once and shared by the tests on `project`. The tests that need an
// empty folder or write further transcripts make folders of their own, so the titles, ages and row
// counts expected of `project` stay true whichever test runs first.
class TestHistoryView : public QObject {
    Q_OBJECT

    TranscriptMaker* maker = nullptr;
    QString project;
    // Session ids by the short names from subject_prompts(), so that tests can speak of "A2"
    // although the ids differ from run to run.
    QMap<QString, QString> sessions;

  private slots:
    void initTestCase() {
        maker = new TranscriptMaker;
        QVERIFY2(maker->ok, qPrintable(maker->server->error()));
        project = maker->sandbox.make_folder(QStringLiteral("work/shop"));
        // Each prompt becomes a conversation of its own. The id is checked at once, because it
        // later names the transcript file and a bad one would only show up as a missing file.
        for (const auto& [name, prompt] : subject_prompts()) {
            sessions[name] = maker->say(project, prompt);
            QVERIFY2(is_session_id(sessions[name]), qPrintable(name));
        }
        // The conversations are written within moments of each other, so their real times would
        // not give a dependable order. Ages 100 seconds apart fix it, newest first: A2, B2, A1,
        // B1, C.
        const QList<std::pair<QString, int>> ages{
            {"A2", 100}, {"B2", 200}, {"A1", 300}, {"B1", 400}, {"C", 500}};
        for (const auto& [name, age] : ages)
            QVERIFY(age_file(transcript_dir(project) + "/" + sessions[name] + ".jsonl", age));
    }
    void cleanupTestCase() { delete maker; }

    void age_text_data() {
        QTest::addColumn<double>("ago");
        QTest::addColumn<QString>("text");
        // A time later than now, as with clocks that disagree, counts as no age at all and not as
        // a negative one.
        QTest::newRow("in the future") << -30.0 << "0m ago";
        QTest::newRow("45 minutes") << 45 * 60.0 << "45m ago";
        // Ages are cut down, not rounded up: the extra 59 seconds leave this at 5h, and the 20
        // days below are 2.86 weeks but read 2w.
        QTest::newRow("5 hours") << 5 * 3600.0 + 59 << "5h ago";
        QTest::newRow("3 days") << 3 * 86400.0 << "3d ago";
        QTest::newRow("20 days") << 20 * 86400.0 << "2w ago";
        QTest::newRow("90 days") << 90 * 86400.0 << "3mo ago";
    }
    void age_text() {
        QFETCH(double, ago);
        QFETCH(QString, text);
        // "Now" is passed in as a fixed 1e9 seconds, so the result does not depend on the real
        // clock.
        QCOMPARE(history_age(1e9 - ago, 1e9), text);
    }

    void model_short_name_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // The trailing date is dropped and the two version numbers are joined with a dot: 4-5
        // becomes 4.5.
        QTest::newRow("dated") << "claude-sonnet-4-5-20250929"
                               << "Sonnet 4.5";
        QTest::newRow("plain") << "claude-opus-5"
                               << "Opus 5";
        QTest::newRow("no version") << "haiku"
                                    << "Haiku";
        // An id outside the known families gives an empty name, not the raw id. The row below
        // shows that a known family in other letter case is treated the same way.
        QTest::newRow("unknown family") << "gpt-5.5"
                                        << "";
        QTest::newRow("case matters") << "Claude-Opus-5"
                                      << "";
    }
    void model_short_name() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(history_model_short(id), name);
    }

    void empty_folder_reads_then_says_so() {
        const QString empty = maker->sandbox.make_folder(QStringLiteral("work/empty"));
        HistoryView view("#ff8800", empty);
        view.refresh();
        // Checked before the event loop runs again, so the scan's result cannot have reached the
        // list yet and the placeholder must be there.
        QCOMPARE(listing(view), QStringList{QString::fromUtf8("Reading past conversations…")});
        view.refresh(); // a second showing while the first scan runs starts nothing
        QCOMPARE(view.scans_started(), 1);
        QVERIFY(scan_done(view));
        QCOMPARE(listing(view), QStringList{"No past conversations in this project yet.\n\n"
                                            "Send a message below to start one."});
    }

    void sections_of_what_the_group_may_see() {
        HistoryView view("#ff8800", project);
        // The spy has to exist before refresh(), or a signal sent early would be missed.
        QSignalSpy scanned(&view, &HistoryView::scanned);
        view.refresh();
        QVERIFY(scan_done(view));
        QCOMPARE(scanned.count(), 1);
        // This prompt is cut to TITLE_MAX characters as the page does with titles. The expected
        // text uses the same constant, so it follows a change of the limit.
        const QString a1 =
            "row:" +
            QStringLiteral(
                "Our sqlite migration breaks the schema version table when the migration runner starts")
                .left(TITLE_MAX);
        const QString a2 =
            "row:The sqlite migration runner should bump the schema version after each migration";
        // Sections come in the order of their newest conversation: A2 (100 s) puts the migration
        // section before B2's (200 s). Within a section the newer row is first, and C, which
        // shares its subject with no other, lands in "Odds and ends".
        QCOMPARE(listing(view),
                 (QStringList{QString::fromUtf8("migration · sqlite  (2)"), a2, a1,
                              QString::fromUtf8("heartbeat · websocket  (2)"),
                              "row:Add a heartbeat to the websocket reconnect so stale sockets close",
                              "row:The websocket reconnect loop ignores the heartbeat timeout on flaky wifi",
                              "Odds and ends  (1)", "row:Write a haiku about autumn leaves"}));
        // Another group claimed the websocket conversations: this group no longer sees them.
        view.scope_of = [&]() -> std::optional<SessionScope> {
            // The first set holds this group's own sessions, the second those claimed by any
            // group. B1 and B2 are claimed but not its own, so they go; A2 and C are in neither
            // set, and unclaimed conversations stay visible.
            return SessionScope{{sessions["A1"]}, {sessions["A1"], sessions["B1"], sessions["B2"]}};
        };
        view.refresh();
        QVERIFY(scan_done(view));
        QStringList shown = listing(view);
        // Headings are joined in with the titles, so a section heading left behind without rows
        // would fail this too.
        QVERIFY(!shown.join('\n').contains("websocket"));
        QVERIFY(shown.contains(a1) && shown.contains(a2));
        QVERIFY(shown.contains("row:Write a haiku about autumn leaves"));
    }

    void a_row_tells_what_resuming_costs() {
        HistoryView view("#ff8800", project);
        // The search text is set before the scan has run, so this also checks that a filter
        // already typed applies to results that arrive later.
        view.findChild<QLineEdit*>(QStringLiteral("historySearch"))->setText("haiku");
        view.refresh();
        QVERIFY(scan_done(view));
        const QList<HistoryRow*> found = rows(view);
        QCOMPARE(found.size(), 1);
        // C was aged 500 seconds, which is 8 whole minutes until it reaches 540. Only the start is
        // compared, as more text may follow the turn count.
        QVERIFY2(found[0]
                     ->findChild<QLabel*>(QStringLiteral("historyMeta"))
                     ->text()
                     .startsWith(QString::fromUtf8("8m ago · 1 turn")),
                 qPrintable(found[0]->findChild<QLabel*>(QStringLiteral("historyMeta"))->text()));
        QCOMPARE(found[0]->findChild<QLabel*>(QStringLiteral("historyTokens"))->text(),
                 QString::fromUtf8("350 ctx · 20 out"));
        QCOMPARE(found[0]->findChild<QLabel*>(QStringLiteral("historyTokens"))->toolTip(),
                 QString::fromUtf8("350 tokens of context at the last turn — what resuming this conversation "
                                   "re-sends before it can answer.\n\n20 tokens generated across 1 turn."));
    }

    // Titles, headings and the search placeholder are the user's words: never read as markup.
    // (Tags in a first message do not reach a title, which takes the prose around them; an
    // entity does, and so does whatever the CLI wrote as the conversation's title.)
    void markup_in_a_title_shows_as_typed_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("ai_title");
        QTest::addColumn<QString>("title");
        // Title and prompt are expected to be equal here, so this text has to stay within
        // TITLE_MAX.
        const QString entity = QStringLiteral("Why does &lt;x&gt; print as an entity in the release notes");
        QTest::newRow("an entity in the first message") << entity << QString() << entity;
        // A title record in the transcript wins over the title taken from the first message.
        QTest::newRow("tags in the title")
            << QStringLiteral("Make the changelog header stand out more")
            << QStringLiteral("<b>Bold</b> header") << QStringLiteral("<b>Bold</b> header");
        QTest::newRow("both in the title") << QStringLiteral("Escape the angle brackets in the docs")
                                           << QStringLiteral("<i>Escape</i> &amp; &lt;x&gt;")
                                           << QStringLiteral("<i>Escape</i> &amp; &lt;x&gt;");
    }
    void markup_in_a_title_shows_as_typed() {
        QFETCH(QString, prompt);
        QFETCH(QString, ai_title);
        QFETCH(QString, title);
        // A folder for each data row keeps one conversation per page, which the row count below
        // relies on.
        const QString folder =
            maker->sandbox.make_folder(QStringLiteral("work/markup ") + QTest::currentDataTag());
        const QString id = maker->say(folder, prompt);
        QVERIFY(is_session_id(id));
        if (!ai_title.isEmpty()) {
            // The file object lives in this block only, so the added record is flushed and closed
            // before the view starts to read.
            QFile transcript(transcript_dir(folder) + "/" + id + ".jsonl");
            QVERIFY(transcript.open(QIODevice::Append));
            // One line, as the CLI writes its records.
            const Json record{{"type", "ai-title"}, {"aiTitle", ai_title.toStdString()}};
            transcript.write(QByteArray::fromStdString(record.dump()) + "\n");
        }
        HistoryView view("#ff8800", folder);
        view.resize(900, 600);
        view.show();
        view.refresh();
        QVERIFY(scan_done(view));
        QTRY_COMPARE(rows(view).size(), 1);
        auto* label = rows(view).first()->findChild<QLabel*>(QStringLiteral("historyTitle"));
        // text() returns the raw string even when the label draws it as markup, so this check
        // alone would not notice. The width is compared as well for that reason.
        QCOMPARE(label->text(), title);
        // Drawn as plain text the label needs the width of every character; read as markup it
        // would drop the tags and decode the entities, and need less.
        QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(title),
                 qPrintable(QString::number(label->sizeHint().width())));
        // A search quoting markup is quoted as typed.
        view.findChild<QLineEdit*>(QStringLiteral("historySearch"))
            ->setText(QStringLiteral("<i>nothing</i>"));
        // Read straight after setText(): the filter works at once on what is already loaded, with
        // no new scan to wait for.
        QCOMPARE(listing(view), QStringList{QString::fromUtf8("Nothing matching “<i>nothing</i>”.")});
        auto* placeholder = qobject_cast<QLabel*>(rows_layout(view)->itemAt(0)->widget());
        QVERIFY(placeholder);
        // Left at its default, a QLabel guesses the format from the text and would take these tags
        // for markup.
        QCOMPARE(placeholder->textFormat(), Qt::PlainText);
    }

    // A page left on screen follows its conversations: as time passes its ages move on (the rows
    // staying where they are), and a conversation that goes on elsewhere shows its new turn.
    void a_shown_page_follows_its_conversations() {
        const QString folder = maker->sandbox.make_folder(QStringLiteral("work/follow"));
        const QString id = maker->say(folder, QStringLiteral("Plan the garden shed build in three steps"));
        QVERIFY(is_session_id(id));
        const QString file = transcript_dir(folder) + "/" + id + ".jsonl";
        QVERIFY(age_file(file, 600));
        HistoryView view("#ff8800", folder);
        // Two and a half minutes after the transcript was last written.
        double now = QFileInfo(file).lastModified().toMSecsSinceEpoch() / 1000.0 + 150;
        // The clock reads `now` by reference, so changing the variable moves the page's time
        // without any waiting.
        view.clock = [&now] { return now; };
        // With a wrong number of rows this returns their count as text, so the failed check
        // reports it instead of following a missing row.
        auto meta = [&] {
            const QList<HistoryRow*> found = rows(view);
            return found.size() == 1 ? found[0]->findChild<QLabel*>(QStringLiteral("historyMeta"))->text()
                                     : QStringLiteral("rows: %1").arg(found.size());
        };
        view.resize(400, 500);
        view.show();
        QVERIFY(view.following());
        view.refresh();
        QVERIFY(scan_done(view));
        QVERIFY2(meta().startsWith(QString::fromUtf8("2m ago · 1 turn")), qPrintable(meta()));
        // Kept to compare by pointer later: the same object must survive the next reading.
        HistoryRow* row = rows(view).value(0);
        // The next reading, 45 minutes on, with nothing written meanwhile.
        now += 45 * 60;
        view.refresh();
        QVERIFY(scan_done(view));
        // The row was updated in place, not rebuilt. Its age is now 150 + 2700 = 2850 seconds,
        // 47.5 minutes, shown as 47m.
        QCOMPARE(rows(view).value(0), row);
        QVERIFY2(meta().startsWith(QString::fromUtf8("47m ago · 1 turn")), qPrintable(meta()));
        // The conversation goes on in another panel or a terminal.
        QCOMPARE(maker->say(folder, QStringLiteral("And the roof?"), id), id);
        // The pretended clock runs well ahead of the real one by now, so the fresh turn would look
        // over half an hour old. Whole seconds may fall just before the file's own time, which
        // still reads 0m.
        now = double(QDateTime::currentSecsSinceEpoch());
        view.refresh();
        QVERIFY(scan_done(view));
        QVERIFY2(meta().startsWith(QString::fromUtf8("0m ago · 2 turns")), qPrintable(meta()));
        // Off screen it reads nothing.
        view.hide();
        QVERIFY(!view.following());
    }

    void search_narrows_and_clears() {
        HistoryView view("#ff8800", project);
        view.refresh();
        QVERIFY(scan_done(view));
        // Outer spaces are ignored and every word must be found: A2 has "sqlite" but not "table",
        // which leaves A1. A search shows one "Matches" section in place of the subjects.
        view.findChild<QLineEdit*>(QStringLiteral("historySearch"))->setText("  sqlite table ");
        QCOMPARE(listing(view).first(), QStringLiteral("Matches  (1)"));
        QCOMPARE(rows(view).size(), 1);
        // Each word occurs in some conversation, but none has both.
        view.findChild<QLineEdit*>(QStringLiteral("historySearch"))->setText("sqlite heartbeat");
        QCOMPARE(listing(view), QStringList{QString::fromUtf8("Nothing matching “sqlite heartbeat”.")});
        // An empty search brings back the sections and all five rows from the scan already done.
        view.findChild<QLineEdit*>(QStringLiteral("historySearch"))->clear();
        QCOMPARE(listing(view).first(), QString::fromUtf8("migration · sqlite  (2)"));
        QCOMPARE(rows(view).size(), 5);
    }

    void a_click_resumes_it_in_the_panel() {
        ChatView chat("#ff8800", project);
        chat.resize(600, 700);
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat));
        // A fresh chat opens on its history.
        QTRY_COMPARE(chat_stack(chat)->currentWidget(), static_cast<QWidget*>(chat_history(chat)));
        // No refresh() is called here: the chat starts the reading itself when it shows its
        // history.
        QVERIFY(scan_done(*chat_history(chat)));
        QTRY_VERIFY(!rows(*chat_history(chat)).isEmpty());
        HistoryRow* row = rows(*chat_history(chat)).first();
        QCOMPARE(row->item().session_id, sessions["A2"]);
        // A press released outside the row opens nothing.
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
        // The release point lies above and left of the row, while the press was inside it. A click
        // counts only when both fall on the row.
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(chat.session_id(), QString());
        // Created after the abandoned press, so it counts only what the real click causes.
        QSignalSpy changed(&chat, &ChatView::changed);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(chat.session_id(), sessions["A2"]);
        QCOMPARE(chat_stack(chat)->currentWidget(), static_cast<QWidget*>(chat_feed(chat)));
        QVERIFY(changed.count() >= 1);
        // The session id and the shown page change at once with the click, but the transcript is
        // drawn later, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            chat_feed(chat)->toPlainText().contains("The sqlite migration runner should bump"), 30000);
        // The id has to be among the launch arguments, or the CLI would start a new conversation
        // beneath the old text.
        QVERIFY(chat.conversation()->launch_args().contains(sessions["A2"]));
        // "New chat" goes back to the panel's own conversation.
        chat.show_history();
        QCOMPARE(chat_stack(chat)->currentWidget(), static_cast<QWidget*>(chat_history(chat)));
        chat_history(chat)->findChild<QPushButton*>(QStringLiteral("historyNew"))->click();
        QCOMPARE(chat_stack(chat)->currentWidget(), static_cast<QWidget*>(chat_feed(chat)));
    }

    void a_codex_chat_never_takes_a_claude_session() {
        // The last argument makes this a Codex chat. Its history still lists the project's Claude
        // conversations, so there is a row to click.
        ChatView chat("#ff8800", project, {}, {}, {}, {}, "codex");
        chat.show_history();
        QVERIFY(scan_done(*chat_history(chat)));
        QTRY_VERIFY(!rows(*chat_history(chat)).isEmpty());
        QTest::mouseClick(rows(*chat_history(chat)).first(), Qt::LeftButton, {}, QPoint(5, 5));
        // The click leaves the session id empty, so a Claude id is never handed to Codex. The old
        // conversation is still drawn for reading, with a note saying why it can't go on.
        QCOMPARE(chat.session_id(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            chat_feed(chat)->toPlainText().contains("Codex can't continue a Claude Code conversation"),
            30000);
        QVERIFY(chat_feed(chat)->toPlainText().contains("The sqlite migration runner should bump"));
    }

    void a_closed_view_drops_its_result() {
        // Made on the heap so that it can be deleted while its scan is still running.
        auto* view = new HistoryView("#ff8800", project);
        view->refresh();
        delete view; // the scan goes on and its result finds no view
        // The scan has to finish first, so that its result is already queued when the events below
        // are handled. Nothing is compared at the end: the test passes if delivering that result
        // does not crash.
        QThreadPool::globalInstance()->waitForDone(60000);
        QCoreApplication::processEvents();
        // processEvents() does not handle deferred deletions, so they are sent explicitly and
        // objects waiting for deletion go within this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

HD_TEST_MAIN(TestHistoryView)
#include "tst_history_view.moc"
