// The snapshot bar and its region picker as the user drives them, with the mouse and keys on the
// overlays and the bar, and a stand-in for the screen read (the real one is tested on an X server
// in tst_screenshot_x11): the bar's states, its thumbnails and words, and the hand-over to the chat.
#include "chat/chat_chip.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/screenshot.h"
#include "chat/screenshot_bar.h"
#include "chat/screenshot_geometry.h"
#include "chat/screenshot_region.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/chat/shot_bar_parts.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace hd;
using namespace hd::test;

namespace {

// Stands in for the screen: every read gives a picture of the rectangle's size in one colour.
struct FakeScreen {
    // Takes each rectangle before `fail` is looked at, so a failed read is listed too.
    QList<QRect> reads;
    // Looked up at read time, so a test can turn failure on and off in the middle of a run.
    bool fail = false;
    // The function returned keeps `this`, so the FakeScreen has to stay alive and in place for as
    // long as reads can come.
    RegionCapture::GrabFn fn() {
        return [this](const QRect& rect, QScreen*) -> std::optional<QImage> {
            reads << rect;
            if (fail) return std::nullopt;
            // One pixel per point, with no device pixel ratio: a 100 by 60 rectangle gives a 100
            // by 60 picture.
            QImage image(rect.size(), QImage::Format_RGB32);
            image.fill(QColor(40, 120, 200));
            return image;
        };
    }
};

// The order of the members matters. They go in reverse, so the bar is destroyed before its parent
// `owner` and takes itself off the parent's child list; the other way round the parent would
// delete a member.
struct Bar {
    QWidget owner;
    ShotBar bar{QStringLiteral("#ff8800"), &owner};
    FakeScreen screen;
    Bar() {
        // Put in before a test can start a run, so no run here reads the real screen.
        bar.capture()->set_grab(screen.fn());
        // With stills on, the overlays would need a picture of the screen first; off, `reads`
        // holds just the rectangles that were dragged.
        bar.capture()->set_stills(false);
    }
    RegionCapture* capture() { return bar.capture(); }
};

// Gives null when no overlay is up, so call it during a run. On several screens the drags go to
// the first overlay.
RegionOverlay* overlay_of(RegionCapture* capture) {
    return capture->overlays().isEmpty() ? nullptr : capture->overlays().first().data();
}

// Start on the bar, then wait until the overlays are up.
bool start_run(ShotBar& bar) {
    // click() runs the bar's handler before it returns, so the next line can check that the bar is
    // already hidden.
    start_button(bar)->click();
    if (bar.isVisible()) return false; // the bar goes first
    // The overlays come after the arming delay, so this has to run the event loop; it returns as
    // soon as the run is up.
    return QTest::qWaitFor([&] { return bar.capture()->running(); }, 10000);
}

// One drag on the overlay from `from` to `to` (overlay coordinates).
void drag(RegionOverlay* overlay, QPoint from, QPoint to) {
    // Both end points belong to the rectangle: a drag from (10, 10) to (60, 60) is 51 by 51.
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2);
    QTest::mouseMove(overlay, to);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
}

// A drag that is taken: waits until the run has counted it.
bool take_one(RegionCapture* capture, QPoint from, QPoint to) {
    // Read before the drag, so the wait is for one more shot, whatever earlier shots have been
    // counted.
    const int before = capture->count();
    drag(overlay_of(capture), from, to);
    // Waiting for taking() to end matters as much as the count: a rectangle picked during a read
    // is ignored, so the next drag of a loop could get lost.
    return QTest::qWaitFor([&] { return capture->count() == before + 1 && !capture->taking(); }, 10000);
}

// The numbers in the order the bar shows them, so one comparison checks order, numbering and count
// together.
QList<int> thumb_numbers(const ShotBar& bar) {
    QList<int> out;
    for (ShotThumb* thumb : bar.thumbs())
        out << thumb->number();
    return out;
}

// Entries of the row that are not chips are passed over. A spacer has a null widget, which
// qobject_cast turns into null as well.
QList<Chip*> chips(const ChatView& view) {
    QList<Chip*> found;
    for (int i = 0; i < attach_row(view)->count(); ++i)
        if (auto* chip = qobject_cast<Chip*>(attach_row(view)->itemAt(i)->widget())) found << chip;
    return found;
}

} // namespace

class TestShotBar : public QObject {
    Q_OBJECT

  private slots:
    void opening_shows_an_empty_bar_parked_near_the_bottom() {
        Bar b;
        b.owner.show();
        b.bar.open_bar();
        QVERIFY(b.bar.isVisible());
        QCOMPARE(b.bar.windowTitle(), QStringLiteral("Snapshot"));
        QCOMPARE(start_button(b.bar)->text(), QStringLiteral("Start snapshot"));
        QCOMPARE(note_label(b.bar)->text(), QStringLiteral("No snapshots yet"));
        QVERIFY(!note_label(b.bar)->isHidden());
        QCOMPARE(done_button(b.bar)->text(), QStringLiteral("Done"));
        QVERIFY(!done_button(b.bar)->isEnabled());
        QCOMPARE(b.bar.height(), shot::BAR_HEIGHT);
        QVERIFY(b.bar.width() >= shot::MIN_BAR_W);
        QScreen* screen = b.owner.screen();
        // The expected place comes from the same park_position() with the owner's screen, so this
        // checks that the bar uses it, not the arithmetic inside.
        QCOMPARE(b.bar.pos(), shot::park_position(screen->availableGeometry(), b.bar.size()));
        QVERIFY(b.bar.windowFlags() & Qt::WindowStaysOnTopHint);
        // The bar floats over other windows and must not take the keyboard from the one being
        // worked in.
        QVERIFY(b.bar.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        // Moved by the user, it comes back where it was left, not parked again.
        b.bar.move(b.bar.pos() - QPoint(100, 100));
        // Read back after the move, so the comparison is with where the bar really ended up.
        const QPoint left = b.bar.pos();
        b.bar.hide();
        b.bar.open_bar();
        QCOMPARE(b.bar.pos(), left);
    }

    void start_hides_the_bar_then_covers_every_screen() {
        Bar b;
        b.bar.open_bar();
        start_button(b.bar)->click();
        QVERIFY(b.bar.isHidden());
        // No events run between the click and these checks, which is what lets them see the state
        // between the click and the run.
        QVERIFY(b.bar.arming());
        QVERIFY(!b.capture()->running()); // nothing before the arming delay
        QTRY_VERIFY(b.capture()->running());
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(b.capture()->overlays().size(), screens.size());
        for (const auto& overlay : b.capture()->overlays()) {
            QVERIFY(overlay->isVisible());
            // The full geometry, not the available one, so the parts of a screen kept for panels
            // can be picked too.
            QCOMPARE(overlay->geometry(), overlay->screen_of()->geometry());
            QVERIFY(overlay->still().isNull()); // see-through: nothing was read in advance
        }
        QVERIFY(b.screen.reads.isEmpty());
        QVERIFY(b.bar.isHidden());
    }

    void drags_become_numbered_marks_and_thumbnails() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        // One pointer serves for the whole test: the overlay is put back after a read, not made
        // anew.
        RegionOverlay* overlay = overlay_of(b.capture());
        // A tiny drag takes nothing.
        drag(overlay, QPoint(20, 20), QPoint(24, 59));
        QVERIFY(!b.capture()->taking()); // a taken one would be on its way to the read
        // That drag is 5 points wide and 40 high, so one short side is enough for it to be
        // refused.
        QCOMPARE(b.capture()->count(), 0);
        QVERIFY(b.screen.reads.isEmpty());
        QVERIFY(overlay->kept().isEmpty());

        // While dragging, the band follows the pointer.
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(30, 40));
        QTest::mouseMove(overlay, QPoint(129, 99));
        // The band includes both ends: 129 - 30 + 1 = 100 wide and 99 - 40 + 1 = 60 high.
        QCOMPARE(overlay->band(), QRect(30, 40, 100, 60));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(129, 99));
        // The read comes some time after the release, so the count has to be waited for.
        QTRY_COMPARE(b.capture()->count(), 1);
        // The read gets the rectangle as globally() gives it, while band() and kept() stay in the
        // overlay's own coordinates.
        QCOMPARE(b.screen.reads, (QList<QRect>{overlay->globally(QRect(30, 40, 100, 60))}));
        QCOMPARE(overlay->kept().size(), 1);
        QCOMPARE(overlay->kept()[0].rect, QRect(30, 40, 100, 60));
        QCOMPARE(overlay->kept()[0].number, 1);
        QVERIFY(overlay->band().isEmpty());
        QVERIFY(overlay->isVisible()); // back after the read
        // A shot joins the set as soon as it is read, not when the run ends.
        QCOMPARE(b.bar.set().size(), 1);
        QCOMPARE(b.bar.set()[0].name, QStringLiteral("Screenshot 1"));
        QVERIFY(b.bar.isHidden()); // the run goes on

        QVERIFY(take_one(b.capture(), QPoint(200, 100), QPoint(260, 160)));
        QVERIFY(take_one(b.capture(), QPoint(300, 300), QPoint(340, 320)));
        QTest::keyClick(overlay, Qt::Key_Escape);
        QTRY_VERIFY(b.bar.isVisible());
        QVERIFY(!b.capture()->running());
        QCOMPARE(thumb_numbers(b.bar), (QList<int>{1, 2, 3}));
        QCOMPARE(start_button(b.bar)->text(), QStringLiteral("Add another"));
        QCOMPARE(done_button(b.bar)->text(), QString::fromUtf8("Done · 3"));
        QVERIFY(done_button(b.bar)->isEnabled());
        QVERIFY(note_label(b.bar)->isHidden());
        // Added up from the set itself, so the check of the tooltip does not depend on how many
        // tokens a picture of some size costs.
        qint64 tokens = 0;
        for (const Attachment& a : b.bar.set())
            tokens += a.tokens();
        QCOMPARE(done_button(b.bar)->toolTip(),
                 QString::fromUtf8("Attach 3 snapshots to the message — about %1 tokens").arg(tokens));
        QVERIFY(b.bar.thumbs()[0]->toolTip().startsWith("Snapshot 1\n"));
    }

    void ending_keys_and_right_click_data() {
        QTest::addColumn<int>("key"); // 0: a right click
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Return") << int(Qt::Key_Return);
        // Qt tells the keypad's Enter from the main Return key, so each needs a row of its own.
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("right click") << 0;
    }
    // Runs once for each row above, with a fresh bar each time.
    void ending_keys_and_right_click() {
        QFETCH(int, key);
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        RegionOverlay* overlay = overlay_of(b.capture());
        if (key)
            QTest::keyClick(overlay, Qt::Key(key));
        else
            QTest::mouseClick(overlay, Qt::RightButton, {}, QPoint(50, 50));
        QTRY_VERIFY(b.bar.isVisible());
        QVERIFY(!b.capture()->running());
        // Ending the run takes no shot, and the right click's press and release do not pass for a
        // drag.
        QCOMPARE(b.capture()->count(), 0);
    }

    void newest_eight_of_nine_and_taking_one_out() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        // Each rectangle starts 20 points right of the last: the first spans x from 10 to 30, the
        // ninth from 170 to 190.
        for (int i = 0; i < 9; ++i)
            QVERIFY(take_one(b.capture(), QPoint(10 + 20 * i, 10), QPoint(30 + 20 * i, 40)));
        QTest::keyClick(overlay_of(b.capture()), Qt::Key_Escape);
        QTRY_VERIFY(b.bar.isVisible());
        // The ninth shot pushes out the oldest, and the others keep their numbers: 2 to 9, not 1
        // to 8. Taking one out by hand, further down, does renumber.
        QCOMPARE(thumb_numbers(b.bar), (QList<int>{2, 3, 4, 5, 6, 7, 8, 9}));

        // Three shots; the second comes out, the others are renumbered.
        b.bar.reset();
        QVERIFY(start_run(b.bar));
        for (int i = 0; i < 3; ++i)
            QVERIFY(take_one(b.capture(), QPoint(10 + 50 * i, 10), QPoint(40 + 50 * i, 50)));
        QTest::keyClick(overlay_of(b.capture()), Qt::Key_Escape);
        QTRY_VERIFY(b.bar.isVisible());
        // A copy from before the drop, to show afterwards which shots are left.
        const QList<Attachment> before = b.bar.set();
        b.bar.thumbs()[1]->findChild<QToolButton*>(QStringLiteral("shotThumbDrop"))->click();
        // The thumbnails close the gap, but the attachments keep their names: the second place now
        // holds the one that was third, under its old name.
        QCOMPARE(thumb_numbers(b.bar), (QList<int>{1, 2}));
        QCOMPARE(done_button(b.bar)->text(), QString::fromUtf8("Done · 2"));
        QCOMPARE(b.bar.set()[0].name, before[0].name);
        QCOMPARE(b.bar.set()[1].name, before[2].name);
    }

    void names_go_on_across_runs_until_reset() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        QVERIFY(take_one(b.capture(), QPoint(10, 10), QPoint(50, 50)));
        QVERIFY(take_one(b.capture(), QPoint(60, 10), QPoint(100, 50)));
        QTest::keyClick(overlay_of(b.capture()), Qt::Key_Escape);
        QTRY_VERIFY(b.bar.isVisible());
        QVERIFY(start_run(b.bar));
        QVERIFY(overlay_of(b.capture())->kept().isEmpty()); // a new run's overlays start clean
        QVERIFY(take_one(b.capture(), QPoint(10, 10), QPoint(50, 50)));
        // The set already holds two from the first run, so the first shot of the second run is the
        // third.
        QCOMPARE(b.bar.set().last().name, QStringLiteral("Screenshot 3"));
        // The mark on the overlay follows the same numbering, though it is the first mark of this
        // run.
        QCOMPARE(overlay_of(b.capture())->kept()[0].number, 3);
    }

    void a_second_rectangle_while_one_is_read_is_ignored() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        RegionOverlay* overlay = overlay_of(b.capture());
        drag(overlay, QPoint(10, 10), QPoint(60, 60));
        // Already true when the release returns, while the read itself is still to come; the
        // second rectangle is sent in that gap.
        QVERIFY(b.capture()->taking());
        // Sent straight from the overlay's signal, so the refusal tested is the capture's own and
        // not something in the mouse handling.
        emit overlay->picked(QRect(100, 100, 50, 50));
        QTRY_VERIFY(!b.capture()->taking());
        // One shot, not two: the second rectangle is dropped, not kept waiting for its turn.
        QCOMPARE(b.capture()->count(), 1);
        // The first one was read, and only it.
        QCOMPARE(b.screen.reads, (QList<QRect>{overlay->globally(QRect(10, 10, 51, 51))}));
    }

    void failures_show_on_the_bar_until_the_next_start() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        b.screen.fail = true;
        // A plain drag, because take_one() waits for the count to go up, which a failed read does
        // not do.
        drag(overlay_of(b.capture()), QPoint(10, 10), QPoint(60, 60));
        // The read must have happened before `fail` is cleared below, or it would succeed after
        // all.
        QTRY_COMPARE(b.screen.reads.size(), 1);
        QTRY_VERIFY(!b.capture()->taking());
        // The run goes on; a later good shot does not clear the message.
        b.screen.fail = false;
        QVERIFY(take_one(b.capture(), QPoint(100, 10), QPoint(160, 60)));
        // The rectangle that failed leaves no mark; the one here is from the good shot.
        QVERIFY(overlay_of(b.capture())->kept().size() == 1);
        QTest::keyClick(overlay_of(b.capture()), Qt::Key_Escape);
        QTRY_VERIFY(b.bar.isVisible());
        QCOMPARE(note_label(b.bar)->text(), QStringLiteral("That rectangle couldn't be read."));
        QVERIFY(!note_label(b.bar)->isHidden());
        QCOMPARE(b.bar.set().size(), 1);
        // A failed read uses up no number, so the good shot after it is still the first.
        QCOMPARE(b.bar.set()[0].name, QStringLiteral("Screenshot 1"));
        QVERIFY(start_run(b.bar));
        QVERIFY(b.bar.problem().isEmpty());
    }

    void refused_access_blocks_the_bar() {
        Bar b;
        int asked = 0;
        // Answers in place of the system's permission check, refusing whether or not the user may
        // be asked.
        b.capture()->set_access([&](bool ask) {
            ++asked;
            Q_UNUSED(ask)
            return false;
        });
        b.bar.open_bar();
        // start_run() is no use here: it waits for a run, and with access refused none begins.
        start_button(b.bar)->click();
        QTRY_VERIFY(b.bar.isVisible());
        // One press of the button checks once, so a refusal does not lead to repeated questions.
        QCOMPARE(asked, 1);
        QVERIFY(b.bar.blocked());
        QVERIFY(!b.capture()->running());
        QCOMPARE(note_label(b.bar)->text(), DENIED_LINE);
        QCOMPARE(note_label(b.bar)->toolTip(), DENIED_WHY);
        QCOMPARE(start_button(b.bar)->text(), QStringLiteral("Try again"));
        // Stowed blocked, it comes back blocked; the close button resets it.
        b.bar.stow();
        b.bar.open_bar();
        QVERIFY(b.bar.blocked());
        QCOMPARE(start_button(b.bar)->text(), QStringLiteral("Try again"));
        // Access granted since: trying again runs the picker.
        b.capture()->set_access([](bool) { return true; });
        // The function set just above replaces the refusing one, and the next start asks it
        // afresh.
        QVERIFY(start_run(b.bar));
        QVERIFY(!b.bar.blocked());
        // Called in the middle of the run: it has to end the run without the bar coming back, as
        // it does when Escape ends one.
        b.bar.dismiss();
        QVERIFY(!b.capture()->running());
        QVERIFY(b.bar.isHidden());
    }

    void stow_mid_run_keeps_the_set_and_close_throws_it_away() {
        Bar b;
        b.bar.open_bar();
        QVERIFY(start_run(b.bar));
        QVERIFY(take_one(b.capture(), QPoint(10, 10), QPoint(50, 50)));
        // Watches both ways of putting the bar away, stowing and closing, since neither may hand
        // shots to the chat.
        QSignalSpy shots(&b.bar, &ShotBar::shots);
        b.bar.stow();
        QVERIFY(!b.capture()->running());
        QVERIFY(b.bar.isHidden()); // the run's end does not bring it back
        b.bar.open_bar();
        QCOMPARE(b.bar.set().size(), 1);
        QCOMPARE(thumb_numbers(b.bar), (QList<int>{1}));
        // Stowed while arming: the run never starts (only the arming timer starts it).
        start_button(b.bar)->click();
        QVERIFY(b.bar.arming());
        b.bar.stow();
        // Arming ends within stow() itself; the checks below then make sure that no run follows.
        QVERIFY(!b.bar.arming());
        QVERIFY(hd::test::drain_events());
        QVERIFY(!b.capture()->running());
        QVERIFY(b.bar.isHidden());
        b.bar.open_bar();
        close_button(b.bar)->click();
        QVERIFY(b.bar.isHidden());
        QCOMPARE(shots.count(), 0);
        b.bar.open_bar();
        // Closing emptied the set, where stowing kept its one shot.
        QVERIFY(b.bar.set().isEmpty());
        QCOMPARE(start_button(b.bar)->text(), QStringLiteral("Start snapshot"));
    }

    void dragging_the_bar_off_every_screen_parks_it() {
        Bar b;
        b.bar.open_bar();
        // Where open_bar() put it, and so where it has to return at the end.
        const QPoint parked = b.bar.pos();
        const QRect screen = b.bar.screen()->geometry();
        // Partly off: it stays where it was dropped.
        QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(4, 4));
        // Mouse positions are relative to the bar, so the way to go is added to the point it is
        // held by. With the bar at (300, 700) and the goal (749, 10), the pointer moves to (453,
        // -686), and the bar's corner lands on the goal.
        QTest::mouseMove(&b.bar, QPoint(4, 4) + (QPoint(screen.right() - 50, 10) - b.bar.pos()));
        // The bar has moved along under the pointer, so the release is again at the point it is
        // held by.
        QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(4, 4));
        // A strip 51 points wide is still on the screen, which is enough for the bar to stay.
        QCOMPARE(b.bar.pos(), QPoint(screen.right() - 50, 10));
        // Wholly off: parked again.
        QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseMove(&b.bar, QPoint(4, 4) + (QPoint(screen.right() + 500, 10) - b.bar.pos()));
        QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(b.bar.pos(), parked);
    }

    // ---- with the chat ----

    void done_hands_the_set_to_the_message_box_unsent() {
        // Declared before the view, so the folder outlives the chat that works in it.
        QTemporaryDir dir;
        ChatView view(QStringLiteral("#d97757"), dir.path());
        view.resize(600, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!shot_button(view)->isHidden());
        // Typed before the snapshots, to show that the hand-over leaves the message as it was.
        chat_input(view)->setPlainText(QStringLiteral("Compare these"));
        shot_button(view)->click();
        ShotBar* bar = view.shotbar();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        FakeScreen screen;
        bar->capture()->set_grab(screen.fn());
        bar->capture()->set_stills(false);
        QVERIFY(start_run(*bar));
        for (int i = 0; i < 4; ++i)
            QVERIFY(take_one(bar->capture(), QPoint(10 + 60 * i, 10), QPoint(60 + 60 * i, 50)));
        QVERIFY(view.pending().isEmpty()); // nothing before Done
        QTest::keyClick(overlay_of(bar->capture()), Qt::Key_Escape);
        QTRY_VERIFY(bar->isVisible());
        done_button(*bar)->click();
        QVERIFY(bar->isHidden());
        QCOMPARE(view.pending().size(), 4);
        // Each attachment waiting must also show as a chip above the message, so the two counts
        // are checked apart.
        QCOMPARE(chips(view).size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(view.pending()[i].name, QStringLiteral("Screenshot %1").arg(i + 1));
        // focusWidget() tells which child has the focus within the window, so this holds even when
        // the window is not the active one.
        QCOMPARE(view.focusWidget(), chat_input(view));
        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("Compare these"));
        QVERIFY(!view.busy());

        // The next opening starts from an empty set, numbered from 1 again.
        shot_button(view)->click();
        QCOMPARE(view.shotbar(), bar); // made once
        QVERIFY(bar->set().isEmpty());
        QVERIFY(start_run(*bar));
        QVERIFY(take_one(bar->capture(), QPoint(10, 10), QPoint(60, 50)));
        QCOMPARE(bar->set()[0].name, QStringLiteral("Screenshot 1"));
        // Pressed while the run is still on and the bar hidden: click() needs the button enabled,
        // not visible.
        done_button(*bar)->click();
        // Four from the first round and one from this: Done adds to what is waiting and does not
        // replace it.
        QCOMPARE(view.pending().size(), 5);
    }

    void the_chat_restyle_reaches_the_bar_and_later_overlays() {
        QTemporaryDir dir;
        ChatView view(QStringLiteral("#d97757"), dir.path());
        view.take_screenshot();
        ShotBar* bar = view.shotbar();
        FakeScreen screen;
        bar->capture()->set_grab(screen.fn());
        bar->capture()->set_stills(false);
        // Set after the bar was made and before the run, so the bar must restyle itself and the
        // overlays must pick the colour up when they are made.
        view.set_accent(QStringLiteral("#22aa44"));
        QVERIFY(bar->styleSheet().contains(QStringLiteral("#22aa44")));
        QVERIFY(start_run(*bar));
        QCOMPARE(overlay_of(bar->capture())->accent(), QColor(QStringLiteral("#22aa44")));
        // Ends the run while `screen` still exists; as the later local, it goes before the view
        // does.
        bar->stow();
    }

    void hiding_the_panel_puts_picker_and_bar_away() {
        QTemporaryDir dir;
        // Turns null by itself when the bar is destroyed, so it can still be checked after the
        // view is gone.
        QPointer<ShotBar> bar;
        {
            // The inner block ends the view's life before the last check.
            ChatView view(QStringLiteral("#d97757"), dir.path());
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.take_screenshot();
            bar = view.shotbar();
            FakeScreen screen;
            bar->capture()->set_grab(screen.fn());
            bar->capture()->set_stills(false);
            QVERIFY(start_run(*bar));
            QVERIFY(take_one(bar->capture(), QPoint(10, 10), QPoint(60, 50)));
            view.hide();
            QVERIFY(!bar->capture()->running());
            QVERIFY(bar->isHidden());
            view.show();
            // Showing the panel again does not bring the bar back; that takes the button.
            QVERIFY(bar->isHidden());
            shot_button(view)->click();
            QVERIFY(bar->isVisible());
            // Hiding the panel in the middle of a run kept the shot already taken.
            QCOMPARE(bar->set().size(), 1);
            QVERIFY(view.pending().isEmpty());
        }
        QVERIFY(!bar); // deleted with the view
    }
};

HD_TEST_MAIN(TestShotBar)
#include "tst_shot_bar.moc"
