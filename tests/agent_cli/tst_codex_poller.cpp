// The Codex poller: the first reading once the event loop runs (account, then limits), figures
// written later picked up on the next tick, and nothing emitted after shutdown.
#include "agent_cli/codex_poller.h"
#include "agent_cli/codex_status_readers.h"
#include "tests/support/test_main.h"

#include <QDate>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace hd;

namespace {

// Upper limit for each wait. Waits end as soon as their condition holds, so only a failing run
// takes this long.
constexpr int WAIT_MS = 10000;

// Writes under today's date folder, in the year/month/day layout below the sessions root. The
// record has no token info, just a primary limit over 300 minutes, and ends in a line feed so it
// is a complete line.
void write_limits(const QString& name, int percent) {
    const QString dir = codex::sessions_root() + QDate::currentDate().toString(QStringLiteral("/yyyy/MM/dd"));
    test::write_text(dir + QStringLiteral("/rollout-") + name + QStringLiteral(".jsonl"),
                     QStringLiteral(R"({"type":"event_msg","payload":{"type":"token_count","info":null,)"
                                    R"("rate_limits":{"primary":{"used_percent":%1,"window_minutes":300}}}})"
                                    "\n")
                         .arg(percent)
                         .toUtf8());
}

// The id token has the three dot-separated parts of a JWT. Only the middle one, the claims,
// varies: it is base64url without padding, as that format requires.
void write_login(const QByteArray& email) {
    const QByteArray claims = R"({"email":")" + email + R"("})";
    test::write_text(codex::login_file(),
                     R"({"tokens":{"id_token":"eyJhbGciOiJSUzI1NiJ9.)" +
                         claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                         R"(.c2ln"}})");
}

} // namespace

// Each test writes files under the Codex home, starts its own poller and lets a spy's wait or a
// QTRY macro run the event loop, without which no reading happens.
class TestCodexPoller : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function, so no login or limits carry over. It deletes
    // the whole directory, so codex_home() must point to a scratch place when this program runs.
    void init() { QDir(codex::codex_home()).removeRecursively(); }

    void first_reading_once_the_loop_runs() {
        write_login("me@example.com");
        write_limits("a", 12);
        // An interval longer than WAIT_MS, so what arrives comes from the first reading and not
        // from a tick.
        CodexPoller poller(60000);
        // Two spies cannot tell which signal came first, so both handlers append to one list.
        QStringList order;
        connect(&poller, &CodexPoller::account, this, [&] { order << QStringLiteral("account"); });
        connect(&poller, &CodexPoller::limits, this, [&] { order << QStringLiteral("limits"); });
        QSignalSpy accounts(&poller, &CodexPoller::account);
        QSignalSpy limits(&poller, &CodexPoller::limits);
        QCOMPARE(accounts.count(), 0); // nothing during construction
        // Waiting for limits is enough for both signals, since the account is emitted before them.
        QVERIFY(limits.wait(WAIT_MS));
        QCOMPARE(order, (QStringList{QStringLiteral("account"), QStringLiteral("limits")}));
        const auto account = accounts.at(0).at(0).value<codex::OptionalAccount>();
        QVERIFY(account);
        QCOMPARE(account->email, QStringLiteral("me@example.com"));
        const auto figures = limits.at(0).at(0).value<codex::OptionalUsageLimits>();
        QVERIFY(figures && figures->primary);
        QCOMPARE(figures->primary->percent, 12);
    }

    void later_figures_on_the_next_tick() {
        CodexPoller poller(50);
        QSignalSpy limits(&poller, &CodexPoller::limits);
        QVERIFY(limits.wait(WAIT_MS));
        // With no session files the signal still comes, carrying an empty value.
        QVERIFY(!limits.last().at(0).value<codex::OptionalUsageLimits>());
        write_limits("b", 40);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Looks at the latest emission each time, as empty readings may come before the
                // one with 40.
                const auto figures = limits.last().at(0).value<codex::OptionalUsageLimits>();
                return figures && figures->primary && figures->primary->percent == 40;
            }(),
            WAIT_MS);
    }

    void rests_while_nothing_changes_until_nudged() {
        CodexPoller poller(50);
        QSignalSpy limits(&poller, &CodexPoller::limits);
        // The rest between ticks grows from 50 ms to at least 400 while readings stay the same.
        QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms() >= 400, WAIT_MS);
        poller.nudge();
        // Checked with no event loop in between, so nudge() itself has to reset the interval.
        QCOMPARE(poller.rest_ms(), 50);
        // New figures bring the interval back too, and show.
        QTRY_VERIFY_WITH_TIMEOUT(poller.rest_ms() >= 400, WAIT_MS);
        write_limits("d", 70);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto figures = limits.last().at(0).value<codex::OptionalUsageLimits>();
                return figures && figures->primary && figures->primary->percent == 70;
            }(),
            WAIT_MS);
        QCOMPARE(poller.rest_ms(), 50);
    }

    void nothing_after_shutdown() {
        write_limits("c", 5);
        CodexPoller poller(20);
        QSignalSpy limits(&poller, &CodexPoller::limits);
        // Proves that the poller was emitting before it is stopped; otherwise silence afterwards
        // would mean nothing.
        QVERIFY(limits.wait(WAIT_MS));
        poller.shutdown();
        // Counted after shutdown, because ticks before it may have added emissions.
        const int seen = limits.count();
        // A refresh emits while it runs, and every tick is a refresh: one more tells for them all.
        poller.refresh();
        QCoreApplication::processEvents();
        QCOMPARE(limits.count(), seen);
    }
};

HD_TEST_MAIN(TestCodexPoller)
#include "tst_codex_poller.moc"
