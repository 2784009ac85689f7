// The relay session against a local relay, checked from the phone's side with scripted phones
// that compute the device proof themselves: the greeting, the challenge and who is told what,
// reconnecting on the schedule, a dead socket found by the ping, being displaced, and the frames
// that are ignored.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/phone_gate.h"
#include "remote/remote_session.h"
#include "tests/support/loop_probe.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QSignalSpy>
#include <QWebSocket>
#include <algorithm>
#include <memory>

using namespace hd::remote;
using hd::test::ScriptedPhone;
using hd::test::TestRelay;
using Json = hd::Json;

namespace {

const QString ACCOUNT = QStringLiteral("me@example.com");
const QString PASSWORD = QStringLiteral("a long device passphrase");

QString type_of(const Json& frame) {
    return QString::fromStdString(frame.value("t", std::string()));
}

QStringList types(const QList<Json>& frames) {
    QStringList out;
    for (const Json& f : frames)
        out << type_of(f);
    return out;
}

// What the window part that answers phones would send them, to see who gets it and when.
struct WindowStandIn {
    int lists = 0;
    explicit WindowStandIn(RemoteSession& session) {
        session.handle_phone_frames(QStringLiteral("list"), [this, &session](const QString&, const Json&) {
            ++lists;
            session.send_to_allowed(Json{{"t", "terms"}, {"list", Json::array()}});
        });
        QObject::connect(&session, &RemoteSession::phoneAllowed, &session, [&session](const QString& client) {
            session.send_to_phone(client, Json{{"t", "terms"}, {"list", Json::array()}});
            session.send_to_phone(client, Json{{"t", "state"}, {"projects", Json::array()}});
        });
    }
};

} // namespace

class TestRelaySession : public QObject {
    Q_OBJECT
    std::unique_ptr<TestRelay> relay_;

    static RemoteSession::Timings quick() {
        RemoteSession::Timings t;
        t.ping_ms = 200;
        t.dead_after_ms = 1'500;
        return t;
    }
    std::unique_ptr<ScriptedPhone> phone() {
        auto p = std::make_unique<ScriptedPhone>(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        return p;
    }
    static bool online(RemoteSession& s) {
        return QTest::qWaitFor([&s] { return s.status() == QLatin1String("online"); }, 30'000);
    }

  private slots:
    void initTestCase() { set_token_store(std::make_shared<hd::test::MemoryCredentialStore>()); }

    void init() {
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        hd::save_setting(hd::REMOTE_RELAY, relay_->ws_url().toStdString());
        set_enabled(true);
        set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
        write_token(hd::REMOTE_TOKEN, QStringLiteral("relay-token-0"));
        QVERIFY(set_device_password(PASSWORD));
    }
    void cleanup() {
        // Nothing meant for phones ever went to the relay unaddressed.
        if (relay_) QCOMPARE(types(relay_->bare_frames()), QStringList());
        relay_.reset();
        set_device_password({});
        sign_out();
        write_token(hd::REMOTE_TOKEN, {});
    }

    void hello_carries_the_tokens_and_the_name_data() {
        QTest::addColumn<bool>("with_tokens");
        QTest::newRow("signed in") << true;
        QTest::newRow("no tokens") << false;
    }
    void hello_carries_the_tokens_and_the_name() {
        QFETCH(bool, with_tokens);
        if (!with_tokens) {
            sign_out();
            write_token(hd::REMOTE_TOKEN, {});
        }
        RemoteSession session;
        QSignalSpy statuses(&session, &RemoteSession::statusChanged);
        session.start();
        QVERIFY(online(session));
        QCOMPARE(relay_->hellos().size(), 1);
        const Json hello = relay_->hellos()[0];
        const QString name = QHostInfo::localHostName();
        QCOMPARE(QString::fromStdString(hello["name"]), name.isEmpty() ? QStringLiteral("harrowdeck") : name);
        if (with_tokens) {
            QCOMPARE(QString::fromStdString(hello["token"]), QStringLiteral("relay-token-0"));
            QCOMPARE(QString::fromStdString(hello["session"]), hd::test::sign_in_token_for(ACCOUNT));
        } else {
            QVERIFY(hello["token"].is_null());
            QVERIFY(hello["session"].is_null());
        }
        // "ready" gave a relay token to keep.
        QCOMPARE(relay_token(), QStringLiteral("relay-token-1"));
        QCOMPARE(statuses.size(), 2); // connecting, online
        QCOMPARE(session.clients(), 0);
    }

    void ready_without_a_token_keeps_an_empty_one() {
        relay_->set_relay_token(std::nullopt);
        RemoteSession session;
        session.start();
        QVERIFY(online(session));
        QCOMPARE(relay_token(), QString());
    }

    // The first phone is greeted with a challenge; until it proves the password it receives the
    // challenge frames and nothing else; a wrong proof and a replayed one are refused; the right
    // one is answered "authok" and only then does the window's state follow.
    void a_phone_must_prove_the_password() {
        RemoteSession session;
        WindowStandIn window(session);
        session.start();
        QVERIFY(online(session));
        auto p = phone();
        QVERIFY(p->wait_connected());
        const Json first = p->wait_for(QStringLiteral("authneed"));
        QVERIFY(!first.is_null());
        QCOMPARE(first["iters"].get<int>(), 200000);
        QCOMPARE(QString::fromStdString(first["salt"]), device_challenge()->salt);
        QCOMPARE(QString::fromStdString(first["nonce"]).size(), 32);
        QTRY_COMPARE_WITH_TIMEOUT(session.clients(), 1, 30'000);

        // Asking for anything brings a fresh challenge and nothing else, once the one it has is
        // old enough to be renewed (a phone is not answered frame by frame).
        Json second;
        QVERIFY(QTest::qWaitFor(
            [&] {
                p->send(Json{{"t", "list"}});
                second = p->wait_for(QStringLiteral("authneed"), 2, 300);
                return !second.is_null();
            },
            30'000));
        QVERIFY(first["nonce"] != second["nonce"]);
        QCOMPARE(window.lists, 0);

        // A wrong proof.
        p->send(ScriptedPhone::auth_for(QStringLiteral("not it"), second));
        QVERIFY(!p->wait_for(QStringLiteral("authbad")).is_null());

        p->send(Json{{"t", "list"}});
        const Json third = p->wait_for(QStringLiteral("authneed"), 3);
        const Json right = ScriptedPhone::auth_for(PASSWORD, third);
        p->send(right);
        QVERIFY(!p->wait_for(QStringLiteral("authok")).is_null());
        QVERIFY(!p->wait_for(QStringLiteral("state")).is_null());
        QCOMPARE(types(p->frames()),
                 (QStringList{"authneed", "authneed", "authbad", "authneed", "authok", "terms", "state"}));
        QCOMPARE(session.allowed_phones().size(), 1);

        // The same answer again: its nonce was used up.
        p->send(right);
        QVERIFY(!p->wait_for(QStringLiteral("authbad"), 2).is_null());
        QVERIFY(session.allowed_phones().isEmpty());
        p->send(Json{{"t", "list"}});
        QVERIFY(!p->wait_for(QStringLiteral("authneed"), 4).is_null());
        QCOMPARE(window.lists, 0);
    }

    // Two phones: what one may see never reaches the other before it proves the password.
    void only_cleared_phones_are_told_anything() {
        RemoteSession session;
        WindowStandIn window(session);
        session.start();
        QVERIFY(online(session));
        auto a = phone();
        auto b = phone();
        QVERIFY(a->unlock(PASSWORD));
        QVERIFY(!b->wait_for(QStringLiteral("authneed")).is_null());
        a->send(Json{{"t", "list"}});
        QVERIFY(!a->wait_for(QStringLiteral("terms"), 2).is_null());
        QCOMPARE(window.lists, 1);
        // b's own frame is answered with a new challenge once the one it holds is old enough to
        // be renewed; whatever a's list sent b came before it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                b->send(Json{{"t", "list"}});
                return !b->wait_for(QStringLiteral("authneed"), 2, 300).is_null();
            },
            30'000));
        QCOMPARE(window.lists, 1);
        QCOMPARE(b->count(QStringLiteral("terms")), 0);
        QCOMPARE(b->count(QStringLiteral("state")), 0);
    }

    // Before it has proved the password a phone can send nothing large: a 16 MB frame and a run
    // of 5 KB frames are dropped unanswered, a flood of small ones brings one challenge per
    // interval, and meanwhile the window keeps answering and a cleared phone is heard, large
    // frames included.
    void a_phone_at_the_prompt_cannot_flood_the_window() {
        RemoteSession session;
        WindowStandIn window(session);
        QList<int> list_sizes;
        session.handle_phone_frames(QStringLiteral("list"), [&](const QString&, const Json& frame) {
            list_sizes << int(frame.dump().size());
            session.send_to_allowed(Json{{"t", "terms"}, {"list", Json::array()}});
        });
        session.start();
        QVERIFY(online(session));
        auto cleared = phone();
        QVERIFY(cleared->unlock(PASSWORD));
        auto stranger = phone();
        QVERIFY(!stranger->wait_for(QStringLiteral("authneed")).is_null());

        QElapsedTimer took;
        took.start();
        stranger->send(Json{{"t", "list"}, {"pad", std::string(16 << 20, 'x')}});
        for (int i = 0; i < 200; ++i)
            stranger->send(Json{{"t", "list"}, {"pad", std::string(5 * 1024, 'x')}});
        for (int i = 0; i < 5'000; ++i)
            stranger->send(Json{{"t", "size"}, {"id", "x"}});
        // The stranger's frames are taken in order: its wrong answer's "authbad" comes after all.
        stranger->send(Json{{"t", "auth"}, {"nonce", "n"}, {"proof", "00"}});
        hd::test::LoopProbe probe;
        QVERIFY(!stranger->wait_for(QStringLiteral("authbad"), 1, 120'000).is_null());
        probe.stop();
        QVERIFY(list_sizes.isEmpty());
        const int challenges = stranger->count(QStringLiteral("authneed"));
        QVERIFY2(challenges <= 2 + int(took.elapsed() / PhoneGate::CHALLENGE_INTERVAL_MS),
                 qPrintable(QString::number(challenges)));
        QCOMPARE(stranger->count(QStringLiteral("terms")), 0);
        qInfo("the stranger's frames took %lld ms; the longest stall of the event loop %lld ms",
              took.elapsed(), probe.longest());
        QVERIFY2(probe.longest() < 1'000, qPrintable(QString::number(probe.longest())));

        cleared->send(Json{{"t", "list"}, {"pad", std::string(64 * 1024, 'y')}});
        QVERIFY(!cleared->wait_for(QStringLiteral("terms"), 2).is_null());
        QCOMPARE(list_sizes.size(), 1);
    }

    // Without a device password no phone is allowed: it is told so and nothing it sends acts.
    void without_a_password_no_phone_is_allowed() {
        QVERIFY(set_device_password({}));
        RemoteSession session;
        WindowStandIn window(session);
        session.start();
        QVERIFY(online(session));
        auto p = phone();
        QVERIFY(!p->wait_for(QStringLiteral("locked")).is_null());
        p->send(Json{{"t", "list"}});
        p->send(Json{{"t", "auth"}, {"nonce", "x"}, {"proof", "00"}});
        QVERIFY(!p->wait_for(QStringLiteral("locked"), 2).is_null());
        QCOMPARE(window.lists, 0);
        QVERIFY(session.allowed_phones().isEmpty());
        QCOMPARE(p->count(QStringLiteral("authok")), 0);
        QCOMPARE(p->count(QStringLiteral("terms")), 0);
    }

    // A frame from a client the relay never announced acts on nothing and is not answered.
    void an_unannounced_phone_never_acts() {
        QVERIFY(set_device_password({}));
        RemoteSession session;
        int handled = 0;
        session.handle_phone_frames(QStringLiteral("in"),
                                    [&handled](const QString&, const Json&) { ++handled; });
        session.start();
        QVERIFY(online(session));
        relay_->send_to_hosts(ACCOUNT, Json{{"t", "in"}, {"client", "ghost"}, {"id", "x"}, {"d", "ls\r"}});
        relay_->send_to_hosts(ACCOUNT,
                              Json{{"t", "auth"}, {"client", "ghost"}, {"nonce", "n"}, {"proof", "00"}});
        // Anything the session sent back would come before the relay's answer to this.
        auto p = phone();
        QVERIFY(!p->wait_for(QStringLiteral("locked")).is_null());
        QCOMPARE(handled, 0);
        for (const Json& f : relay_->host_frames())
            QVERIFY(QString::fromStdString(f.value("client", std::string())) != QLatin1String("ghost"));
    }

    // Frames that are not JSON objects, and frame types nobody handles, are ignored without a reply.
    void garbage_is_ignored() {
        RemoteSession session;
        session.start();
        QVERIFY(online(session));
        const int before = int(relay_->host_frames().size());
        relay_->send_text_to_hosts(ACCOUNT, QStringLiteral("not json"));
        relay_->send_to_hosts(ACCOUNT, Json::array({1, 2}));
        relay_->send_to_hosts(ACCOUNT, Json{{"t", "client_left"}, {"client", "never-seen"}});
        QTRY_COMPARE_WITH_TIMEOUT(session.clients(), 0, 30'000);
        // A phone joining is answered at once; frames are handled and answered in order, so any
        // answer to the garbage went out before that one.
        relay_->send_to_hosts(ACCOUNT, Json{{"t", "client_joined"}, {"client", "marker"}});
        const auto to_marker = [](const Json& f) {
            return QString::fromStdString(f.value("client", std::string())) == QLatin1String("marker");
        };
        const auto marker_answered = [&] {
            const QList<Json> frames = relay_->host_frames();
            return std::any_of(frames.cbegin(), frames.cend(), to_marker);
        };
        QTRY_VERIFY_WITH_TIMEOUT(marker_answered(), 30'000);
        QCOMPARE(session.status(), QStringLiteral("online"));
        const QList<Json> frames = relay_->host_frames();
        for (qsizetype i = before; i < frames.size(); ++i)
            QVERIFY2(to_marker(frames[i]), frames[i].dump().c_str());
    }

    // After the relay goes away the session waits 500, 1000, 2000 ms (each with a little added);
    // once it is back, has said "ready" and the connection has held a while, the next wait is
    // 500 ms again.
    void reconnects_on_the_schedule() {
        RemoteSession::Timings t;
        t.steady_ms = 300;
        RemoteSession session(t, nullptr);
        QList<int> delays;
        connect(&session, &RemoteSession::retryScheduled, this, [&delays](int, int ms) { delays << ms; });
        session.start();
        QVERIFY(online(session));
        relay_->stop();
        QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 3, 30'000);
        const int base[] = {500, 1000, 2000};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(delays[i] >= base[i] && delays[i] <= base[i] * 1.2,
                     qPrintable(QString::number(delays[i])));
        }
        QVERIFY(relay_->start());
        QVERIFY(online(session));
        QCOMPARE(relay_->hellos().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(session.attempt(), 0, 30'000);
        delays.clear();
        relay_->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!delays.isEmpty(), 30'000);
        QVERIFY(delays[0] >= 500 && delays[0] <= 600);
    }

    // A relay that takes the socket but does not let this machine in, or lets it in only to hang
    // up at once, is asked again on the growing schedule, never in a tight loop; one whose
    // connections hold start the schedule over each time.
    void a_relay_that_refuses_is_asked_ever_more_slowly_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("hang_up_after_ms");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<bool>("went_online");
        using A = TestRelay::HelloAnswer;
        const QList<int> growing{20, 40, 80, 160, 320, 600, 600};
        QTest::newRow("the sign-in refused") << int(A::HangUp) << 0 << growing << false;
        QTest::newRow("hello never answered") << int(A::Silence) << 0 << growing << false;
        QTest::newRow("ready, then hung up on") << int(A::ReadyThenHangUp) << 0 << growing << true;
        QTest::newRow("ready, and holds a while")
            << int(A::ReadyThenHangUp) << 700 << QList<int>{20, 20, 20} << true;
    }
    void a_relay_that_refuses_is_asked_ever_more_slowly() {
        QFETCH(int, answer);
        QFETCH(int, hang_up_after_ms);
        QFETCH(QList<int>, delays);
        QFETCH(bool, went_online);
        relay_->set_hello_answer(TestRelay::HelloAnswer(answer), hang_up_after_ms);
        RemoteSession::Timings t;
        t.backoff_ms = {20, 40, 80, 160, 320, 600};
        t.jitter = 0;
        t.ready_timeout_ms = 300;
        t.steady_ms = 400;
        RemoteSession session(t, nullptr);
        QList<int> taken;
        int onlines = 0;
        QElapsedTimer since_open;
        QList<qint64> connected_for;
        connect(&session, &RemoteSession::statusChanged, this, [&](const QString& status) {
            if (status == QLatin1String("online")) ++onlines;
            if (status == QLatin1String("connecting")) since_open.start();
            if (status == QLatin1String("offline") && since_open.isValid())
                connected_for << since_open.elapsed();
        });
        connect(&session, &RemoteSession::retryScheduled, this, [&taken](int, int ms) { taken << ms; });
        session.start();
        QTRY_VERIFY_WITH_TIMEOUT(taken.size() >= delays.size(), 60'000);
        session.stop();
        QCOMPARE(taken.mid(0, delays.size()), delays);
        QCOMPARE(onlines > 0, went_online);
        if (TestRelay::HelloAnswer(answer) == TestRelay::HelloAnswer::Silence) {
            // Each silent relay was waited for until the deadline, then left.
            for (qint64 ms : connected_for.mid(0, delays.size()))
                QVERIFY2(ms >= 280, qPrintable(QString::number(ms)));
        }
        QCOMPARE(session.clients(), 0);
    }

    // The whole table, quickly: from the sixth attempt on the last delay repeats.
    void the_schedule_tops_out() {
        relay_->stop();
        RemoteSession::Timings t;
        t.backoff_ms = {5, 10, 20, 40, 80, 150};
        t.jitter = 0;
        RemoteSession session(t, nullptr);
        QList<int> delays;
        connect(&session, &RemoteSession::retryScheduled, this, [&delays](int, int ms) { delays << ms; });
        session.start();
        QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 8, 30'000);
        QCOMPARE(delays.mid(0, 8), (QList<int>{5, 10, 20, 40, 80, 150, 150, 150}));
        session.stop();
        QCOMPARE(session.scheduled_delay_ms(), 0);
    }

    // A relay that stops answering (not even WebSocket pings) is found out and left.
    void a_dead_socket_is_found_by_the_ping() {
        RemoteSession session(quick(), nullptr);
        session.start();
        QVERIFY(online(session));
        relay_->freeze(6'000);
        QTRY_VERIFY_WITH_TIMEOUT(session.status() != QLatin1String("online"), 30'000);
        QVERIFY(online(session));
        QCOMPARE(relay_->host_connections(), 2);
    }

    // Another window of the account took over: said once, and no reconnect until asked.
    void displaced_is_told_once_and_stays_offline() {
        RemoteSession session;
        QSignalSpy errors(&session, &RemoteSession::error);
        session.start();
        QVERIFY(online(session));
        QWebSocket other;
        other.open(QUrl(relay_->ws_url() + QStringLiteral("/ws/host")));
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QAbstractSocket::ConnectedState, 30'000);
        other.sendTextMessage(QString::fromStdString(Json{
            {"t", "hello"},
            {"token", nullptr},
            {"session", hd::test::sign_in_token_for(ACCOUNT).toStdString()},
            {"name", "other"}}.dump()));
        QTRY_COMPARE_WITH_TIMEOUT(session.status(), QStringLiteral("offline"), 30'000);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("This session was taken over by another window."));
        QCOMPARE(session.scheduled_delay_ms(), 0);
        // Switching Remote off and on takes the session back.
        session.stop();
        session.start();
        QVERIFY(online(session));
        QCOMPARE(errors.size(), 1);
        other.abort();
    }

    // Plain ws:// reaches only a relay on this computer.
    void plain_ws_only_on_loopback() {
        hd::save_setting(hd::REMOTE_RELAY, "ws://10.255.255.1:9");
        RemoteSession session;
        QSignalSpy errors(&session, &RemoteSession::error);
        session.start();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0][0].toString().contains(QStringLiteral("ws://10.255.255.1:9")));
        QCOMPARE(session.status(), QStringLiteral("offline"));
        QCOMPARE(session.scheduled_delay_ms(), 0);
    }

    void stop_while_connecting_stays_offline() {
        relay_->freeze(500); // the handshake is not answered meanwhile
        RemoteSession session;
        session.start();
        QCOMPARE(session.status(), QStringLiteral("connecting"));
        session.stop();
        QCOMPARE(session.status(), QStringLiteral("offline"));
        QCOMPARE(session.scheduled_delay_ms(), 0);
        // Asked once it is back, the relay has answered what it held; nothing of it came through.
        QCOMPARE(relay_->open_hosts(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(session.status(), QStringLiteral("offline"));
        QCOMPARE(relay_->open_hosts(), 0);
        QCOMPARE(relay_->hellos().size(), 0);
    }

    void reconnect_needs_remote_enabled() {
        set_enabled(false);
        RemoteSession session;
        session.reconnect();
        QCOMPARE(session.status(), QStringLiteral("offline"));
        set_enabled(true);
        session.reconnect();
        QVERIFY(online(session));
        // Reconnecting an open session goes through a close and comes back with a new hello.
        session.reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(relay_->hellos().size(), 2, 30'000);
        QVERIFY(online(session));
    }

    // "Sign out all devices": the relay is asked to, the count goes to 0, the socket stays.
    void unpair_signs_every_phone_out() {
        RemoteSession session;
        session.start();
        QVERIFY(online(session));
        auto p = phone();
        QVERIFY(p->unlock(PASSWORD));
        QSignalSpy counts(&session, &RemoteSession::clientsChanged);
        session.unpair_all();
        QCOMPARE(session.clients(), 0);
        QCOMPARE(counts.size(), 1);
        QVERIFY(!p->wait_for(QStringLiteral("unpaired")).is_null());
        QTRY_VERIFY_WITH_TIMEOUT(!p->connected(), 30'000);
        QVERIFY(session.allowed_phones().isEmpty());
        QCOMPARE(session.status(), QStringLiteral("online"));
        QCOMPARE(types(relay_->host_frames()).count(QStringLiteral("unpair")), 1);
    }

    // A changed password: every cleared phone is challenged again at once.
    void relock_challenges_again() {
        RemoteSession session;
        session.start();
        QVERIFY(online(session));
        auto p = phone();
        QVERIFY(p->unlock(PASSWORD));
        const int challenges = p->count(QStringLiteral("authneed"));
        QSignalSpy relocked(&session, &RemoteSession::relocked);
        QVERIFY(set_device_password(QStringLiteral("another passphrase")));
        session.relock();
        QCOMPARE(relocked.size(), 1);
        QVERIFY(session.allowed_phones().isEmpty());
        const Json fresh = p->wait_for(QStringLiteral("authneed"), challenges + 1);
        QVERIFY(!fresh.is_null());
        p->send(ScriptedPhone::auth_for(PASSWORD, fresh));
        QVERIFY(!p->wait_for(QStringLiteral("authbad")).is_null());
        QVERIFY2(p->unlock(QStringLiteral("another passphrase")), qPrintable(types(p->frames()).join(' ')));
    }
};

HD_TEST_MAIN(TestRelaySession)
#include "tst_relay_session.moc"
