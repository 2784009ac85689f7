// The status poller: snapshot contents and cadence, the live query's timing and single flight,
// the choice between cached and live limits, and a quiet, prompt shutdown.
#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status_account.h"
#include "agent_cli/claude_status_live.h"
#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/cli_locator.h"
#include "agent_cli/status_poller.h"
#include "base/config.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

using namespace hd;

namespace {

// One transcript line as the usage readers expect it. Each call in these tests passes its own
// message id, so no two lines stand for the same message.
QByteArray assistant(const char* id, long long in, long long out) {
    return QStringLiteral(
               R"({"message":{"id":"%1","model":"claude-haiku-4-5","usage":{"input_tokens":%2,"output_tokens":%3}}})"
               "\n")
        .arg(QLatin1String(id))
        .arg(in)
        .arg(out)
        .toUtf8();
}

// The session id becomes the file name, and that name is how by_session entries are found later.
// QVERIFY in a helper returns from the helper only; the calling test goes on, though it is marked
// as failed.
void write_transcript(const QString& project, const QString& session, const QByteArray& text) {
    QVERIFY(test::write_text(
        transcript_folder(project) + QLatin1Char('/') + session + QStringLiteral(".jsonl"), text));
}

// The default of 55 differs from the 12 that the tests put in the account file, so the percentage
// alone shows which source was used.
UsageLimits live_limits(long long fetched_at, int percent = 55) {
    UsageLimits l;
    l.five_hour = Limit{percent, std::nullopt};
    l.fetched_at_ms = fetched_at;
    return l;
}

// A live query the test controls: counts calls and overlaps, and waits for release or cancel.
struct FakeLive {
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    // The highest number of calls seen at once; it stays at 1 as long as queries never overlap.
    std::atomic<int> max_running{0};
    // Each permit lets one waiting call finish, so a test that holds queries back must release
    // once for each.
    QSemaphore release;
    std::atomic<bool> wait_for_release{false};
    // Read from the poller's thread without a lock, so tests set it before they create the poller.
    std::optional<UsageLimits> answer;
    QElapsedTimer since_start;

    // -1 means that no call has come yet. The time is measured from since_start, which the test
    // has to start itself.
    std::atomic<qint64> first_call_ms{-1};
    // The returned function keeps a pointer to this object. Each test declares its FakeLive before
    // the poller, so the poller is destroyed first and cannot call into a dead object.
    StatusPoller::LiveFetch fn() {
        return [this](const std::atomic<bool>& cancel) -> std::optional<UsageLimits> {
            qint64 expected = -1;
            // The exchange succeeds only while the value is still -1, so later calls leave the
            // first time alone.
            first_call_ms.compare_exchange_strong(expected, since_start.elapsed());
            ++calls;
            const int now = ++running;
            int m = max_running.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into m,
            // and the loop ends once m is at least as large as now.
            while (now > m && !max_running.compare_exchange_weak(m, now)) {
            }
            if (wait_for_release) {
                // Waiting in steps of 20 ms lets the call notice a cancel soon even if no permit
                // ever comes.
                while (!cancel.load() && !release.tryAcquire(1, 20)) {
                }
            }
            --running;
            // A cancelled call gives no figures even when an answer is set, so a shutdown cannot
            // be taken for a successful query.
            if (cancel.load()) return std::nullopt;
            return answer;
        };
    }
};

const QString SESSION_A = QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444");
const QString SESSION_B = QStringLiteral("bbbbbbbb-1111-2222-3333-444444444444");
const QString SESSION_C = QStringLiteral("cccccccc-1111-2222-3333-444444444444");

} // namespace

// Work happens off the main thread and its signals arrive through the event loop, which is why the
// tests wait on spies. With an interval of 60000 ms the timer stays out of the way, and refresh()
// decides when a snapshot is made.
class TestStatusPoller : public QObject {
    Q_OBJECT
  private slots:
    // Transcripts and the account file are the poller's inputs on disk. Removing them before each
    // test and each data row keeps old figures from showing up in the next one.
    void init() {
        QDir(transcript_root()).removeRecursively();
        QFile::remove(account_file());
    }
    void snapshot_contents();
    void snapshots_come_every_interval();
    void snapshots_rest_while_nothing_changes();
    void first_live_query_after_one_and_a_half_seconds();
    void requests_during_a_query_share_it();
    void failed_live_query_emits_nothing();
    void cached_and_live_limits_data();
    void cached_and_live_limits();
    void untracked_after_queueing_is_still_read();
    void shutdown_is_quiet_and_prompt();
    void shutdown_ends_a_real_live_child();
    void real_live_query_stays_out_of_projects();
};

void TestStatusPoller::snapshot_contents() {
    FakeLive live;
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy snaps(&poller, &StatusPoller::snapshot);
    QSignalSpy accounts(&poller, &StatusPoller::account);
    const QString p1 = config().home + QStringLiteral("/one");
    const QString p2 = config().home + QStringLiteral("/two.x");
    write_transcript(p1, SESSION_A, assistant("m1", 100, 5));
    write_transcript(p2, SESSION_B, assistant("m2", 200, 6));
    write_transcript(p2, SESSION_C, assistant("m3", 300, 7)); // newest of p2
    QVERIFY(test::write_text(account_file(), R"({"oauthAccount":{"emailAddress":"me@x.y"}})"));
    poller.track(QStringLiteral("id1"), p1);
    // Names a session before any tracked project holds its transcript; the checks below show that
    // it stays out of the snapshot until p2 is tracked.
    poller.note_session(SESSION_B);
    poller.note_session(QString()); // ignored
    poller.refresh();
    QVERIFY(snaps.wait(20000));
    StatusSnapshotPtr s = snaps.takeFirst().at(0).value<StatusSnapshotPtr>();
    QCOMPARE(s->usages.at(QStringLiteral("id1"))->context, 100LL);
    // The declared session lies in no tracked folder yet: no entry.
    QVERIFY(!s->by_session.count(SESSION_B));
    // A session among the folder's newest transcripts, with no process: entry and start time.
    QCOMPARE(s->by_session.at(SESSION_A).output, 5LL);
    QVERIFY(s->recent.first.at(p1).count(SESSION_A));
    QVERIFY(!s->processes.comm.empty()); // the real process table
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts.at(0).at(0).value<OptionalAccount>()->email, QStringLiteral("me@x.y"));

    poller.track(QStringLiteral("id2"), p2);
    poller.refresh();
    QVERIFY(snaps.wait(20000));
    s = snaps.takeFirst().at(0).value<StatusSnapshotPtr>();
    // A project's usage comes from its newest transcript, here session C with 300, while
    // by_session below has an entry for B as well.
    QCOMPARE(s->usages.at(QStringLiteral("id2"))->context, 300LL);
    QCOMPARE(s->by_session.at(SESSION_B).context, 200LL);
    QCOMPARE(s->by_session.at(SESSION_C).context, 300LL);
    // A tracked project without transcripts has none.
    poller.track(QStringLiteral("id3"), config().home + QStringLiteral("/empty"));
    poller.refresh();
    QVERIFY(snaps.wait(20000));
    s = snaps.takeFirst().at(0).value<StatusSnapshotPtr>();
    // The key is there but its value is empty, which sets a tracked project without transcripts
    // apart from one that is not tracked.
    QVERIFY(s->usages.count(QStringLiteral("id3")) && !s->usages.at(QStringLiteral("id3")));
}

void TestStatusPoller::snapshots_come_every_interval() {
    FakeLive live;
    QElapsedTimer t;
    // Started before the poller exists, so the time measured for the first snapshot can't be
    // shorter than the poller's own wait.
    t.start();
    StatusPoller poller(StatusPoller::DEFAULT_INTERVAL_MS, nullptr, live.fn());
    QSignalSpy snaps(&poller, &StatusPoller::snapshot);
    QVERIFY(snaps.wait(20000));
    const qint64 first = t.elapsed();
    QVERIFY2(first >= 1900, qPrintable(QString::number(first))); // no snapshot before the first tick
    QVERIFY(snaps.wait(20000));
    const qint64 second = t.elapsed();
    // The bound is looser than the interval because a late first snapshot shortens the measured
    // gap. Only lower bounds are checked, so a slow machine doesn't fail the test.
    QVERIFY2(second - first >= 1500, qPrintable(QString::number(second - first)));
}

void TestStatusPoller::snapshots_rest_while_nothing_changes() {
    FakeLive live;
    const QString project = config().home + QStringLiteral("/resting");
    StatusPoller poller(100, nullptr, live.fn());
    poller.track(QStringLiteral("id1"), project);
    QSignalSpy snaps(&poller, &StatusPoller::snapshot);
    // The same figures each time: the snapshots come twice as far apart each time.
    QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms() >= 800, 30000);
    QVERIFY(snaps.count() >= 3);
    // Work in a terminal brings the poll interval back.
    poller.nudge();
    // Checked without running the event loop: the nudge takes effect within the call.
    QCOMPARE(poller.rest_ms(), 100);
    // So does a change of what the window shows: a transcript of the project's.
    QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms() >= 800, 30000);
    write_transcript(project, SESSION_A, assistant("m1", 100, 5));
    // Unlike a nudge, a new transcript is noticed only when the next snapshot is taken, and that
    // can be a whole rest away.
    QTRY_COMPARE_WITH_TIMEOUT(poller.rest_ms(), 100, 30000);
}

void TestStatusPoller::first_live_query_after_one_and_a_half_seconds() {
    FakeLive live;
    live.answer = live_limits(QDateTime::currentMSecsSinceEpoch());
    // The clock starts before the poller does, so the measured delay includes the whole wait; 1400
    // leaves some slack below the 1.5 seconds.
    live.since_start.start();
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy limits(&poller, &StatusPoller::limits);
    QSignalSpy finished(&poller, &StatusPoller::liveFinished);
    QVERIFY(limits.wait(20000));
    QVERIFY2(live.first_call_ms >= 1400, qPrintable(QString::number(live.first_call_ms)));
    QCOMPARE(live.calls.load(), 1);
    QCOMPARE(limits.at(0).at(0).value<OptionalUsageLimits>()->five_hour->percent, 55);
    // A timed query does not announce its end.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(StatusPoller::LIVE_INTERVAL_MS, 300000);
}

// The timed query is held open while two requests arrive. Both must join it, and its end is
// announced once because somebody asked for it.
void TestStatusPoller::requests_during_a_query_share_it() {
    FakeLive live;
    live.wait_for_release = true;
    live.answer = live_limits(QDateTime::currentMSecsSinceEpoch());
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy finished(&poller, &StatusPoller::liveFinished);
    QTRY_COMPARE_WITH_TIMEOUT(live.running.load(), 1, 20000); // the 1.5 s timed query runs
    QVERIFY(poller.refresh_live());
    QVERIFY(poller.refresh_live());
    // One permit is enough, since a single call serves the timer and both requests.
    live.release.release();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // A second answer for the same query would have been queued with the first.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(live.calls.load(), 1);
    // A request with nothing in flight starts its own query: one more answer, no stray in between.
    QVERIFY(poller.refresh_live());
    // Queries are still being held back, so the new one needs a permit of its own.
    live.release.release();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 2);
    QCOMPARE(live.calls.load(), 2);
    QCOMPARE(live.max_running.load(), 1);
}

void TestStatusPoller::failed_live_query_emits_nothing() {
    FakeLive live; // answers none
    // Cached figures are present from the start, so the missing limits signal below is due to the
    // failed query and not to a lack of data.
    QVERIFY(test::write_text(
        account_file(),
        R"({"cachedUsageUtilization":{"fetchedAtMs":5,"utilization":{"five_hour":{"utilization":12}}}})"));
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy limits(&poller, &StatusPoller::limits);
    QSignalSpy finished(&poller, &StatusPoller::liveFinished);
    QTRY_COMPARE_WITH_TIMEOUT(live.calls.load(), 1, 20000);
    // The call counter goes up when the query starts. The extra wait gives its result time to
    // arrive, if there were one to send.
    QTest::qWait(200);
    QCOMPARE(limits.size(), 0);
    QCOMPARE(finished.size(), 0);
    // A refresh reads the account file, so the cached 12 percent still gets through after the live
    // query has failed.
    poller.refresh();
    QVERIFY(limits.wait(20000));
    QCOMPARE(limits.at(0).at(0).value<OptionalUsageLimits>()->five_hour->percent, 12);
    // Asked for: the failure is announced.
    QVERIFY(poller.refresh_live());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
}

// Live figures win only when they are strictly newer: 1001 beats 1000, but equal times go to the
// cached ones.
void TestStatusPoller::cached_and_live_limits_data() {
    QTest::addColumn<qlonglong>("cached_at"); // -1: no account file
    QTest::addColumn<qlonglong>("live_at");
    QTest::addColumn<int>("expected_percent");
    QTest::newRow("live newer") << 1000LL << 1001LL << 55;
    QTest::newRow("same millisecond: cached") << 1000LL << 1000LL << 12;
    QTest::newRow("cached newer") << 2000LL << 1000LL << 12;
    QTest::newRow("no cached figures") << -1LL << 1000LL << 55;
}

void TestStatusPoller::cached_and_live_limits() {
    QFETCH(qlonglong, cached_at);
    QFETCH(qlonglong, live_at);
    QFETCH(int, expected_percent);
    // For -1 no file is written, and init() has removed any earlier one.
    if (cached_at >= 0)
        QVERIFY(test::write_text(
            account_file(),
            QStringLiteral(
                R"({"cachedUsageUtilization":{"fetchedAtMs":%1,"utilization":{"five_hour":{"utilization":12}}}})")
                .arg(cached_at)
                .toUtf8()));
    FakeLive live;
    live.answer = live_limits(live_at);
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy limits(&poller, &StatusPoller::limits);
    QVERIFY(limits.wait(20000)); // the live query's own emission
    // The first emission carries the live figures whatever their age. It is cleared so that index
    // 0 below is the choice made by the refresh.
    limits.clear();
    poller.refresh();
    QVERIFY(limits.wait(20000));
    QCOMPARE(limits.at(0).at(0).value<OptionalUsageLimits>()->five_hour->percent, expected_percent);
}

// A refresh works with the projects tracked at the time of the call. Untracking right after it
// does not take the project out of that snapshot, only out of the next one.
void TestStatusPoller::untracked_after_queueing_is_still_read() {
    FakeLive live;
    StatusPoller poller(60000, nullptr, live.fn());
    QSignalSpy snaps(&poller, &StatusPoller::snapshot);
    const QString p = config().home + QStringLiteral("/gone");
    write_transcript(p, SESSION_A, assistant("m1", 100, 5));
    poller.track(QStringLiteral("gone"), p);
    poller.refresh();
    poller.untrack(QStringLiteral("gone"));
    QVERIFY(snaps.wait(20000));
    QVERIFY(snaps.takeFirst().at(0).value<StatusSnapshotPtr>()->usages.count(QStringLiteral("gone")));
    poller.refresh();
    QVERIFY(snaps.wait(20000));
    QVERIFY(!snaps.takeFirst().at(0).value<StatusSnapshotPtr>()->usages.count(QStringLiteral("gone")));
}

void TestStatusPoller::shutdown_is_quiet_and_prompt() {
    FakeLive live;
    live.wait_for_release = true; // a query that would hang but for the cancel flag
    live.answer = live_limits(QDateTime::currentMSecsSinceEpoch());
    // The short interval keeps snapshots coming, so the timer is active when the shutdown begins.
    StatusPoller poller(100, nullptr, live.fn());
    QSignalSpy snaps(&poller, &StatusPoller::snapshot);
    QSignalSpy limits(&poller, &StatusPoller::limits);
    QSignalSpy finished(&poller, &StatusPoller::liveFinished);
    QSignalSpy accounts(&poller, &StatusPoller::account);
    QVERIFY(snaps.wait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(live.running.load(), 1, 20000);
    // Turns the held timed query into one whose end would be announced, which gives the shutdown
    // something to keep quiet about.
    QVERIFY(poller.refresh_live());
    poller.refresh();
    QElapsedTimer t;
    t.start();
    poller.shutdown();
    QVERIFY2(t.elapsed() < 2 * StatusPoller::SHUTDOWN_WAIT_MS, qPrintable(QString::number(t.elapsed())));
    // Taken before the event loop runs again. Signals still queued from the worker would be
    // delivered by processEvents() below and raise these counts.
    const int counts[] = {int(snaps.size()), int(limits.size()), int(finished.size()), int(accounts.size())};
    // The shutdown waited for both jobs (the live one gave up when told to): whatever they emitted
    // is queued by now.
    QCOMPARE(live.running.load(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(int(snaps.size()), counts[0]);
    QCOMPARE(int(limits.size()), counts[1]);
    QCOMPARE(int(finished.size()), counts[2]);
    QCOMPARE(int(accounts.size()), counts[3]);
    // After a shutdown a live request is turned down with false, while refresh() simply does
    // nothing.
    QVERIFY(!poller.refresh_live());
    poller.refresh();
    // Three intervals of 100 ms pass, enough to show that the timer has stopped as well.
    QTest::qWait(300);
    QCOMPARE(int(snaps.size()), counts[0]);
    QCOMPARE(int(finished.size()), counts[2]);
}

void TestStatusPoller::shutdown_ends_a_real_live_child() {
    // The real live query, run against a stand-in `claude` that never answers.
    const QString script = config().home + QStringLiteral("/slow-claude");
    // "exec" replaces the shell with sleep under the same process id, so the id in the file is
    // that of the process the shutdown has to end.
    QVERIFY(test::write_text(script, "#!/bin/sh\necho $$ > \"$HOME/slow.pid\"\nexec sleep 120\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The script path is captured by value because the function runs later on another thread. The
    // cancel flag is passed on by address, so fetch_live_usage() can watch it while the child
    // runs.
    StatusPoller::LiveFetch fetch = [script](const std::atomic<bool>& cancel) {
        LiveQuery q;
        q.program = script;
        q.env = QProcessEnvironment::systemEnvironment();
        q.work_dir = cache_dir() + QStringLiteral("/usage-query");
        q.cancel = &cancel;
        return fetch_live_usage(q);
    };
    auto poller = std::make_unique<StatusPoller>(60000, nullptr, fetch);
    const QString pid_file = config().home + QStringLiteral("/slow.pid");
    // The shell creates the file before it writes the id, so its existence alone is not enough. No
    // request is made here: the poller's own first timed query starts the child.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file) && !test::read_bytes(pid_file).trimmed().isEmpty(),
                             20000);
    const QByteArray pid = test::read_bytes(pid_file).trimmed();
    QElapsedTimer t;
    t.start();
    poller.reset(); // quitting: shutdown, then the poller goes
    // Finishing within the allowed wait shows that the child was ended on request and not merely
    // left behind when time ran out.
    QVERIFY2(t.elapsed() < StatusPoller::SHUTDOWN_WAIT_MS, qPrintable(QString::number(t.elapsed())));
    // The entry under /proc goes away only once the process has ended and been reaped, so this
    // also catches a leftover zombie.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)), 10000);
}

void TestStatusPoller::real_live_query_stays_out_of_projects() {
    // The real `claude -p /usage` on an API key: handled locally (no model call), no plan
    // figures, and the session it records lands in our own folder, not a project's.
    test::MockModelServer server(Json{{"answers", Json::array()}});
    QVERIFY(server.ok());
    // default_live_fetch() takes nothing but the cancel flag, so its settings have to come from
    // this process's environment.
    for (const auto& [k, v] : test::claude_vars(server))
        qputenv(k.toLocal8Bit().constData(), v.toLocal8Bit());
    // The locator is reset after the variables are set, so that a program found earlier is looked
    // up again under the new environment.
    claude_cli::locator().reset();
    QVERIFY(!claude_cli::cli().isEmpty());
    std::atomic<bool> cancel{false};
    QVERIFY(!default_live_fetch(cancel));
    QCOMPARE(server.model_calls().size(), 0);
    const QStringList folders = QDir(transcript_root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // init() emptied the transcript root, so comparing the whole list shows both that the query
    // recorded a session and that it touched no other folder.
    QCOMPARE(folders, QStringList{encode_project_path(cache_dir() + QStringLiteral("/usage-query"))});
}

HD_TEST_MAIN(TestStatusPoller)
#include "tst_status_poller.moc"
