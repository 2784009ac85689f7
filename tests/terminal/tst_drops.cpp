// Drops and pastes on a terminal: quoted paths, todo text, and text that never runs on its own.
#include "terminal/drops.h"
#include "terminal/pty_session.h"
#include "tests/support/test_main.h"
#include "tests/terminal/pty_harness.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QtTest>

using namespace hd;
using test::PtyHarness;

namespace {

// Milliseconds. The QTRY macros poll and go on as soon as their condition holds, so a high limit
// costs time only when a test fails.
constexpr int WAIT = 20000;

// The returned object has no parent, so the caller owns it; the tests wrap it in a unique_ptr. The
// URLs keep the order of the paths, which the typed text is later compared against.
QMimeData* files_payload(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

QMimeData* todo_payload(const QByteArray& text) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(TODO_MIME), text);
    data->setText(QString::fromUtf8(text));
    return data;
}

// A widget that is its own drop target. Qt delivers the drag events to the three overrides, the
// handle_ functions decide what to do, and they come back through write(), focus_terminal() and
// bracketed_paste_mode(), where the outcome is recorded for the test. No shell is involved.
class Host : public QWidget, public TerminalDropTarget {
  public:
    Host() { enable_drops(this); }
    // Text is appended, so a test clears this between drops; a drop that wrote twice would show as
    // doubled text.
    QString written;
    // A counter rather than a flag, so a second focus request for one drop, or one for a refused
    // drop, changes the number.
    int focused = 0;
    bool bracketed = false;
    void write(const QString& text) override { written += text; }
    void focus_terminal() override { ++focused; }
    bool bracketed_paste_mode() const override { return bracketed; }

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override { handle_drag_enter(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { handle_drag_move(e); }
    void dropEvent(QDropEvent* e) override { handle_drop(e); }
};

// Starts from the environment of the test and pins what would change a shell's output: the
// terminal type, a UTF-8 locale for the accented names, and a home folder inside the sandbox.
// LC_ALL has to go because it would override LANG.
EnvMap shell_env(const test::Sandbox& sb) {
    EnvMap env = current_env();
    env[QStringLiteral("TERM")] = QStringLiteral("xterm-256color");
    env[QStringLiteral("LANG")] = QStringLiteral("C.UTF-8");
    env[QStringLiteral("HOME")] = sb.home();
    env.erase(QStringLiteral("LC_ALL"));
    return env;
}

} // namespace

class TestDrops : public QObject {
    Q_OBJECT

  private slots:
    // Paths made only of harmless characters stay bare; one other character, a non-ASCII letter
    // included, puts the whole path in single quotes.
    void shell_quote_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        // Without the quotes an empty path would vanish from the command line instead of being
        // passed as an empty word.
        QTest::newRow("empty") << ""
                               << "''";
        QTest::newRow("plain") << "/tmp/a_b-c.d/e@f%g+h=i:j,k"
                               << "/tmp/a_b-c.d/e@f%g+h=i:j,k";
        QTest::newRow("blank") << "/tmp/my file"
                               << "'/tmp/my file'";
        // Nothing can be escaped inside single quotes, so the quoting closes them, adds the quote
        // character within double quotes, and opens them again: it's becomes 'it'"'"'s'.
        QTest::newRow("single quote") << "/tmp/it's"
                                      << "'/tmp/it'\"'\"'s'";
        QTest::newRow("accent") << QStringLiteral("/tmp/caf\u00e9") << QStringLiteral("'/tmp/caf\u00e9'");
        QTest::newRow("dollar") << "/tmp/$(x)"
                                << "'/tmp/$(x)'";
        // A bare leading tilde would be expanded to the home folder; in quotes it stays a
        // character of the name.
        QTest::newRow("tilde") << "~/x"
                               << "'~/x'";
    }
    void shell_quote() {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        // The hd:: is needed: inside the class, the slot of the same name hides the function under
        // test.
        QCOMPARE(hd::shell_quote(path), quoted);
    }

    void text_for_payloads() {
        std::unique_ptr<QMimeData> two(
            files_payload({QStringLiteral("/tmp/my file.txt"), QStringLiteral("/tmp/b.txt")}));
        // A blank follows each path, the last one too, so whatever is typed or dropped next starts
        // a new word. Only the path with a space gets quotes.
        QCOMPARE(text_for(two.get()), QStringLiteral("'/tmp/my file.txt' /tmp/b.txt "));
        std::unique_ptr<QMimeData> web(new QMimeData);
        web->setUrls({QUrl(QStringLiteral("https://example.com/x"))});
        // accepts() and text_for() answer different questions: a web link is taken as a drag, yet
        // gives no text to type.
        QVERIFY(accepts(web.get()));
        QCOMPARE(text_for(web.get()), QString());
        std::unique_ptr<QMimeData> mixed(new QMimeData);
        mixed->setUrls(
            {QUrl(QStringLiteral("https://example.com/x")), QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
        // The web link is skipped without leaving a blank behind, so only the local path and its
        // own trailing blank remain.
        QCOMPARE(text_for(mixed.get()), QStringLiteral("/tmp/a "));
        // A todo wins over URLs; bad bytes are replaced.
        std::unique_ptr<QMimeData> todo(todo_payload("Fix it\n\nThe body \xff"));
        todo->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
        // The byte 0xff can't occur in UTF-8 and decodes to one U+FFFD. The line breaks are still
        // there at this stage, and no blank is added as for paths; making the text fit for a
        // prompt is the work of prompt_bytes().
        QCOMPARE(text_for(todo.get()), QStringLiteral("Fix it\n\nThe body \uFFFD"));
        std::unique_ptr<QMimeData> plain(new QMimeData);
        plain->setText(QStringLiteral("rm -rf ~"));
        QVERIFY(!accepts(plain.get()));
        QCOMPARE(text_for(plain.get()), QString());
        QVERIFY(!accepts(nullptr));
        QCOMPARE(text_for(nullptr), QString());
    }

    // A paste: every character in order, line breaks as returns, as terminals paste.
    void paste_bytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QByteArray>("expected");
        // Each line feed becomes one return, the last one too: four go in and four come out. An
        // unbracketed paste therefore does act as Enter, unlike the dropped text in
        // prompt_bytes().
        QTest::newRow("lines") << "one\ntwo\n\nthree\n" << false << QByteArray("one\rtwo\r\rthree\r");
        // A carriage return with its line feed is one break, so the result has a single return
        // between a and b, not two.
        QTest::newRow("crlf and cr") << "a\r\nb\rc" << false << QByteArray("a\rb\rc");
        // The literal is split after \x0f because a hex escape takes in all hex digits that
        // follow, and c is one.
        QTest::newRow("tabs and controls kept") << "a\tb\x0f"
                                                   "c"
                                                << false
                                                << QByteArray("a\tb\x0f"
                                                              "c");
        QTest::newRow("unicode kept")
            << QStringLiteral("caf\u00e9 \u25cf\n") << false << QStringLiteral("caf\u00e9 \u25cf\r").toUtf8();
        QTest::newRow("bracketed") << "a\nb" << true << QByteArray("\x1b[200~a\rb\x1b[201~");
        // Taking out the inner end marker joins ESC[20 with 1~ into a new end marker. A single
        // pass would leave that one in the text, so removal has to go on until none is left: only
        // xy remains between the outer markers.
        QTest::newRow("end bracket inside, bracketed")
            << "x\x1b[20\x1b[201~1~y" << true << QByteArray("\x1b[200~xy\x1b[201~");
    }
    void paste_bytes() {
        QFETCH(QString, text);
        QFETCH(bool, bracketed);
        QFETCH(QByteArray, expected);
        QCOMPARE(hd::paste_bytes(text, bracketed), expected);
    }

    // Dropped text at the prompt: it never runs on its own.
    void prompt_bytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QByteArray>("expected");
        // A run of line breaks shrinks to one blank, so the two after Title don't become two
        // spaces.
        QTest::newRow("todo, plain") << "Title\n\nBody line" << false << QByteArray("Title Body line");
        // A break at the end is dropped, not turned into a blank.
        QTest::newRow("trailing newline, plain") << "ls\n" << false << QByteArray("ls");
        QTest::newRow("crlf and cr, plain") << "a\r\nb\rc" << false << QByteArray("a b c");
        // Control characters count as blanks here. In a line editor such as bash's, Ctrl+O runs
        // the line and Tab starts completion, and Ctrl+C interrupts, so none of them may reach an
        // unbracketed prompt.
        QTest::newRow("line-running controls, plain") << "a\x0f"
                                                         "b\x03"
                                                         "c\td"
                                                      << false << QByteArray("a b c d");
        // Between the markers a line editor inserts returns as text, so the line structure can be
        // kept.
        QTest::newRow("todo, bracketed")
            << "Title\n\nBody" << true << QByteArray("\x1b[200~Title\r\rBody\x1b[201~");
        // If the inner marker stayed, the shell would take the paste as finished there, and the
        // final return would run what follows it.
        QTest::newRow("end bracket inside") << "a\x1b[201~; rm -rf ~\n"
                                            << true << QByteArray("\x1b[200~a; rm -rf ~\r\x1b[201~");
        QTest::newRow("nested end bracket")
            << "x\x1b[20\x1b[201~1~y" << true << QByteArray("\x1b[200~xy\x1b[201~");
        QTest::newRow("unicode kept")
            << QStringLiteral("caf\u00e9 \u25cf") << false << QStringLiteral("caf\u00e9 \u25cf").toUtf8();
    }
    void prompt_bytes() {
        QFETCH(QString, text);
        QFETCH(bool, bracketed);
        QFETCH(QByteArray, expected);
        QCOMPARE(hd::prompt_bytes(text, bracketed), expected);
    }

    void drop_target_writes_and_focuses() {
        Host host;
        // The Host constructor has to have switched drops on; a widget refuses them by default.
        QVERIFY(host.acceptDrops());
        std::unique_ptr<QMimeData> files(files_payload({QStringLiteral("/tmp/a b")}));
        // The event keeps only a pointer to the payload, so the unique_ptr must outlive each event
        // that uses it. sendEvent() delivers at once, which is why the results can be checked on
        // the next line.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(host.written, QStringLiteral("'/tmp/a b' "));
        QCOMPARE(host.focused, 1);

        // A todo: never a line break unless the shell asked for bracketed paste.
        host.written.clear();
        std::unique_ptr<QMimeData> todo(todo_payload("Title\n\nBody"));
        QDragEnterEvent todo_enter(QPoint(5, 5), Qt::CopyAction, todo.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &todo_enter);
        QDropEvent todo_drop(QPointF(5, 5), Qt::CopyAction, todo.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &todo_drop);
        QCOMPARE(host.written, QStringLiteral("Title Body"));
        host.written.clear();
        // The same payload now gives different text, which shows that the mode is asked for at
        // each drop and not remembered from the first.
        host.bracketed = true;
        QDragEnterEvent todo_enter2(QPoint(5, 5), Qt::CopyAction, todo.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &todo_enter2);
        QDropEvent todo_drop2(QPointF(5, 5), Qt::CopyAction, todo.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &todo_drop2);
        QCOMPARE(host.written, QStringLiteral("\x1b[200~Title\r\rBody\x1b[201~"));
        QCOMPARE(host.focused, 3);

        // A web link is taken while dragging but types nothing.
        host.written.clear();
        std::unique_ptr<QMimeData> web(new QMimeData);
        web->setUrls({QUrl(QStringLiteral("https://example.com"))});
        QDragEnterEvent web_enter(QPoint(5, 5), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &web_enter);
        QVERIFY(web_enter.isAccepted());
        QDropEvent web_drop(QPointF(5, 5), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts from a known state, so the check after sending shows that the handler itself did
        // not accept the drop.
        web_drop.setAccepted(false);
        QCoreApplication::sendEvent(&host, &web_drop);
        QVERIFY(!web_drop.isAccepted());
        QCOMPARE(host.written, QString());
        // Still three: a drop that types nothing must not move the focus either.
        QCOMPARE(host.focused, 3);

        // Plain text alone is not a terminal drop.
        std::unique_ptr<QMimeData> plain(new QMimeData);
        plain->setText(QStringLiteral("echo hi"));
        QDragEnterEvent plain_enter(QPoint(5, 5), Qt::CopyAction, plain.get(), Qt::LeftButton,
                                    Qt::NoModifier);
        plain_enter.setAccepted(false);
        QCoreApplication::sendEvent(&host, &plain_enter);
        QVERIFY(!plain_enter.isAccepted());
    }

    // The quoted paths, typed into a real bash, read back as exactly those files.
    void dropped_paths_read_back_exactly_in_bash() {
        test::Sandbox sb;
        const QString dir = sb.path("drops");
        QVERIFY(QDir().mkpath(dir));
        // Most of these names hold something bash would act on if it were unquoted: a blank,
        // quotes, a command substitution, backticks or a backslash. The plain one goes in without
        // quotes.
        const QStringList names{QStringLiteral("with space.txt"), QStringLiteral("it's.txt"),
                                QStringLiteral("caf\u00e9.txt"),  QStringLiteral("$(touch PWNED).txt"),
                                QStringLiteral("plain-name.txt"), QStringLiteral("a\"b`c`\\d.txt")};
        QStringList paths;
        for (const QString& n : names) {
            paths << dir + QLatin1Char('/') + n;
            // The files have to exist, because the loop typed below prints only words that pass a
            // -f test.
            QVERIFY(test::write_text(paths.last(), "x"));
        }
        std::unique_ptr<QMimeData> payload(files_payload(paths));
        const QString typed = text_for(payload.get());
        // Exactly one blank ends the text, so the last path gets the same separator as the others
        // and no more.
        QVERIFY(typed.endsWith(QLatin1Char(' ')) && !typed.endsWith(QLatin1String("  ")));
        PtyHarness h({QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("-i")}, dir,
                     shell_env(sb));
        // The newline at the end is the test's own Enter. Each path must arrive as one word: split
        // at its blank, "with space.txt" would give two words that name no file, and nothing would
        // be printed for it.
        h.session->write(QStringLiteral("for f in ") + typed +
                         QStringLiteral("; do [ -f \"$f\" ] && printf '<%s>\\n' \"$f\"; done\n"));
        for (const QString& p : paths)
            QTRY_VERIFY2_WITH_TIMEOUT(h.plain().contains(QLatin1Char('<') + p + QLatin1String(">\n")),
                                      qPrintable(p), WAIT);
        // Bash runs in this folder, so an executed $(touch PWNED) would have left its file here.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/PWNED")));
        h.session->terminate();
    }

    // A todo dropped at a real shell prompt sits there; nothing of it runs until the user says so.
    void dropped_todo_never_runs_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<bool>("line_editor"); // false: the terminal itself echoes and edits the line
        QTest::newRow("bash") << QStringList{QStringLiteral("/bin/bash"), QStringLiteral("--norc"),
                                             QStringLiteral("-i")}
                              << true;
        QTest::newRow("zsh") << QStringList{QStringLiteral("/bin/zsh"), QStringLiteral("-f"),
                                            QStringLiteral("-i")}
                             << true;
        QTest::newRow("sh") << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-i")} << false;
    }
    void dropped_todo_never_runs() {
        QFETCH(QStringList, argv);
        QFETCH(bool, line_editor);
        test::Sandbox sb;
        const QString dir = sb.path("work");
        QVERIFY(QDir().mkpath(dir));
        PtyHarness h(argv, dir, shell_env(sb));
        h.session->set_size(120, 40);
        h.session->write(QStringLiteral("echo READY\n"));
        QTRY_VERIFY_WITH_TIMEOUT(h.plain().contains(QStringLiteral("READY\n")), WAIT);
        // The shell is back at its prompt after READY: a line editor announces bracketed paste
        // again as it starts reading the next line; a plain shell prints its prompt.
        const auto after_ready = [&] {
            // The 6 is the length of "READY\n". The wait above has already found that text, so
            // lastIndexOf() can't return -1 here.
            const QString plain = h.plain();
            return plain.mid(plain.lastIndexOf(QStringLiteral("READY\n")) + 6);
        };
        if (line_editor)
            QTRY_VERIFY_WITH_TIMEOUT(h.output.mid(h.output.lastIndexOf(QStringLiteral("READY")))
                                         .contains(QStringLiteral("\x1b[?2004h")),
                                     WAIT);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(after_ready().trimmed().endsWith(QLatin1Char('#')) ||
                                          after_ready().trimmed().endsWith(QLatin1Char('$')),
                                      qPrintable(after_ready()), WAIT);
        // Taken from what the shell really announced, not from line_editor, so the drop is
        // prepared as the running shell expects it.
        const bool bracketed = h.output.contains(QStringLiteral("\x1b[?2004h"));
        // The drop code needs only this interface, so no widget is created; write() goes straight
        // to the shell's terminal.
        struct Target : TerminalDropTarget {
            PtySession* s;
            bool b;
            void write(const QString& t) override { s->write(t); }
            void focus_terminal() override {}
            bool bracketed_paste_mode() const override { return b; }
        } target;
        target.s = h.session.get();
        target.b = bracketed;
        // The end marker sits right before a line break. Left in place, it would end a bracketed
        // paste early and the break would run the second touch.
        std::unique_ptr<QMimeData> todo(todo_payload("touch RAN1\n\ntouch RAN2\x1b[201~\ntouch RAN3\n"));
        QVERIFY(deliver_drop(target, todo.get()));
        if (!line_editor) {
            // The terminal echoes before the shell reads: throw the typed line away (Ctrl+U) and
            // run a command after it, which the shell reads only after all that came before.
            h.session->write(QStringLiteral("\x15"
                                            "echo DONE$((6*7))\n"));
            // The echoed command reads DONE$((6*7)); DONE42 can only come from the shell having
            // run it, after the dropped text was dealt with.
            QTRY_VERIFY2_WITH_TIMEOUT(h.plain().contains(QStringLiteral("DONE42")), qPrintable(h.plain()),
                                      WAIT);
        }
        // A line editor shows the last line only after reading everything before it; had a line break
        // in the text acted as Enter, that line would have run (and created its file) by then.
        QTRY_VERIFY2_WITH_TIMEOUT(h.plain().contains(QStringLiteral("touch RAN3")), qPrintable(h.plain()),
                                  WAIT);
        // The shell was started in this folder, so each touch that ran would have left its file
        // here.
        for (const char* f : {"RAN1", "RAN2", "RAN3"})
            QVERIFY2(!QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(f)), f);
        h.session->terminate();
    }
};

HD_TEST_MAIN(TestDrops)
#include "tst_drops.moc"
