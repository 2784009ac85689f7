// The chat's small widgets: Markdown to feed HTML (and what hostile Markdown cannot make the feed
// do), the message box's keys, growth and drops, the chips, the busy dots and the tools dialog.
#include "base/palette.h"
#include "chat/busy_indicator.h"
#include "chat/chat_chip.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_options.h"
#include "chat/chat_text.h"
#include "chat/tools_dialog.h"
#include "tests/support/test_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>

using namespace hd;

namespace {

// Encodes a w by h picture of one colour as PNG in memory, so the tests need no image files.
// QBuffer writes straight into the byte array, which is complete once save() returns.
QByteArray png_bytes(int w, int h, QColor color = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised, so without the fill the encoded picture would differ
    // from run to run.
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every image name the feed's document holds, and every link it holds.
void scan(const QTextDocument* doc, QStringList* images, QStringList* links) {
    // Block iteration covers the whole document in order, table cells included, so nothing nested
    // escapes the scan. Both lists are appended to and never cleared here.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) images->append(format.toImageFormat().name());
            // A fragment can be an image and a link at once, and then lands in both lists. Anchors
            // without an href are mere jump targets and are skipped.
            if (format.isAnchor() && !format.anchorHref().isEmpty()) links->append(format.anchorHref());
        }
    }
}

// Drops are handed to the box as the drag-and-drop machinery would, without a drag session.
struct DropInput : ChatInput {
    using ChatInput::dragEnterEvent;
    using ChatInput::dropEvent;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot named without that suffix. Each test builds its own widgets, so none relies on
// another having run first.
class TestChatWidgets : public QObject {
    Q_OBJECT

  private slots:
    // Checks the conversion twice: first as HTML text, for the colours and attributes
    // markdown_html writes, then as the document Qt parses from it, since an attribute Qt ignored
    // would pass the first check alone.
    void markdown_tables_code_and_links_take_the_palette() {
        const QString accent = QStringLiteral("#ff8800");
        const QString html =
            markdown_html(QStringLiteral("Look at `x = 1` and [docs](https://example.com).\n\n"
                                         "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                         "```cpp\nint main() {}\n```\n"),
                          accent);
        // The result has to be a fragment, not a whole page with a body of its own.
        QVERIFY(!html.contains(QLatin1String("<body")));
        QVERIFY2(html.contains(QLatin1String("<table")), qPrintable(html));
        QVERIFY2(html.contains(QLatin1String("cellspacing=\"0\"")), qPrintable(html));
        // Colours are matched without regard to case, because hex digits may come out as either
        // upper or lower case.
        QVERIFY2(html.contains(colors().BORDER, Qt::CaseInsensitive), qPrintable(html));
        QVERIFY2(html.contains(QLatin1String("color:") + accent, Qt::CaseInsensitive), qPrintable(html));
        QVERIFY2(
            html.contains(QLatin1String("background-color:") + colors().SURFACE_HOVER, Qt::CaseInsensitive),
            qPrintable(html));
        QVERIFY(html.contains(QLatin1String("int main()")));

        // Drawn into a feed the table is a real table and the code keeps its fixed pitch.
        ChatFeed feed;
        feed.setHtml(html);
        QTextDocument* doc = feed.document();
        QVERIFY(doc->toPlainText().contains(QLatin1String("int main() {}")));
        bool saw_table = false;
        // A QTextTable is a kind of QTextFrame and a top-level table is a child of the root frame.
        // The cast gives null for other frames, which are passed over.
        for (QTextFrame* frame : doc->rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                saw_table = true;
                QCOMPARE(table->columns(), 2);
                QCOMPARE(table->format().cellSpacing(), 0.0);
            }
        // Without this flag a document with no table would skip the checks in the loop and pass.
        QVERIFY(saw_table);
    }

    // Tags typed in Markdown are escaped rather than interpreted: "<b>" has to arrive as
    // "&lt;b&gt;".
    void markdown_html_in_the_text_stays_text() {
        const QString html = markdown_html(QStringLiteral("<b>bold?</b> <script>x()</script>"), "#123456");
        QVERIFY(html.contains(QLatin1String("&lt;b&gt;")));
        QVERIFY(!html.contains(QLatin1String("<b>")));
        // The closing bracket is left out of the pattern so that a script tag with attributes
        // would be caught too.
        QVERIFY(!html.contains(QLatin1String("<script")));
    }

    // Each row gives a Markdown text, the links that must survive conversion in document order,
    // and whether an image was replaced by the "[image]" placeholder. An empty link list means
    // that no link may remain.
    void hostile_markdown_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("links"); // links left in the HTML
        QTest::addColumn<bool>("drops_image");  // an image named by the text is not drawn
        // Must be the same path as in hostile_markdown(), which creates the file there before
        // converting the row's text.
        const QString secret = QDir::temp().filePath(QStringLiteral("hd-secret.png"));
        QTest::newRow("image by path") << QStringLiteral("![x](%1)").arg(secret) << QStringList{} << true;
        QTest::newRow("image by file url")
            << QStringLiteral("![x](file://%1)").arg(secret) << QStringList{} << true;
        QTest::newRow("image by web url")
            << QStringLiteral("![x](http://127.0.0.1:9/p.png)") << QStringList{} << true;
        // The payload is a real 4 by 4 PNG, so Qt could decode it if the URL got through. The row
        // therefore tests the refusal and not a broken picture.
        QTest::newRow("image by data url") << QStringLiteral("![x](data:image/png;base64,%1)")
                                                  .arg(QString::fromLatin1(png_bytes(4, 4).toBase64()))
                                           << QStringList{} << true;
        // No placeholder is expected here: raw HTML stays text, so there is never an image to
        // replace.
        QTest::newRow("raw html image")
            << QStringLiteral("<img src=\"%1\">").arg(secret) << QStringList{} << false;
        QTest::newRow("run link") << QStringLiteral("[open](run:0)") << QStringList{} << false;
        QTest::newRow("mode link") << QStringLiteral("[fix](mode:bypassPermissions)") << QStringList{}
                                   << false;
        QTest::newRow("relative link") << QStringLiteral("[x](../../etc/passwd)") << QStringList{} << false;
        QTest::newRow("script link") << QStringLiteral("[x](javascript:alert(1))") << QStringList{} << false;
        QTest::newRow("custom scheme")
            << QStringLiteral("[x](vscode://file/etc/passwd)") << QStringList{} << false;
        // The web and file rows are the counterpart to the refused schemes, and show that the
        // links are filtered rather than all removed.
        QTest::newRow("web link kept")
            << QStringLiteral("[x](https://example.com/a)") << QStringList{"https://example.com/a"} << false;
        QTest::newRow("file link kept for the confirmation")
            << QStringLiteral("[x](file:///etc/hostname)") << QStringList{"file:///etc/hostname"} << false;
        // A key of the feed's own kind passes through as an image, so the text must not be
        // required to show the placeholder.
        QTest::newRow("own image kept") << QStringLiteral("![x](chat-image-0)") << QStringList{} << false;
    }

    // Runs each row through the real path: convert, load into a feed, paint, then inspect the
    // links, the image names and what the document returns for them.
    void hostile_markdown() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, links);
        QFETCH(bool, drops_image);
        const QString secret = QDir::temp().filePath(QStringLiteral("hd-secret.png"));
        // The file really exists and is 50 pixels wide, so a refused image cannot be mistaken for
        // one that was merely absent. WriteOnly truncates, so every row starts from the same
        // contents.
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png_bytes(50, 40));
        file.close();

        ChatFeed feed;
        // Registered before the HTML is set, so the key can already be resolved when the document
        // first asks for it.
        feed.register_image(QStringLiteral("chat-image-0"), QImage::fromData(png_bytes(10, 10)));
        feed.resize(400, 300);
        feed.setHtml(markdown_html(markdown, QStringLiteral("#abcdef")));
        feed.grab(); // lay out and paint: any image the document names is asked for now
        QStringList images, found_links;
        scan(feed.document(), &images, &found_links);
        // Compares the whole list, so an extra link, a missing one or a changed order all fail.
        QCOMPARE(found_links, links);
        for (const QString& name : images)
            QVERIFY2(is_chat_image_key(name), qPrintable(name));
        if (drops_image) QVERIFY(feed.toPlainText().contains(QLatin1String("[image]")));
        // Whatever the text names, the feed hands out no image that is not its own.
        for (const QString& name : {secret, QStringLiteral("file://") + secret}) {
            // Asks the document directly, even for names the row never mentioned. A width of at
            // most 1 allows a null image, which is 0 wide, or a tiny blank one, but not the 50
            // pixel file.
            const QVariant got = feed.document()->resource(QTextDocument::ImageResource, QUrl(name));
            QVERIFY(got.value<QImage>().width() <= 1);
        }
        // The registered picture must still resolve; otherwise the checks above would also pass in
        // a feed that could show no images at all.
        QVERIFY(!feed.document()
                     ->resource(QTextDocument::ImageResource, QUrl("chat-image-0"))
                     .value<QImage>()
                     .isNull());
        QFile::remove(secret);
    }

    // Here the HTML is handed to the feed directly, without markdown_html. The feed must refuse
    // files by itself, whatever the converter lets through.
    void feed_never_reads_files_named_in_its_html() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pic.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png_bytes(64, 64));
        file.close();
        ChatFeed feed;
        feed.resize(400, 300);
        // QTextBrowser looks up relative names in its search paths, so this gives "pic.png" its
        // best chance of being found.
        feed.setSearchPaths({dir.path()});
        // A single arg() call replaces both uses of %1, so the same file is named once as a
        // picture and once as a style sheet, beside the relative name.
        feed.setHtml(QStringLiteral("<img src=\"%1\"><img src=\"pic.png\"><link rel=stylesheet href=\"%1\">")
                         .arg(path));
        // Painting forces the layout, which makes the document request the images it names.
        feed.grab();
        QVERIFY(feed.document()->resource(QTextDocument::ImageResource, QUrl(path)).value<QImage>().width() <=
                1);
        QVERIFY(feed.document()
                    ->resource(QTextDocument::ImageResource, QUrl("pic.png"))
                    .value<QImage>()
                    .width() <= 1);
        // Style sheets are requested as another resource type than images, so refusing images
        // alone would not be enough.
        QVERIFY(
            feed.document()->resource(QTextDocument::StyleSheetResource, QUrl(path)).toByteArray().isEmpty());
    }

    // The -qt-user-state property becomes each block's user state. Neighbouring blocks with the
    // same state share one rectangle, and the unmarked answer between states 1 and 3 gets none, so
    // four blocks give two bubbles.
    void feed_paints_one_bubble_behind_each_run_of_bubble_blocks() {
        ChatFeed feed;
        feed.resize(500, 400);
        // Two blocks of one bubble (state 1), an answer, then a second bubble (state 3).
        feed.setHtml(
            QStringLiteral("<div style=\"-qt-user-state:1; margin-left:140px;\">hello from the user</div>"
                           "<div style=\"-qt-user-state:1; margin-left:140px;\">notes.txt</div>"
                           "<div>an answer</div>"
                           "<div style=\"-qt-user-state:3; margin-left:140px;\">again</div>"));
        feed.set_colors(QColor(0, 200, 0), QColor(0, 200, 0), QColor(0, 0, 0));
        feed.setStyleSheet(
            QStringLiteral("QTextBrowser { background: transparent; color: white; border: none; }"));
        QList<QRectF> rects = feed.bubble_rects();
        QCOMPARE(rects.size(), 2);
        // The feed is 500 wide, so the limit is 100 pixels; the 140 pixel margin puts the bubble
        // clear of it.
        QVERIFY(rects[0].left() > 500 * 0.2); // off the left edge
        QVERIFY(rects[0].height() > 30);      // both blocks of the first bubble
        // Only bubbles in the area asked about.
        QCOMPARE(feed.bubble_rects(QRectF(0, rects[1].top() + 1, 500, 2)).size(), 1);
        // The strip asked about above is 2 pixels high and starts just inside the second bubble,
        // so it cannot touch the first one.
        const QImage shot = feed.grab().toImage();
        // Moves right past the rounded corner and 2 pixels down. Nearer to the corner the sample
        // could hit the background or a smoothed edge.
        const QPoint inside = rects[0].topLeft().toPoint() + QPoint(2 + ChatFeed::RADIUS, 2);
        QCOMPARE(QColor(shot.pixel(inside)), QColor(0, 200, 0));
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(0, 0, 0));
        // One selectable document: the bubble and the answer copy out together.
        feed.selectAll();
        // selectedText() separates blocks with U+2029 instead of a newline, so the pieces are
        // looked for one by one.
        const QString copied = feed.textCursor().selectedText();
        QVERIFY(copied.contains(QLatin1String("hello from the user")));
        QVERIFY(copied.contains(QLatin1String("an answer")));
    }

    // natural_height() reports what the text needs, without limits. The test applies the minimum
    // and maximum itself, so it can check the raw growth and the clamped result separately.
    void input_grows_a_line_at_a_time_within_its_limits() {
        QWidget host;
        // The host owns the box and deletes it when the test ends.
        auto* input = new ChatInput(&host);
        input->setGeometry(0, 0, 300, INPUT_MIN_H);
        host.resize(300, 400);
        host.show();
        // Heights are measured only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto clamp = [&] { return std::clamp(input->natural_height(), INPUT_MIN_H, INPUT_MAX_H); };
        input->setPlainText(QStringLiteral("short"));
        QCOMPARE(clamp(), INPUT_MIN_H);
        int last = input->natural_height();
        int grew = 0;
        // Tries 2 to 19 lines. The raw height must rise with every line, even beyond the maximum,
        // where the clamped value stands still.
        for (int lines = 2; lines < 20; ++lines) {
            input->setPlainText(QStringList(lines, QStringLiteral("line")).join('\n'));
            const int now = input->natural_height();
            QVERIFY(now > last);
            last = now;
            // Counts the steps taken while there is still room. At least three are required, so
            // the box cannot jump from its minimum to its maximum almost at once.
            if (clamp() < INPUT_MAX_H) ++grew;
        }
        QVERIFY(grew >= 3);
        QCOMPARE(clamp(), INPUT_MAX_H);
        // A long line that wraps in a narrower box grows it too, and the narrowing says so.
        QSignalSpy rewrapped(input, &ChatInput::rewrapped);
        // Two unbroken words, of 120 and 80 letters: wrapping only at spaces could not fit them in
        // the width, hence the wrap mode that may also break inside a word.
        input->setPlainText(QString(120, QLatin1Char('w')) + QStringLiteral(" ") +
                            QString(80, QLatin1Char('w')));
        input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        input->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const int wide = input->natural_height();
        // Only the width changes, from 300 to 120, so the single signal expected comes from the
        // narrowing.
        input->resize(120, input->height());
        QCOMPARE(rewrapped.count(), 1);
        // Retries while events are processed, since the new layout need not be ready as soon as
        // resize() returns.
        QTRY_VERIFY(input->natural_height() > wide);
    }

    // Shift+Return breaks the line, while plain Return and Ctrl+Enter each emit submit.
    void input_keys() {
        ChatInput input;
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        QSignalSpy submit(&input, &ChatInput::submit);
        QTest::keyClicks(&input, QStringLiteral("one"));
        QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&input, QStringLiteral("two"));
        QCOMPARE(input.toPlainText(), QStringLiteral("one\ntwo"));
        QCOMPARE(submit.count(), 0);
        QTest::keyClick(&input, Qt::Key_Return);
        QTest::keyClick(&input, Qt::Key_Enter, Qt::ControlModifier);
        QCOMPARE(submit.count(), 2);
        // Submitting leaves the text in place, so emptying the box is up to whoever handles the
        // signal.
        QCOMPARE(input.toPlainText(), QStringLiteral("one\ntwo"));

        // With the command popup open, Return belongs to the popup.
        QStringListModel model({QStringLiteral("/clear"), QStringLiteral("/compact")});
        QCompleter completer(&model);
        completer.setWidget(&input);
        completer.setCompletionMode(QCompleter::PopupCompletion);
        input.set_completer(&completer);
        completer.setCompletionPrefix(QStringLiteral("/c"));
        // The prefix "/c" matches both commands, so there is something to list and the popup
        // opens.
        completer.complete();
        QVERIFY(completer.popup()->isVisible());
        // Built by hand instead of with keyClick(), because the test has to read afterwards
        // whether the event was accepted.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent straight to the box, not to the popup. The box must ignore it: no submit, no
        // newline and no accepted event.
        QApplication::sendEvent(&input, &enter);
        QVERIFY(!enter.isAccepted());
        QCOMPARE(submit.count(), 2);
        // Closed first, so that the Escape check concerns the box alone.
        completer.popup()->hide();

        // Escape is left for the view.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&input, &escape);
        QVERIFY(!escape.isAccepted());
    }

    void pastes_and_drops_of_files_attach_instead_of_inserting() {
        // QSignalSpy can only record arguments whose type is known to the meta-type system.
        qRegisterMetaType<const QMimeData*>();
        DropInput input;
        QSignalSpy attached(&input, &ChatInput::attached);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        // The temporary QFile closes at the end of the statement and leaves an empty file behind.
        QFile(path).open(QIODevice::WriteOnly);

        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(path)});
        // A local file URL or image data counts as files; a web URL or a null pointer does not.
        // These same kinds of data are then pasted and dropped below.
        QVERIFY(carries_files(&file));
        QMimeData image;
        image.setImageData(QImage(8, 8, QImage::Format_RGB32));
        QVERIFY(carries_files(&image));
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/x"))});
        // The text form gives the box something to insert when this link is dropped.
        web.setText(QStringLiteral("https://example.com/x"));
        QVERIFY(!carries_files(&web));
        QVERIFY(!carries_files(nullptr));

        QApplication::clipboard()->setMimeData(new QMimeData);
        // The clipboard takes ownership of what it is given, so every paste needs a new heap
        // object. Handing it a stack object would delete that object twice.
        auto paste = [&](QMimeData* mime) {
            QApplication::clipboard()->setMimeData(mime);
            input.paste();
        };
        // A copy of the URLs, because `file` lives on the stack and is still needed for the drop.
        auto* copy = new QMimeData;
        copy->setUrls(file.urls());
        paste(copy);
        auto* shot = new QMimeData;
        shot->setImageData(QImage(8, 8, QImage::Format_RGB32));
        paste(shot);
        // Both pastes raised the signal and neither put anything in the text.
        QCOMPARE(attached.count(), 2);
        QCOMPARE(input.toPlainText(), QString());
        auto* words = new QMimeData;
        words->setText(QStringLiteral("plain words"));
        paste(words);
        QCOMPARE(attached.count(), 2);
        QCOMPARE(input.toPlainText(), QStringLiteral("plain words"));

        // Dropping: files attach, a web link is inserted as text.
        input.clear();
        // A drag that is not accepted on entry never leads to a drop, so acceptance is checked
        // first.
        QDragEnterEvent enter_file(QPoint(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        input.dragEnterEvent(&enter_file);
        QVERIFY(enter_file.isAccepted());
        QDropEvent drop_file(QPointF(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        input.dropEvent(&drop_file);
        QCOMPARE(attached.count(), 3);
        QCOMPARE(input.toPlainText(), QString());
        // The count stays at 3 after this one: the link takes the ordinary text path.
        QDropEvent drop_link(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        input.dropEvent(&drop_link);
        QCOMPARE(attached.count(), 3);
        QVERIFY(input.toPlainText().contains(QLatin1String("example.com")));
    }

    // Long names lose their middle: of these 30 characters the first 14 and the last 10 stay
    // around an ellipsis, which drops "opqrst" and keeps the end of the name readable.
    void chip_shows_names_thumbnails_and_removal() {
        Attachment long_named;
        long_named.name = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"); // 30 characters
        long_named.path = QStringLiteral("/tmp/x");
        Chip chip(long_named, QStringLiteral("#ff0000"));
        QCOMPARE(chip.findChild<QLabel*>(QStringLiteral("chatChipName"))->text(),
                 QStringLiteral("abcdefghijklmn\u2026uvwxyz0123"));
        // Exactly 26 characters long and still shown whole.
        QCOMPARE(short_chip_name(QStringLiteral("exactly-twenty-six-chars!!")),
                 QStringLiteral("exactly-twenty-six-chars!!"));
        QVERIFY(
            !chip.findChild<QLabel*>(QStringLiteral("chatChipThumb"))->pixmap().isNull()); // the file icon
        QCOMPARE(chip.findChild<QToolButton*>(QStringLiteral("chatChipDrop"))->toolTip(),
                 QStringLiteral("Don't send this"));
        QSignalSpy removed(&chip, &Chip::removed);
        chip.findChild<QToolButton*>(QStringLiteral("chatChipDrop"))->click();
        QCOMPARE(removed.count(), 1);
        // The signal carries the chip itself, so one receiver can tell which of several chips to
        // remove.
        QCOMPARE(removed.at(0).at(0).value<Chip*>(), &chip);

        Attachment wide;
        wide.name = QStringLiteral("wide.png");
        wide.data = png_bytes(200, 100);
        Chip image_chip(wide, QStringLiteral("#ff0000"));
        const QPixmap thumb = image_chip.findChild<QLabel*>(QStringLiteral("chatChipThumb"))->pixmap();
        // The shorter side fills the thumbnail size. A 200 by 100 source tells this apart from
        // fitting the longer side, which would leave the height at half of it.
        QCOMPARE(std::min(thumb.width(), thumb.height()), CHIP_THUMB);
        Attachment broken;
        broken.name = QStringLiteral("broken.png");
        // Data that cannot be decoded leaves the thumbnail empty, unlike the first chip, which had
        // no data and showed the file icon.
        broken.data = QByteArray("not an image");
        Chip broken_chip(broken, QStringLiteral("#ff0000"));
        QVERIFY(broken_chip.findChild<QLabel*>(QStringLiteral("chatChipThumb"))->pixmap().isNull());
        // An attachment with a note is outlined in the accent.
        long_named.note = QStringLiteral("sent as a path");
        Chip noted(long_named, QStringLiteral("#ff0000"));
        QVERIFY(noted.styleSheet().contains(QLatin1String("#ff0000")));
        // Both chips were given the same accent, so the note alone accounts for the difference.
        QVERIFY(!chip.styleSheet().contains(QLatin1String("#ff0000")));
    }

    void busy_indicator_cycles_eight_frames() {
        BusyIndicator busy;
        QCOMPARE(busy.size(), QSize(80, 16));
        busy.start();
        QVERIFY(busy.running());
        QCOMPARE(busy.frame(), 0);
        // Waits for the animation to leave frame 0, which needs the event loop to run.
        QTRY_VERIFY(busy.frame() != 0);
        busy.stop();
        QVERIFY(!busy.running());
        QVERIFY(!busy.grab().isNull());
    }

    // Covers the two kinds of empty choice: no value means every tool is allowed, while an empty
    // list means none is.
    void tools_dialog_selection() {
        ToolsDialog every(std::nullopt);
        const QList<QCheckBox*> boxes = every.findChildren<QCheckBox*>();
        // One box per TOOL_INFO entry, so a tool added to that table must appear here too.
        QCOMPARE(boxes.size(), int(TOOL_INFO.size()));
        for (QCheckBox* box : boxes)
            QVERIFY(box->isChecked());
        QVERIFY(!every.selected().has_value());

        QStringList all;
        for (const auto& entry : TOOL_INFO)
            all << entry.first;
        ToolsDialog none_yet(QStringList{});
        QCOMPARE(none_yet.selected(), ToolSet(QStringList{}));
        // Each box has its tool's name as object name, which is how it is found. A missing one
        // would give a null pointer here.
        for (const QString& name : all)
            none_yet.findChild<QCheckBox*>(name)->setChecked(true);
        QVERIFY(!none_yet.selected().has_value()); // ticked one by one: still no restriction

        ToolsDialog some(QStringList{QStringLiteral("Read"), QStringLiteral("Bash")});
        QCOMPARE(some.selected()->size(), 2);
        // Replaces the earlier ticks instead of adding to them. The next line needs DEFAULT_TOOLS
        // to be smaller than TOOL_INFO, as a full selection holds no value to dereference.
        some.tick_only(QStringList(DEFAULT_TOOLS.begin(), DEFAULT_TOOLS.end()));
        QCOMPARE(some.selected()->size(), int(DEFAULT_TOOLS.size()));
    }

    void chip_css_uses_the_tint() {
        const QString css = chip_css(QStringLiteral("#123abc"));
        QVERIFY(css.contains(QLatin1String("color: #123abc")));
        QVERIFY(css.contains(QLatin1String("padding: 0px 6px 4px 6px")));
        // The tint colours only part of the chip; the palette's ordinary text colour must be
        // present as well.
        QVERIFY(css.contains(colors().TEXT));
    }
};

// The moc include that follows is required because the Q_OBJECT class is defined in this source
// file and not in a header.
HD_TEST_MAIN(TestChatWidgets)
#include "tst_chat_widgets.moc"
