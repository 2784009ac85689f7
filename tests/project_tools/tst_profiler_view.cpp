// The profiler view: one scan at a time off the UI thread, the form drawn from its report (row
// caps, the secret's redacted snippet, the status line), open requests by absolute path, and a
// view closed in the middle of a scan.
#include "project_tools/profiler_view.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using hd::ProfilerView;
using hd::test::write_text;

namespace {

// Each view below is built with this colour, and no check here depends on its value.
const QString ACCENT = QStringLiteral("#f472b6");

// Each line is two bytes, so `lines(600)` adds 600 lines and 1,200 bytes; the size and token
// figures expected below follow from that.
QByteArray lines(int n) {
    return QByteArray("x\n").repeated(n);
}

// Searches the whole widget tree under `root`, not just direct children, and keeps duplicates,
// which the row cap test relies on when it counts identical notes.
QStringList texts_of(const QWidget* root, const QString& object_name) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(object_name))
        out << l->text();
    return out;
}

// Gives null when there is no such label, and callers use the result unchecked, so the status
// label has to exist as soon as the constructor returns.
QLabel* status_of(const ProfilerView& v) {
    return v.findChild<QLabel*>("status");
}

} // namespace

class ProfilerViewTest : public QObject {
    Q_OBJECT
  private slots:
    void first_scan_starts_at_once_and_lands_later() {
        QTemporaryDir dir;
        // The `eval` line is 8 bytes, so the file has 601 lines and 8 + 1,200 = 1,208 bytes, shown
        // as 1.2 KB and ~302 tokens (1,208 / 4). It is both over the 500-line limit and a finding,
        // so each card gets one row.
        write_text(dir.path() + "/a.py", "eval(x)\n" + lines(600));
        ProfilerView view(dir.path(), ACCENT);
        // Connecting after construction loses nothing: the report lands through the event loop,
        // which first runs inside the QTRY_COMPARE below.
        QSignalSpy reloaded(&view, &ProfilerView::reloaded);
        // Before the report: an empty form and the scanning note.
        QVERIFY(view.scanning());
        QCOMPARE(status_of(view)->text(), QString::fromUtf8("Scanning…"));
        QVERIFY(view.findChildren<QFrame*>("card").isEmpty());
        QTRY_COMPARE(reloaded.count(), 1);
        QCOMPARE(view.report().files.size(), size_t(1));
        QCOMPARE(status_of(view)->text(),
                 QString::fromUtf8("  1 files scanned   ·   601 lines   ·   ~302 tokens"));
        const QStringList titles = texts_of(&view, "cardtitle");
        QCOMPARE(titles, QStringList({"LARGE FILES (1)", "POSSIBLE SECURITY ISSUES (1)"}));
        QVERIFY(texts_of(&view, "note").contains(QString::fromUtf8("601 lines · 1.2 KB · ~302 tokens")));
    }

    void refresh_while_scanning_does_nothing() {
        QTemporaryDir dir;
        write_text(dir.path() + "/a.txt", "x\n");
        ProfilerView view(dir.path(), ACCENT);
        QSignalSpy reloaded(&view, &ProfilerView::reloaded);
        // The constructor already started a scan, so both calls must be dropped, not queued; a
        // queued one would raise the signal count later.
        view.reload();
        view.reload();
        QTRY_COMPARE(reloaded.count(), 1);
        // The report may land while its scan is still counted as running, so one is allowed here.
        // Once the count reaches zero, the signal count is checked again to show that no second
        // scan followed.
        QCOMPARE(hd::running_profiler_scans() <= 1, true);
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        QCOMPARE(reloaded.count(), 1);
        // A later refresh scans again while the old cards stay until it lands.
        const int cards = int(view.findChildren<QFrame*>("card").size());
        view.reload();
        QCOMPARE(status_of(view)->text(), QString::fromUtf8("Scanning…"));
        QCOMPARE(int(view.findChildren<QFrame*>("card").size()), cards);
        QTRY_COMPARE(reloaded.count(), 2);
    }

    // Qt Test runs this slot first, then calls `rows_stop_at_the_cap` once per row. Column names
    // must match the QFETCH names there.
    void rows_stop_at_the_cap_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        QTest::newRow("150") << 150 << false;
        QTest::newRow("151") << 151 << true;
    }
    void rows_stop_at_the_cap() {
        QFETCH(int, count);
        QFETCH(bool, more);
        QTemporaryDir dir;
        // Each file has 1 + 500 = 501 lines, just over the large-file limit, and one `exec`
        // finding, so every file wants a row in both cards.
        for (int i = 0; i < count; ++i)
            write_text(QStringLiteral("%1/src/f%2.py").arg(dir.path()).arg(i), "exec(y)\n" + lines(500));
        ProfilerView view(dir.path(), ACCENT);
        QSignalSpy reloaded(&view, &ProfilerView::reloaded);
        // Many files are scanned here, so the wait is raised to a minute from Qt's default of five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 60000);
        int opens = 0;
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (b->text() == "Open") ++opens;
        // Both cards are full in either case: 150 files give 150 + 150 = 300 buttons, and 151
        // files still give 300, with the extra file reported by one "…and 1 more." note per card.
        QCOMPARE(opens, 2 * ProfilerView::ROW_CAP);
        const int more_lines = int(texts_of(&view, "note").count(QStringLiteral("…and 1 more.")));
        QCOMPARE(more_lines, more ? 2 : 0);
    }

    void finding_rows_and_open_requests() {
        QTemporaryDir dir;
        // The assignment sits on the second line so that the reported line number can't be
        // confused with a default of 1. The snippet may show only the first four characters of the
        // value.
        write_text(dir.path() + "/cfg/settings.py",
                   "# settings\nSECRET_KEY = 'django-insecure-abcdefghijkl'\n");
        ProfilerView view(dir.path(), ACCENT);
        QSignalSpy reloaded(&view, &ProfilerView::reloaded);
        QSignalSpy opens(&view, &ProfilerView::openRequested);
        QTRY_COMPARE(reloaded.count(), 1);
        QVERIFY(texts_of(&view, "factvalue").contains("Hardcoded secret"));
        QVERIFY(texts_of(&view, "note").contains("cfg/settings.py:2"));
        QVERIFY(texts_of(&view, "note")
                    .contains(QString::fromUtf8("A 'SECRET_KEY' assigned a literal value — move it to an "
                                                "environment variable or a secrets file that "
                                                "isn't committed. (matched: djan…)")));
        QVERIFY(texts_of(&view, "dim").contains("Nothing over 500 lines."));
        // The file is too short for the large-files card, so the finding's button is the only
        // "Open" one. Clicking every match and then expecting one signal proves both that and one
        // request per click.
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (b->text() == "Open") {
                QCOMPARE(b->toolTip(), QStringLiteral("Open cfg/settings.py"));
                QVERIFY(b->focusPolicy() == Qt::NoFocus);
                b->click();
            }
        QCOMPARE(opens.count(), 1);
        // The tooltip and note show the path relative to the project, but the request carries the
        // absolute one.
        QCOMPARE(opens[0][0].toString(), dir.path() + "/cfg/settings.py");
        QCOMPARE(opens[0][1].toInt(), 2); // at the finding's line
    }

    void empty_project_and_capped_scan() {
        QTemporaryDir dir;
        ProfilerView empty(dir.path(), ACCENT);
        QSignalSpy reloaded(&empty, &ProfilerView::reloaded);
        // The empty view's scan must finish before files are written to the same folder, or it
        // could pick some of them up.
        QTRY_COMPARE(reloaded.count(), 1);
        QVERIFY(texts_of(&empty, "dim")
                    .contains(QString::fromUtf8(
                        "Nothing flagged. This checks for common patterns — hardcoded keys, eval of dynamic "
                        "input, disabled TLS checks and the like — not a full audit.")));

        // One file more than the cap, spread over 30 folders by `i % 30`; the running number in
        // the file name keeps all of them distinct.
        for (int i = 0; i < hd::profiler::MAX_FILES + 1; ++i)
            write_text(QStringLiteral("%1/d%2/f%3").arg(dir.path()).arg(i % 30).arg(i), "1\n");
        ProfilerView capped(dir.path(), ACCENT);
        QSignalSpy landed(&capped, &ProfilerView::reloaded);
        QTRY_COMPARE_WITH_TIMEOUT(landed.count(), 1, 60000);
        // Tokens are rounded down per file before adding: each file is 2 bytes, and 2 / 4 gives 0,
        // so the total stays 0, whereas dividing the 12,000 bytes at the end would give 3,000.
        QCOMPARE(status_of(capped)->text(),
                 QString::fromUtf8(
                     "  6,000 files scanned   ·   6,000 lines   ·   ~0 tokens   ·   stopped early — the "
                     "project is larger than this scan covers"));
    }

    void closing_during_a_scan_neither_blocks_nor_crashes() {
        QTemporaryDir dir;
        for (int i = 0; i < 3000; ++i)
            write_text(QStringLiteral("%1/d%2/f%3.py").arg(dir.path()).arg(i % 30).arg(i),
                       "eval(x)\n" + lines(50));
        // Started after the files are written, so the limit at the end covers only the two views
        // and their scans.
        QElapsedTimer clock;
        clock.start();
        auto* view = new ProfilerView(dir.path(), ACCENT);
        // Shows that the delete on the next line really happens in the middle of a scan; no events
        // are processed in between.
        QVERIFY(view->scanning());
        delete view;
        // The scan is told to stop; its thread ends on its own and its report goes nowhere.
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        // A scan still running at exit is stopped and waited for; it reports nothing.
        auto* other = new ProfilerView(dir.path(), ACCENT);
        QSignalSpy reloaded(other, &ProfilerView::reloaded);
        hd::stop_profiler_scans();
        QTRY_COMPARE(hd::running_profiler_scans(), 0);
        // Delivers anything still queued for the view, so a report posted just before the stop
        // would reach the spy and fail the next check.
        QCoreApplication::processEvents();
        QCOMPARE(reloaded.count(), 0);
        // The view must leave its scanning state even though `reloaded` was not emitted.
        QVERIFY(!other->scanning());
        delete other;
        // Neither close waited for a whole scan of the tree.
        QVERIFY(clock.elapsed() < 60000);
    }
};

HD_TEST_MAIN(ProfilerViewTest)
#include "tst_profiler_view.moc"
