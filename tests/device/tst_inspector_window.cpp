// The floating inspector against the fake device: capture, pointing and picking on the still,
// walking out and in, the project search reaching the status line only for the current pick,
// and Send putting the element block and its crop into a real chat's message box, unsent.
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "device/inspector_window.h"
#include "device/shot_view.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/device/fake_device.h"
#include "tests/device/inspector_dump.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>
#include <csignal>

using namespace hd;
using namespace hd::test;
using hd::test::FakeAdb;

Q_DECLARE_METATYPE(QRect)

class InspectorWindowTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;
    QByteArray still_ = hd::test::png(1080, 2400);

    QString project(const QString& name) {
        const QString root = sandbox_.make_folder(name);
        const auto put = [&](const QString& rel, const QByteArray& text) {
            QDir().mkpath(QFileInfo(root + "/" + rel).path());
            QFile f(root + "/" + rel);
            f.open(QIODevice::WriteOnly);
            f.write(text);
        };
        put("app/res/layout/cart.xml", "<LinearLayout>\n  <Button\n    android:id=\"@+id/btn_checkout\"\n"
                                       "    android:text=\"Check out\" />\n</LinearLayout>\n");
        put("a/first.xml", "<TextView android:id=\"@+id/toolbar_title\" />\n");
        return root;
    }

    struct Rig {
        FakeAdb fake;
        QWidget host;
        std::unique_ptr<InspectorWindow> window;
        Rig(hd::test::Sandbox& s, const QByteArray& still, bool device = true) : fake(s) {
            if (device) add(still);
            host.resize(900, 900);
            host.show();
            window = std::make_unique<InspectorWindow>(&host, fake.adb());
            window->show_panel();
            listed();
        }
        void listed() const { QTRY_VERIFY_WITH_TIMEOUT(!window->listing(), 90000); }
        void add(const QByteArray& still) {
            fake.add_device("P1");
            fake.write("dev/P1/window_dump.xml", hd::test::DUMP);
            fake.write("dev/P1/screen.png", still);
        }
        void capture() {
            window->capture();
            QTRY_VERIFY_WITH_TIMEOUT(!window->capturing(), 90000);
        }
        // The view point over a device point of the still.
        QPoint at(int x, int y) const {
            const Node* root = window->findChild<ShotView*>("inspectorShot")->root();
            // No still (the capture failed): the test fails instead of the program crashing.
            const NodeChain chain = root ? chain_at(root, x, y) : NodeChain{};
            if (chain.empty()) {
                QTest::qFail("no element of the still under the point: was anything captured?", __FILE__,
                             __LINE__);
                return {};
            }
            const QRect r = window->findChild<ShotView*>("inspectorShot")->outline(*chain.back());
            // Nodes are at least 80 device pixels wide; their centres land inside them.
            return r.center();
        }
        void click(int x, int y) const {
            QTest::mouseClick(window->findChild<ShotView*>("inspectorShot"), Qt::LeftButton, {}, at(x, y));
        }
        void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!window->searching(), 90000); }
    };

  private slots:
    void crops_data() {
        QTest::addColumn<QRect>("node"); // left, top, width, height
        QTest::addColumn<QRect>("crop");
        QTest::newRow("small node widened to 160") << QRect(100, 100, 100, 40) << QRect(70, 40, 160, 160);
        QTest::newRow("wide node pads 120") << QRect(0, 500, 1000, 200) << QRect(0, 380, 1080, 440);
        QTest::newRow("odd shortfall ends at 159") << QRect(500, 500, 101, 101) << QRect(471, 471, 159, 159);
        QTest::newRow("corner clipped") << QRect(0, 0, 50, 50) << QRect(0, 0, 105, 105);
        QTest::newRow("off the frame") << QRect(3000, 3000, 10, 10) << QRect();
    }
    void crops() {
        QFETCH(QRect, node);
        QFETCH(QRect, crop);
        Node n;
        n.left = node.left();
        n.top = node.top();
        n.right = node.left() + node.width();
        n.bottom = node.top() + node.height();
        QCOMPARE(crop_rect(n, QSize(1080, 2400)), crop);
        QCOMPARE(crop_rect(n, QSize()), QRect());
    }

    void pick_walk_and_send_to_a_chat() {
        Rig rig(sandbox_, still_);
        InspectorWindow& w = *rig.window;
        const QString root = project("shop");
        w.load(root, "#ff8800", "Shop");
        w.show_panel();
        QCOMPARE(w.findChild<QLabel*>("inspectorTitle")->text(), QStringLiteral("Inspect element — Shop"));
        QCOMPARE(w.current_serial(), QStringLiteral("P1"));
        QVERIFY(!w.findChild<QPushButton*>("inspectorSend")->isEnabled());
        rig.capture();
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("Click the element you want to ask about."));
        QVERIFY(w.findChild<ShotView*>("inspectorShot")->has_frame());

        // Hovering the icon names the button around it; clicking picks it.
        QTest::mouseMove(w.findChild<ShotView*>("inspectorShot"), rig.at(150, 300));
        QTRY_COMPARE(w.findChild<QLabel*>("inspectorSelection")->text(),
                     QStringLiteral("Button #btn_checkout \"Check out\""));
        rig.click(150, 300);
        QCOMPARE(w.selected_index(), 4);
        rig.settle();
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("2 matches — app/res/layout/cart.xml:3"));
        QVERIFY(w.findChild<QPushButton*>("inspectorOuter")->isEnabled() &&
                w.findChild<QPushButton*>("inspectorInner")->isEnabled());

        // In to the unnamed icon, then out again with the keys.
        QTest::keyClick(&w, Qt::Key_Down);
        QCOMPARE(w.selected_index(), 5);
        QVERIFY(!w.findChild<QPushButton*>("inspectorInner")->isEnabled());
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("Nothing to search for — this node has no id, text or description. "
                                "Try the element around it."));
        QTest::keyClick(&w, Qt::Key_Up);
        QCOMPARE(w.selected_index(), 4);
        rig.settle();
        QCOMPARE(w.hits().size(), size_t(2));

        // Send: the block and the crop reach a real chat's message box, and nothing is sent.
        ChatView chat("#ff8800", root);
        connect(&w, &InspectorWindow::sendRequested, &chat,
                [&](const QString& text, const QString& image) { chat.add_context(text, {image}); });
        QSignalSpy sent(&w, &InspectorWindow::sendRequested);
        w.findChild<QPushButton*>("inspectorSend")->click();
        QCOMPARE(sent.size(), 1);
        const QString block = sent[0][0].toString();
        const QString crop = sent[0][1].toString();
        QVERIFY(block.startsWith(
            "**Element on the Android screen**\n`android.widget.Button` · id `btn_checkout`"));
        QVERIFY(block.contains("· Pixel 7\n"));
        QVERIFY(block.contains("Named in the project at:\n- `app/res/layout/cart.xml:3` (@+id) — "
                               "`android:id=\"@+id/btn_checkout\"`"));
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(), QStringLiteral("Sent to the chat panel."));
        const QImage image(crop);
        QCOMPARE(image.size(), QSize(496, 256));                       // the button widened by its 48 px pad
        QCOMPARE(QColor(image.pixel(0, 0)), QColor(qRgb(52, 172, 0))); // device pixel (52, 172)
        // The crop lives in a folder of its own that only this user can enter.
        QVERIFY(QFileInfo(crop).fileName().startsWith("harrowdeck-element-"));
        QVERIFY(QFileInfo(crop).absolutePath() != QDir::tempPath());
        QCOMPARE(QFileInfo(QFileInfo(crop).absolutePath()).permissions() &
                     (QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(chat_input(chat)->toPlainText(), block + "\n");
        QCOMPARE(chat.pending().size(), 1);
        QVERIFY(!chat.busy());

        // Another project clears the selection; the same one keeps it.
        w.load(root, "#ff8800", "Shop");
        QCOMPARE(w.selected_index(), 4);
        w.load(project("other"), "#ff8800");
        QCOMPARE(w.selected_index(), -1);
        QCOMPARE(w.findChild<QLabel*>("inspectorTitle")->text(), QStringLiteral("Inspect element"));
        QVERIFY(!w.findChild<QPushButton*>("inspectorSend")->isEnabled());
        QVERIFY(w.findChild<ShotView*>("inspectorShot")->has_frame());
    }

    void only_the_current_pick_reports() {
        Rig rig(sandbox_, still_);
        InspectorWindow& w = *rig.window;
        w.load(project("stale"), "#ff8800");
        rig.capture();
        // Two picks with no event loop between: the first search's result comes late.
        rig.click(100, 100); // the toolbar title, named in a/first.xml
        rig.click(150, 300);
        rig.settle();
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("2 matches — app/res/layout/cart.xml:3"));
        // A pick then at once a capture: that search's hits are dropped too.
        rig.click(100, 100);
        w.capture();
        rig.settle();
        QTRY_VERIFY_WITH_TIMEOUT(!w.capturing(), 90000);
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("Click the element you want to ask about."));
        QVERIFY(w.hits().empty());
        // Send before the search ends carries the no-match sentence.
        rig.click(150, 300);
        QSignalSpy sent(&w, &InspectorWindow::sendRequested);
        w.send();
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0][0].toString().contains("No match for it in the project"));
        rig.settle();
    }

    void devices_and_failures() {
        Rig rig(sandbox_, still_, false);
        InspectorWindow& w = *rig.window;
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("No device — plug one in with USB debugging on."));
        QVERIFY(!w.findChild<QPushButton*>("inspectorCapture")->isEnabled());
        rig.add(still_);
        w.capture(); // without a device this lists devices instead
        QVERIFY(!w.capturing());
        rig.listed();
        QCOMPARE(w.current_serial(), QStringLiteral("P1"));
        QVERIFY(w.findChild<QPushButton*>("inspectorCapture")->isEnabled());
        // The device goes away between listing and capture.
        rig.fake.clear_devices();
        rig.capture();
        QCOMPARE(w.findChild<QLabel*>("inspectorStatus")->text(),
                 QStringLiteral("Could not read the screen — is the device unlocked and still attached?"));
        QVERIFY(!w.findChild<ShotView*>("inspectorShot")->has_frame());
        // A screen uiautomator will not dump still shows, without a hierarchy.
        rig.add(still_);
        rig.fake.write("dev/P1/uiautomator", "fail");
        rig.capture();
        QVERIFY(w.findChild<ShotView*>("inspectorShot")->has_frame());
        QVERIFY(w.findChild<QLabel*>("inspectorStatus")
                    ->text()
                    .startsWith("No view hierarchy — uiautomator would not dump this screen"));
        w.show_panel();
        QVERIFY(w.isVisible());
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(w.isHidden());
        rig.listed();
    }

    // A stuck adb server: the window stays live while adb is asked, gives up at the deadline with
    // a sentence that says so, and lists the devices once adb answers again.
    void a_hung_adb_devices_never_holds_the_window() {
        Rig rig(sandbox_, still_);
        InspectorWindow& w = *rig.window;
        rig.fake.clear_devices();
        rig.fake.write("devices_hang", "");
        const int asked = rig.fake.calls_with("devices");
        w.refresh_devices();
        QVERIFY(w.listing()); // returned while adb still hangs
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rig.fake.root() + "/hanging").size() > 0, 60000);
        w.refresh_devices(); // a second ask joins the first instead of starting another adb
        QTRY_VERIFY_WITH_TIMEOUT(!w.listing(), 60000);
        QCOMPARE(
            w.findChild<QLabel*>("inspectorStatus")->text(),
            QStringLiteral("adb did not list the devices within 30 s — is its server stuck? Try ↻ again."));
        QCOMPARE(rig.fake.calls_with("devices"), asked + 1);
        const pid_t adb = pid_t(hd::test::read_bytes(rig.fake.root() + "/hanging").trimmed().toLongLong());
        QVERIFY(adb > 0 && ::kill(adb, 0) != 0); // killed at the deadline, not left behind
        QVERIFY(!w.findChild<QPushButton*>("inspectorCapture")->isEnabled());

        QFile::remove(rig.fake.root() + "/devices_hang");
        rig.add(still_);
        QTest::mouseClick(w.findChild<QPushButton*>("inspectorRescan"), Qt::LeftButton);
        rig.listed();
        QCOMPARE(w.current_serial(), QStringLiteral("P1"));
        QVERIFY(w.findChild<QPushButton*>("inspectorCapture")->isEnabled());
    }

    // Closing the window while adb hangs (listing or capturing) ends the adb client at once; the
    // late answer finds no window.
    void closing_during_a_hung_call_ends_it_data() {
        QTest::addColumn<bool>("capture");
        QTest::newRow("listing") << false;
        QTest::newRow("capture") << true;
    }
    void closing_during_a_hung_call_ends_it() {
        QFETCH(bool, capture);
        Rig rig(sandbox_, still_);
        QFile::remove(rig.fake.root() + "/hanging");
        if (capture) {
            rig.fake.write("dev/P1/uiautomator", "hang");
            rig.window->capture();
            QVERIFY(rig.window->capturing());
        } else {
            rig.fake.write("devices_hang", "");
            rig.window->refresh_devices();
            QVERIFY(rig.window->listing());
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rig.fake.root() + "/hanging").size() > 0, 60000);
        const pid_t adb = pid_t(hd::test::read_bytes(rig.fake.root() + "/hanging").trimmed().toLongLong());
        QVERIFY(adb > 0);
        rig.window.reset();
        // Well inside the adb deadlines (10 and 20 s) the client is gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(adb, 0) != 0, 5000);
        QTest::qWait(0); // a late result, if any, is delivered now and dropped
        QFile::remove(rig.fake.root() + "/devices_hang");
    }
};

HD_TEST_MAIN(InspectorWindowTest)
#include "tst_inspector_window.moc"
