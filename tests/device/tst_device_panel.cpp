// The Android panel against a fake adb: which device it shows, the missing-adb state, the key
// column, Wi-Fi connect, the readout, the tools dialog and its saved entry.
#include "base/elided_label.h"
#include "base/palette.h"
#include "base/themes.h"
#include "device/adb.h"
#include "device/adb_device_view.h"
#include "device/device_controls_view.h"
#include "device/device_files_view.h"
#include "device/device_panel.h"
#include "device/logcat_view.h"
#include "tests/device/fake_device.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QClipboard>
#include <QDialog>
#include <QInputDialog>
#include <QJsonObject>
#include <QLayout>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace hd;
using hd::test::FakeAdb;

namespace {

// Answers the next input dialog with `text` (or cancels it when `text` is null).
void answer_input(QString text, int* seen) {
    // The caller has to arrange this before it opens the dialog: a modal dialog blocks in its own
    // event loop, and only a timer already running can fire there and answer it.
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text, seen] {
        // With no modal widget up yet, or one of another type, the cast gives null and the timer
        // tries again 20 ms later.
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Counted before the answer, so a caller can check that exactly one dialog came up.
        ++*seen;
        // Stopping first keeps a second tick from answering twice. The timer is deleted later, not
        // here, because this lambda belongs to its connection and still needs the captured text
        // below.
        timer->stop();
        timer->deleteLater();
        // Only a null string cancels. A blank one such as "   " is typed in and accepted, which is
        // a case of its own in the Wi-Fi test.
        if (text.isNull()) return dialog->reject();
        dialog->setTextValue(text);
        dialog->accept();
    });
    timer->start(20);
}

// Spins the event loop until the running device listing ends, for at most 60 s. A timeout is
// recorded as a failure but returns from this helper only, so the lines after the call still run.
void wait_settled(DevicePanel& panel) {
    QTRY_VERIFY_WITH_TIMEOUT(!panel.listing(), 60000);
}

} // namespace

// Tests that need devices set up their FakeAdb in the sandbox before they build the panel, because
// the constructor already starts a listing. Widgets are reached by object name, so renaming one in
// the panel breaks the lookups here.
class DevicePanelTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    // The rows cover the order of choice: the saved serial if it is ready, else the only ready
    // device, else none and a line that says what to do.
    void picks_a_device_data() {
        QTest::addColumn<QStringList>("devices"); // "serial state"
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("status");
        QTest::newRow("the saved one among several") << QStringList{"A device", "B device"} << "B"
                                                     << "B"
                                                     << "";
        // The saved X is not plugged in and U is not authorized, so A is the only one left and is
        // taken without asking.
        QTest::newRow("the only ready one") << QStringList{"A device", "U unauthorized"} << "X"
                                            << "A"
                                            << "";
        QTest::newRow("several: asks") << QStringList{"A device", "B device"} << ""
                                       << ""
                                       << "Several devices — pick one above.";
        QTest::newRow("none ready") << QStringList{"U unauthorized"} << ""
                                    << ""
                                    << "No device. Enable USB debugging and plug in, or use Wi-Fi.";
        // Here A is saved but absent: nothing is shown, yet the saved serial must still come out
        // of serialize().
        QTest::newRow("nothing plugged in") << QStringList{} << "A"
                                            << ""
                                            << "No device. Enable USB debugging and plug in, or use Wi-Fi.";
    }
    void picks_a_device() {
        QFETCH(QStringList, devices);
        QFETCH(QString, saved);
        QFETCH(QString, shown);
        QFETCH(QString, status);
        FakeAdb fake(sandbox_);
        // "A device" splits at the space into serial A and state device, and the model becomes
        // Phone_A.
        for (const QString& d : devices)
            fake.add_device(d.section(' ', 0, 0), d.section(' ', 1, 1), "Phone_" + d.section(' ', 0, 0));
        DevicePanel panel("#14b8a6", saved);
        // Attached after the constructor and still in time, because the first listing only
        // finishes once the event loop runs in the wait below.
        QSignalSpy changed(&panel, &DevicePanel::changed);
        wait_settled(panel);
        QCOMPARE(panel.shown(), shown);
        // The mirror has to agree with the panel, also when nothing is chosen and both serials are
        // empty.
        QCOMPARE(panel.findChild<AdbDeviceView*>("deviceMirror")->serial(), shown);
        QCOMPARE(panel.findChild<QLabel*>("deviceStatus")->text(), status);
        // An empty strip is hidden, not left as a blank row. isVisibleTo() answers this although
        // the panel itself has not been shown.
        QCOMPARE(panel.findChild<QLabel*>("deviceStatus")->isVisibleTo(&panel), !status.isEmpty());
        // Devices that are not ready count too: A ready and U unauthorized make two entries.
        QCOMPARE(panel.findChild<QComboBox*>("devicePicker")->count(), int(devices.size()));
        if (!shown.isEmpty()) {
            QVERIFY(changed.count() >= 1);
            QCOMPARE(json_string(panel.serialize(), "serial"), shown);
            QCOMPARE(panel.wanted(), shown);
        }
        if (devices.isEmpty())
            QCOMPARE(json_string(panel.serialize(), "serial"), saved); // kept for its device
        panel.shutdown();
    }

    // The unready device is added first, so it takes row 0 and a panel that simply picked the
    // first row would fail here.
    void a_device_not_ready_is_listed_but_cannot_be_chosen() {
        FakeAdb fake(sandbox_);
        fake.add_device("U1", "unauthorized", "");
        fake.add_device("A1", "device", "Pixel_7");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        // Without a model name the entry falls back to the serial with the state in brackets. With
        // one, the underscore adb uses is shown as a space: Pixel_7 becomes Pixel 7.
        QCOMPARE(panel.findChild<QComboBox*>("devicePicker")->itemText(0), QString("U1 (unauthorized)"));
        QCOMPARE(panel.findChild<QComboBox*>("devicePicker")->itemText(1), QString("Pixel 7"));
        // Single entries are disabled through the model's items, so the picker has to keep a
        // QStandardItemModel for this cast to work.
        auto* model = qobject_cast<QStandardItemModel*>(panel.findChild<QComboBox*>("devicePicker")->model());
        QVERIFY(!model->item(0)->isEnabled());
        QVERIFY(model->item(1)->isEnabled());
        QCOMPARE(panel.shown(), QString("A1"));
        panel.shutdown();
    }

    // Two ready devices and no saved serial leave the panel without a choice, so what is shown
    // afterwards comes from the picker alone.
    void choosing_in_the_picker_shows_that_device() {
        FakeAdb fake(sandbox_);
        fake.add_device("A", "device", "Alpha");
        fake.add_device("B", "device", "Beta");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        // Created after the listing has settled, so the count of 1 below is the pick itself and
        // nothing from start-up.
        QSignalSpy changed(&panel, &DevicePanel::changed);
        panel.findChild<QComboBox*>("devicePicker")->setCurrentIndex(1);
        QCOMPARE(panel.shown(), QString("B"));
        QCOMPARE(panel.findChild<LogcatView*>("deviceLogcat")->isEnabled(), true);
        QCOMPARE(changed.count(), 1);
        HD_COMPARE_JSON(panel.serialize(), (Json{{"kind", "device"}, {"serial", "B"}}));
        // The Files tab browses the device shown, from its shared storage.
        QDir().mkpath(fake.dev("B", "fs/sdcard/Music"));
        // The Music folder is made before the panel is shown and the tab opened, so the first
        // listing of /sdcard/ can already find it.
        panel.show();
        panel.findChild<QTabWidget*>("deviceTabs")
            ->setCurrentWidget(panel.findChild<DeviceFilesView*>("deviceFiles"));
        QCOMPARE(panel.findChild<QTabWidget*>("deviceTabs")
                     ->tabText(panel.findChild<QTabWidget*>("deviceTabs")->currentIndex()),
                 QStringLiteral("Files"));
        // Files are read in the background. Counting rows before busy() turns false could see a
        // list that is still empty.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChild<DeviceFilesView*>("deviceFiles")->busy(), 60000);
        QCOMPARE(panel.findChild<QTreeWidget*>("filesList")->topLevelItemCount(), 1);
        QCOMPARE(panel.findChild<QTreeWidget*>("filesList")->topLevelItem(0)->text(0),
                 QStringLiteral("Music"));
        QCOMPARE(panel.findChild<DeviceFilesView*>("deviceFiles")->folder(), QStringLiteral("/sdcard/"));
        panel.shutdown();
    }

    // Hides adb by pointing PATH at an empty folder and blanking both SDK variables, in a sandbox
    // of its own and without a FakeAdb.
    void without_adb_it_says_so() {
        hd::test::Sandbox box;
        box.set_env("PATH", box.make_folder("empty-bin").toLocal8Bit());
        box.set_env("ANDROID_HOME", "");
        box.set_env("ANDROID_SDK_ROOT", "");
        // The lookup can still find adb in a place that does not depend on these variables, and
        // then the missing state cannot be produced on this machine.
        if (!adb_path().isEmpty()) QSKIP("this machine has adb in a fixed place");
        DevicePanel panel("#14b8a6", "A");
        // No wait is needed: the missing adb is reported by the constructor itself, before any
        // event loop runs.
        QCOMPARE(panel.findChild<QLabel*>("deviceStatus")->text(),
                 QString("adb not found. Install Android platform-tools (e.g. `sudo apt install adb`)."));
        QVERIFY(!panel.findChild<QComboBox*>("devicePicker")->isEnabled());
        // The same ten buttons that key_column() lists by name. The count also keeps the loop
        // below from passing on an empty list.
        QCOMPARE(int(panel.findChildren<QToolButton*>("deviceKeyButton").size()), 10);
        for (QToolButton* b : panel.findChildren<QToolButton*>("deviceKeyButton"))
            QVERIFY(!b->isEnabled());
        // Rescan and Wi-Fi stay enabled while the picker and the keys are off.
        QVERIFY(panel.findChild<QPushButton*>("deviceRescan")->isEnabled());
        QVERIFY(panel.findChild<QPushButton*>("deviceWifi")->isEnabled());
        panel.rescan(); // does nothing
        QVERIFY(!panel.listing());
        // The saved serial outlives a session without adb, so the entry is not emptied by saving
        // it then.
        QCOMPARE(json_string(panel.serialize(), "serial"), QString("A"));
    }

    void rescan_while_listing_does_nothing() {
        FakeAdb fake(sandbox_);
        fake.add_device("A");
        DevicePanel panel("#14b8a6");
        // The first listing must still be running here, otherwise the two rescans below would
        // start listings of their own and the count would not be 1.
        QVERIFY(panel.listing());
        panel.rescan();
        panel.findChild<QPushButton*>("deviceRescan")->click();
        wait_settled(panel);
        // Three requests, from the constructor, the direct call and the button, end in a single
        // adb call: those that come during a listing are dropped, not queued for later.
        QCOMPARE(fake.calls_with("devices -l"), 1);
        panel.rescan();
        wait_settled(panel);
        QCOMPARE(fake.calls_with("devices -l"), 2);
        // Every listing that finds the device shows it again, and says so.
        QCOMPARE(panel.shown(), QString("A"));
        panel.shutdown();
    }

    // Buttons are addressed by their place in findChildren(), so the tooltip check comes first and
    // pins the order that the indexes below, and in other tests here, rely on.
    void key_column() {
        FakeAdb fake(sandbox_);
        fake.add_device("K");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        QStringList tips;
        // Only the part before the dash is compared, so whatever a tooltip adds after it may
        // change freely.
        for (QToolButton* b : panel.findChildren<QToolButton*>("deviceKeyButton"))
            tips << b->toolTip().section(" — ", 0, 0);
        QCOMPARE(tips, (QStringList{"Power", "Volume up", "Volume down", "Rotate", "Back", "Home",
                                    "Recent apps", "Copy the device clipboard to this computer",
                                    "Send this computer's clipboard to the device", "More tools"}));
        // These six send a key event. Left out are 3 (Rotate), 7 and 8 (clipboard) and 9 (More
        // tools).
        const int key_buttons[] = {0, 1, 2, 4, 5, 6};
        for (int i : key_buttons)
            panel.findChildren<QToolButton*>("deviceKeyButton")[size_t(i)]->click();
        // Clicking only starts the sending, so wait until all six have reached the fake before
        // looking at their order.
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("K").size(), 6, 60000);
        QStringList codes;
        // The second word of each logged input command is the key code: Power gives 26, Volume up
        // 24, Back 4, Recent apps 187.
        for (const QStringList& c : fake.input_log("K"))
            codes << c.value(1);
        QCOMPARE(codes, (QStringList{"26", "24", "25", "4", "3", "187"})); // in the order pressed
        // Rotate here and in the dialog turn the same counter.
        panel.findChildren<QToolButton*>("deviceKeyButton")[3]->click();
        panel.open_tools();
        // The dialog is made on demand, so open_tools() has to come before its buttons can be
        // found. They are found through the panel because the dialog is its child.
        panel.findChildren<QPushButton*>("controlsKey")[5]->click();
        // The two turns add up to four commands. The first switches off automatic rotation,
        // without which a rotation set by hand would not hold.
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands("K").size(), 4, 60000);
        QCOMPARE(fake.commands("K").at(0),
                 (QStringList{"settings", "put", "system", "accelerometer_rotation", "0"}));
        QStringList turns;
        for (const QStringList& c : fake.commands("K"))
            if (c.contains("user_rotation")) turns << c.last();
        // With a counter for each button both turns would send 1. The shared one goes on to 2.
        QCOMPARE(turns, (QStringList{"1", "2"}));
        panel.shutdown();
    }

    // A listing that finds the shown device again (the rescan button, the look-out while it was
    // away) shows it afresh; the keys still waiting to go to it are not dropped.
    void keys_waiting_for_the_device_survive_a_listing() {
        FakeAdb fake(sandbox_);
        fake.add_device("KL");
        // A slow input command, 300 ms for a key, makes sure that keys are still unsent when the
        // rescan starts.
        fake.set_prop("KL", "input_delay_ms", 300);
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        QCOMPARE(panel.shown(), QString("KL"));
        const QList<QToolButton*> keys = panel.findChildren<QToolButton*>("deviceKeyButton");
        // Back, Home, Recent apps and Back again. The repeated key shows that equal keys are not
        // merged.
        for (int i : {4, 5, 6, 4})
            keys[i]->click();
        // Called straight after the clicks, with no event loop in between, so the listing overlaps
        // the keys that are waiting.
        panel.rescan();
        wait_settled(panel);
        QCOMPARE(panel.shown(), QString("KL"));
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("KL").size(), 4, 60000);
        QStringList codes;
        for (const QStringList& c : fake.input_log("KL"))
            codes << c.value(1);
        // All four arrive, once each and in the order clicked, although the device was shown
        // afresh in the middle.
        QCOMPARE(codes, (QStringList{"4", "3", "187", "4"}));
        panel.shutdown();
    }

    // Walks through a failed copy, a copy and a send on one panel. Each result replaces the line
    // before it in the strip, so the waits can tell them apart by text.
    void clipboard_keys_report_in_the_status_strip() {
        FakeAdb fake(sandbox_);
        fake.add_device("C");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        panel.findChildren<QToolButton*>("deviceKeyButton")[7]->click(); // no helper on the device
        QTRY_COMPARE_WITH_TIMEOUT(panel.findChild<QLabel*>("deviceStatus")->text(),
                                  QString("Could not read the device clipboard."), 60000);
        QVERIFY(panel.findChild<QLabel*>("deviceStatus")->isVisibleTo(&panel));
        // Listing the helper's package makes the fake behave as if it were installed. The panel is
        // not rebuilt, so the helper has to be looked for again on each copy.
        hd::test::write_text(fake.dev("C", "packages"), "ca.zgrs.clipper\n");
        hd::test::write_text(fake.dev("C", "clipboard"), "from phone");
        panel.findChildren<QToolButton*>("deviceKeyButton")[7]->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel.findChild<QLabel*>("deviceStatus")->text(),
                                  QString("Copied 10 characters from the device."), 60000);
        QCOMPARE(QApplication::clipboard()->text(), QString("from phone"));
        // Replaces what was just copied, so the device can only end up with this text if the send
        // really took it from the computer's clipboard. It has 12 characters, the number reported
        // below.
        QApplication::clipboard()->setText("to the phone");
        panel.findChildren<QToolButton*>("deviceKeyButton")[8]->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel.findChild<QLabel*>("deviceStatus")->text(),
                                  QString("Sent 12 characters to the device."), 60000);
        QCOMPARE(QString::fromUtf8(hd::test::read_bytes(fake.dev("C", "clipboard"))),
                 QString("to the phone"));
        panel.shutdown();
    }

    // The address has spaces around it and must reach adb trimmed. Cancelled and blank differ in
    // the dialog, rejected against accepted, but both must leave adb alone.
    void wifi_connect_data() {
        QTest::addColumn<QString>("answer"); // null: cancelled
        QTest::addColumn<bool>("connects");
        QTest::newRow("an address") << "  10.0.0.5:5555 " << true;
        QTest::newRow("cancelled") << QString() << false;
        QTest::newRow("blank") << "   " << false;
    }
    void wifi_connect() {
        QFETCH(QString, answer);
        QFETCH(bool, connects);
        FakeAdb fake(sandbox_);
        // The one address at which the fake lets a connect succeed.
        fake.write("connectable", "10.0.0.5:5555\n");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        // Starting from an empty picker, the entry read at row 0 later can only be the device that
        // was connected.
        QCOMPARE(panel.findChild<QComboBox*>("devicePicker")->count(), 0);
        int seen = 0;
        // Set up before the click, which does not return until the dialog has been answered.
        answer_input(answer, &seen);
        panel.findChild<QPushButton*>("deviceWifi")->click();
        QCOMPARE(seen, 1);
        if (connects) {
            // Connecting also has to list the devices and choose the new one, with no rescan from
            // the test.
            QTRY_COMPARE_WITH_TIMEOUT(panel.shown(), QString("10.0.0.5:5555"), 60000);
            QCOMPARE(panel.findChild<QComboBox*>("devicePicker")->itemText(0), QString("Wifi Phone"));
            QCOMPARE(fake.calls_with("connect 10.0.0.5:5555"), 1);
        } else {
            // No address, no work: neither a connect nor a new listing is started.
            QVERIFY(!panel.listing());
            QCOMPARE(fake.calls_with("connect"), 0);
        }
        panel.shutdown();
    }

    void readout() {
        FakeAdb fake(sandbox_);
        fake.add_device("R");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        // The facts are read after the listing has settled, so they need a wait of their own.
        // full_text() is compared because text() may be shortened to fit the label.
        QTRY_COMPARE_WITH_TIMEOUT(
            panel.findChild<ElidedLabel*>("deviceReadout")->full_text(),
            QString("google Pixel 7  ·  Android 14 (API 34)  ·  1080x2400 @ 420dpi  ·  87% "
                    "charging  ·  192.168.1.42"),
            60000);
        panel.shutdown();
    }

    // In a narrow panel the readout is cut short before the address, which stays whole, and the
    // whole line is in the tooltip.
    void a_narrow_readout_keeps_the_model_and_the_address() {
        FakeAdb fake(sandbox_);
        fake.add_device("R2");
        DevicePanel panel("#14b8a6");
        // The width must be set and the panel shown, because the label is only cut once the layout
        // has given it a real width.
        panel.resize(420, 700);
        panel.show();
        wait_settled(panel);
        auto* readout = panel.findChild<ElidedLabel*>("deviceReadout");
        // The address is the last part of the line, so once it is there the text is complete and
        // the checks on the cut are meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(readout->full_text().endsWith("192.168.1.42"), 60000);
        QVERIFY2(readout->is_elided(), qPrintable(readout->text()));
        QVERIFY2(readout->text().startsWith("google"), qPrintable(readout->text()));
        // The ellipsis falls in the middle part: the line still starts with the maker's name and
        // the separator before the address is kept.
        QVERIFY2(readout->text().endsWith("…  ·  192.168.1.42"), qPrintable(readout->text()));
        QVERIFY(readout->toolTip().contains(readout->full_text()));
        QVERIFY(readout->toolTip().contains("Device model, Android version, screen and battery"));
        panel.shutdown();
    }

    void a_device_that_goes_and_comes_back() {
        FakeAdb fake(sandbox_);
        fake.add_device("D1");
        // Gives the fake a recording of 720x1600 pictures to play as its screen.
        fake.set_json("D1", "screenrecord.json",
                      QJsonObject{{"files", QJsonObject{{"", hd::test::h264_fixture(720, 1600, 12)}}}});
        DevicePanel panel("#14b8a6");
        panel.resize(500, 900);
        panel.show();
        wait_settled(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChild<AdbDeviceView*>("deviceMirror")->frame().isNull(), 90000);
        // Without a decoder the picture comes from another source, and the return to video checked
        // at the end could not happen.
        if (panel.findChild<AdbDeviceView*>("deviceMirror")->source() != QLatin1String("h264"))
            QSKIP("no H.264 decoder");
        // Unplugged: no frozen picture, no junk readout, a line saying so.
        fake.clear_devices();
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<AdbDeviceView*>("deviceMirror")->frame().isNull(), 90000);
        // Either line will do, since the mirror and the device listing both notice the loss and
        // which line stands at a given moment depends on timing.
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.findChild<QLabel*>("deviceStatus")->text().contains("stopped answering") ||
                panel.findChild<QLabel*>("deviceStatus")->text().startsWith("No device"),
            90000);
        // "API )" is what the version part would look like if it were put together around an empty
        // API level.
        QVERIFY2(!panel.findChild<ElidedLabel*>("deviceReadout")->full_text().contains("API )"),
                 qPrintable(panel.findChild<ElidedLabel*>("deviceReadout")->full_text()));
        // Plugged in again: found without a click, and on video again.
        const int recordings = fake.recordings("D1").size();
        fake.add_device("D1");
        // The test calls no rescan here: the panel has to notice the device by itself.
        QTRY_VERIFY_WITH_TIMEOUT(fake.recordings("D1").size() > recordings, 60000);
        // Source and picture are checked together, because a picture from another source would not
        // prove that video is back.
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<AdbDeviceView*>("deviceMirror")->source() ==
                                         QLatin1String("h264") &&
                                     !panel.findChild<AdbDeviceView*>("deviceMirror")->frame().isNull(),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChild<QLabel*>("deviceStatus")->isVisibleTo(&panel), 90000);
        panel.shutdown();
    }

    // The mirror's own line ("Waiting for the device…") goes with the first picture, but a
    // clipboard result shown after it stays, and stays while the screen moves.
    void a_clipboard_result_stays_while_the_screen_moves() {
        FakeAdb fake(sandbox_);
        fake.add_device("C1");
        // Must match the 360x800 picture written further down.
        fake.set_prop("C1", "wm size", "Physical size: 360x800\n");
        DevicePanel panel("#14b8a6");
        // Screenshots are chosen by the entry's data, not its label or position, and before the
        // panel is shown, so the mirror starts with them.
        panel.findChild<QComboBox*>("deviceCapture")
            ->setCurrentIndex(
                panel.findChild<QComboBox*>("deviceCapture")->findData(QStringLiteral("screencap")));
        panel.resize(500, 900);
        panel.show();
        wait_settled(panel);
        QLabel* status = panel.findChild<QLabel*>("deviceStatus");
        // The fake has no screen picture yet, so the mirror's waiting line stands until one is
        // written below.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Waiting for the device"), 90000);
        QToolButton* copy = nullptr;
        for (QToolButton* b : panel.findChildren<QToolButton*>("deviceKeyButton"))
            if (b->toolTip() == QLatin1String("Copy the device clipboard to this computer")) copy = b;
        QVERIFY(copy);
        copy->click(); // no clipboard helper on the device
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Could not read the device clipboard."), 90000);
        // Written only now, so the first picture arrives after the clipboard result. The other way
        // round, the test would not show that a picture leaves that result alone.
        hd::test::write_text(fake.dev("C1", "screen.raw"),
                             hd::test::raw_screen(360, 800, 1, 16, QByteArray("\x20\x40\x60\xff", 4)));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChild<AdbDeviceView*>("deviceMirror")->frame().isNull(), 90000);
        QCOMPARE(status->text(), QString("Could not read the device clipboard."));
        // Screenshots keep coming; the line stays.
        const int shots = fake.calls_with("screencap");
        QTRY_VERIFY_WITH_TIMEOUT(fake.calls_with("screencap") >= shots + 3, 90000);
        QCOMPARE(panel.findChild<QLabel*>("deviceStatus")->text(),
                 QString("Could not read the device clipboard."));
        QVERIFY(panel.findChild<QLabel*>("deviceStatus")->isVisibleTo(&panel));
        panel.shutdown();
    }

    // The strip's lines about a device that was not there, or an adb that did not answer, go as
    // soon as the device answers again, also while the screen is not on show (the mirror, which
    // clears the strip with each picture, is not running then).
    void lines_from_while_the_device_was_away_go_when_it_answers_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("on_logcat");
        QTest::newRow("none at first, panel not shown") << "none" << false;
        QTest::newRow("none at first, on the Logcat tab") << "none" << true;
        QTest::newRow("gone, then back, on the Logcat tab") << "gone" << true;
        QTest::newRow("adb hung, then answered") << "hung" << true;
    }
    void lines_from_while_the_device_was_away_go_when_it_answers() {
        QFETCH(QString, trouble);
        QFETCH(bool, on_logcat);
        FakeAdb fake(sandbox_);
        // With "none" the device is added only after the first listing. The other two have it from
        // the start.
        if (trouble != "none") fake.add_device("S1");
        // While this file exists the fake's listing does not answer. It has to be there before the
        // panel, whose constructor starts the first one.
        if (trouble == "hung") fake.write("devices_hang", "");
        DevicePanel panel("#14b8a6");
        auto* status = panel.findChild<QLabel*>("deviceStatus");
        if (on_logcat) {
            // Tab 1 is Logcat. It is selected before the panel is shown, so the screen tab is not
            // on show even for a moment.
            panel.findChild<QTabWidget*>("deviceTabs")->setCurrentIndex(1);
            panel.resize(500, 900);
            panel.show();
        }
        if (trouble == "hung") {
            // wait_settled() would only tell that the listing ended. Waiting for the text also
            // proves that the line to be cleared was really there.
            QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("adb did not list the devices"), 60000);
            QFile::remove(fake.root() + "/devices_hang");
        } else {
            wait_settled(panel);
            // The device must have been shown once before it goes, which sets this case apart from
            // "none".
            if (trouble == "gone") {
                QCOMPARE(panel.shown(), QString("S1"));
                fake.clear_devices();
                panel.rescan();
                wait_settled(panel);
            }
            QCOMPARE(status->text(), QString("No device. Enable USB debugging and plug in, or use Wi-Fi."));
            fake.add_device("S1");
        }
        panel.rescan();
        wait_settled(panel);
        QCOMPARE(panel.shown(), QString("S1"));
        // Checked right after the listing, with no further wait: the listing's answer has to clear
        // the line, not something that comes later.
        QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
        QVERIFY(!status->isVisibleTo(&panel));
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.findChild<ElidedLabel*>("deviceReadout")->full_text().startsWith("google Pixel 7"), 60000);
        panel.shutdown();
    }

    void a_hung_device_listing_is_given_up() {
        FakeAdb fake(sandbox_);
        fake.add_device("H1");
        fake.write("devices_hang", "");
        DevicePanel panel("#14b8a6");
        // The fake does not answer by itself, so this passes only because the panel stops waiting
        // within the 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.findChild<QLabel*>("deviceStatus")->text().startsWith("adb did not list the devices"),
            60000);
        // Needed for what follows: a rescan is ignored for as long as a listing counts as running.
        QVERIFY(!panel.listing());
        // Rescan works again once adb does.
        QFile::remove(fake.root() + "/devices_hang");
        panel.rescan();
        wait_settled(panel);
        QCOMPARE(panel.shown(), QString("H1"));
        panel.shutdown();
    }

    // Each row leaves out different facts, to show that a missing one takes its separator, unit
    // and brackets with it.
    void readout_of_what_was_read_data() {
        QTest::addColumn<QStringList>("facts"); // android, sdk, size, density, battery, charging, ip
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing read") << QStringList(7, QString()) << "SER1";
        // The percent sign is added to the bare number 5, and an empty charging fact adds no word
        // after it.
        QTest::newRow("battery only") << QStringList{"", "", "", "", "5", "", ""} << "SER1  ·  5%";
        QTest::newRow("version without API")
            << QStringList{"14", "", "", "", "", "", ""} << "SER1  ·  Android 14";
        QTest::newRow("size without density")
            << QStringList{"", "", "1080x2400", "", "", "", "10.0.0.2"} << "SER1  ·  1080x2400  ·  10.0.0.2";
    }
    // Calls the formatting function directly, without a panel or adb. No model is set, so the
    // serial passed in leads the line.
    void readout_of_what_was_read() {
        QFETCH(QStringList, facts);
        QFETCH(QString, text);
        DeviceInfo info;
        // The indexes follow the order in the column's comment. Changing one means changing the
        // other and the rows.
        info.android = facts[0];
        info.sdk = facts[1];
        info.size = facts[2];
        info.density = facts[3];
        info.battery = facts[4];
        info.charging = facts[5];
        info.ip = facts[6];
        QCOMPARE(device_readout(info, "SER1"), text);
    }

    void the_tools_dialog_is_one_and_keeps_its_fields() {
        FakeAdb fake(sandbox_);
        fake.add_device("T");
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        // Nothing is built until it is first asked for, so a panel whose tools are not used has no
        // dialog.
        QVERIFY(!panel.tools_dialog());
        panel.findChildren<QToolButton*>("deviceKeyButton")[9]->click();
        QDialog* dialog = panel.tools_dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Device tools"));
        // Not modal, so the panel can still be used while the tools are open.
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->minimumWidth() >= 320);
        // Typed text serves as the mark: a dialog that was built anew would come up with the field
        // empty.
        panel.findChild<QLineEdit*>("controlsPackage")->setText("com.example.kept");
        dialog->hide();
        panel.open_tools();
        // The same pointer means that hiding kept the dialog and opening only showed it again.
        QCOMPARE(panel.tools_dialog(), dialog);
        QCOMPARE(panel.findChild<QLineEdit*>("controlsPackage")->text(), QString("com.example.kept"));
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.findChild<QLabel*>("controlsFacts")->text().startsWith("Model:    google Pixel 7"), 60000);
        // All five lines of facts show, down to the address, with the dialog as it opened.
        QLabel* facts = panel.findChild<QLabel*>("controlsFacts");
        // The label has to be at least as tall as its text needs at this width, or the last lines
        // are cut. This and the next check retry because layouts settle through events.
        QTRY_VERIFY(facts->height() >= facts->heightForWidth(facts->width()));
        // The label's lower edge, in the dialog's coordinates, must lie inside the dialog. A label
        // tall enough but reaching past the edge would pass the check above.
        QTRY_VERIFY(facts->mapTo(dialog, QPoint(0, facts->height())).y() <= dialog->height());
        QVERIFY(dialog->height() >= dialog->layout()->totalHeightForWidth(dialog->width()));
        panel.shutdown();
    }

    void saved_entry_keeps_what_it_does_not_know() {
        FakeAdb fake(sandbox_);
        DevicePanel panel("#14b8a6", "emulator-5554");
        // The scale key stands for anything the panel does not know. keep_entry() hands over the
        // whole saved object so that serialize() can give such keys back.
        panel.keep_entry(Json{{"kind", "device"}, {"serial", "emulator-5554"}, {"scale", 2}});
        wait_settled(panel);
        // No device is connected, so the serial also has to come from what was saved.
        HD_COMPARE_JSON(panel.serialize(),
                        (Json{{"kind", "device"}, {"serial", "emulator-5554"}, {"scale", 2}}));
        panel.shutdown();
    }

    void a_theme_switch_recolours_the_panel() {
        FakeAdb fake(sandbox_);
        DevicePanel panel("#14b8a6");
        wait_settled(panel);
        hd::themes::apply("Solarized Light", false);
        // The style sheets hold colours as text, so they have to be built again after the switch.
        // colors() below already answers for the new theme.
        panel.restyle();
        QVERIFY(panel.findChild<QFrame*>("deviceKeys")->styleSheet().contains(colors().SURFACE_CHROME));
        QVERIFY(panel.findChild<QLabel*>("deviceReadout")->styleSheet().contains(colors().TEXT_MUTED));
        QVERIFY(panel.findChild<QPlainTextEdit*>("logcatText")->styleSheet().contains(colors().SURFACE_TERM));
        // The theme belongs to the whole process and outlives this panel, so a light one is not
        // left behind for the tests that follow.
        hd::themes::apply("One Dark", false);
        panel.shutdown();
    }
};

HD_TEST_MAIN(DevicePanelTest)
#include "tst_device_panel.moc"
