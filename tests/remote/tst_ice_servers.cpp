// The relay's ICE-server list against the local relay when its answer does not end: a body sent
// without end, or one byte at a time, is cut off at the size cap or the deadline, gives an empty
// list (the connection then works where a direct path exists) and leaves the window answering.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/ice_servers.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

using namespace hd;
using hd::test::TestRelay;

namespace {

// Resident memory of this process in KiB.
qint64 resident_kib() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

class TestIceServers : public QObject {
    Q_OBJECT
    std::unique_ptr<TestRelay> relay_;

  private slots:
    void initTestCase() { remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>()); }
    void init() {
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        save_setting(REMOTE_RELAY, relay_->ws_url().toStdString());
        remote::set_account(hd::test::sign_in_token_for(QStringLiteral("me@example.com")),
                            QStringLiteral("me@example.com"));
    }
    void cleanup() {
        relay_.reset();
        remote::sign_out();
    }

    void an_answer_without_end_gives_no_servers_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("a body without end") << int(TestRelay::TurnAnswer::Endless);
        QTest::newRow("a byte at a time") << int(TestRelay::TurnAnswer::Trickle);
    }
    void an_answer_without_end_gives_no_servers() {
        QFETCH(int, answer);
        relay_->set_turn_answer(TestRelay::TurnAnswer(answer));
        const qint64 before = resident_kib();
        // The window's event loop keeps its pace meanwhile.
        QElapsedTimer beat;
        qint64 longest_gap = 0;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] { longest_gap = std::max(longest_gap, beat.restart()); });
        beat.start();
        probe.start();

        remote::IceServers servers;
        QList<Json> got;
        QElapsedTimer took;
        took.start();
        servers.get([&](const Json& list) { got << list; });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 60'000);
        probe.stop();
        QCOMPARE(QString::fromStdString(got[0].dump()), QStringLiteral("[]"));
        // Cut off by the size cap at once, or by the deadline on the whole exchange.
        QVERIFY2(took.elapsed() < remote::IceServers::TIMEOUT_MS + 5'000,
                 qPrintable(QString::number(took.elapsed())));
        QVERIFY2(resident_kib() - before < 64 * 1024, qPrintable(QString::number(resident_kib() - before)));
        QVERIFY2(longest_gap < 1'000, qPrintable(QString::number(longest_gap)));
        QCOMPARE(relay_->http_requests().count(QStringLiteral("GET /api/turn")), 1);

        // The failure is kept for a while: the next phone does not wait for it again.
        servers.get([&](const Json& list) { got << list; });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 30'000);
        QCOMPARE(servers.fetches(), 1);
    }
};

HD_TEST_MAIN(TestIceServers)
#include "tst_ice_servers.moc"
