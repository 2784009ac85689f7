// Drawing a conversation into the feed: bubbles, tool runs folded into one line, task lists,
// permission offers, opening and closing runs, following the bottom only when the reader is
// there, and what a click on each kind of link does.
#include "base/palette.h"
#include "chat/chat_feed.h"
#include "chat/chat_text.h"
#include "chat/feed_drawer.h"
#include "chat/feed_markup.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace hd;

namespace {

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FeedItem out(const QString& text, bool error = false, const QList<QByteArray>& images = {}) {
    return tool_output_item(text, error, images);
}

// Every run head's text, in document order.
QStringList heads(const ChatFeed& feed) {
    QStringList found;
    for (QTextBlock b = feed.document()->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        if (text.startsWith(QStringLiteral("\u25b8")) || text.startsWith(QStringLiteral("\u25be")))
            found << text;
    }
    return found;
}

// The i-th item of a long conversation: questions, answers with Markdown, runs of tool calls
// and outputs (some with an image), task lists and notes.
FeedItem long_feed_item(int i) {
    switch (i % 8) {
    case 0:
        return FeedItem::bubble("user", QStringLiteral("question %1\nsecond line").arg(i));
    case 1:
        return FeedItem::bubble("assistant", QStringLiteral("**answer** %1 with `code`").arg(i));
    case 2:
        return FeedItem::tool_line("Read", QStringLiteral("Read — file_%1.cpp").arg(i));
    case 3:
        return out(QStringLiteral("output %1").arg(i), i % 3 == 0,
                   i % 80 == 3 ? QList<QByteArray>{png(40, 20)} : QList<QByteArray>{});
    case 4:
        return FeedItem::task_list("TodoWrite",
                                   {{QStringLiteral("task %1").arg(i), "completed"}, {"next", ""}});
    case 5:
        return FeedItem::bubble("assistant", QStringLiteral("- point %1\n- another").arg(i));
    case 6:
        return FeedItem::note_item(QStringLiteral("note %1").arg(i));
    default:
        return FeedItem::bubble("error", QStringLiteral("failure %1").arg(i));
    }
}

QList<int> bubble_states(const ChatFeed& feed) {
    QList<int> states;
    for (QTextBlock b = feed.document()->begin(); b.isValid(); b = b.next())
        if (b.userState() > 0) states << b.userState();
    return states;
}

struct Fixture {
    ChatFeed feed;
    FeedDrawer drawer{&feed};
    Fixture() {
        feed.resize(520, 360);
        drawer.set_accent(QStringLiteral("#ff8800"));
    }
    QString text() const { return feed.toPlainText(); }
    // Whether the last block's bottom is inside the view.
    bool last_block_in_view() {
        const QRectF end = feed.document()->documentLayout()->blockBoundingRect(feed.document()->lastBlock());
        return end.bottom() - feed.verticalScrollBar()->value() <= feed.viewport()->height() + 1;
    }
};

} // namespace

class TestFeedDrawer : public QObject {
    Q_OBJECT

  private slots:
    void run_heads_data() {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("head");
        QTest::newRow("one call") << QStringList{"Bash"} << 0
                                  << QStringLiteral("\u25b8 1 step \u00b7 Bash \u00b7 view details");
        QTest::newRow("three calls, two names")
            << QStringList{"Read", "Edit", "Read"} << 0
            << QStringLiteral("\u25b8 3 steps \u00b7 Read, Edit \u00b7 view details");
        QTest::newRow("four names")
            << QStringList{"Read", "Edit", "Bash", "Grep"} << 0
            << QStringLiteral("\u25b8 4 steps \u00b7 Read, Edit, Bash\u2026 \u00b7 view details");
        QTest::newRow("only an output")
            << QStringList{} << 0 << QStringLiteral("\u25b8 output \u00b7 view details");
        QTest::newRow("a failure") << QStringList{"Bash"} << 1
                                   << QStringLiteral(
                                          "\u25b8 1 step \u00b7 Bash \u00b7 view details \u00b7 1 failed");
    }
    void run_heads() {
        QFETCH(QStringList, tools);
        QFETCH(int, failed);
        QFETCH(QString, head);
        Fixture f;
        f.drawer.push(FeedItem::bubble("assistant", "Let me look."));
        for (const QString& tool : tools)
            f.drawer.push(FeedItem::tool_line(tool, tool + " — x"));
        f.drawer.push(out(failed ? QString() : QStringLiteral("fine"), failed > 0));
        QCOMPARE(heads(f.feed), QStringList{head});
        // Collapsed, the calls themselves are not drawn.
        QVERIFY(!f.text().contains(QStringLiteral("\u2192")));
        if (failed) {
            f.drawer.toggle_run(1);
            QVERIFY(heads(f.feed).value(0).endsWith(QStringLiteral("1 failed")));
            QVERIFY(f.text().contains(QStringLiteral("\u2717 failed \u2014 (failed, no output)")));
        }
    }

    void user_bubble_blocks_carry_its_state() {
        Fixture f;
        f.drawer.push(FeedItem::bubble("user", "line one\nline <two>", {}, {"notes.txt"}));
        f.drawer.push(FeedItem::bubble("assistant", "**sure**"));
        f.drawer.push(FeedItem::bubble("error", "it broke"));
        f.drawer.push(FeedItem::note_item("a note"));
        // The user's text and file are two blocks of one bubble; nothing else is a bubble, and no
        // bubble is a table (a document of thousands of tables slows down with each one).
        QList<int> states;
        for (QTextBlock b = f.feed.document()->begin(); b.isValid(); b = b.next())
            if (b.userState() > 0) states << b.userState();
        QCOMPARE(states, (QList<int>{1, 1}));
        QVERIFY(f.feed.document()->rootFrame()->childFrames().isEmpty());
        QVERIFY(f.text().contains(QStringLiteral("line <two>")));
        QVERIFY(f.text().contains(QStringLiteral("\U0001F4CE notes.txt")));
        QVERIFY(f.text().contains(QStringLiteral("sure")));
        QVERIFY(!f.text().contains(QStringLiteral("**")));
        QCOMPARE(f.feed.bubble_rects().size(), 1);
        // A bubble pushed after other items is marked and indented the same way.
        f.drawer.push(FeedItem::bubble("user", "later"));
        QCOMPARE(f.feed.bubble_rects().size(), 2);
        QTextBlock later = f.feed.document()->lastBlock();
        QCOMPARE(later.text(), QStringLiteral("later"));
        QCOMPARE(later.userState(), 5);
        QVERIFY(later.blockFormat().leftMargin() > 7);
        QTextBlock error_block = f.feed.document()->findBlockByNumber(later.blockNumber() - 2);
        QCOMPARE(error_block.text(), QStringLiteral("it broke"));
        QCOMPARE(error_block.blockFormat().leftMargin(), 7.0);
        FeedMarkupContext ctx;
        ctx.bubble_left = 120;
        const QString user = item_markup(FeedItem::bubble("user", "hi"), {}, ctx, 4);
        QVERIFY(user.contains(QLatin1String("-qt-user-state:5;")));
        QVERIFY(user.contains(QLatin1String("margin-left:127px;")));
        // A narrower feed moves the bubble once the resize settles.
        f.feed.show();
        const qreal before = f.feed.bubble_rects().value(0).left();
        f.feed.resize(300, 360);
        QTRY_VERIFY(f.feed.bubble_rects().value(0).left() < before - 20);
        const QString error = item_markup(FeedItem::bubble("error", "x"), {}, FeedMarkupContext{});
        QVERIFY(error.contains(TERMINAL_THEME.value("red")));
    }

    // An answer that begins with a list is a list of its own: first in the feed, after a table,
    // after another list, and again after a rebuild, with no blank line above it. (Its first
    // line once joined whatever list the document happened to number like it, or none at all,
    // which crashed.)
    void answers_beginning_with_a_list_keep_their_own_list() {
        Fixture f;
        int pushed_blocks = 0;
        f.drawer.push(FeedItem::bubble("assistant", "1. alpha\n2. beta"));
        f.drawer.push(FeedItem::bubble("assistant", "| a | b |\n|---|---|\n| 1 | 2 |"));
        f.drawer.push(FeedItem::bubble("user", "and then?"));
        f.drawer.push(FeedItem::bubble("assistant", "- one\n- two"));
        f.drawer.push(FeedItem::bubble("assistant", "1. gamma\n2. delta"));
        for (int round = 0; round < 2; ++round) {
            QHash<QString, QTextList*> lists;
            for (QTextBlock b = f.feed.document()->begin(); b.isValid(); b = b.next())
                if (!b.text().isEmpty()) lists.insert(b.text(), b.textList());
            for (const char* item : {"alpha", "beta", "one", "two", "gamma", "delta"})
                QVERIFY2(lists.value(QString::fromLatin1(item)), item);
            QCOMPARE(lists["alpha"], lists["beta"]);
            QCOMPARE(lists["one"], lists["two"]);
            QCOMPARE(lists["gamma"], lists["delta"]);
            QVERIFY(lists["alpha"] != lists["gamma"]);
            QCOMPARE(lists["one"]->format().style(), QTextListFormat::ListDisc);
            QCOMPARE(lists["gamma"]->format().style(), QTextListFormat::ListDecimal);
            QCOMPARE(lists["a"], nullptr);
            QCOMPARE(bubble_states(f.feed), QList<int>{3}); // the question before stays a bubble
            if (round == 0) pushed_blocks = f.feed.document()->blockCount();
            QCOMPARE(f.feed.document()->blockCount(), pushed_blocks);
            f.drawer.redraw();
        }
    }

    void task_list_draws_inside_its_run_once_through_toggles() {
        Fixture f;
        f.drawer.push(FeedItem::bubble("assistant", "Plan:"));
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — ls"));
        f.drawer.push(FeedItem::task_list(
            "TodoWrite", {{"write tests", "completed"}, {"build it", "in_progress"}, {"ship", ""}}));
        f.drawer.push(out("a\nb"));
        f.drawer.push(FeedItem::bubble("assistant", "Done."));
        QCOMPARE(heads(f.feed).size(), 1);
        for (int round = 0; round < 3; ++round) {
            f.drawer.toggle_run(1);
            QCOMPARE(f.text().count(QStringLiteral("write tests")), 1);
            QVERIFY(f.text().contains(QStringLiteral("\u2713 write tests")));
            QVERIFY(f.text().contains(QStringLiteral("\u2192 build it")));
            QVERIFY(f.text().contains(QStringLiteral("\u25cb ship")));
            QVERIFY(f.text().indexOf("Plan:") < f.text().indexOf("write tests"));
            QVERIFY(f.text().indexOf("write tests") < f.text().indexOf("Done."));
            f.drawer.toggle_run(1);
            QCOMPARE(f.text().count(QStringLiteral("write tests")), 0);
            QCOMPARE(heads(f.feed).size(), 1);
        }
        const QString html = item_markup(FeedItem::task_list("TodoWrite", {{"x", "in_progress"}}), {}, {});
        QVERIFY(html.contains(TERMINAL_THEME.value("yellow")));
    }

    void expanding_a_middle_run_shows_only_that_run() {
        Fixture f;
        f.drawer.push(FeedItem::bubble("user", "go"));
        f.drawer.push(FeedItem::tool_line("Read", "Read — first.txt"));
        f.drawer.push(out("first output"));
        f.drawer.push(FeedItem::bubble("assistant", "between"));
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — second"));
        f.drawer.push(out("second output"));
        f.drawer.toggle_run(1);
        QVERIFY(f.drawer.run_open(1));
        QVERIFY(f.text().contains("first output"));
        QVERIFY(!f.text().contains("second output"));
        QVERIFY(f.text().indexOf("first output") < f.text().indexOf("between"));
        // The tail run is still the one later pushes extend.
        QCOMPARE(f.drawer.tail_run(), std::optional<int>(4));
        f.drawer.push(FeedItem::tool_line("Grep", "Grep — more"));
        QCOMPARE(heads(f.feed).last(),
                 QStringLiteral("\u25b8 2 steps \u00b7 Bash, Grep \u00b7 view details"));
        f.drawer.follow(QUrl("run:1"));
        QVERIFY(!f.text().contains("first output"));
        // Only a run's first index toggles.
        f.drawer.toggle_run(2);
        QVERIFY(!f.drawer.run_open(2));
    }

    void open_tail_run_grows_in_place() {
        Fixture f;
        f.drawer.push(FeedItem::bubble("assistant", "working"));
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — one"));
        f.drawer.toggle_run(1);
        const qint64 before = f.drawer.drawn();
        for (int i = 0; i < 50; ++i) {
            f.drawer.push(out(QStringLiteral("result %1").arg(i)));
            f.drawer.push(FeedItem::tool_line("Bash", QStringLiteral("Bash — call %1").arg(i)));
        }
        // Each push draws its item (and now and then the head), never the whole run.
        QVERIFY(f.drawer.drawn() - before <= 100 * 2);
        QTRY_COMPARE(heads(f.feed), QStringList{QStringLiteral("\u25be 51 steps \u00b7 Bash")});
        f.drawer.push(out("last"));
        f.drawer.push(FeedItem::bubble("assistant", "done")); // closing the run brings its head up to date
        QCOMPARE(heads(f.feed), QStringList{QStringLiteral("\u25be 51 steps \u00b7 Bash")});
        QCOMPARE(f.text().count(QStringLiteral("Bash — call")), 50);
        // A rebuild draws the same thing.
        const QString grown = f.text();
        f.drawer.redraw();
        QCOMPARE(f.text(), grown);
    }

    void screenshots_show_under_a_collapsed_run_at_most_260_wide() {
        Fixture f;
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — screenshot"));
        f.drawer.push(out("", false, {png(1000, 500)}));
        f.drawer.push(out("small", false, {png(100, 40), QByteArray("not an image")}));
        QStringList images;
        QList<int> widths;
        for (QTextBlock b = f.feed.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    const QTextImageFormat img = it.fragment().charFormat().toImageFormat();
                    images << img.name();
                    widths << int(img.width());
                }
        QCOMPARE(images, (QStringList{"chat-image-0", "chat-image-1"}));
        QCOMPARE(widths, (QList<int>{260, 100}));
        QCOMPARE(f.feed.image("chat-image-0").width(), 260);
        // Images survive a rebuild.
        f.drawer.redraw();
        QVERIFY(!f.feed.document()
                     ->resource(QTextDocument::ImageResource, QUrl("chat-image-0"))
                     .value<QImage>()
                     .isNull());
        QVERIFY(f.feed.document()
                    ->resource(QTextDocument::ImageResource, QUrl("chat-image-0"))
                    .value<QImage>()
                    .width() == 260);
    }

    void permission_offer_names_the_modes() {
        Fixture f;
        f.drawer.current_mode = [] { return QStringLiteral("default"); };
        QSignalSpy asked(&f.drawer, &FeedDrawer::modeRequested);
        f.drawer.push(FeedItem::permission("acceptEdits"));
        QVERIFY(
            f.text().contains(QStringLiteral("Edits are being refused \u2014 this panel is set to Manual")));
        QVERIFY(f.text().contains(QStringLiteral("\u25b8 Switch to Accept edits")));
        f.drawer.push(FeedItem::permission("bypassPermissions"));
        QVERIFY(f.text().contains(QStringLiteral("A tool was refused")));
        f.drawer.follow(QUrl("mode:acceptEdits"));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("acceptEdits"));
    }

    void feed_follows_new_items_only_from_the_bottom() {
        Fixture f;
        f.feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.feed));
        QScrollBar* bar = f.feed.verticalScrollBar();
        for (int i = 0; i < 60; ++i)
            f.drawer.push(FeedItem::bubble("assistant", QStringLiteral("answer %1").arg(i)));
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Reading further up: new items leave the reader where they are.
        bar->setValue(bar->maximum() / 3);
        const int reading = bar->value();
        for (int i = 0; i < 5; ++i)
            f.drawer.push(FeedItem::bubble("assistant", QStringLiteral("later %1").arg(i)));
        // Drawn, and a scroll to the end that would follow them (it is queued) is past too.
        QTRY_VERIFY(!f.drawer.drawing() && f.text().contains(QStringLiteral("later 4")));
        QVERIFY(hd::test::drain_events());
        QCOMPARE(bar->value(), reading);
        // Back at the bottom, it follows again.
        bar->setValue(bar->maximum());
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — x"));
        f.drawer.push(out("y"));
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Opening a run keeps the reader's place too.
        bar->setValue(bar->maximum() / 2);
        const int place = bar->value();
        f.drawer.toggle_run(65);
        QCOMPARE(bar->value(), place);
    }

    void links_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::newRow("run") << "run:12" << int(LinkKind::Run);
        QTest::newRow("bad run") << "run:x" << int(LinkKind::Ignored);
        QTest::newRow("mode") << "mode:acceptEdits" << int(LinkKind::Mode);
        QTest::newRow("https") << "https://example.com" << int(LinkKind::Web);
        QTest::newRow("http") << "http://example.com" << int(LinkKind::Web);
        QTest::newRow("mailto") << "mailto:a@b.c" << int(LinkKind::Web);
        QTest::newRow("file") << "file:///etc/hostname" << int(LinkKind::File);
        QTest::newRow("file on another host") << "file://evil.example/share/x" << int(LinkKind::Ignored);
        QTest::newRow("javascript") << "javascript:alert(1)" << int(LinkKind::Ignored);
        QTest::newRow("ftp") << "ftp://example.com/x" << int(LinkKind::Ignored);
        QTest::newRow("smb") << "smb://host/share" << int(LinkKind::Ignored);
        QTest::newRow("custom handler") << "vscode://file/etc/passwd" << int(LinkKind::Ignored);
        QTest::newRow("relative") << "../x" << int(LinkKind::Ignored);
        QTest::newRow("bare path") << "/etc/passwd" << int(LinkKind::Ignored);
    }
    void links() {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QCOMPARE(int(classify_link(QUrl(url)).kind), kind);
    }

    void file_links_ask_first_and_never_open_programs() {
        QTemporaryDir dir;
        auto make = [&](const QString& name, bool exec) {
            const QString path = dir.filePath(name);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            if (exec) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
            return path;
        };
        const QString text = make("readme.txt", false);
        const QString program = make("tool", true);
        const QString launcher = make("app.desktop", false);
        const QString script = make("setup.sh", false);
        const QString link = dir.filePath("link-to-tool");
        QFile::link(program, link);
        QVERIFY(file_link_refusal(text).isEmpty());
        for (const QString& bad : {program, launcher, script, link, dir.path(), dir.filePath("missing")})
            QVERIFY2(!file_link_refusal(bad).isEmpty(), qPrintable(bad));

        Fixture f;
        QList<QUrl> opened;
        QStringList asked;
        bool agree = false;
        f.drawer.open_url = [&](const QUrl& u) { opened << u; };
        f.drawer.confirm_file = [&](const QString& path) {
            asked << path;
            return agree;
        };
        QSignalSpy refused(&f.drawer, &FeedDrawer::linkRefused);
        f.drawer.follow(QUrl::fromLocalFile(text));
        QCOMPARE(asked, QStringList{text});
        QVERIFY(opened.isEmpty()); // the user said no
        agree = true;
        f.drawer.follow(QUrl::fromLocalFile(text));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(text)});
        opened.clear();
        asked.clear();
        for (const QString& bad : {program, launcher, link})
            f.drawer.follow(QUrl::fromLocalFile(bad));
        QVERIFY(asked.isEmpty());
        QVERIFY(opened.isEmpty());
        QCOMPARE(refused.count(), 3);
        for (const char* inert : {"javascript:alert(1)", "vscode://file/x", "smb://h/s", "/etc/passwd"})
            f.drawer.follow(QUrl(QString::fromLatin1(inert)));
        QVERIFY(opened.isEmpty());
        f.drawer.follow(QUrl("https://example.com/docs"));
        QCOMPARE(opened, QList<QUrl>{QUrl("https://example.com/docs")});
    }

    // A long feed read at its end is redrawn end first: its last items at once, then all of it,
    // drawn in the background, into the same document a rebuild in one go makes, still showing
    // the end. Items pushed meanwhile are kept.
    void long_feed_is_redrawn_end_first() {
        const int count = FeedDrawer::FILL_FROM + 3 * FeedDrawer::CHUNK_ITEMS + 37;
        Fixture f, whole;
        f.feed.show();
        whole.feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.feed));
        for (int i = 0; i < count; ++i) {
            f.drawer.push(long_feed_item(i));
            whole.drawer.push(long_feed_item(i));
        }
        f.drawer.toggle_run(10); // an open run in the part drawn in the background
        whole.drawer.toggle_run(10);
        QScrollBar* bar = f.feed.verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(f.feed.at_bottom());

        QSignalSpy redrawn(&f.drawer, &FeedDrawer::redrawn);
        f.drawer.redraw();
        QVERIFY(f.drawer.filling());
        int last_note = count - 1;
        while (long_feed_item(last_note).kind != FeedKind::Note)
            --last_note;
        QVERIFY(f.text().contains(QStringLiteral("note %1").arg(last_note)));
        QVERIFY(!f.text().contains(QStringLiteral("question 0\n")));
        f.drawer.push(FeedItem::bubble("user", "asked while drawing"));
        whole.drawer.push(FeedItem::bubble("user", "asked while drawing"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.drawer.filling(), 20000);
        QCOMPARE(redrawn.count(), 1);
        // Still at the very end, though the whole document is laid out only as it is shown.
        QTRY_VERIFY_WITH_TIMEOUT(f.feed.at_bottom() && f.last_block_in_view(), 20000);

        // The reference is rebuilt in one go: its reader is not at the end.
        whole.feed.verticalScrollBar()->setValue(0);
        QSignalSpy whole_redrawn(&whole.drawer, &FeedDrawer::redrawn);
        whole.drawer.redraw();
        QVERIFY(!whole.drawer.filling());
        QCOMPARE(whole_redrawn.count(), 1);
        QCOMPARE(f.text(), whole.text());
        QCOMPARE(heads(f.feed), heads(whole.feed));
        QCOMPARE(bubble_states(f.feed), bubble_states(whole.feed));
        QCOMPARE(f.feed.document()->blockCount(), whole.feed.document()->blockCount());
        QVERIFY(f.text().contains(QStringLiteral("output 11"))); // the open run
        QVERIFY(!f.text().contains(QStringLiteral("output 19")));
        QVERIFY(f.feed.has_image("chat-image-0"));
        // The tail run is still the one later pushes extend, and the end is still in view.
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — after"));
        whole.drawer.push(FeedItem::tool_line("Bash", "Bash — after"));
        QCOMPARE(heads(f.feed).last(), heads(whole.feed).last());
        QTRY_VERIFY(f.feed.at_bottom());
    }

    // A rebuilt feed too long to be laid out at once still ends up showing its very end.
    void a_rebuilt_long_feed_shows_its_end() {
        Fixture f;
        f.feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.feed));
        const QString long_text = QStringLiteral("a long line of output that wraps ").repeated(90);
        for (int i = 0; i < FeedDrawer::FILL_FROM + 50; ++i)
            f.drawer.push(FeedItem::bubble("error", QStringLiteral("%1 %2").arg(i).arg(long_text)));
        f.drawer.push(FeedItem::note_item("the end"));
        QScrollBar* bar = f.feed.verticalScrollBar();
        QTRY_VERIFY(f.feed.at_bottom());
        f.drawer.redraw();
        QTRY_VERIFY_WITH_TIMEOUT(!f.drawer.filling(), 20000);
        QAbstractTextDocumentLayout* layout = f.feed.document()->documentLayout();
        QCOMPARE(f.feed.document()->lastBlock().text(), QStringLiteral("the end"));
        // The rest is laid out as the event loop turns, which a loaded machine makes slow; the
        // view must come to rest on the end.
        const auto end_shown = [&] { return bar->value() == bar->maximum() && f.last_block_in_view(); };
        QTRY_VERIFY_WITH_TIMEOUT(end_shown(), 20000);
        QTest::qWait(100);
        const QRectF end = layout->blockBoundingRect(f.feed.document()->lastBlock());
        QVERIFY2(end_shown(),
                 qPrintable(QStringLiteral("end at %1, shown from %2").arg(end.bottom()).arg(bar->value())));
    }

    void a_fill_gives_way_to_a_later_redraw_or_reset() {
        Fixture f;
        f.feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.feed));
        for (int i = 0; i < FeedDrawer::FILL_FROM + 100; ++i)
            f.drawer.push(long_feed_item(i));
        QScrollBar* bar = f.feed.verticalScrollBar();
        bar->setValue(0);
        f.drawer.redraw(); // in one go: the reader is not at the end
        QVERIFY(!f.drawer.filling());
        const QString drawn = f.text();
        bar->setValue(bar->maximum());
        QVERIFY(f.feed.at_bottom());
        QSignalSpy redrawn(&f.drawer, &FeedDrawer::redrawn);
        f.drawer.redraw();
        f.drawer.redraw(); // a second theme switch before the first is drawn
        QVERIFY(f.drawer.filling());
        QTRY_VERIFY_WITH_TIMEOUT(!f.drawer.filling(), 20000);
        QTest::qWait(100); // nothing of the first fill arrives late
        QCOMPARE(redrawn.count(), 1);
        QCOMPARE(f.text(), drawn);

        f.drawer.redraw();
        QVERIFY(f.drawer.filling());
        f.drawer.reset();
        QVERIFY(!f.drawer.filling());
        f.drawer.push(FeedItem::note_item("fresh start"));
        QTest::qWait(100);
        QCOMPARE(f.text(), QStringLiteral("fresh start"));
        QCOMPARE(redrawn.count(), 1);
    }

    void reset_starts_over() {
        Fixture f;
        f.drawer.push(FeedItem::tool_line("Bash", "Bash — x"));
        f.drawer.push(out("", false, {png(10, 10)}));
        f.drawer.toggle_run(0);
        f.drawer.reset();
        QVERIFY(f.drawer.items().isEmpty());
        QVERIFY(f.feed.document()->isEmpty());
        QVERIFY(!f.drawer.tail_run());
        f.drawer.push(out("", false, {png(10, 10)}));
        QVERIFY(f.feed.has_image("chat-image-0"));
        QVERIFY(!f.drawer.run_open(0));
    }
};

HD_TEST_MAIN(TestFeedDrawer)
#include "tst_feed_drawer.moc"
