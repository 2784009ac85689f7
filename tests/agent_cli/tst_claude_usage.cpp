// The usage record's derived figures and the shared formatters.
#include "agent_cli/claude_status.h"
#include "tests/support/test_main.h"

#include <QTimeZone>

using namespace hd;

// Table-driven checks of the pure helpers behind the usage display. Qt Test calls each `_data`
// slot first to build a table, then runs the slot of the same name once per row. QFETCH looks a
// column up by name and type, so a renamed or retyped column has to change in both slots. Nothing
// is shared between rows, so they can be added or reordered freely.
class TestClaudeUsage : public QObject {
    Q_OBJECT
  private slots:
    void fmt_tokens_table_data();
    void fmt_tokens_table();
    void window_table_data();
    void window_table();
    void percent_and_remaining_data();
    void percent_and_remaining();
    void fmt_reset_table_data();
    void fmt_reset_table();
    void title_case_table_data();
    void title_case_table();
};

// Expected shape: plain digits below 1000, one decimal with k below 10000, whole k below a
// million, then one decimal with M. Exact halves go to the even digit.
void TestClaudeUsage::fmt_tokens_table_data() {
    QTest::addColumn<qlonglong>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0LL << "0";
    QTest::newRow("999") << 999LL << "999";
    QTest::newRow("1000") << 1000LL << "1.0k";
    // The form is picked from the raw count, before rounding: 9960 is still below 10000, so 9.96
    // prints with its decimal as 10.0k, while 10000 itself prints as 10k.
    QTest::newRow("9960 rounds up to 10.0k") << 9960LL << "10.0k";
    QTest::newRow("10000") << 10000LL << "10k";
    QTest::newRow("10500 half to even") << 10500LL << "10k";
    QTest::newRow("11500 half to even") << 11500LL << "12k";
    QTest::newRow("45600") << 45600LL << "46k";
    // 999.5 rounds to the even 1000 but stays in k, because the count has not reached a million.
    QTest::newRow("999500") << 999500LL << "1000k";
    QTest::newRow("1M") << 1000000LL << "1.0M";
    QTest::newRow("1.25M half to even") << 1250000LL << "1.2M";
    QTest::newRow("1.35M") << 1350000LL << "1.4M";
    QTest::newRow("12.3M") << 12345678LL << "12.3M";
}

void TestClaudeUsage::fmt_tokens_table() {
    QFETCH(qlonglong, n);
    QFETCH(QString, text);
    QCOMPARE(fmt_tokens(n), text);
}

// The rows fix the order of precedence: a pinned size, then the model name, then the peak. With
// none of these to go on, the window is 200000.
void TestClaudeUsage::window_table_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<qlonglong>("peak");
    QTest::addColumn<qlonglong>("pinned"); // -1: none pinned
    QTest::addColumn<qlonglong>("window");
    QTest::newRow("empty model") << "" << 0LL << -1LL << 200000LL;
    QTest::newRow("dated long-context family") << "claude-opus-4-6-20260101" << 0LL << -1LL << 1000000LL;
    QTest::newRow("upper-case family") << "Claude-Sonnet-4-6" << 0LL << -1LL << 1000000LL;
    QTest::newRow("1m mark") << "claude-sonnet-4-5[1m]" << 0LL << -1LL << 1000000LL;
    QTest::newRow("unknown, small peak") << "claude-haiku-4-5" << 150000LL << -1LL << 200000LL;
    QTest::newRow("unknown, peak at 200k") << "claude-haiku-4-5" << 200000LL << -1LL << 200000LL;
    QTest::newRow("unknown, peak above 200k") << "claude-haiku-4-5" << 200001LL << -1LL << 1000000LL;
    // Without a pin the guess has just two sizes, so a peak of 3000000 still gives 1000000 and not
    // the peak.
    QTest::newRow("unknown, peak above both") << "x" << 3000000LL << -1LL << 1000000LL;
    QTest::newRow("pinned wins over model") << "claude-opus-4-6" << 0LL << 500000LL << 500000LL;
    // A pin cannot be smaller than what was already used: 250000 pinned with a peak of 300000
    // gives 300000.
    QTest::newRow("pinned below peak") << "x" << 300000LL << 250000LL << 300000LL;
}

void TestClaudeUsage::window_table() {
    QFETCH(QString, model);
    QFETCH(qlonglong, peak);
    QFETCH(qlonglong, pinned);
    QFETCH(qlonglong, window);
    // The table cannot leave a cell empty, so any negative number stands for no pin; zero would be
    // passed on as a real pin.
    const std::optional<long long> pin = pinned < 0 ? std::nullopt : std::optional<long long>(pinned);
    QCOMPARE(context_window(model, peak, pin), window);
}

void TestClaudeUsage::percent_and_remaining_data() {
    QTest::addColumn<qlonglong>("context");
    QTest::addColumn<qlonglong>("peak");
    QTest::addColumn<int>("percent");
    QTest::addColumn<qlonglong>("remaining");
    QTest::newRow("no context") << 0LL << 0LL << 0 << 200000LL;
    QTest::newRow("1000 of 200k is half a percent: to even 0") << 1000LL << 1000LL << 0 << 199000LL;
    QTest::newRow("3000 of 200k is 1.5: to even 2") << 3000LL << 3000LL << 2 << 197000LL;
    QTest::newRow("5000 of 200k is 2.5: to even 2") << 5000LL << 5000LL << 2 << 195000LL;
    // 1001 of 200000 is 0.5005 percent, just past the half, so it goes up where 1000 went to 0.
    QTest::newRow("1001 rounds up") << 1001LL << 1001LL << 1 << 198999LL;
    QTest::newRow("full") << 200000LL << 200000LL << 100 << 0LL;
    // A peak above 200k moves the window to 1M; the latest context may be small again.
    QTest::newRow("after a big peak") << 100000LL << 250000LL << 10 << 900000LL;
}

void TestClaudeUsage::percent_and_remaining() {
    QFETCH(qlonglong, context);
    QFETCH(qlonglong, peak);
    QFETCH(int, percent);
    QFETCH(qlonglong, remaining);
    Usage u;
    u.context = context;
    u.peak = peak;
    // This model name does not imply a long window, so the peak alone decides between 200000 and
    // 1000000.
    u.model = QStringLiteral("claude-haiku-4-5");
    QCOMPARE(u.percent(), percent);
    QCOMPARE(u.remaining(), remaining);
    // Context beyond the window (a pinned size smaller than it): capped, nothing remains.
    QCOMPARE(usage_percent(250000, 200000), 100);
}

void TestClaudeUsage::fmt_reset_table_data() {
    QTest::addColumn<int>("offset_secs"); // reset relative to "now"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("none");
    // "now" is Wednesday 2026-07-15 10:00 local.
    QTest::newRow("none") << 0 << "" << true;
    QTest::newRow("30 s ago") << -30 << "resetting\u2026" << false;
    QTest::newRow("exactly now") << 0 << "resetting\u2026" << false;
    QTest::newRow("later today") << 5 * 3600 + 5 * 60 << "resets 3:05 PM" << false;
    // 14 h 30 min after 10:00 is 00:30 on the next date. Tomorrow goes by the calendar date, not
    // by 24 hours having passed.
    QTest::newRow("just after midnight is tomorrow")
        << 14 * 3600 + 30 * 60 << "resets tomorrow 12:30 AM" << false;
    QTest::newRow("two days") << 2 * 86400 << "resets Fri 10:00 AM" << false;
    // Seven days is the last offset shown by weekday, although it is the same weekday as today;
    // from eight on the date is used.
    QTest::newRow("seven days names today's weekday") << 7 * 86400 << "resets Wed 10:00 AM" << false;
    QTest::newRow("eight days: month and day") << 8 * 86400 << "resets Jul 23 10:00 AM" << false;
    QTest::newRow("noon") << 2 * 3600 << "resets 12:00 PM" << false;
}

void TestClaudeUsage::fmt_reset_table() {
    QFETCH(int, offset_secs);
    QFETCH(QString, text);
    QFETCH(bool, none);
    // Built in local time but handed over as UTC, so fmt_reset has to convert back for the clock
    // times to match. The day rows add 86400 seconds per day, which keeps 10:00 only while no
    // clock change falls in between.
    const QDateTime now(QDate(2026, 7, 15), QTime(10, 0), Qt::LocalTime);
    const std::optional<QDateTime> when =
        none ? std::nullopt : std::optional<QDateTime>(now.addSecs(offset_secs).toUTC());
    QCOMPARE(fmt_reset(when, now.toUTC()), text);
}

void TestClaudeUsage::title_case_table_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "plus"
                           << "Plus";
    QTest::newRow("underscore") << "team_plus"
                                << "Team_Plus";
    QTest::newRow("mixed case") << "eNTERprise"
                                << "Enterprise";
    // The digit ends a word, so the x after the 5 starts a new one and is raised.
    QTest::newRow("digit breaks words") << "max5x"
                                        << "Max5X";
    QTest::newRow("empty") << ""
                           << "";
}

void TestClaudeUsage::title_case_table() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(title_case(in), out);
}

// The .moc include has to stay below the class, since a Q_OBJECT class declared in a .cpp gets its
// meta-object code from there.
HD_TEST_MAIN(TestClaudeUsage)
#include "tst_claude_usage.moc"
