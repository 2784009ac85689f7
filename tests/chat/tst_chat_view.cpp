// The chat view as the user meets it: the command popup, the message box's height, attachments
// and handed-over context, the title a first message gives, and the status line beside the chips.
#include "chat/chat_chip.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_text.h"
#include "chat/chat_view.h"
#include "chat/feed_drawer.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/test_main.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QToolButton>

using namespace hd;
using namespace hd::test;

namespace {

// Walks the attachment row's layout and keeps the widgets that are chips. A spacer has a null
// widget(), and qobject_cast turns that or a widget of another type into null, so such items are
// skipped. An index into the result is therefore a chip's place among the chips, not its layout
// index. The list is built on each call and goes stale once a chip is removed.
QList<Chip*> chips(const ChatView& view) {
    QList<Chip*> found;
    for (int i = 0; i < attach_row(view)->count(); ++i)
        if (auto* chip = qobject_cast<Chip*>(attach_row(view)->itemAt(i)->widget())) found << chip;
    return found;
}

} // namespace

// Each slot builds its own view on a temporary folder and works it through the widgets that the
// helpers hand out, so the tests share no state. None of them sends an ordinary message: commands,
// signals and links are fed in by hand, and the questions the view would ask are answered by
// callbacks set on it.
class TestChatView : public QObject {
    Q_OBJECT

  private slots:
    // The rows fix three rules for a title: the first line counts, trimmed of its spaces; 40
    // characters still fit whole; one more is cut.
    void titles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << "  Fix the build  \nand more"
                               << "Fix the build";
        QTest::newRow("forty") << QString(40, 'a') << QString(40, 'a');
        // 41 letters keep their first 40 and get an ellipsis, so the title is again 41 characters
        // long. The limit counts the text before the ellipsis.
        QTest::newRow("forty-one") << QString(41, 'a') << QString(40, 'a') + QStringLiteral("\u2026");
    }
    void titles() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QCOMPARE(chat_title(text), title);
    }

    // The popup belongs to a message that so far is nothing but the beginning of a command, in
    // either case. A space after the command, text before it, a slash inside a word or a beginning
    // that matches no command keeps it closed.
    void command_popup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a command start") << "/co" << true;
        QTest::newRow("upper case") << "/CL" << true;
        QTest::newRow("after a command") << "/co more" << false;
        QTest::newRow("a mention later on") << "see /co" << false;
        QTest::newRow("a path") << "src/main" << false;
        QTest::newRow("no match") << "/zzz" << false;
    }
    void command_popup() {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Shows that the list is filled before anything is typed, so a row that expects no popup
        // cannot pass merely because there was nothing to offer.
        QVERIFY(command_model(view)->stringList().contains("/compact"));
        chat_input(view)->setPlainText(text);
        // Compared without a retry: the popup has to open or stay closed within the setPlainText
        // call itself.
        QCOMPARE(chat_completer(view)->popup()->isVisible(), shown);
        // Rows without a popup end here, as there is no entry to pick.
        if (!shown) return;
        // Return picks the entry: the whole text becomes it and a space, and the popup goes.
        const QString first = chat_completer(view)->currentCompletion();
        // The spy shows that Return is used up by the popup. If it also reached the message box as
        // a submit, picking a command would send it at once.
        QSignalSpy submit(chat_input(view), &ChatInput::submit);
        QTest::keyClick(chat_completer(view)->popup(), Qt::Key_Return);
        QCOMPARE(submit.count(), 0);
        // The typed beginning is replaced, not added to: if the entry for "/co" is "/compact", the
        // box holds "/compact " with the space ready for arguments.
        QCOMPARE(chat_input(view)->toPlainText(), first + " ");
        QVERIFY(!chat_completer(view)->popup()->isVisible());
    }

    // The last constructor argument chooses the agent, and with it the command list and the
    // placeholder. The empty strings before it only fill the places in between.
    void codex_hints() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path(), "", "", "", "", "codex");
        // An exact comparison, so order counts, and a command outside these four, such as
        // "/compact", must not be offered here.
        QCOMPARE(command_model(view)->stringList(), (QStringList{"/clear", "/review", "/status", "/usage"}));
        QVERIFY(chat_input(view)->placeholderText().startsWith("Message Codex"));
        // Claude Code: the seed list plus the project's skills.
        QDir(dir.path()).mkpath(".claude/skills/deploy");
        // Opening for writing creates the file and nothing is written to it, so the name "/deploy"
        // found below has to come from the folder.
        QFile skill(dir.filePath(".claude/skills/deploy/SKILL.md"));
        QVERIFY(skill.open(QIODevice::WriteOnly));
        skill.close();
        // Built after the skill exists, because the list is checked right after construction with
        // no wait for a later scan.
        ChatView claude("#ff8800", dir.path());
        QVERIFY(chat_input(claude)->placeholderText().startsWith("Message Claude"));
        QVERIFY(command_model(claude)->stringList().contains("/deploy"));
        QVERIFY(command_model(claude)->stringList().contains("/compact"));
    }

    void message_box_grows_within_limits() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.resize(500, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The first height is polled, since the layout may settle only after the window is shown.
        // The later checks up to the narrowing read the height at once, so the box must resize
        // within the call that changes its text.
        QTRY_COMPARE(chat_input(view)->height(), INPUT_MIN_H);
        chat_input(view)->setPlainText("one\ntwo\nthree");
        const int three = chat_input(view)->height();
        QVERIFY(three > INPUT_MIN_H);
        // Forty lines need more than the box may take, so the height must stop exactly at the
        // upper limit.
        chat_input(view)->setPlainText(QStringList(40, "line").join('\n'));
        QCOMPARE(chat_input(view)->height(), INPUT_MAX_H);
        chat_input(view)->clear();
        QCOMPARE(chat_input(view)->height(), INPUT_MIN_H);
        // A long line that wraps once the panel narrows grows the box.
        chat_input(view)->setPlainText(QString(60, 'w') + " " + QString(60, 'w'));
        const int wide = chat_input(view)->height();
        // The text stays as it was and only the width drops from 500 to 220, so any growth comes
        // from wrapping. It is polled because the resize reaches the box through the layout.
        view.resize(220, 600);
        QTRY_VERIFY(chat_input(view)->height() > wide);
    }

    void attachments_become_chips_and_go_away() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        QStringList paths;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            paths << dir.filePath(name);
            // The temporary QFile closes at the end of the statement and leaves an empty file on
            // disk.
            QFile(paths.last()).open(QIODevice::WriteOnly);
        }
        QMimeData first;
        first.setUrls({QUrl::fromLocalFile(paths[0])});
        // The signal is emitted by hand with data that lives on the stack, so the view has to take
        // what it needs before emit returns.
        emit chat_input(view)->attached(&first);
        QMimeData three;
        // Four addresses bring only two new attachments: the first file is already pending and the
        // web address is no local file. One plus two gives the three expected below.
        three.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]),
                       QUrl::fromLocalFile(paths[2]), QUrl("https://example.com/x")});
        emit chat_input(view)->attached(&three);
        QCOMPARE(view.pending().size(), 3);
        QCOMPARE(chips(view).size(), 3);
        // This view is never shown, so isVisible() would be false in any case. isHidden() tells
        // whether the bar itself was hidden.
        QVERIFY(!attach_bar(view)->isHidden());
        // Removing the middle chip keeps the others in order.
        chips(view)[1]->findChild<QToolButton*>(QStringLiteral("chatChipDrop"))->click();
        QCOMPARE(view.pending().size(), 2);
        QCOMPARE(view.pending()[0].path, paths[0]);
        QCOMPARE(view.pending()[1].path, paths[2]);
        // The chips are looked up again for each click. With two left, the first click drops index
        // 0 and the other chip moves there for the second click, so a dropped chip must leave the
        // row at once.
        chips(view)[0]->findChild<QToolButton*>(QStringLiteral("chatChipDrop"))->click();
        chips(view)[0]->findChild<QToolButton*>(QStringLiteral("chatChipDrop"))->click();
        QVERIFY(view.pending().isEmpty());
        QVERIFY(attach_bar(view)->isHidden());

        QMimeData image;
        // Raw image data has no file name, so the attachment gets a fixed one. The pixels are left
        // unset because just the count and the name are checked.
        image.setImageData(QImage(30, 20, QImage::Format_RGB32));
        emit chat_input(view)->attached(&image);
        QCOMPARE(view.pending().size(), 1);
        QCOMPARE(view.pending()[0].name, QStringLiteral("Pasted image"));
    }

    void handed_over_context_accumulates_unsent() {
        QTemporaryDir dir;
        const QString crop = dir.filePath("crop.png");
        QImage(20, 20, QImage::Format_RGB32).save(crop);
        ChatView view("#ff8800", dir.path());
        // The text is trimmed and ends with a line break, and the empty path is dropped, which
        // leaves one attachment out of two.
        view.add_context("  the button  ", {crop, ""});
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("the button\n"));
        QCOMPARE(view.pending().size(), 1);
        chat_input(view)->setPlainText("Why is this red?");
        // A new block goes below what the user has typed, after a blank line. The typed text must
        // survive, since nothing has been sent yet.
        view.add_context("second block", {crop});
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("Why is this red?\n\nsecond block\n"));
        QCOMPARE(view.pending().size(), 1); // the same crop is attached once
        // The cursor stands at the very end, so the user types on below the added block.
        QCOMPARE(chat_input(view)->textCursor().position(), chat_input(view)->toPlainText().size());
        // Empty context leaves the text alone; no stray blank lines may be added.
        view.add_context("", {});
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("Why is this red?\n\nsecond block\n"));
    }

    void compact_asks_first_and_clear_stays_local() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        int asked = 0;
        // Replaces the question with an answer given inside the call, so everything that follows
        // from it has happened when send() returns.
        view.ask_compact = [&](std::function<void(int)> answer) {
            ++asked;
            answer(2); // Cancel
        };
        chat_input(view)->setPlainText("/compact");
        view.send();
        QCOMPARE(asked, 1);
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("/compact"));
        // Cancelling must leave no trace: no item in the conversation and no running turn.
        QVERIFY(view.conversation()->items().isEmpty());
        QVERIFY(!view.busy());

        // The spaces around the command must not turn it into an ordinary message.
        chat_input(view)->setPlainText("  /clear  ");
        view.send();
        QCOMPARE(chat_input(view)->toPlainText(), QString());
        QVERIFY(chat_feed(view)->toPlainText().contains(
            QStringLiteral("Conversation cleared — the next message starts fresh.")));

        // In a Codex chat "/compact" is an ordinary message: no question.
        ChatView codex("#ff8800", dir.path(), "", "", "", "", "codex");
        // Uses the same counter as the first view, so the count of 1 checked below means that this
        // view never asked.
        codex.ask_compact = [&](std::function<void(int)> answer) {
            ++asked;
            answer(2);
        };
        chat_input(codex)->setPlainText("/status");
        codex.send();
        QCOMPARE(asked, 1);
        QCOMPARE(chat_input(codex)->toPlainText(), QString());
        // The reply is in the feed as soon as send() returns and the view is not busy, so the
        // command is answered without a turn.
        QVERIFY(chat_feed(codex)->toPlainText().contains(QStringLiteral("Sandbox: read-only")));
        QVERIFY(!codex.busy());
    }

    void mode_offer_asks_before_auto() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        bool agree = false;
        int asked = 0;
        // The callback reads agree by reference, so one callback refuses at first and consents
        // after the flag is flipped below.
        view.ask_auto = [&](std::function<void(bool)> answer) {
            ++asked;
            answer(agree);
        };
        chat_drawer(view)->follow(QUrl("mode:bypassPermissions"));
        QCOMPARE(asked, 1);
        // A refused question leaves the mode where it was.
        QCOMPARE(view.permission_mode(), QStringLiteral("default"));
        chat_drawer(view)->follow(QUrl("mode:acceptEdits"));
        // Still 1: accepting edits needs no consent, unlike bypassing permissions.
        QCOMPARE(asked, 1);
        QCOMPARE(view.permission_mode(), QStringLiteral("acceptEdits"));
        QVERIFY(chat_feed(view)->toPlainText().contains(
            QStringLiteral("Accept edits is on. Send the message again to retry what was refused.")));
        agree = true;
        chat_drawer(view)->follow(QUrl("mode:bypassPermissions"));
        QCOMPARE(view.permission_mode(), QStringLiteral("bypassPermissions"));
    }

    void a_long_status_line_wraps_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("a new column") << 680;
        QTest::newRow("a narrow one") << 420;
    }
    void a_long_status_line_wraps() {
        QFETCH(int, width);
        QTemporaryDir project;
        ChatView view(QStringLiteral("#d97757"), project.path());
        view.resize(width, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString line =
            QString::fromUtf8("API overloaded (529) — retrying in 12s, attempt 3 of 10 · ⎋ to stop");
        // Emitted on the conversation directly, which puts the line on the label without a turn
        // that has to fail first.
        emit view.conversation()->statusChanged(line);
        // Every word is on screen: the label is as tall as the wrapped text needs.
        QTRY_VERIFY(chat_status(view)->isVisible());
        // Measures again on each call, because the label's width may still change while the check
        // below is polling. The height of 10000 is merely ample room, so the width alone decides
        // where the text wraps.
        const auto needed = [&] {
            const QRect room = chat_status(view)->contentsRect();
            return chat_status(view)
                ->fontMetrics()
                .boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, line)
                .height();
        };
        QTRY_VERIFY2(chat_status(view)->contentsRect().height() >= needed(),
                     qPrintable(QStringLiteral("%1 px tall, %2 needed, %3 wide")
                                    .arg(chat_status(view)->contentsRect().height())
                                    .arg(needed())
                                    .arg(chat_status(view)->width())));
        QVERIFY(chat_status(view)->geometry().right() <= view.width());
        // It wraps only as much as it must: the line takes the room up to the chips.
        QVERIFY2(mode_chip_button(view)->geometry().left() - chat_status(view)->geometry().right() < 20,
                 qPrintable(QStringLiteral("status ends at %1, chips start at %2")
                                .arg(chat_status(view)->geometry().right())
                                .arg(mode_chip_button(view)->geometry().left())));
        // The label holds the full line, so it was not made to fit by shortening the text.
        QCOMPARE(chat_status(view)->text(), line);
    }

    void restyle_redraws_what_is_drawn() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        // Items are pushed straight into the drawer, so the feed has something to redraw without a
        // turn.
        chat_drawer(view)->push(FeedItem::bubble("user", "hello"));
        chat_drawer(view)->push(FeedItem::tool_line("Bash", "Bash — ls"));
        const QString before = chat_feed(view)->toPlainText();
        view.restyle();
        // Equal text means that the redraw neither lost an item nor drew one twice.
        QCOMPARE(chat_feed(view)->toPlainText(), before);
        // Just the user's bubble has a rectangle; the tool line adds none.
        QCOMPARE(chat_feed(view)->bubble_rects().size(), 1);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after it; without that
// its meta-object code would be missing at link time.
HD_TEST_MAIN(TestChatView)
#include "tst_chat_view.moc"
