// The code editor: what each file opens as, tab labels and sizes, saves that keep line ends and
// untouched bytes and never truncate, colouring whole documents and long ones around the view,
// style switches, and files on a real sshd opened and saved in the background.
#include "base/number_text.h"
#include "base/palette.h"
#include "base/themes.h"
#include "files/code_editor.h"
#include "files/remote_fs.h"
#include "files/text_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <memory>

using namespace hd;

namespace {

// Reads the colour from the layout's format ranges, where a syntax highlighter puts it, and not
// from the document's own character formats. Ranges are half open: start 0 and length 3 cover
// columns 0 to 2. An invalid colour means no range covers the column, which the tests read as "not
// coloured". The block must exist, because layout() of an invalid block is null.
QColor colour_at(CodeEdit* e, int block, int column) {
    const QTextBlock b = e->document()->findBlockByNumber(block);
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
        if (r.start <= column && column < r.start + r.length) return r.format.foreground().color();
    return {};
}

// The upper limit in milliseconds for work done in the background. The waits end as soon as their
// condition holds.
constexpr int WAIT = 30000;

// The code view of a tab, once its file has been read off the UI thread.
CodeEdit* code_of(EditorPane& pane, int index = 0) {
    // Set inside the wait's condition, so it holds the outcome of the last attempt. It stays null
    // if the time runs out or the tab opens as something other than text, which is why callers
    // check it before use.
    CodeEdit* e = nullptr;
    (void)QTest::qWaitFor([&] { return (e = qobject_cast<CodeEdit*>(pane.view(index))) != nullptr; }, WAIT);
    return e;
}

// Waits until a tab's view is more than the note shown while its file is read.
QWidget* content_of(EditorPane& pane, int index = 0) {
    (void)QTest::qWaitFor(
        [&] {
            // The tab has to exist before its view is asked for. The loading note can be the view
            // itself or a label inside it, so both are ruled out. On a timeout the caller gets
            // whatever view is there, and its type check fails.
            return pane.tab(index) && pane.tab(index)->file()->state() == EditorDocument::State::Ready &&
                   pane.view(index)->objectName() != QLatin1String("tabStatus") &&
                   !pane.view(index)->findChild<QLabel*>(QStringLiteral("tabStatus"));
        },
        WAIT);
    return pane.view(index);
}

// The line brings its own line end. A document made from count such lines has count + 1 blocks,
// because an empty one follows the last newline; several checks below rely on that.
QByteArray lines(int count, const QByteArray& line) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += line;
    return out;
}

} // namespace

// Most tests write a file into the sandbox, open it in an EditorPane and then wait. open_file()
// adds the tab at once while the content is read in the background, so code_of() or content_of()
// has to come before the editor is touched. Saving is split the same way: save() returns whether
// it was accepted, and the result follows as a signal, so the spies are created before the call.
class TestCodeEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;
    // Started by the first test that needs a host and left out of cleanup(), so the server
    // outlives the sandbox of a single test. It is null until then.
    std::unique_ptr<test::SshdServer> sshd_;

  private slots:
    // Qt Test calls this before each test function and again for each data row, so rows that reuse
    // a file name start in a fresh sandbox.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() {
        box_.reset();
        // The style is shared by the whole process. Without this reset a test that switches it
        // would change the colours the next one starts from.
        set_style(QStringLiteral("one-dark"));
    }

    void tab_labels_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("short") << "/a/main.rs"
                               << "main.rs";
        // The cut falls in the stem so that the file type stays readable: 22 characters, the
        // ellipsis and ".dart" make 28.
        QTest::newRow("extension kept") << "/a/very_long_component_name_here.dart"
                                        << "very_long_component_na….dart";
        QTest::newRow("29 characters") << "abcdefghijklmnopqrstuvwxyz.md"
                                       << "abcdefghijklmnopqrstuvwx….md";
        // An extension this long is not kept. The first 27 characters and the ellipsis fill the
        // 28.
        QTest::newRow("long extension") << "this_is_a_long_name_without.extension1"
                                        << "this_is_a_long_name_without…";
        QTest::newRow("exactly 28") << "/x/abcdefghijklmnopqrstuv.txt"
                                    << "abcdefghijklmnopqrstuv.txt";
        QTest::newRow("trailing slash") << "/a/folder/"
                                        << "folder";
        QTest::newRow("ssh location") << "ssh://ann@box:2222/srv/app.py"
                                      << "app.py";
    }
    void tab_labels() {
        QFETCH(QString, path);
        QTEST(tab_label(path), "label");
        // A shortened label must use the full width: cutting more than needed would be as wrong as
        // cutting too little.
        if (tab_label(path).contains(QStringLiteral("…"))) QCOMPARE(tab_label(path).size(), TAB_MAX);
    }

    void sizes_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen from the raw count before rounding. 1048575 is one byte short of a
        // megabyte, so it stays in KB and rounds up to 1024.0.
        QTest::newRow("just under a MB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("8,000,000") << qint64(8000000) << "7.6 MB";
        // GB is the largest unit. The leading qint64 makes the whole product 64 bits wide, as it
        // would overflow an int.
        QTest::newRow("terabytes stay GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }
    void sizes() {
        QFETCH(qint64, count);
        QTEST(human_size(count), "text");
    }

    void what_a_file_opens_as_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("view"); // "text", "image", "binary"
        QTest::addColumn<QString>("caption");
        QImage img(3, 2, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        // The caption is built from the real encoded size, because the length of the PNG depends
        // on the encoder.
        QTest::newRow("png") << png << "image"
                             << QStringLiteral("PNG · 3×2 · %1").arg(human_size(png.size()));
        QTest::newRow("svg is text") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << "text"
                                     << "";
        QTest::newRow("xml is text") << QByteArray("<?xml version='1.0'?><a/>") << "text"
                                     << "";
        // The two letters BM are enough to pick the image view. Nothing can be decoded from the
        // rest, so the caption gives 0×0 along with the true 19 bytes.
        QTest::newRow("text starting BM") << QByteArray("BM is not a bitmap\n") << "image"
                                          << "BMP · 0×0 · 19 B";
        // The length is passed explicitly because the constructor would otherwise stop at the NUL
        // and leave just "abc".
        QTest::newRow("nul byte") << QByteArray("abc\0def", 7) << "binary"
                                  << "binary";
        QTest::newRow("empty") << QByteArray() << "text"
                               << "";
        // 9000 plain bytes push the odd ones past the 8192 that are sniffed, so the encoding has
        // to be settled from the whole content and not from its start.
        QByteArray late = QByteArray(9000, 'a') + "\xff\xfe";
        QTest::newRow("8-bit bytes after the sniff") << late << "text"
                                                     << "Latin-1";
        // A valid two-byte é stands before the stray 0xff. That makes the file damaged UTF-8 and
        // not Latin-1, so the caption stays empty.
        QByteArray broken = QByteArray(9000, 'a') + "\xc3\xa9 \xff";
        QTest::newRow("broken UTF-8 after the sniff") << broken << "text"
                                                      << "";
        // The three bytes of € sit at offsets 8190 to 8192, so the first 8192 bytes end after two
        // of them. A character cut there must not count as broken UTF-8.
        QByteArray cut = QByteArray(8190, 'a') + "\xe2\x82\xac tail"; // € across byte 8192
        QTest::newRow("character cut at the sniff") << cut << "text"
                                                    << "";
        QTest::newRow("latin-1 early") << QByteArray("caf\xe9\nmore") << "text"
                                       << "Latin-1";
    }
    void what_a_file_opens_as() {
        QFETCH(QByteArray, data);
        QFETCH(QString, view);
        const QString path = box_->path(QStringLiteral("f.dat"));
        QVERIFY(test::write_text(path, data));
        EditorPane pane;
        QSignalSpy opened(&pane, &EditorPane::opened);
        pane.open_file(path);
        // Counted before any waiting: opened announces the tab, not the end of the read.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(pane.count(), 1);
        QWidget* v = content_of(pane);
        if (view == QLatin1String("text")) QVERIFY(qobject_cast<CodeEdit*>(v));
        if (view == QLatin1String("image")) QVERIFY(qobject_cast<ImageView*>(v));
        if (view == QLatin1String("binary")) QVERIFY(qobject_cast<BinaryView*>(v));
        QTEST(pane.current_caption(), "caption");
        // Text that lost bytes in decoding has to show it with the replacement character U+FFFD.
        if (auto* e = qobject_cast<CodeEdit*>(v); e && e->file()->lossy())
            QVERIFY(e->toPlainText().contains(QChar(0xFFFD)));
        // The same path again only selects its tab.
        pane.open_file(path);
        QCOMPARE(pane.count(), 1);
        QCOMPARE(pane.open_paths(), QStringList{path});
    }

    void saving_keeps_what_was_not_edited_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QByteArray>("saved");
        // The editor works with plain \n. The line end typed inside the replacement is written as
        // CR LF like the rest of the file, so "2\nextra" becomes "2\r\nextra".
        QTest::newRow("crlf kept") << QByteArray("one\r\ntwo\r\n") << "two"
                                   << "2\nextra" << QByteArray("one\r\n2\r\nextra\r\n");
        QTest::newRow("lf kept") << QByteArray("one\ntwo\n") << "one"
                                 << "1" << QByteArray("1\ntwo\n");
        // The é is a single Latin-1 byte on a line that is not edited. It must come back as that
        // byte and not as the two bytes UTF-8 would use.
        QTest::newRow("latin-1 elsewhere") << QByteArray("caf\xe9 here\nedit me\n") << "edit"
                                           << "edited" << QByteArray("caf\xe9 here\nedited me\n");
        QTest::newRow("no final newline") << QByteArray("a\nb") << "b"
                                          << "c" << QByteArray("a\nc");
        QTest::newRow("lone cr") << QByteArray("a\rb\nc\n") << "c"
                                 << "d" << QByteArray("a\rb\nd\n");
        // The emoji is four bytes in the file but two units in a QString, so an edit placed by
        // text position alone would land on the wrong byte.
        QTest::newRow("emoji before") << QByteArray("\xf0\x9f\x98\x80x\n") << "x"
                                      << "y" << QByteArray("\xf0\x9f\x98\x80y\n");
        // With nothing to find, no edit is made, and even the invalid 0xff and the lone CR must
        // come out as they went in.
        QTest::newRow("unchanged") << QByteArray("\xff\r\n\r") << ""
                                   << "" << QByteArray("\xff\r\n\r");
    }
    void saving_keeps_what_was_not_edited() {
        QFETCH(QByteArray, original);
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(QByteArray, saved);
        // The first half checks decode_text() and encode_edit() on their own, so a failure there
        // can be told from one in the editor or the disk write.
        const TextImage image = decode_text(original);
        QString edited = image.text;
        if (!find.isEmpty()) edited.replace(edited.indexOf(find), find.size(), replace);
        // encode_edit() can return nothing. The word "refused" then shows up in the failure
        // message instead of an empty value being read.
        QCOMPARE(encode_edit(image, edited).value_or(QByteArray("refused")), saved);
        // The same through the editor and the disk, when the file opens as text.
        if (!is_text(original)) return;
        const QString path = box_->path(QStringLiteral("keep.txt"));
        QVERIFY(test::write_text(path, original));
        // Set before the file is opened. A save that writes a new file and moves it into place
        // would give it default permissions unless it carries these over.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EditorPane pane;
        pane.open_file(path);
        auto* e = code_of(pane);
        QVERIFY(e);
        e->file()->allow_editing(); // a file that is not UTF-8 opens read-only
        if (!find.isEmpty()) {
            QTextCursor c = e->document()->find(find);
            QVERIFY(!c.isNull());
            c.insertText(replace);
            QVERIFY(pane.tabs()->tabText(0).startsWith(QStringLiteral("• ")));
        }
        // save() returning true means the save has begun; the bytes are on disk once saved
        // arrives. The unchanged row passes here too, so saving without an edit still reports.
        QSignalSpy saved_spy(e, &CodeEdit::saved);
        QVERIFY(e->save());
        QVERIFY(saved_spy.wait(WAIT));
        QCOMPARE(test::read_bytes(path), saved);
        // In Qt's permission bits 0x0077 covers group and others, so the mask must come out empty.
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions()); // still owner-only
        QVERIFY(QFile::permissions(path) & QFile::ExeOwner);
        QVERIFY(!pane.has_unsaved());
        QVERIFY(!pane.tabs()->tabText(0).startsWith(QStringLiteral("• ")));
    }

    void a_failed_save_keeps_the_file_and_the_mark() {
        const QString dir = box_->make_folder(QStringLiteral("gone"));
        const QString path = dir + QStringLiteral("/a.txt");
        QVERIFY(test::write_text(path, "old"));
        EditorPane pane;
        QSignalSpy failed(&pane, &EditorPane::saveFailed);
        pane.open_file(path);
        auto* e = code_of(pane);
        QVERIFY(e);
        e->insertPlainText(QStringLiteral("new "));
        // Removing the folder makes the write fail for any user, whereas a read-only folder would
        // not stop a test run as root.
        QVERIFY(QDir(dir).removeRecursively());
        e->save();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WAIT);
        QCOMPARE(failed.at(0).at(0).toString(), path);
        // The edit now exists in the editor alone, so the tab has to stay marked or it could be
        // closed without a warning.
        QVERIFY(pane.has_unsaved());
    }

    void a_cut_file_is_never_saved_over_the_whole() {
        const QString path = box_->path(QStringLiteral("huge.log"));
        // A line is 41 bytes long while the count divides by 40, so the file is above MAX_OPEN
        // whatever its value: a limit of 4000 would give 110 lines, or 4510 bytes.
        QByteArray big = lines(int(MAX_OPEN / 40) + 10, "0123456789012345678901234567890123456789\n");
        QVERIFY(test::write_text(path, big));
        EditorPane pane;
        QSignalSpy failed(&pane, &EditorPane::saveFailed);
        pane.open_file(path);
        auto* e = code_of(pane);
        QVERIFY(e);
        QVERIFY(e->truncated());
        QVERIFY(e->isReadOnly());
        // The refusal comes straight from save(), with no wait before the signal count. Writing
        // here would replace the whole file with the part that was loaded.
        QVERIFY(!e->save());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(QFileInfo(path).size(), big.size());
    }

    void colouring_whole_or_around_the_view_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("whole");
        // The two rows sit on either side of the limit: 4000 lines are coloured in full, one more
        // switches to colouring near the view.
        QTest::newRow("4000 lines") << 4000 << true;
        QTest::newRow("4001 lines") << 4001 << false;
    }
    void colouring_whole_or_around_the_view() {
        QFETCH(int, count);
        QFETCH(bool, whole);
        const QString path = box_->path(QStringLiteral("long.py"));
        QVERIFY(test::write_text(path, lines(count, "def f(): return 1  # note\n")));
        EditorPane pane;
        pane.resize(800, 400);
        // The long case works from the visible area, so the pane needs a real size and has to be
        // shown.
        pane.show();
        pane.open_file(path);
        auto* e = code_of(pane);
        QVERIFY(e);
        QTRY_VERIFY_WITH_TIMEOUT(e->highlighter()->lexed_blocks() > 0, WAIT);
        // The "def" at column 0 serves as the reference, which keeps the test free of a fixed
        // colour value.
        const QColor keyword = colour_at(e, 0, 0);
        QVERIFY(keyword.isValid());
        if (whole) {
            // The extra block is the empty one after the last newline.
            QCOMPARE(e->highlighter()->lexed_blocks(), count + 1);
            QCOMPARE(colour_at(e, count - 1, 0), keyword);
            return;
        }
        QVERIFY(e->highlighter()->lexed_blocks() < 200);
        QVERIFY(!colour_at(e, count - 1, 0).isValid()); // far below the view: not coloured yet
        e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
        QTRY_COMPARE(colour_at(e, count - 1, 0), keyword); // coloured once scrolling stops
    }

    void style_switches_recolour_every_editor() {
        QVERIFY(test::write_text(box_->path(QStringLiteral("a.rs")), "fn main() {}\n"));
        QVERIFY(test::write_text(box_->path(QStringLiteral("b.go")), "func main() {}\n"));
        // Two separate panes, because a style switch has to reach editors that share no parent.
        EditorPane one, two;
        one.open_file(box_->path(QStringLiteral("a.rs")));
        two.open_file(box_->path(QStringLiteral("b.go")));
        auto* a = code_of(one);
        auto* b = code_of(two);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(colour_at(a, 0, 0).isValid() && colour_at(b, 0, 0).isValid(), WAIT);
        const QColor a_before = colour_at(a, 0, 0), b_before = colour_at(b, 0, 0);
        // An unknown name must leave the current style alone.
        set_style(QStringLiteral("no-such-style"));
        QCOMPARE(colour_at(a, 0, 0), a_before);
        // The theme switch names the style; every open editor follows.
        themes::apply(QStringLiteral("Dracula"), false);
        QCOMPARE(current_style(), QStringLiteral("dracula"));
        // Compared without a wait, so the recolouring has to be finished when apply() returns.
        // Both files start with a keyword, hence the same colour.
        QCOMPARE(colour_at(a, 0, 0), QColor(QStringLiteral("#ff79c6")));
        QCOMPARE(colour_at(b, 0, 0), QColor(QStringLiteral("#ff79c6")));
        QVERIFY(colour_at(a, 0, 0) != a_before && colour_at(b, 0, 0) != b_before);
        one.apply_theme();
        QVERIFY(a->styleSheet().contains(editor_colors().BG));
        themes::apply(QStringLiteral("One Dark"), false);
        QCOMPARE(colour_at(a, 0, 0), a_before);
    }

    void closing_tabs() {
        for (const char* n : {"a.txt", "b.txt", "c.txt"})
            QVERIFY(test::write_text(box_->path(QString::fromLatin1(n)), n));
        EditorPane pane;
        QSignalSpy cursor(&pane, &EditorPane::cursorMoved);
        for (const char* n : {"a.txt", "b.txt", "c.txt"})
            pane.open_file(box_->path(QString::fromLatin1(n)));
        // An index without a tab is ignored.
        pane.close_tab(7);
        QCOMPARE(pane.count(), 3);
        // Each tab's ✕ closes its own tab.
        auto* close = qobject_cast<QAbstractButton*>(pane.tabs()->tabButton(1, QTabBar::RightSide));
        // The button was made for index 1, so the right file must go even though tab indexes shift
        // as others close.
        close->click();
        QCOMPARE(pane.open_paths(), (QStringList{box_->path("a.txt"), box_->path("c.txt")}));
        pane.close_tab(0);
        // Index 0 again: once a.txt is closed, c.txt has moved into its place.
        pane.close_tab(0);
        QCOMPARE(pane.count(), 0);
        QCOMPARE(cursor.last().at(0).toInt(), 0);
    }

    void files_on_a_host() {
        if (!sshd_) sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        // The server's key is recorded as known before the first connection.
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        Profile p;
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = QStringLiteral("hdkey");
        // The location opened below holds just user, host, port and path, so the key has to come
        // from this saved profile.
        p.private_key = sshd_->plain_key();
        QVERIFY(upsert(p));
        // The server reads the same disk, so the test can check the uploaded bytes directly and
        // not through the editor's own connection.
        const QString local = sshd_->home_of(QStringLiteral("hdkey")) + QStringLiteral("/remote.ts");
        QVERIFY(test::write_text(local, "let a = 1;\r\n"));
        const QString url = QStringLiteral("ssh://hdkey@127.0.0.1:%1%2").arg(sshd_->port()).arg(local);
        EditorPane pane;
        QSignalSpy opened(&pane, &EditorPane::opened), failed(&pane, &EditorPane::loadFailed);
        pane.open_file(url);
        pane.open_file(url); // still loading: no second fetch
        QVERIFY(pane.fetching(url));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(pane.count(), 1);
        auto* e = code_of(pane);
        QVERIFY(e);
        QCOMPARE(e->toPlainText(), QStringLiteral("let a = 1;\n"));
        e->moveCursor(QTextCursor::End);
        e->insertPlainText(QStringLiteral("let b = 2;\n"));
        QSignalSpy saved(e, &CodeEdit::saved);
        QVERIFY(e->save());
        QVERIFY(e->uploading());
        // No events run between save() and this insertion, so the upload is still under way for
        // the editor and carries the text from before it.
        e->insertPlainText(QStringLiteral("// typed meanwhile\n"));
        QVERIFY(e->save()); // nothing more while the upload runs
        QTRY_VERIFY_WITH_TIMEOUT(!e->uploading(), WAIT);
        QCOMPARE(saved.count(), 0); // the text changed meanwhile: still unsaved
        // The first upload holds two lines without the late comment, and the added line has taken
        // over the file's CR LF.
        QCOMPARE(test::read_bytes(local), QByteArray("let a = 1;\r\nlet b = 2;\r\n"));
        QVERIFY(pane.has_unsaved());
        // A second save is needed, as the one requested during the upload was accepted but sent
        // nothing more.
        QVERIFY(e->save());
        QVERIFY(saved.wait(30000));
        QCOMPARE(test::read_bytes(local), QByteArray("let a = 1;\r\nlet b = 2;\r\n// typed meanwhile\r\n"));
        QVERIFY(!pane.has_unsaved());
        pane.open_file(url + QStringLiteral(".missing"));
        QVERIFY(failed.wait(WAIT));
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("No such file: %1.missing").arg(local));
        // The tab of the missing file is gone again, which leaves the one that loaded.
        QCOMPARE(pane.count(), 1);
    }
    // QTextDocument's toPlainText() turns a no-break space into an ordinary one and a line
    // separator into a newline. Saving that text as it stands would change characters nobody
    // edited, so the save has to work from the original bytes.
    void bytes_never_touched_survive_a_save() {
        // A no-break space, a line separator, a Latin-1 byte and CR LF line ends, then an edit
        // elsewhere: only the edited characters change.
        const QByteArray original = "price:\xc2\xa0"
                                    "42\r\nline\xe2\x80\xa8"
                                    "sep\r\ncaf\xe9\r\nedit me\r\n";
        const QString path = box_->path(QStringLiteral("mixed.txt"));
        QVERIFY(test::write_text(path, original));
        EditorPane pane;
        pane.open_file(path);
        CodeEdit* e = code_of(pane);
        QVERIFY(e);
        // Not valid UTF-8: read-only, and the banner says so and why.
        QVERIFY(e->isReadOnly());
        // One byte, the lone é: the no-break space and the line separator are valid UTF-8 and are
        // not counted.
        QVERIFY(pane.tab(0)->banner_text().contains(QStringLiteral("Not valid UTF-8: 1 byte")));
        auto* edit_anyway = pane.tab(0)->findChild<QPushButton*>(QStringLiteral("bannerEdit"));
        // isVisibleTo() is used because the pane is never shown here, so isVisible() would be
        // false for all its widgets.
        QVERIFY(edit_anyway && edit_anyway->isVisibleTo(pane.tab(0)));
        edit_anyway->click();
        QVERIFY(!e->isReadOnly());
        QTextCursor c = e->document()->find(QStringLiteral("edit me"));
        QVERIFY(!c.isNull());
        c.insertText(QStringLiteral("edited"));
        QSignalSpy saved(e, &CodeEdit::saved);
        QVERIFY(e->save());
        QVERIFY(saved.wait(WAIT));
        QCOMPARE(test::read_bytes(path), QByteArray("price:\xc2\xa0"
                                                    "42\r\nline\xe2\x80\xa8"
                                                    "sep\r\ncaf\xe9\r\nedited\r\n"));
        // And an edit on the same line as the no-break space keeps it too.
        QTextCursor head(e->document()->findBlockByNumber(0));
        head.insertText(QStringLiteral(">"));
        QVERIFY(e->save());
        // The same spy serves twice, since wait() waits for the next signal and not for one
        // already recorded.
        QVERIFY(saved.wait(WAIT));
        QCOMPARE(test::read_bytes(path), QByteArray(">price:\xc2\xa0"
                                                    "42\r\nline\xe2\x80\xa8"
                                                    "sep\r\ncaf\xe9\r\nedited\r\n"));
    }

    void a_latin1_file_says_its_encoding() {
        const QString path = box_->path(QStringLiteral("old.txt"));
        QVERIFY(test::write_text(path, "Caf\xe9 cr\xe8me\n"));
        EditorPane pane;
        pane.open_file(path);
        CodeEdit* e = code_of(pane);
        QVERIFY(e);
        QCOMPARE(e->toPlainText(), QStringLiteral("Café crème\n"));
        QCOMPARE(pane.current_caption(), QStringLiteral("Latin-1"));
        // Editable at once, unlike the mixed file above: read as Latin-1, each byte is a
        // character, so nothing was lost in decoding.
        QVERIFY(!e->isReadOnly());
        e->moveCursor(QTextCursor::End);
        e->insertPlainText(QStringLiteral("Noël\n"));
        QSignalSpy saved(e, &CodeEdit::saved), failed(e, &CodeEdit::saveFailed);
        QVERIFY(e->save());
        QVERIFY(saved.wait(WAIT));
        // The new ë is written as the single byte 0xeb. UTF-8 here would leave two encodings in
        // one file.
        QCOMPARE(test::read_bytes(path), QByteArray("Caf\xe9 cr\xe8me\nNo\xebl\n"));
        // A character Latin-1 cannot hold is refused, not mangled.
        e->insertPlainText(QStringLiteral("€"));
        e->save();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WAIT);
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("Latin-1")));
        // The refusal happens before the file is touched, so it still holds the last good save.
        QCOMPARE(test::read_bytes(path), QByteArray("Caf\xe9 cr\xe8me\nNo\xebl\n"));
    }

    void a_long_line_gets_no_colours() {
        // One 400 KB minified line between two ordinary ones.
        QByteArray line;
        // The piece is 30 characters long, so the loop ends at 400020, after 13334 rounds.
        while (line.size() < 400000)
            line += "var a=function(b){return b+1};";
        const QString path = box_->path(QStringLiteral("bundle.min.js"));
        QVERIFY(test::write_text(path, "var x = 1;\n" + line + "\nvar y = 2;\n"));
        EditorPane pane;
        pane.resize(900, 600);
        pane.show();
        pane.open_file(path);
        CodeEdit* e = code_of(pane);
        QVERIFY(e);
        QTRY_VERIFY_WITH_TIMEOUT(colour_at(e, 0, 0).isValid(), WAIT); // the short lines are coloured
        QVERIFY(colour_at(e, 2, 0).isValid());
        QVERIFY(e->highlighter()->spans(1).empty());
        // The document has just a few lines, so its length in characters must count towards being
        // long, not the number of lines alone.
        QVERIFY(e->highlighter()->long_document());
        // Typing into it stays an ordinary edit.
        QTextCursor c(e->document()->findBlockByNumber(1));
        c.insertText(QStringLiteral("/*x*/"));
        QTRY_VERIFY_WITH_TIMEOUT(pane.has_unsaved(), WAIT);
    }

    void a_large_file_opens_off_the_ui_thread_read_only() {
        const QString path = box_->path(QStringLiteral("big.log"));
        QVERIFY(test::write_text(path, lines(100000, "2026-12-16 07:00:00 INFO request served in 12 ms\n")));
        EditorPane pane;
        pane.open_file(path);
        // The tab is there at once, saying it loads; the text follows.
        QCOMPARE(pane.count(), 1);
        // Read before any event runs, so the load cannot have finished and the note must still be
        // there.
        QVERIFY(pane.tab(0)->status_text().startsWith(QStringLiteral("Loading big.log")));
        CodeEdit* e = code_of(pane);
        QVERIFY(e);
        QCOMPARE(e->document()->blockCount(), 100001);
        QVERIFY(e->isReadOnly());
        // A line is 49 bytes, so 100000 of them make 4900000 bytes, which is 4.7 MB.
        QVERIFY(pane.tab(0)->banner_text().startsWith(QStringLiteral("A large file (4.7 MB)")));
        pane.tab(0)->findChild<QPushButton*>(QStringLiteral("bannerEdit"))->click();
        QVERIFY(!e->isReadOnly());
    }

    void opening_at_a_line_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("block");
        // Lines are asked for from 1 and blocks are numbered from 0, hence 42 and 41. A line past
        // the end is limited to the last block, and 0 leaves the caret at the top.
        QTest::newRow("line 42") << 42 << 41;
        QTest::newRow("past the end") << 900 << 100; // the last line (the empty one after the last feed)
        QTest::newRow("no line") << 0 << 0;
    }
    void opening_at_a_line() {
        QFETCH(int, line);
        QFETCH(int, block);
        const QString path = box_->path(QStringLiteral("a.c"));
        QVERIFY(test::write_text(path, lines(100, "int x;\n")));
        EditorPane pane;
        pane.resize(600, 300);
        pane.show();
        pane.open_file(path, line);
        CodeEdit* e = code_of(pane);
        QVERIFY(e);
        // The line was passed before the text had been read, so it has to be kept and applied by
        // the time the code view appears.
        QCOMPARE(e->textCursor().blockNumber(), block);
        // Asked again for an open tab, the caret moves there.
        pane.open_file(path, 7);
        // For a tab that is already loaded the caret moves within the call, with no wait.
        QCOMPARE(e->textCursor().blockNumber(), 6);
        QCOMPARE(pane.count(), 1);
    }
};

HD_TEST_MAIN(TestCodeEditor)
#include "tst_code_editor.moc"
