// What goes through the web terminal's page: colours and history, copy and paste (bracketed where
// the program asked), drops, a page that cannot be navigated away, output flow control that holds
// the shell back instead of dropping anything, output batched into few messages and decoded whole
// (as bytes from the page's own output address, or as base64 over the channel without one),
// a full-screen program and the real `claude`.
#include "terminal/pty_session.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"
#include "tests/terminal/large_paste.h"
#include "tests/terminal/web_terminal/web_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace hd;
using namespace hd::test;

class TestWebTerminalIo : public QObject {
    Q_OBJECT

    WebFixture fx_;
    std::unique_ptr<Shown> page_; // one page for the rows of a table

  private slots:
    void initTestCase() { fx_.set_up(); }
    void cleanupTestCase() {
        page_.reset();
        fx_.tear_down();
    }

    void colours_and_history() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        s.term->send_command(QStringLiteral("clear; printf '\\e[31mRED\\e[0m \\e[1;32mBOLD\\e[0m "
                                            "\\e[38;5;196mIDX\\e[0m \\e[38;2;1;2;3mRGB\\e[0m\\n'"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("RED BOLD IDX RGB")));
        // The cells carry the colours xterm.js paints from the theme.
        const QString probe = QStringLiteral(
            "(function(){var b=term.buffer.active;for(var y=0;y<b.length;y++){var l=b.getLine(y);"
            "var s=l.translateToString(true);var x=s.indexOf('%1');if(x>=0&&s.indexOf('printf')<0){var "
            "c=l.getCell(x);"
            "return [c.isFgPalette()?'p':c.isFgRGB()?'r':'d', c.getFgColor(), "
            "c.isBold()?1:0].join(',');}}return '';})()");
        QCOMPARE(eval(*s.term, probe.arg(QLatin1String("RED"))).toString(), QStringLiteral("p,1,0"));
        QCOMPARE(eval(*s.term, probe.arg(QLatin1String("BOLD"))).toString(), QStringLiteral("p,2,1"));
        QCOMPARE(eval(*s.term, probe.arg(QLatin1String("IDX"))).toString(), QStringLiteral("p,196,0"));
        QCOMPARE(eval(*s.term, probe.arg(QLatin1String("RGB"))).toString(),
                 QStringLiteral("r,%1,0").arg((1 << 16) | (2 << 8) | 3));
        QCOMPARE(eval(*s.term, QStringLiteral("term.options.theme.red")).toString(),
                 TERMINAL_THEME.value(QStringLiteral("red")));

        // History: the lines that scrolled off stay reachable, paging moves half a screen.
        s.term->send_command(QStringLiteral("seq 1 3000"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("\n3000\n")));
        const int rows = s.term->grid().second;
        QVERIFY(eval(*s.term, QStringLiteral("term.buffer.active.baseY")).toInt() > 2900);
        QVERIFY(s.term->run_command(QStringLiteral("terminal.scrollToTop")));
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.buffer.active.viewportY")).toInt(), 0,
                                  WEB_WAIT_MS);
        QVERIFY(s.term->run_command(QStringLiteral("terminal.scrollPageDown")));
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.buffer.active.viewportY")).toInt(),
                                  (rows + 1) / 2, WEB_WAIT_MS);
        QVERIFY(!screen_of(*s.term).contains(QLatin1String("\n3000")));
        QVERIFY(s.term->run_command(QStringLiteral("terminal.scrollToBottom")));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("\n3000\n")));
        QVERIFY(!s.term->run_command(QStringLiteral("terminal.nothing")));

        // The key bindings apply in the page: Command+K clears the history and the screen.
        QTest::keyClick(fx_.input_of(*s.term), Qt::Key_K, Qt::MetaModifier);
        QTRY_COMPARE_WITH_TIMEOUT(eval(*s.term, QStringLiteral("term.buffer.active.baseY")).toInt(), 0,
                                  WEB_WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!screen_of(*s.term).contains(QLatin1String("3000")), WEB_WAIT_MS);
        s.term->send_command(QStringLiteral("echo AFTER_$((8*8))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("AFTER_64")));
    }

    void copy_puts_the_visible_screen_on_the_clipboard() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        s.term->send_command(QStringLiteral("clear; echo COPY_ME_$((9*9))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("COPY_ME_81")));
        QGuiApplication::clipboard()->clear();
        QVERIFY(s.term->run_command(QStringLiteral("terminal.copy")));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(QLatin1String("COPY_ME_81")),
                                 WEB_WAIT_MS);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(!copied.endsWith(QLatin1Char('\n')));
        QVERIFY(!copied.contains(QLatin1String(" \n")));
    }

    // Pastes go through the page's paste: bracketed (with end brackets inside removed) when the
    // program asked, line breaks as returns.
    void paste_brackets_where_the_program_asked_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("hex");
        QTest::newRow("plain one line") << QString() << "ab"
                                        << "61 62";
        QTest::newRow("line breaks as returns") << QString() << "a\nb\n\nc"
                                                << "61 0d 62 0d 0d 63";
        QTest::newRow("bracketed") << QStringLiteral("$'\\e[?2004h'") << "a\nb"
                                   << "1b 5b 32 30 30 7e 61 0d 62 1b 5b 32 30 31 7e";
        QTest::newRow("end bracket inside removed") << QStringLiteral("$'\\e[?2004h'") << "x\x1b[201~y"
                                                    << "1b 5b 32 30 30 7e 78 79 1b 5b 32 30 31 7e";
    }
    void paste_brackets_where_the_program_asked() {
        QFETCH(QString, setup);
        QFETCH(QString, clip);
        QFETCH(QString, hex);
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(fx_.start_keydump(s, setup));
        QTRY_COMPARE_WITH_TIMEOUT(s.term->bracketed_paste_mode(), !setup.isEmpty(), WEB_WAIT_MS);
        QGuiApplication::clipboard()->setText(clip);
        QVERIFY(s.term->run_command(QStringLiteral("terminal.paste")));
        QVERIFY2(fx_.wait_text(*s.term, QLatin1Char('\n') + hex + QLatin1Char('\n')),
                 qPrintable(screen_of(*s.term)));
        // Control+Shift+V pastes too.
        QGuiApplication::clipboard()->setText(QStringLiteral("z"));
        QTest::keyClick(fx_.input_of(*s.term), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(fx_.wait_text(*s.term, setup.isEmpty()
                                            ? QStringLiteral("\n7a\n")
                                            : QStringLiteral("\n1b 5b 32 30 30 7e 7a 1b 5b 32 30 31 7e\n")),
                 qPrintable(screen_of(*s.term)));
    }

    // A large paste into a program that reads lines arrives byte for byte through the page.
    void large_paste_arrives_whole_in_a_reading_program() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pasted"));
        s.term->send_command(QStringLiteral("cat > '%1'; echo CAT_$((6*7))").arg(file));
        QVERIFY(wait_for_child(*s.term->shell_pid(), "cat", WEB_WAIT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(!s.term->bracketed_paste_mode(), WEB_WAIT_MS);
        const QString text = large_paste_text();
        const QByteArray expected = text.toUtf8();
        QGuiApplication::clipboard()->setText(text);
        QVERIFY(s.term->run_command(QStringLiteral("terminal.paste")));
        const QByteArray written = file_once_it_holds(file, expected.size(), 120000);
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
        s.term->write(QStringLiteral("\x04"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("CAT_42")));
    }

    // A dropped file types its quoted path with one blank after it; a web link types nothing and
    // the page stays; a dropped todo goes in on one line.
    void drops_type_paths_and_never_replace_the_page() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(fx_.start_keydump(s));
        QWidget* input = fx_.input_of(*s.term);
        auto drop = [&](QMimeData* data) {
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(input, &enter);
            const bool entered = enter.isAccepted();
            QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(input, &dropped);
            return entered;
        };
        QMimeData link;
        link.setUrls({QUrl(QStringLiteral("https://example.com/x"))});
        QVERIFY(drop(&link)); // accepted while dragging
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b"))});
        QVERIFY(drop(&file));
        // 'a b' plus a blank: the link typed nothing before it.
        QVERIFY2(fx_.wait_text(*s.term, QStringLiteral("\n27 2f 74 6d 70 2f 61 20 62 27 20\n")),
                 qPrintable(screen_of(*s.term)));
        QMimeData todo;
        todo.setData(QString::fromLatin1(TODO_MIME), QByteArray("Fix\n\nit"));
        QVERIFY(drop(&todo));
        QVERIFY2(fx_.wait_text(*s.term, QStringLiteral("\n46 69 78 20 69 74\n")),
                 qPrintable(screen_of(*s.term)));
        QCOMPARE(eval(*s.term, QStringLiteral("typeof term")).toString(), QStringLiteral("object"));
        QCOMPARE(s.term->view()->url(), QUrl(QStringLiteral("qrc:/web/terminal.html")));
    }

    void page_cannot_navigate_away() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        const QUrl before = s.term->view()->url();
        eval(*s.term, QStringLiteral("window.location.href = 'file:///etc/hostname'; 1"));
        eval(*s.term, QStringLiteral("window.location.href = 'http://127.0.0.1:9/'; 1"));
        eval(*s.term, QStringLiteral("window.open('about:blank'); 1"));
        // The page is still ours and still writes what the shell says.
        s.term->send_command(QStringLiteral("echo STILL_$((7*6))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("STILL_42")));
        QCOMPARE(s.term->view()->url(), before);
        QCOMPARE(eval(*s.term, QStringLiteral("typeof term")).toString(), QStringLiteral("object"));
    }

    // Nothing acknowledges: reading stops at the high mark, the shell waits, and every line
    // arrives once the acknowledgements come.
    void output_waits_for_the_page_and_nothing_is_lost() {
        WebTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1, 13,
                      QStringLiteral("seq 1 1000000; echo FLOOD_$((3*3))"));
        TerminalBridge* bridge = bridge_of(t);
        QString all;
        connect(&t, &Terminal::outputReceived, this, [&all](const QString& text) { all += text; });
        bridge->pageReady(); // no page: nobody acknowledges
        PtySession* session = t.findChild<PtySession*>();
        QVERIFY(session);
        QTRY_VERIFY_WITH_TIMEOUT(session->reading_paused(), WEB_WAIT_MS);
        QCOMPARE(t.read_pauses(), 1);
        QVERIFY(t.unacknowledged() > WebTerminal::HIGH_WATER);
        QVERIFY(t.unacknowledged() <= WebTerminal::HIGH_WATER + 65536);
        QVERIFY(!all.contains(QLatin1String("FLOOD_9\r\n")));
        // The page catches up a piece at a time.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (t.unacknowledged() > 0) bridge->ack(int(std::min<qint64>(t.unacknowledged(), 200000)));
                return all.contains(QLatin1String("FLOOD_9\r\n"));
            }(),
            WEB_WAIT_MS * 2);
        QVERIFY(t.peak_unacknowledged() <= WebTerminal::HIGH_WATER + 65536);
        const QStringList lines = all.split(QStringLiteral("\r\n"));
        // (the first number follows the shell's own mode switch on its line)
        const qsizetype second = lines.indexOf(QStringLiteral("2"));
        QVERIFY(second > 0);
        QVERIFY(lines.at(second - 1).endsWith(QLatin1Char('1')));
        for (int n = 2; n <= 1000000; ++n)
            QVERIFY2(lines.value(second + n - 2) == QString::number(n), qPrintable(QString::number(n)));
        t.shutdown();
    }

    // Output read in quick succession reaches the page in fewer, larger messages, in order and
    // whole.
    void flood_output_travels_in_few_messages() {
        WebTerminal t(QStringLiteral("p"), QStringLiteral("n"), QDir::tempPath(), 1, 13,
                      QStringLiteral("seq 1 150000; echo BATCH_$((6*7))"));
        TerminalBridge* bridge = bridge_of(t);
        QByteArray read, posted;
        int reads = 0, posts = 0;
        connect(&t, &Terminal::outputBytes, this, [&](const QByteArray& b) {
            read += b;
            ++reads;
        });
        connect(bridge, &TerminalBridge::dataReady, this, [&](const QString& base64) {
            posted += QByteArray::fromBase64(base64.toLatin1());
            ++posts;
            bridge->ack(int(QByteArray::fromBase64(base64.toLatin1()).size()));
        });
        bridge->pageReady();
        QTRY_VERIFY_WITH_TIMEOUT(posted.contains("BATCH_42\r\n"), WEB_WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(posted.size(), read.size(), WEB_WAIT_MS); // the last interval's rest
        QCOMPARE(posted, read);
        QCOMPARE(t.output_posts(), posts);
        QVERIFY2(posts < reads, qPrintable(QStringLiteral("%1 messages for %2 reads").arg(posts).arg(reads)));
        QCOMPARE(t.unacknowledged(), qint64(0));
        t.shutdown();
    }

    // The page turns base64 of any length back into the same bytes, and a character split
    // between two messages arrives whole.
    void page_decodes_output_whole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one") << QByteArray("\x00", 1);
        QTest::newRow("two") << QByteArray("\xff\x1b");
        QTest::newRow("three") << QByteArray("abc");
        QTest::newRow("four") << QByteArray("\x80\x81\xfe\x7f");
        QTest::newRow("five") << QByteArray("\x1b[31m");
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        QTest::newRow("every byte") << all + all.left(100);
    }
    void page_decodes_output_whole() {
        QFETCH(QByteArray, bytes);
        if (!page_) {
            page_ = std::make_unique<Shown>(fx_.make());
            QVERIFY(fx_.show_and_wait(*page_));
        }
        const QString script = QStringLiteral("Array.prototype.join.call(decodeBase64('%1'), ',')")
                                   .arg(QString::fromLatin1(bytes.toBase64()));
        QStringList expected;
        for (const char c : bytes)
            expected << QString::number(uchar(c));
        QCOMPARE(eval(*page_->term, script).toString(), expected.join(QLatin1Char(',')));
    }

    void split_character_arrives_whole() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        const int before = s.term->output_posts();
        s.term->send_command(
            QStringLiteral("clear; printf 'EURO_\\342\\202'; sleep 0.5; printf '\\254_SIGN\\n'"));
        QVERIFY2(fx_.wait_text(*s.term, QStringLiteral("EURO_\u20ac_SIGN")), qPrintable(screen_of(*s.term)));
        QVERIFY(s.term->output_posts() - before >= 2);
    }

    // The page takes its output as bytes from an address only it knows: a request with any other
    // key is refused, and the page goes on writing.
    void output_address_answers_only_its_page() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(s.term->output_pulled());
        const QString probe =
            QStringLiteral("(function(){var r=new XMLHttpRequest();try{r.open('GET','%1',false);r.send();"
                           "return 'answered '+r.status;}catch(e){return 'refused';}})()");
        for (const QString& address :
             {QStringLiteral("hd-output:00000000000000000000000000000000"), QStringLiteral("hd-output:"),
              QStringLiteral("hd-output:../../etc/passwd")})
            QCOMPARE(eval(*s.term, probe.arg(address)).toString(), QStringLiteral("refused"));
        s.term->send_command(QStringLiteral("echo STILL_$((5*5))"));
        QVERIFY(fx_.wait_text(*s.term, QStringLiteral("STILL_25")));
    }

    // The same through the real page: a flood ends with its last line on the screen and nothing
    // left outstanding.
    void flood_through_the_page() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QVERIFY(s.term->output_pulled());
        int reads = 0;
        connect(s.term, &Terminal::outputBytes, this, [&reads] { ++reads; });
        const int posts_before = s.term->output_posts();
        s.term->send_command(QStringLiteral("seq 1 1200000; echo FLOOD_$((2*21))"));
        QVERIFY2(fx_.wait_text(*s.term, QStringLiteral("\n1200000\nFLOOD_42"), WEB_WAIT_MS * 3),
                 qPrintable(screen_of(*s.term)));
        QTRY_COMPARE_WITH_TIMEOUT(s.term->unacknowledged(), qint64(0), WEB_WAIT_MS);
        QVERIFY(s.term->peak_unacknowledged() <= WebTerminal::HIGH_WATER + 65536);
        QVERIFY(!s.term->findChild<PtySession*>()->reading_paused());
        // However far the page fell behind, no one answer carries more than the cap.
        QVERIFY(s.term->largest_post() <= WebTerminal::POST_MAX);
        // What was read while the page wrote went to it together.
        const int posts = s.term->output_posts() - posts_before;
        QVERIFY2(posts < reads, qPrintable(QStringLiteral("%1 answers for %2 reads").arg(posts).arg(reads)));
        // The screen is drawn less often during the flood, and its end is drawn.
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(*s.term, QStringLiteral("document.querySelector('.xterm-rows').textContent"))
                .toString()
                .contains(QLatin1String("1200000FLOOD_42")),
            WEB_WAIT_MS);
    }

    void full_screen_program_switches_the_alternate_screen() {
        Shown s = fx_.make();
        QVERIFY(fx_.show_and_wait(s));
        QSignalSpy alt(s.term, &Terminal::altScreenChanged);
        s.term->send_command(QStringLiteral("seq 1 500 | less"));
        QTRY_VERIFY_WITH_TIMEOUT(s.term->alt_screen(), WEB_WAIT_MS);
        QTest::keyClick(fx_.input_of(*s.term), Qt::Key_Q);
        QTRY_VERIFY_WITH_TIMEOUT(!s.term->alt_screen(), WEB_WAIT_MS);
        QCOMPARE(alt.count(), 2);
    }

    void claude_answers_in_the_page() {
        if (!QFileInfo::exists(test::claude_program())) QSKIP("claude is not installed in node_modules");
        test::MockModelServer server(Json{{"default", {{"text", "The mock says MOCK_REPLY_77"}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        const QString work = QDir::homePath() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work));
        QVERIFY(test::seed_claude_json(QDir::homePath(), work));
        for (const auto& [name, value] : test::claude_vars(server))
            qputenv(name.toUtf8().constData(), value.toUtf8());
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* t = new WebTerminal(QStringLiteral("p1"), QStringLiteral("demo"), work, 33, 13,
                                  test::claude_program(), nullptr, QStringLiteral("00c0ffee"));
        layout->addWidget(t);
        window->resize(900, 520);
        window->show();
        QVERIFY2(fx_.wait_text(*t, QStringLiteral("shift+tab"), 60000), qPrintable(screen_of(*t)));
        QWidget* input = fx_.input_of(*t);
        t->focus_terminal();
        bool typed = false;
        for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
            QTest::keyClicks(input, QStringLiteral("hello there"));
            typed = QTest::qWaitFor(
                [&] {
                    return screen_of(*t).contains(QRegularExpression(QStringLiteral("\u276f.hello there")));
                },
                5000);
            if (!typed) QTest::keyClick(input, Qt::Key_U, Qt::ControlModifier);
        }
        QVERIFY2(typed, qPrintable(screen_of(*t)));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY2(fx_.wait_text(*t, QStringLiteral("MOCK_REPLY_77"), 60000), qPrintable(screen_of(*t)));
        QVERIFY(!server.model_calls().isEmpty());
        t->shutdown();
    }
};

HD_TEST_MAIN(TestWebTerminalIo)
#include "tst_web_terminal_io.moc"
