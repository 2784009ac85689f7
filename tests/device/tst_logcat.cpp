// The Logcat tab against a fake device: the level filtered on the device, the text and this-app
// filters on arrival, pause, clear, a device switch, and a flood of lines.
#include "device/logcat_view.h"
#include "device/logcat_worker.h"
#include "tests/device/fake_device.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace hd;
using hd::test::FakeAdb;

namespace {

// Builds a line in logcat's threadtime shape, with the thread id made up as pid + 16: log_line(10,
// 'I', "A", "info") gives "05-14 10:21:07.345  10  26 I A: info". Tag and message go in through
// one arg() call, so a %5 inside a tag would not be replaced by the message.
QString log_line(int pid, char level, const QString& tag, const QString& message) {
    return QStringLiteral("05-14 10:21:07.345  %1  %2 %3 %4: %5")
        .arg(pid)
        .arg(pid + 16)
        .arg(QChar(level))
        .arg(tag, message);
}

// Stores the lines as the device's log, ending in a newline so that the last one is complete for a
// reader that works line by line. An empty list still writes one newline.
void write_log(FakeAdb& fake, const QString& serial, const QStringList& lines) {
    hd::test::write_text(fake.dev(serial, "logcat"), (lines.join('\n') + '\n').toUtf8());
}

// Reads the lines from the text widget itself, so the tests see what is displayed and not what the
// view holds back. Empty text needs its own case: splitting an empty string gives a list with one
// empty entry, and the checks for 0 lines would then see 1.
QStringList shown(const LogcatView& view) {
    const QString all = view.findChild<QPlainTextEdit*>("logcatText")->toPlainText();
    return all.isEmpty() ? QStringList() : all.split('\n');
}

} // namespace

// The streaming tests build a FakeAdb in the shared sandbox, script a device with its own serial,
// then hand the fake's adb to a LogcatView. A stream needs both a device and a visible view, so
// the order of set_device() and show() decides when reading starts. Widgets are looked up by
// object name, and a renamed one would give a null pointer here. The view is declared after the
// fake and so is destroyed before it.
class LogcatTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

  private slots:
    void filters_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("pids"); // comma-separated, "" for none
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("passes");
        const QString am = log_line(1234, 'I', "ActivityManager", "Start proc");
        // Passes only if the filter is trimmed and compared without regard to case. The match is
        // in the tag, as the message is just "Start proc".
        QTest::newRow("text in any case") << am << ""
                                          << "  activitymanager " << true;
        QTest::newRow("text missing") << am << ""
                                      << "zygote" << false;
        QTest::newRow("this app's pid") << am << "1234,99"
                                        << "" << true;
        QTest::newRow("another pid") << am << "99"
                                     << "" << false;
        // A divider carries no process id, so it cannot belong to the app and is dropped while a
        // pid filter is on.
        QTest::newRow("divider line") << "--------- beginning of main"
                                      << "1234"
                                      << "" << false;
        QTest::newRow("both filters") << am << "1234"
                                      << "proc" << true;
    }
    void filters() {
        QFETCH(QString, line);
        QFETCH(QString, pids);
        QFETCH(QString, filter);
        QFETCH(bool, passes);
        // An empty set means no pid filter, as the first row shows. Without SkipEmptyParts the ""
        // column would split into one empty part, toInt() would turn it into 0, and the set {0}
        // would reject every row meant to run unfiltered.
        QSet<int> ids;
        for (const QString& p : pids.split(',', Qt::SkipEmptyParts))
            ids.insert(p.toInt());
        QCOMPARE(log_line_passes(line, ids, filter), passes);
    }

    void follows_the_device_at_its_level() {
        FakeAdb fake(sandbox_);
        fake.add_device("L1");
        write_log(fake, "L1",
                  {log_line(10, 'V', "A", "verbose"), log_line(10, 'D', "A", "debug"),
                   log_line(10, 'I', "A", "info"), log_line(10, 'W', "A", "warn"),
                   log_line(10, 'E', "A", "error")});
        LogcatView view(nullptr, fake.adb());
        view.show();
        // The expected count of 3 rests on this default: of the five stored lines, info, warn and
        // error are at Info or above.
        QCOMPARE(view.findChild<QComboBox*>("logcatLevel")->currentText(), QString("Info"));
        view.set_device("L1");
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 3, 60000);
        QVERIFY(shown(view).at(0).endsWith("A: info"));
        // Proves that the level is applied by logcat on the device, through *:I, so verbose and
        // debug lines are not sent at all. -T 500 starts with the latest 500 lines and then keeps
        // following. The check needs the stream to be the latest adb call in the fake's log.
        QCOMPARE(fake.log().last(),
                 (QStringList{"-s", "L1", "logcat", "-v", "threadtime", "-T", "500", "*:I"}));
        // Error appends the device's lines at Error below what is shown.
        view.findChild<QComboBox*>("logcatLevel")->setCurrentIndex(4);
        // The new stream sends the stored error line again, so 3 + 1 = 4. The count is what proves
        // the change, because the last line already ended in "A: error" before it.
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 4, 60000);
        QVERIFY(shown(view).last().endsWith("A: error"));
        // Hiding ends the stream.
        view.hide();
        // Checked with no wait, so hiding has to end the stream within the call. Showing the view
        // again restarts it for the same device without another set_device().
        QVERIFY(!view.streaming());
        view.show();
        QVERIFY(view.streaming());
        view.stop();
    }

    void pause_drops_and_clear_empties() {
        FakeAdb fake(sandbox_);
        fake.add_device("L2");
        // At 200 lines a second the log keeps moving during the pause, which a fixed log file
        // could not show.
        fake.set_json("L2", "logcat.json", QJsonObject{{"rate", 200}});
        LogcatView view(nullptr, fake.adb());
        view.findChild<QComboBox*>("logcatLevel")->setCurrentIndex(0);
        view.show();
        view.set_device("L2");
        QTRY_VERIFY_WITH_TIMEOUT(shown(view).size() > 5, 60000);
        // Takes the number after "line ". It grows with time and not by one per line: 300000
        // stands for 0.3 s, which is about 60 lines at this rate. Text without a number gives 0
        // and so cannot raise the maximum below.
        auto number = [](const QString& line) { return line.section("line ", 1).toLongLong(); };
        // No events run between this read and the click on Pause, so this is the last line
        // displayed before the pause.
        const qint64 last_before = number(shown(view).last());
        view.findChild<QPushButton*>("logcatPause")->click();
        // Another reader of the same device tells when lines have flowed on during the pause.
        LogcatWorker observer(fake.adb(), "L2", "V");
        qint64 seen = 0;
        // Keeps the highest number met. The observer runs its own logcat, so it moves on even
        // though the view is paused.
        connect(&observer, &LogcatWorker::lines, this, [&](const QStringList& batch) {
            for (const QString& l : batch)
                seen = std::max(seen, number(l));
        });
        observer.start();
        QTRY_VERIFY_WITH_TIMEOUT(seen > last_before + 300000, 60000); // 0.3 s of lines on
        observer.stop();
        // What was waiting when Pause went down has been shown by now; clear it away.
        view.findChild<QPlainTextEdit*>("logcatText")->clear();
        // Gives late batches a chance to arrive. A pause that merely put lines off would fill the
        // emptied view again here.
        QCoreApplication::processEvents();
        QCOMPARE(shown(view).size(), 0);
        view.findChild<QPushButton*>("logcatPause")->click();
        // The stream has moved at least 300000 past last_before, and the check below asks for
        // 200000. With last_before at 1000000, the first line after the pause must lie above
        // 1200000, which leaves 0.1 s for lines still in the pipe.
        QTRY_VERIFY_WITH_TIMEOUT(shown(view).size() > 0, 60000);
        // Nothing of the paused stretch comes back (a line still in the pipe may: allow for it).
        QVERIFY2(number(shown(view).first()) > last_before + 200000, qPrintable(shown(view).first()));
        // The text must be gone before any event runs, although the stream goes on. The clear on
        // the device is a separate adb call that finishes later, so that check waits.
        view.findChild<QPushButton*>("logcatClear")->click();
        QCOMPARE(view.findChild<QPlainTextEdit*>("logcatText")->toPlainText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands("L2").size(), 1, 60000);
        QCOMPARE(fake.commands("L2").at(0), (QStringList{"logcat", "-c"}));
        view.stop();
    }

    void this_app_only() {
        FakeAdb fake(sandbox_);
        fake.add_device("L3");
        // The foreground app is taken from this dumpsys answer, the package being the part before
        // the slash. The pidof answer then turns com.example.app into process 300.
        fake.set_prop("L3", "dumpsys activity activities",
                      "  mResumedActivity: ActivityRecord{5c u0 com.example.app/.Main t1}\n");
        fake.set_prop("L3", "pidof", QJsonObject{{"com.example.app", "300"}});
        write_log(fake, "L3",
                  {"--------- beginning of main", log_line(300, 'I', "App", "mine"),
                   log_line(301, 'I', "Other", "theirs")});
        LogcatView view(nullptr, fake.adb());
        QSignalSpy settled(&view, &LogcatView::settled);
        // The view is still hidden, so no stream starts yet. Waiting for settled before show()
        // means the pid filter is in place when the first line arrives.
        view.set_device("L3");
        view.findChild<QCheckBox*>("logcatThisApp")->setChecked(true);
        QVERIFY(settled.wait(60000));
        QCOMPARE(view.findChild<QLabel*>("logcatAppLabel")->text(), QString("com.example.app"));
        view.show();
        // Of the three stored lines one is left: the divider has no pid, and 301 is not the app's
        // process.
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 1, 60000);
        QVERIFY(shown(view).at(0).endsWith("App: mine"));
        view.findChild<QCheckBox*>("logcatThisApp")->setChecked(false);
        QCOMPARE(view.findChild<QLabel*>("logcatAppLabel")->text(), QString());
        view.stop();
    }

    void the_filter_applies_to_lines_shown_already() {
        FakeAdb fake(sandbox_);
        fake.add_device("L5");
        write_log(fake, "L5",
                  {log_line(10, 'I', "Net", "socket open"), log_line(10, 'I', "Ui", "frame drawn"),
                   log_line(10, 'I', "Net", "socket closed")});
        LogcatView view(nullptr, fake.adb());
        view.show();
        view.set_device("L5");
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 3, 60000);
        view.findChild<QLineEdit*>("logcatFilter")->setText("socket");
        // The "Ui" line is hidden but must stay stored, since clearing the filter has to bring it
        // back.
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 2, 60000);
        QVERIFY(shown(view).at(0).endsWith("Net: socket open"));
        QVERIFY(shown(view).at(1).endsWith("Net: socket closed"));
        // And back: nothing was thrown away.
        view.findChild<QLineEdit*>("logcatFilter")->clear();
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 3, 60000);
        view.stop();
    }

    void this_app_without_one() {
        FakeAdb fake(sandbox_);
        fake.add_device("L4");
        LogcatView view(nullptr, fake.adb());
        QSignalSpy settled(&view, &LogcatView::settled);
        view.set_device("L4");
        view.findChild<QCheckBox*>("logcatThisApp")->setChecked(true);
        QVERIFY(settled.wait(60000));
        QCOMPARE(view.findChild<QLabel*>("logcatAppLabel")->text(), QString("no foreground app"));
        // The box unticks itself when no app is found. The next setChecked(true) depends on that:
        // on a box already ticked it would emit nothing, and the second wait for settled would
        // time out.
        QVERIFY(!view.findChild<QCheckBox*>("logcatThisApp")->isChecked());
        // A package in front without a process id found: every line passes.
        fake.set_prop("L4", "dumpsys activity activities",
                      "  mResumedActivity: ActivityRecord{5c u0 com.quiet.app/.Main t1}\n");
        view.findChild<QCheckBox*>("logcatThisApp")->setChecked(true);
        QVERIFY(settled.wait(60000));
        QCOMPARE(view.findChild<QLabel*>("logcatAppLabel")->text(), QString("com.quiet.app"));
        // No pidof answer was scripted, so the pid set stays empty and the filter is off. Lines
        // from processes 5 and 6 both pass instead of the view staying blank.
        write_log(fake, "L4", {log_line(5, 'I', "Any", "one"), log_line(6, 'I', "Any", "two")});
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 2, 60000);
        view.stop();
    }

    void switching_devices_empties_the_view() {
        FakeAdb fake(sandbox_);
        fake.add_device("A");
        fake.add_device("B");
        fake.set_json("A", "logcat.json", QJsonObject{{"rate", 500}});
        write_log(fake, "B", {log_line(7, 'I', "Bee", "from B")});
        LogcatView view(nullptr, fake.adb());
        view.findChild<QComboBox*>("logcatLevel")->setCurrentIndex(0);
        view.show();
        view.set_device("A");
        QTRY_VERIFY_WITH_TIMEOUT(shown(view).size() > 10, 60000);
        view.set_device("B");
        // No events have run since set_device(), so the switch itself must empty the text and not
        // wait for B's first line.
        QCOMPARE(view.findChild<QPlainTextEdit*>("logcatText")->toPlainText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(shown(view).size(), 1, 60000);
        // A's stream is gone: nothing of it arrives after the switch.
        QElapsedTimer t;
        t.start();
        // At 500 lines a second, 400 ms would bring some 200 lines from A if its stream were still
        // connected.
        while (t.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCOMPARE(shown(view), (QStringList{log_line(7, 'I', "Bee", "from B")}));
        view.stop();
    }

    void a_flood_is_capped_and_the_window_keeps_up() {
        FakeAdb fake(sandbox_);
        fake.add_device("F");
        fake.set_json("F", "logcat.json", QJsonObject{{"rate", 20000}});
        LogcatView view(nullptr, fake.adb());
        view.findChild<QComboBox*>("logcatLevel")->setCurrentIndex(0);
        view.resize(600, 400);
        view.show();
        view.set_device("F");
        // The event loop must keep turning while 20k lines a second arrive: a timer that should
        // fire every 20 ms is never held up for seconds.
        QElapsedTimer since;
        since.start();
        qint64 worst = 0;
        QTimer beat;
        // restart() returns the milliseconds since the previous beat and starts again from zero,
        // so worst ends up as the longest gap in which the event loop could not run the timer.
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] { worst = std::max(worst, since.restart()); });
        beat.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(
            view.findChild<QPlainTextEdit*>("logcatText")->blockCount() >= LogcatView::MAX_LINES, 90000);
        QElapsedTimer more;
        more.start();
        // Another 1.5 s at this rate is about 30000 more lines. The exact count afterwards shows
        // that old lines make way for new ones once the limit is reached.
        while (more.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        beat.stop();
        QCOMPARE(view.findChild<QPlainTextEdit*>("logcatText")->blockCount(), LogcatView::MAX_LINES);
        QVERIFY2(worst < 2000, qPrintable(QString::number(worst)));
        view.stop();
    }
};

HD_TEST_MAIN(LogcatTest)
#include "tst_logcat.moc"
