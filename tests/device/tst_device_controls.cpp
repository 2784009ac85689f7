// The Device tools view against a fake device: facts, keys, rotation, reboot, installs, app
// actions and the clipboard through the helper app.
#include "device/adb.h"
#include "device/device_controls_view.h"
#include "tests/device/fake_device.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"

#include <QClipboard>
#include <QSignalSpy>

using namespace hd;
using hd::test::FakeAdb;

// Drives DeviceControlsView through its widgets and public calls and checks what reaches a fake
// adb. Apart from facts_text, which tests plain formatting, the tests build a FakeAdb over the
// shared sandbox_, add a device under a serial of their own, get a view from view_for and find
// widgets by object name. Actions on the device finish later, so the tests poll the fake's log or
// a label for up to 60 seconds; states set during the click itself are compared at once. Slots
// ending in _data supply the rows for the slot of the same name.
class DeviceControlsTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

    // The view comes back hidden, so a test that needs the facts or the helper check must call
    // show() itself. Callers declare the fake before the view: locals are destroyed in reverse
    // order, so the view goes before the adb it was given.
    std::unique_ptr<DeviceControlsView> view_for(FakeAdb& fake, const QString& serial) {
        auto view = std::make_unique<DeviceControlsView>(nullptr, fake.adb());
        view->set_device(serial);
        return view;
    }

  private slots:
    // A missing address still gets its IP line, with a dash for the value, so the text has five
    // lines either way.
    void facts_text_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("last");
        QTest::newRow("with an address") << "10.1.2.3"
                                         << "IP:       10.1.2.3";
        QTest::newRow("without") << ""
                                 << "IP:       —";
    }
    void facts_text() {
        QFETCH(QString, ip);
        QFETCH(QString, last);
        DeviceInfo info;
        info.brand = "samsung";
        info.model = "SM-S911B";
        info.android = "14";
        info.sdk = "34";
        info.size = "1080x2340";
        info.density = "450";
        info.battery = "55";
        info.ip = ip;
        // Comparing the split list also fixes the number of lines: a newline after the last one
        // would add an empty sixth entry and fail.
        const QStringList lines = hd::facts_text(info).split('\n');
        QCOMPARE(lines, (QStringList{"Model:    samsung SM-S911B", "Android:  14 (API 34)",
                                     "Screen:   1080x2340 @ 450dpi", "Battery:  55%", last}));
    }

    void facts_load_when_shown() {
        FakeAdb fake(sandbox_);
        fake.add_device("F1");
        auto view = view_for(fake, "F1");
        QCOMPARE(view->findChild<QLabel*>("controlsFacts")->text(), QString("—"));
        QCOMPARE(fake.calls_with("getprop"), 0); // hidden: nothing asked yet
        view->show();
        // The text is built from answers that arrive after show() returns, hence the polling. The
        // battery line carries the charging state here; in facts_text, where the info says nothing
        // of charging, it ends at the percent sign.
        QTRY_COMPARE_WITH_TIMEOUT(
            view->findChild<QLabel*>("controlsFacts")->text(),
            QString("Model:    google Pixel 7\nAndroid:  14 (API 34)\nScreen:   1080x2400 @ 420dpi\n"
                    "Battery:  87%  charging\nIP:       192.168.1.42"),
            60000);
        // The model changes only after the first load, so the new name can appear only if Refresh
        // asks the device again instead of reusing the earlier answers.
        fake.set_prop("F1", "getprop ro.product.model", "Pixel 8");
        view->findChild<QPushButton*>("controlsRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            view->findChild<QLabel*>("controlsFacts")->text().startsWith("Model:    google Pixel 8"), 60000);
    }

    // A device that does not answer gets a sentence, not five lines of empty facts.
    void facts_of_a_device_that_does_not_answer() {
        FakeAdb fake(sandbox_);
        fake.add_device("U1", "unauthorized");
        auto view = view_for(fake, "U1");
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(view->findChild<QLabel*>("controlsFacts")->text(),
                                  QString("The device did not answer. Refresh asks again."), 60000);
    }

    void keys_and_rotation() {
        FakeAdb fake(sandbox_);
        fake.add_device("K1");
        auto view = view_for(fake, "K1");
        // The key buttons share one object name and are told apart by position alone: 0 to 4 send
        // key events, and reboot_asks_first clicks number 6. Adding or moving a button with this
        // name shifts both uses.
        for (int i = 0; i < 5; ++i)
            view->findChildren<QPushButton*>("controlsKey")[i]->click();
        QTRY_COMPARE_WITH_TIMEOUT(fake.input_log("K1").size(), 5, 60000);
        // A set leaves the order of arrival out of the check. As the log holds five entries and
        // the set must hold five codes, each code was sent exactly once.
        QSet<QString> codes;
        for (const QStringList& c : fake.input_log("K1"))
            codes << c.value(1);
        QCOMPARE(codes, (QSet<QString>{"25", "24", "164", "224", "223"}));
        for (int i = 0; i < 4; ++i)
            view->rotate();
        // One rotate() logs two commands, one switching accelerometer_rotation to 0 and one
        // setting user_rotation, so four turns make 8. The five key presses are not among them;
        // they are read through input_log.
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands("K1").size(), 8, 60000);
        QStringList turns;
        int auto_off = 0;
        for (const QStringList& c : fake.commands("K1")) {
            if (c.contains("user_rotation")) turns << c.last();
            if (c.contains("accelerometer_rotation") && c.last() == "0") ++auto_off;
        }
        // Sorting makes the check independent of the order in which the commands were logged; what
        // counts is that each of the four values was set once.
        std::sort(turns.begin(), turns.end());
        QCOMPARE(turns, (QStringList{"0", "1", "2", "3"}));
        QCOMPARE(auto_off, 4);
        // One turn takes the counter from 0 to 1, so four turns go 1, 2, 3 and back to 0.
        QCOMPARE(view->rotation(), 0);
    }

    void reboot_asks_first_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void reboot_asks_first() {
        QFETCH(bool, yes);
        FakeAdb fake(sandbox_);
        fake.add_device("R1");
        auto view = view_for(fake, "R1");
        hd::test::ModalAnswer answer;
        // The answer must be arranged before the click, because the click opens a modal box and
        // does not return until that box is closed.
        hd::test::answer_next_box(&answer, QMessageBox::YesRole, yes ? QMessageBox::Yes : QMessageBox::No);
        view->findChildren<QPushButton*>("controlsKey")[6]->click();
        QCOMPARE(answer.seen, 1);
        QCOMPARE(answer.title, QString("Reboot"));
        QCOMPARE(answer.text, QString("Reboot this device?"));
        // After Yes the command is logged some time later and has to be waited for. After No there
        // is nothing to wait for, so the count is read straight away.
        if (yes) {
            QTRY_COMPARE_WITH_TIMEOUT(fake.commands("R1").size(), 1, 60000);
            QCOMPARE(fake.commands("R1").at(0), QStringList{"reboot"});
        } else {
            QCOMPARE(fake.calls_with("reboot"), 0);
        }
    }

    void app_actions_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("command"); // empty: nothing starts
        // The two leading spaces and the trailing one are trimmed, while the inner space and the &
        // must survive, with the whole address arriving as one argument.
        QTest::newRow("open an address with & and spaces")
            << "address"
            << "  https://x.example/a b&c=1 "
            << QStringList{
                   "am", "start", "-a", "android.intent.action.VIEW", "-d", "https://x.example/a b&c=1"};
        QTest::newRow("launch")
            << "launch"
            << "com.example.app"
            << QStringList{"monkey", "-p", "com.example.app", "-c", "android.intent.category.LAUNCHER", "1"};
        QTest::newRow("force-stop") << "stop"
                                    << "com.example.app"
                                    << QStringList{"am", "force-stop", "com.example.app"};
        // Three spaces trim down to nothing, which counts as no address; the rows for an empty
        // package expect the same.
        QTest::newRow("empty address") << "address"
                                       << "   " << QStringList{};
        QTest::newRow("empty package") << "launch"
                                       << "" << QStringList{};
        QTest::newRow("empty package stop") << "stop"
                                            << " " << QStringList{};
    }
    void app_actions() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, command);
        FakeAdb fake(sandbox_);
        fake.add_device("A1");
        auto view = view_for(fake, "A1");
        // Launch and force-stop read the same package field, so those rows differ only in the
        // button clicked.
        if (field == "address") {
            view->findChild<QLineEdit*>("controlsAddress")->setText(text);
            view->findChild<QPushButton*>("controlsOpen")->click();
        } else {
            view->findChild<QLineEdit*>("controlsPackage")->setText(text);
            (field == "launch" ? view->findChild<QPushButton*>("controlsLaunch")
                               : view->findChild<QPushButton*>("controlsForceStop"))
                ->click();
        }
        // The whole log is checked, not just the commands for A1, so any adb call would fail the
        // row. This works because the view is never shown and therefore loads no facts.
        if (command.isEmpty()) {
            QCOMPARE(fake.log().size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands("A1").size(), 1, 60000);
        QCOMPARE(fake.commands("A1").at(0), command);
    }

    void install_an_apk_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("status");
        QTest::newRow("installed") << false << "Installed.";
        QTest::newRow("refused") << true << "Install failed.";
    }
    void install_an_apk() {
        QFETCH(bool, fails);
        QFETCH(QString, status);
        FakeAdb fake(sandbox_);
        fake.add_device("I1");
        // This file in the fake device's folder makes it refuse the install, which must end in the
        // failure status.
        if (fails) hd::test::write_text(fake.dev("I1", "install"), "fail");
        const QString apk = sandbox_.path("builds/my app.apk");
        hd::test::write_text(apk, "PK fake apk");
        auto view = view_for(fake, "I1");
        // The spy has to exist before the click, or a signal sent early would be missed and the
        // wait below would time out.
        QSignalSpy settled(view.get(), &DeviceControlsView::settled);
        QString asked;
        // Takes the place of the file dialog, which would otherwise block the test.
        view->choose_apk = [&](QWidget*) { return asked = apk; };
        view->findChild<QPushButton*>("controlsInstallApk")->click();
        // The status changes within the click, before adb has answered, so it is compared without
        // waiting.
        QCOMPARE(view->findChild<QLabel*>("controlsInstallStatus")->text(), QString("Installing…"));
        QVERIFY(settled.wait(60000));
        QCOMPARE(view->findChild<QLabel*>("controlsInstallStatus")->text(), status);
        // The path contains a space and must still be a single argument, with no quotes added.
        QCOMPARE(fake.log().last(), (QStringList{"-s", "I1", "install", "-r", apk}));
        // Cancelling the dialog starts nothing.
        const int calls = fake.log().size();
        // An empty path is how choose_apk reports that the dialog was cancelled.
        view->choose_apk = [](QWidget*) { return QString(); };
        view->findChild<QPushButton*>("controlsInstallApk")->click();
        QCOMPARE(fake.log().size(), calls);
    }

    // The stages build on one another with the same view: no helper on the device, a missing
    // package, the install, then Get and Set. The view must be shown, since isVisible() is false
    // for children of a hidden window.
    void clipboard_helper() {
        FakeAdb fake(sandbox_);
        fake.add_device("H1");
        auto view = view_for(fake, "H1");
        QSignalSpy settled(view.get(), &DeviceControlsView::settled);
        view->show();
        QTRY_VERIFY_WITH_TIMEOUT(fake.calls_with("pm list packages ca.zgrs.clipper") == 1, 60000);
        QVERIFY(view->findChild<QPushButton*>("controlsInstallHelper")->isVisible());
        QVERIFY(!view->findChild<QPushButton*>("controlsClipGet")->isVisible());
        // Without the bundled package: the sentence, and nothing sent to the device.
        view->set_clipper_apk(sandbox_.path("no/clipper.apk"));
        const int calls = fake.log().size();
        view->findChild<QPushButton*>("controlsInstallHelper")->click();
        QCOMPARE(view->findChild<QLabel*>("controlsClipStatus")->text(),
                 QString("Bundled helper APK is missing."));
        QCOMPARE(fake.log().size(), calls);
        // With it: installed, started once, and Get and Set take the prompt's place.
        const QString apk = sandbox_.path("assets/clipper.apk");
        hd::test::write_text(apk, "PK clipper");
        view->set_clipper_apk(apk);
        settled.clear();
        view->findChild<QPushButton*>("controlsInstallHelper")->click();
        QCOMPARE(view->findChild<QLabel*>("controlsClipStatus")->text(),
                 QString("Installing clipboard helper…"));
        // The button stays disabled while the install runs, so a second click cannot start
        // another.
        QVERIFY(!view->findChild<QPushButton*>("controlsInstallHelper")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(view->findChild<QLabel*>("controlsClipStatus")->text(),
                                  QString("Clipboard helper installed."), 60000);
        QVERIFY(view->findChild<QPushButton*>("controlsClipGet")->isVisible());
        QVERIFY(view->findChild<QPushButton*>("controlsClipSet")->isVisible());
        QVERIFY(!view->findChild<QPushButton*>("controlsInstallHelper")->isVisible());
        QVERIFY(!view->findChild<QLabel*>("controlsClipPrompt")->isVisible());
        QVERIFY(fake.calls_with("shell am start -n ca.zgrs.clipper/.Main") == 1);

        // Get: two lines, eleven characters.
        hd::test::write_text(fake.dev("H1", "clipboard"), "hello\nworld");
        QString line;
        // The callback receives the same sentence that the status label shows. The newline is
        // counted: 5 + 1 + 5 = 11.
        view->copy_from_device([&](const QString& l) { line = l; });
        QTRY_COMPARE_WITH_TIMEOUT(line, QString("Copied 11 characters from the device."), 60000);
        QCOMPARE(QApplication::clipboard()->text(), QString("hello\nworld"));
        QCOMPARE(view->findChild<QLabel*>("controlsClipStatus")->text(), line);
        hd::test::write_text(fake.dev("H1", "clipboard"), "");
        line.clear();
        view->findChild<QPushButton*>("controlsClipGet")->click();
        QTRY_COMPARE_WITH_TIMEOUT(view->findChild<QLabel*>("controlsClipStatus")->text(),
                                  QString("The device clipboard is empty."), 60000);
        // Set.
        QApplication::clipboard()->setText(QString());
        // An empty clipboard on this side is reported before the call returns, so the line is
        // compared without polling.
        view->copy_to_device([&](const QString& l) { line = l; });
        QCOMPARE(line, QString("This computer's clipboard is empty."));
        QApplication::clipboard()->setText("it's “quoted” & $(more)");
        view->findChild<QPushButton*>("controlsClipSet")->click();
        // The count is of characters, not bytes: the text has 23 characters but 27 bytes in UTF-8,
        // as each curly quote takes three.
        QTRY_COMPARE_WITH_TIMEOUT(view->findChild<QLabel*>("controlsClipStatus")->text(),
                                  QString("Sent 23 characters to the device."), 60000);
        // The apostrophe, the & and the $( ) all mean something to a shell, so an exact match
        // shows that none of them was interpreted on the way.
        QCOMPARE(QString::fromUtf8(hd::test::read_bytes(fake.dev("H1", "clipboard"))),
                 QString("it's “quoted” & $(more)"));
    }

    void a_new_device_resets_the_view() {
        FakeAdb fake(sandbox_);
        fake.add_device("N1");
        fake.add_device("N2");
        // Only N1 lists the helper, so Get can be visible for N1 but must give way to the install
        // prompt for N2.
        hd::test::write_text(fake.dev("N1", "packages"), "ca.zgrs.clipper\n");
        auto view = view_for(fake, "N1");
        view->show();
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QPushButton*>("controlsClipGet")->isVisible(), 60000);
        view->rotate();
        view->set_device("N2");
        // These checks run before control returns to the event loop, so set_device itself must
        // have cleared the first device's facts and buttons.
        QCOMPARE(view->findChild<QLabel*>("controlsFacts")->text(), QString("—"));
        QVERIFY(!view->findChild<QPushButton*>("controlsClipGet")->isVisible());
        QVERIFY(view->findChild<QPushButton*>("controlsInstallHelper")->isVisible());
        QCOMPARE(view->rotation(), 1); // the counter is kept
        // The view was already visible, so changing the device has to start the new load without
        // another show().
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QLabel*>("controlsFacts")->text().startsWith("Model:"),
                                 60000);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it must be
// included after the class; without it the program does not link.
HD_TEST_MAIN(DeviceControlsTest)
#include "tst_device_controls.moc"
