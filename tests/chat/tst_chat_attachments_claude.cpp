// Everything a message carries besides its text, end to end: files picked in the dialog, dropped
// on the panel and pasted into the message box are taken once each, and reach the real `claude`
// (through the mock model server) as the message's image blocks and path lines.
#include "chat/chat_chip.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/chat/sent_content.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

using namespace hd;
using namespace hd::test;

namespace {

// Drives a ChatView the way a user would: a file dialog is answered from a timer, drops are sent
// as Qt events, and a paste is raised as the input box's signal. All of these feed one pending
// list, shown as chips above the message box. Sending empties that list, and the tests then read
// from the mock server which images and texts arrived. Both tests need the view exposed first and
// wait for the turn to end before they look at the server.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(200, 40, 40));
    g.setColorAt(1, QColor(40, 40, 200));
    p.fillRect(image.rect(), g);
    return image;
}

// Answers the next file dialog by typing the names into it, as a user would, and accepting.
void answer_file_dialog(const QStringList& names, bool* answered) {
    // The dialog blocks its caller, so the answer has to come from a timer. The slot holds its own
    // shared pointer to the timer, which keeps it alive after this function has returned.
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(20);
    QObject::connect(timer.get(), &QTimer::timeout, [timer, names, answered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up yet; the timer simply tries again 20 ms later.
        if (!dialog) return;
        // This is the object name inside Qt's own file dialog, so a native platform dialog would
        // not be found here.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) return;
        QStringList quoted;
        for (const QString& name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        // Several names go into the one field in quotes, as in "notes.txt" "pic.png". They carry
        // no folder, so they resolve only if the dialog opens in the directory that holds them.
        edit->setText(quoted.join(QLatin1Char(' ')));
        *answered = dialog->windowTitle() == QStringLiteral("Attach to this message");
        // Stopped before accepting, so that one call answers one dialog and a later one is left
        // alone.
        timer->stop();
        // Queued, so the dialog closes from its event loop after this slot has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    timer->start();
}

// Follows Qt's order for a drag: the drop is sent only if the view accepted the enter event. The
// mime data stays with the caller and must live until this returns.
void drop_on(QWidget* view, QMimeData* mime, bool* entered) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    *entered = enter.isAccepted();
    if (!*entered) return;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
}

// Reads the names off the chips on screen instead of the pending list, so a list and a row that
// drift apart are noticed. Layout items that are not chips, such as spacers, are skipped by the
// cast.
QStringList chip_names(const ChatView& view) {
    QStringList names;
    for (int i = 0; i < attach_row(view)->count(); ++i)
        if (auto* chip = qobject_cast<Chip*>(attach_row(view)->itemAt(i)->widget()))
            names << chip->item().name;
    return names;
}

} // namespace

class TestChatAttachmentsClaude : public QObject {
    Q_OBJECT

  private slots:
    void picked_dropped_and_pasted_ride_along_once_each() {
        ChatEnv env(Json{{"answers", {{{"text", "Got them."}}}}});
        QVERIFY2(env.ok, qPrintable(env.error()));
        QTemporaryDir files;
        const QString notes = files.filePath("notes.txt");
        const QString pic = files.filePath("pic.png");
        const QString other = files.filePath("other file.md");
        QVERIFY(write_text(notes, "the notes"));
        QVERIFY(write_text(other, "# other"));
        QVERIFY(gradient(200, 100).save(pic));

        ChatView view(QStringLiteral("#d97757"), files.path());
        view.resize(700, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Picked in the dialog.
        bool answered = false;
        // Must be set up before the click, which does not return until the dialog is closed.
        answer_file_dialog({"notes.txt", "pic.png"}, &answered);
        attach_button(view)->click();
        QVERIFY(answered);
        QCOMPARE(chip_names(view), (QStringList{"notes.txt", "pic.png"}));

        // Dropped: three files of which one is pending, and a web link; only the new files come.
        QMimeData dropped;
        // The picture is already pending from the dialog and the link is no local file, so of
        // three URLs only "other file.md" may add a chip.
        dropped.setUrls(
            {QUrl::fromLocalFile(pic), QUrl::fromLocalFile(other), QUrl("https://example.com/a.png")});
        bool entered = false;
        drop_on(&view, &dropped, &entered);
        QVERIFY(entered);
        QCOMPARE(chip_names(view), (QStringList{"notes.txt", "pic.png", "other file.md"}));
        // A web link alone is not accepted; files beside an image take the files only.
        QMimeData link;
        link.setUrls({QUrl("https://example.com/page")});
        drop_on(&view, &link, &entered);
        QVERIFY(!entered);
        QMimeData both;
        both.setUrls({QUrl::fromLocalFile(notes)});
        // The notes file is already pending. Had the image been taken as well, the count below
        // would be 4 instead of 3.
        both.setImageData(gradient(50, 50));
        drop_on(&view, &both, &entered);
        QVERIFY(entered);
        QCOMPARE(view.pending().size(), 3);

        // Pasted: an image with no file behind it, too big to go unscaled.
        QMimeData pasted;
        pasted.setImageData(gradient(3000, 2000));
        emit chat_input(view)->attached(&pasted);
        QCOMPARE(chip_names(view), (QStringList{"notes.txt", "pic.png", "other file.md", "Pasted image"}));

        chat_input(view)->setPlainText(QStringLiteral("Look at these"));
        view.send();
        // The list empties as soon as the message is handed over, not when the answer arrives, so
        // the next message cannot carry the same files again.
        QVERIFY(view.pending().isEmpty());
        QVERIFY(attach_bar(view)->isHidden());
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));

        const SentContent sent = sent_content(*env.server);
        // The two images are the picked file and the pasted one, in the order they were attached.
        // The text and markdown files arrive only as paths.
        QCOMPARE(sent.images.size(), 2);
        QCOMPARE(sent.images[0].size(), QSize(200, 100));
        QCOMPARE(sent.images[1].size(), QSize(1568, 1045)); // fitted to the long edge, proportions kept
        QCOMPARE(sent.media_types, (QStringList{"image/png", "image/png"}));
        // Both paths are filled in by one arg call, so a percent sign inside the first path could
        // not be mistaken for the second placeholder. The picture's path is absent because its
        // content was sent.
        const QString body =
            QStringLiteral("Look at these\n\nAttached, read them if you need them:\n- %1\n- %2")
                .arg(notes, other);
        QVERIFY2(sent.texts.contains(body), qPrintable(sent.texts.join("\n---\n")));
    }

    void handed_over_context_waits_in_the_box_and_goes_with_the_message() {
        ChatEnv env(Json{{"answers", {{{"text", "That button."}}}}});
        QVERIFY2(env.ok, qPrintable(env.error()));
        QTemporaryDir files;
        const QString crop = files.filePath("crop.png");
        QVERIFY(gradient(120, 40).save(crop));
        ChatView view(QStringLiteral("#d97757"), files.path());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        chat_input(view)->setPlainText(QStringLiteral("Why is this red?"));
        // The context goes below the draft after a blank line and does not replace it. The
        // trailing newline leaves the cursor's next line free in the box.
        view.add_context(QStringLiteral("## Element\n- class: Button"), {crop});
        QCOMPARE(chat_input(view)->toPlainText(),
                 QStringLiteral("Why is this red?\n\n## Element\n- class: Button\n"));
        QCOMPARE(view.pending().size(), 1);
        QVERIFY(!view.busy());
        QVERIFY(env.server->model_calls().isEmpty()); // nothing is sent by the hand-over
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        const SentContent sent = sent_content(*env.server);
        QCOMPARE(sent.images.size(), 1);
        QCOMPARE(sent.images[0].size(), QSize(120, 40));
        // The sent text ends at "Button": the newline that stood in the box is trimmed off on
        // sending.
        QVERIFY2(sent.texts.contains(QStringLiteral("Why is this red?\n\n## Element\n- class: Button")),
                 qPrintable(sent.texts.join("\n---\n")));
    }
};

HD_TEST_MAIN(TestChatAttachmentsClaude)
#include "tst_chat_attachments_claude.moc"
