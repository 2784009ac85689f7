// Android panels in the workspace, with a fake adb: the header button opens one in a new column,
// the device it shows is saved with the layout, and a restored entry looks for its own device.
#include "base/docking.h"
#include "device/adb_device_view.h"
#include "device/device_panel.h"
#include "shell/project_workspace.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>

using hd::DevicePanel;
using hd::Json;
using hd::ProjectWorkspace;
using hd::test::Sandbox;

namespace {

// Owns a project in a sandbox folder, a fake adb, and the workspace under test. The member order
// matters: the fake adb is built from the sandbox, and the workspace, declared last, is destroyed
// first. shutdown() runs in the destructor body, so the workspace closes down while the sandbox
// and the fake adb still exist.
struct Fixture {
    Sandbox box;
    hd::test::FakeAdb fake{box};
    std::unique_ptr<ProjectWorkspace> ws;
    Fixture() {
        const QString path = box.path("proj");
        QDir().mkpath(path);
        ws = std::make_unique<ProjectWorkspace>(hd::Project::make(path, "Demo", 0, "dddddddddddd"));
    }
    ~Fixture() { ws->shutdown(); }

    // Picks the device panels out of all_panels(), keeping its order; the cast gives null for
    // other kinds. The list is built afresh on each call, so call it again after a panel opens or
    // closes.
    std::vector<DevicePanel*> devices() const {
        std::vector<DevicePanel*> out;
        for (hd::DockPanel* p : ws->all_panels())
            if (auto* d = qobject_cast<DevicePanel*>(p)) out.push_back(d);
        return out;
    }
};

// Wraps one panel entry in the smallest stored layout: one group with one column. After a restore
// the entry is therefore found again under groups[0], columns[0], panels[0].
Json layout_with(const Json& panel) {
    return Json{
        {"t", "groups"},
        {"active", 0},
        {"groups", Json::array({Json{
                       {"name", "Phone"},
                       {"commands", Json::array()},
                       {"columns", Json::array({Json{{"w", 520}, {"panels", Json::array({panel})}}})}}})}};
}

} // namespace

class WorkspaceDevicesTest : public QObject {
    Q_OBJECT
  private slots:
    void header_button_opens_a_device_panel() {
        Fixture f;
        f.fake.add_device("emulator-5554", "device", "sdk_gphone64");
        f.ws->resize(1200, 700);
        f.ws->show();
        // This terminal takes the first column, so the device panel lands in the second: hence the
        // two columns expected below, and the index 1 where the saved entry is read.
        f.ws->terminals().new_terminal(false);
        // Stays null when no button carries the text, which the check after the loop turns into a
        // failure before the pointer is used.
        QPushButton* button = nullptr;
        for (QPushButton* b : f.ws->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("+ Android")) button = b;
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString("Mirror & control an Android device over adb (Ctrl+Shift+P)"));
        // Created after the workspace is set up, so saves made while it opened its terminal are
        // not counted.
        QSignalSpy saves(f.ws.get(), &ProjectWorkspace::saveRequested);
        button->click();
        QCOMPARE(int(f.devices().size()), 1);
        QCOMPARE(f.ws->dock()->columns().size(), 2);
        DevicePanel* panel = f.devices()[0];
        QCOMPARE(panel->base_title(), QString("Android"));
        // The only ready device is found and shown; showing it saves the layout.
        QTRY_COMPARE_WITH_TIMEOUT(panel->shown(), QString("emulator-5554"), 20000);
        QTRY_VERIFY(!saves.isEmpty());
        const Json saved = f.ws->serialize_layout()["groups"][0]["columns"][1]["panels"][0];
        HD_COMPARE_JSON(saved, (Json{{"kind", "device"}, {"serial", "emulator-5554"}}));
        // Closing it ends its streams and takes it out of the layout.
        emit panel->closeRequested(panel);
        // The panel goes away through the event loop, so the count is polled; the panel pointer
        // must not be used from here on.
        QTRY_COMPARE(int(f.devices().size()), 0);
    }

    // Each row gives the devices that are ready, the serial in the stored entry, the serial shown
    // once the search is over, and the serial written on the next save.
    void restored_with_its_serial_data() {
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("written");
        QTest::newRow("its device among several") << QStringList{"A", "B"} << "B"
                                                  << "B"
                                                  << "B";
        // B was saved but A is the one device ready, so A is shown and replaces B in the saved
        // entry.
        QTest::newRow("another device, the only one") << QStringList{"A"} << "B"
                                                      << "A"
                                                      << "A";
        // With no device ready nothing is shown, yet B is written back: saving while the device is
        // away must not make the entry forget it.
        QTest::newRow("its device away") << QStringList{} << "B"
                                         << ""
                                         << "B";
    }
    void restored_with_its_serial() {
        QFETCH(QStringList, ready);
        QFETCH(QString, saved);
        QFETCH(QString, shown);
        QFETCH(QString, written);
        Fixture f;
        for (const QString& s : ready)
            f.fake.add_device(s);
        f.ws->resize(1000, 700);
        f.ws->show();
        f.ws->restore_layout(layout_with(Json{{"kind", "device"}, {"serial", saved.toStdString()}}));
        QCOMPARE(int(f.devices().size()), 1);
        DevicePanel* panel = f.devices()[0];
        // The search runs in the background. Checking earlier could let the row with no device
        // pass at once, because shown() would be empty simply for want of an answer.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->listing(), 20000);
        QCOMPARE(panel->shown(), shown);
        // The panel and the view inside it each report a serial; both must agree.
        QCOMPARE(panel->findChild<hd::AdbDeviceView*>("deviceMirror")->serial(), shown);
        HD_COMPARE_JSON(f.ws->serialize_layout()["groups"][0]["columns"][0]["panels"][0],
                        (Json{{"kind", "device"}, {"serial", written.toStdString()}}));
    }
};

HD_TEST_MAIN(WorkspaceDevicesTest)
#include "tst_workspace_devices.moc"
