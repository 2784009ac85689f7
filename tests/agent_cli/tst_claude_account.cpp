// The account file's account and cached limits, and the live `/usage` report.
#include "agent_cli/claude_status_account.h"
#include "agent_cli/claude_status_live.h"
#include "base/config.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QTimeZone>
#include <utime.h>

using namespace hd;

namespace {

// Sets the modification time by hand because the cache goes by it: two writes in one test would
// otherwise land too close together to tell apart. A test that wants its second write noticed
// passes a later time. QVERIFY in a helper returns from the helper alone, so the calling test goes
// on after a failed write.
void write_account(const QByteArray& text, qint64 mtime = 2000000000) {
    QVERIFY(test::write_text(account_file(), text));
    struct utimbuf t {};
    t.actime = t.modtime = time_t(mtime);
    ::utime(account_file().toLocal8Bit().constData(), &t);
}

QDateTime utc(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

} // namespace

// The tests follow the two sources of plan limits. The first is the account file, read through a
// UsageCache that each test makes afresh; the second is the text report, tested first as plain
// text with a fixed "now" and last through a real child process. Both end in the same record, with
// five_hour and seven_day as optional windows.
class TestClaudeAccount : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs this before each test function and each data row, so no row can read the file the
    // previous one wrote.
    void init() { QFile::remove(account_file()); }

    void account_data();
    void account();
    void cached_limits();
    void account_file_parsed_only_when_changed();
    void bad_account_files_data();
    void bad_account_files();
    void usage_report_data();
    void usage_report();
    void reset_rules_data();
    void reset_rules();
    void live_query_of_a_fake_cli();
};

void TestClaudeAccount::account_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plan");
    QTest::newRow("max")
        << QByteArray(
               R"({"oauthAccount":{"emailAddress":"a@b.c","displayName":"Ann","organizationType":"claude_max"}})")
        << true << "a@b.c"
        << "Ann"
        << "Max";
    // A type without a name of its own loses its "claude_" prefix and has each part capitalised,
    // with the underscore kept: "claude_team_plus" gives "Team_Plus".
    QTest::newRow("unknown type title-cased")
        << QByteArray(R"({"oauthAccount":{"emailAddress":"a@b.c","organizationType":"claude_team_plus"}})")
        << true << "a@b.c"
        << ""
        << "Team_Plus";
    QTest::newRow("no type") << QByteArray(R"({"oauthAccount":{"emailAddress":"a@b.c"}})") << true << "a@b.c"
                             << ""
                             << "";
    // The email is what makes an account: a display name alone gives no record, while an email
    // alone, as in the row above, does.
    QTest::newRow("no email") << QByteArray(R"({"oauthAccount":{"displayName":"Ann"}})") << false << ""
                              << ""
                              << "";
    QTest::newRow("email of wrong type")
        << QByteArray(R"({"oauthAccount":{"emailAddress":7}})") << false << ""
        << ""
        << "";
    QTest::newRow("oauthAccount not an object") << QByteArray(R"({"oauthAccount":"a@b.c"})") << false << ""
                                                << ""
                                                << "";
}

void TestClaudeAccount::account() {
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    write_account(text);
    UsageCache cache;
    const auto a = read_account(cache);
    QCOMPARE(a.has_value(), found);
    // The optional is empty here, so the field checks below must not be reached.
    if (!found) return;
    QTEST(a->email, "email");
    QTEST(a->name, "name");
    QTEST(a->plan, "plan");
}

void TestClaudeAccount::cached_limits() {
    // The sample mixes good and bad values on purpose: a fractional percentage, a null one, a time
    // with microseconds and a text that is no time.
    write_account(R"({"cachedUsageUtilization":{"fetchedAtMs":1752800000123.0,"utilization":{
        "five_hour":{"utilization":37.9,"resets_at":"2026-07-18T15:20:00.654321+00:00"},
        "seven_day":{"utilization":null,"resets_at":"not a time"},
        "seven_day_opus":{"utilization":5}}}})");
    UsageCache cache;
    const auto l = read_usage_limits(cache);
    QVERIFY(l.has_value());
    QCOMPARE(l->fetched_at_ms, 1752800000123LL);
    QVERIFY(l->five_hour);
    // The fraction is cut off, not rounded: 37.9 gives 37.
    QCOMPARE(l->five_hour->percent, 37);
    // Microseconds are cut to milliseconds, which is all a QTime holds: .654321 becomes 654.
    QCOMPARE(l->five_hour->resets_at, std::optional<QDateTime>(QDateTime(
                                          QDate(2026, 7, 18), QTime(15, 20, 0, 654), QTimeZone::utc())));
    // A window whose figures are unusable still exists: the null utilization counts as 0 and the
    // unreadable reset time is left out.
    QVERIFY(l->seven_day);
    QCOMPARE(l->seven_day->percent, 0);
    QVERIFY(!l->seven_day->resets_at);

    // A file without figures still gives a (empty) record; no file gives none.
    write_account(R"({"cachedUsageUtilization":{"utilization":{"five_hour":3}}})", 2000000100);
    // The same cache is used again, so the later time given above is what makes it read the new
    // text. There five_hour is a number instead of an object and gives no window, and the missing
    // fetch time gives 0.
    const auto empty = read_usage_limits(cache);
    QVERIFY(empty.has_value());
    QVERIFY(!empty->five_hour && !empty->seven_day);
    QCOMPARE(empty->fetched_at_ms, 0LL);
    QFile::remove(account_file());
    // The cache still holds the parsed content from before, but a file that is gone must win over
    // it.
    QVERIFY(!read_usage_limits(cache));

    // A time without an offset is read as UTC.
    QCOMPARE(parse_iso_time(QStringLiteral("2026-07-18T15:20:00")),
             std::optional<QDateTime>(utc(2026, 7, 18, 15, 20)));
    QCOMPARE(parse_iso_time(QStringLiteral("2026-07-18T15:20:00Z")),
             std::optional<QDateTime>(utc(2026, 7, 18, 15, 20)));
    QCOMPARE(parse_iso_time(QStringLiteral("2026-07-18T17:20:00+02:00")),
             std::optional<QDateTime>(utc(2026, 7, 18, 15, 20)));
}

void TestClaudeAccount::account_file_parsed_only_when_changed() {
    write_account(R"({"oauthAccount":{"emailAddress":"first@x.y"}})");
    UsageCache cache;
    QCOMPARE(read_account(cache)->email, QStringLiteral("first@x.y"));
    cache.account->content["oauthAccount"]["emailAddress"] = "cached@x.y";
    QCOMPARE(read_account(cache)->email, QStringLiteral("cached@x.y"));
    // The new time makes the altered copy stale, and the file's own text comes back.
    write_account(R"({"oauthAccount":{"emailAddress":"second@x.y"}})", 2000000500);
    QCOMPARE(read_account(cache)->email, QStringLiteral("second@x.y"));
    // A broken rewrite is not cached: once repaired (same time), it is read.
    write_account(R"({"oauthAccount":{"emailAdd)", 2000000900);
    QVERIFY(!read_account(cache));
    // Keeps the time of the broken write. Had the failed parse been remembered under that time,
    // the repaired file would go unread.
    write_account(R"({"oauthAccount":{"emailAddress":"third@x.y"}})", 2000000900);
    QCOMPARE(read_account(cache)->email, QStringLiteral("third@x.y"));
}

void TestClaudeAccount::bad_account_files_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"oauthAccount":{"emailAddress":"a@b)");
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe{", 5);
    QTest::newRow("array") << QByteArray("[1,2,3]");
    QTest::newRow("wrong types") << QByteArray(
        R"({"oauthAccount":[],"cachedUsageUtilization":{"utilization":[],"fetchedAtMs":"x"}})");
}

void TestClaudeAccount::bad_account_files() {
    QFETCH(QByteArray, text);
    write_account(text);
    UsageCache cache;
    QVERIFY(!read_account(cache));
    const auto l = read_usage_limits(cache);
    // Either answer is accepted for a bad file, no record or an empty one, but no made-up figure
    // may appear in it.
    if (l) QVERIFY(!l->five_hour && !l->seven_day && l->fetched_at_ms == 0);
}

void TestClaudeAccount::usage_report_data() {
    QTest::addColumn<QString>("text");
    // Minus one marks a window the report does not mention, since 0 is a valid percentage.
    QTest::addColumn<int>("session"); // -1: none
    QTest::addColumn<QDateTime>("session_reset");
    QTest::addColumn<int>("week");
    QTest::addColumn<QDateTime>("week_reset");
    // "now": 2026-07-15 12:00 UTC.
    QTest::newRow("both, zone named") << "Current session: 12% used\nCurrent week (all models): 40% used, "
                                         "resets Jul 18 at 11:20pm (Asia/Manila)\n"
                                      << 12 << QDateTime() << 40 << utc(2026, 7, 18, 15, 20);
    // Both lines begin with "Current week"; the later, per-model 90 must not replace the 40 for
    // all models.
    QTest::newRow("per-model week line after: first week wins")
        << "Current week (all models): 40% used\nCurrent week (Opus): 90% used\n"
        << -1 << QDateTime() << 40 << QDateTime();
    // Letter case, the missing space after the colon, the double space and the dot before "Resets"
    // must not matter. 12am is hour 0, not 12, so the reset lies twelve hours before "now" and is
    // kept as it is.
    QTest::newRow("case and spacing") << "current SESSION:7%  USED · Resets jul 15 at 12am (UTC)" << 7
                                      << utc(2026, 7, 15, 0, 0) << -1 << QDateTime();
    QTest::newRow("12pm is noon") << "Current session: 1% used, resets Jul 15 at 12pm (UTC)" << 1
                                  << utc(2026, 7, 15, 12, 0) << -1 << QDateTime();
    // Berlin is on summer time in July, two hours ahead of UTC, so 9am there is 07:00 UTC.
    QTest::newRow("minutes optional") << "Current session: 3% used resets Jul 16 at 9am (Europe/Berlin)" << 3
                                      << utc(2026, 7, 16, 7, 0) << -1 << QDateTime();
    // A reset belongs to a window only when it stands on the same line, and the percentage is kept
    // without it.
    QTest::newRow("reset on the next line is not read")
        << "Current session: 12% used\nresets Jul 18 at 11pm (UTC)" << 12 << QDateTime() << -1 << QDateTime();
    QTest::newRow("unknown month gives no reset")
        << "Current session: 12% used, resets Foo 18 at 11pm (UTC)" << 12 << QDateTime() << -1 << QDateTime();
    // The month is known but the day does not exist; the reset is dropped, not moved to 1 July,
    // and the 12 stays.
    QTest::newRow("31 June gives no reset")
        << "Current session: 12% used, resets Jun 31 at 11pm (UTC)" << 12 << QDateTime() << -1 << QDateTime();
    QTest::newRow("nothing") << "Total cost: $0.00\nUsage: 0 input, 0 output" << -1 << QDateTime() << -1
                             << QDateTime();
}

void TestClaudeAccount::usage_report() {
    QFETCH(QString, text);
    QFETCH(int, session);
    QFETCH(QDateTime, session_reset);
    QFETCH(int, week);
    QFETCH(QDateTime, week_reset);
    // The report names no year, so "now" is passed in; with the fixed date the expected resets
    // hold whenever the test runs.
    const auto l = parse_usage_report(text, utc(2026, 7, 15, 12, 0));
    // With neither window found the whole result is none, not a record with two empty windows.
    if (session < 0 && week < 0) {
        QVERIFY(!l);
        return;
    }
    QVERIFY(l);
    QCOMPARE(l->five_hour.has_value(), session >= 0);
    QCOMPARE(l->seven_day.has_value(), week >= 0);
    if (session >= 0) {
        QCOMPARE(l->five_hour->percent, session);
        // A missing reset becomes an invalid QDateTime, which equals the invalid one in the
        // column, so one comparison serves both cases.
        QCOMPARE(l->five_hour->resets_at.value_or(QDateTime()), session_reset);
    }
    if (week >= 0) {
        QCOMPARE(l->seven_day->percent, week);
        QCOMPARE(l->seven_day->resets_at.value_or(QDateTime()), week_reset);
    }
}

void TestClaudeAccount::reset_rules_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("expected");
    // The year has to be worked out: 3 January 2026 would be almost a year before "now", so the
    // reset is taken to be in 2027.
    QTest::newRow("January reset read in late December")
        << utc(2026, 12, 28, 10, 0) << "Jan" << 3 << "UTC" << utc(2027, 1, 3, 9, 0);
    // Five days in the past is near enough to be a reset that has just gone by; moving every past
    // date on a year would give July 2027.
    QTest::newRow("a few days back stays this year")
        << utc(2026, 7, 15, 10, 0) << "Jul" << 10 << "UTC" << utc(2026, 7, 10, 9, 0);
    // 2026 is not a leap year, so there is no such day and no reset.
    QTest::newRow("29 Feb of a common year") << utc(2026, 2, 1, 10, 0) << "Feb" << 29 << "UTC" << QDateTime();
    // New York is four hours behind UTC in July, so 09:00 there is 13:00 UTC.
    QTest::newRow("zone by name") << utc(2026, 7, 15, 10, 0) << "Jul" << 16 << "America/New_York"
                                  << utc(2026, 7, 16, 13, 0);
}

void TestClaudeAccount::reset_rules() {
    QFETCH(QDateTime, now);
    QFETCH(QString, month);
    QFETCH(int, day);
    QFETCH(QString, zone);
    QFETCH(QDateTime, expected);
    // The time is nine in the morning in every row, so the rows differ only in date, zone and
    // "now".
    QCOMPARE(parse_reset(month, day, 9, 0, false, zone, now).value_or(QDateTime()), expected);
}

void TestClaudeAccount::live_query_of_a_fake_cli() {
    // Plan limits need a paid account: a stand-in prints the report and fails, as the CLI can.
    const QString script = config().home + QStringLiteral("/fake-claude");
    // The script exits with 3 and prints nothing unless it is called with exactly "-p /usage", so
    // the arguments are tested too. It leaves its working folder in a file under HOME, and ends
    // with 1 after printing: the report must be used in spite of the failed exit.
    QVERIFY(test::write_text(
        script, "#!/bin/sh\n[ \"$1 $2\" = \"-p /usage\" ] || exit 3\npwd > \"$HOME/usage-cwd\"\n"
                "echo 'Current session: 12% used'\necho 'Current week (all models): 40% used'\nexit 1\n"));
    // The owner's execute bit is needed for the script to be started as a program.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    LiveQuery q;
    q.program = script;
    q.env = QProcessEnvironment::systemEnvironment();
    // The test does not create this folder itself, yet the child must end up running in it.
    q.work_dir = config().home + QStringLiteral("/live-dir");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto l = fetch_live_usage(q);
    QVERIFY(l);
    QCOMPARE(l->five_hour->percent, 12);
    QCOMPARE(l->seven_day->percent, 40);
    // The fetch time must come from this query, so it cannot lie before the moment taken just
    // ahead of it.
    QVERIFY(l->fetched_at_ms >= before);
    QCOMPARE(QString::fromUtf8(test::read_bytes(config().home + QStringLiteral("/usage-cwd"))).trimmed(),
             q.work_dir);

    // Missing program, a hung child past its time-out and a cancelled query: none, promptly.
    q.program = config().home + QStringLiteral("/missing");
    QVERIFY(!fetch_live_usage(q));
    // With exec the sleep takes over the shell's own process, so ending that one process leaves no
    // sleep behind.
    QVERIFY(test::write_text(script, "#!/bin/sh\nexec sleep 30\n"));
    q.program = script;
    // The limit of ten seconds below is far above this time-out but well under the sleep's thirty,
    // so waiting for the child to finish would fail the test even on a slow machine.
    q.timeout_ms = 500;
    QElapsedTimer t;
    t.start();
    QVERIFY(!fetch_live_usage(q));
    QVERIFY(t.elapsed() < 10000);
    // Set before the query starts, the flag must be seen without anyone changing it later. The
    // time-out goes up to a minute so that it cannot be what ends the query within ten seconds.
    std::atomic<bool> cancel{true};
    q.timeout_ms = 60000;
    q.cancel = &cancel;
    t.restart();
    QVERIFY(!fetch_live_usage(q));
    QVERIFY(t.elapsed() < 10000);
}

HD_TEST_MAIN(TestClaudeAccount)
#include "tst_claude_account.moc"
