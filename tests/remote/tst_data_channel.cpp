// Each phone's own WebRTC data channel, against the local relay, scripted phones that prove the
// device password and an independent aiortc peer as the phone's end of the channel: the offer
// after "authok", frames riding the open channel instead of the relay, a frame's sender taken
// from its channel, frames too large for a channel and frames after it closed going by the relay,
// the setting that keeps everything on the relay, and relock closing every channel.
#include "base/secret_store.h"
#include "remote/data_bridge.h"
#include "remote/relay_frame.h"
#include "tests/remote/phone_relay_fixture.h"
#include "tests/remote/webrtcbin_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/webrtc_phone.h"

#include <algorithm>
#include <memory>

using namespace hd;
using hd::test::ScriptedPhone;
using hd::test::WebRtcPhone;

namespace {

Json probe(int n, const std::string& body = {}) {
    Json frame{{"t", "probe"}, {"n", n}};
    if (!body.empty()) frame["d"] = body;
    return frame;
}

// The probe numbers a phone got, by the relay and on its channel.
QList<int> relay_probes(const ScriptedPhone& phone) {
    QList<int> out;
    for (const Json& f : phone.of_type(QStringLiteral("probe")))
        out << f.value("n", -1);
    return out;
}
QList<int> channel_probes(const WebRtcPhone& peer) {
    QList<int> out;
    for (const QString& text : peer.dc_messages()) {
        const Json f = Json::parse(text.toStdString(), nullptr, false);
        if (f.is_object() && f.value("t", std::string()) == "probe") out << f.value("n", -1);
    }
    return out;
}

} // namespace

class TestDataChannel : public QObject, hd::test::PhoneRelayFixture {
    Q_OBJECT
    hd::test::Sandbox sandbox_;
    std::unique_ptr<remote::DataBridge> bridge_;
    QList<QPair<QString, Json>> probes_from_phones_;

    // A phone past the password whose channel is open; its client id.
    QString open_channel(ScriptedPhone& phone, WebRtcPhone& peer) {
        if (!phone.unlock(PASSWORD)) return {};
        const Json offer = phone.wait_for(QStringLiteral("dc"));
        if (offer.is_null()) {
            qWarning("no offer");
            return {};
        }
        const QString client = QString::fromStdString(offer["d"].value("client", std::string()));
        const Json answer = peer.dc_answer(offer["d"]);
        if (answer.is_null()) {
            qWarning("no answer");
            return {};
        }
        phone.send(Json{{"t", "dc"}, {"d", answer}});
        if (!peer.wait_dc_open(true)) {
            qWarning("the channel did not open: %s", qPrintable(peer.errors()));
            return {};
        }
        if (!QTest::qWaitFor([&] { return bridge_->open_phones().contains(client); }, 60'000)) return {};
        return client;
    }
    // "to" frames the relay carried for one phone.
    int relayed_to(const QString& client, const char* type) const {
        int n = 0;
        for (const Json& f : relay_->host_frames())
            if (f.value("t", std::string()) == "to" &&
                f.value("client", std::string()) == client.toStdString() &&
                f["m"].value("t", std::string()) == type)
                ++n;
        return n;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(remote::DataBridge::available(), "GStreamer webrtcbin with SCTP is needed here");
        QVERIFY(set_up_accounts());
        sandbox_.set_env("HARROWDECK_ICE_ADDRESSES", QByteArray("127.0.0.1"));
    }
    void cleanupTestCase() { remote::set_device_password({}); }

    void init() {
        save_setting(REMOTE_FAST_PATH, true);
        QVERIFY(start_relay());
        session_ = std::make_unique<remote::RemoteSession>();
        bridge_ = std::make_unique<remote::DataBridge>(session_.get());
        probes_from_phones_.clear();
        session_->handle_phone_frames(QStringLiteral("probe"),
                                      [this](const QString& client, const Json& frame) {
                                          probes_from_phones_ << qMakePair(client, frame);
                                      });
        QVERIFY(go_online());
    }
    void cleanup() {
        bridge_.reset();
        stop_relay();
        QVERIFY(remote::set_device_password(PASSWORD));
    }

    // Once the channel is open the phone's frames ride it and the relay carries none of them;
    // what the phone writes on it is its own, whatever "client" it names.
    void frames_ride_the_open_channel() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString client = open_channel(phone, peer);
        QVERIFY2(!client.isEmpty(), qPrintable(peer.errors()));
        QCOMPARE(bridge_->offers_made(), 1);
        for (int n = 1; n <= 50; ++n)
            session_->send_to_allowed(probe(n));
        QTRY_COMPARE_WITH_TIMEOUT(channel_probes(peer).size(), 50, 60'000);
        QList<int> expected;
        for (int n = 1; n <= 50; ++n)
            expected << n;
        QCOMPARE(channel_probes(peer), expected);
        QCOMPARE(relayed_to(client, "probe"), 0);
        QVERIFY(relay_probes(phone).isEmpty());

        peer.dc_send(QStringLiteral(R"({"t":"probe","client":"somebody-else","n":7})"));
        peer.dc_send(QStringLiteral("not json"));
        peer.dc_send(QStringLiteral("[1,2]"));
        peer.dc_send(QStringLiteral(R"({"t":"probe","n":8})"));
        QTRY_COMPARE_WITH_TIMEOUT(probes_from_phones_.size(), 2, 60'000);
        QCOMPARE(probes_from_phones_[0].first, client);
        QCOMPARE(probes_from_phones_[1].first, client);
    }

    // A frame larger than a channel takes goes by the relay; after the phone closes its channel
    // every frame does, and each frame arrives once, by one road or the other.
    void the_relay_takes_what_the_channel_cannot() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString client = open_channel(phone, peer);
        QVERIFY2(!client.isEmpty(), qPrintable(peer.errors()));
        session_->send_to_allowed(probe(1));
        session_->send_to_allowed(probe(2, std::string(100 * 1024, 'x')));
        session_->send_to_allowed(probe(3));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone), QList<int>({2}), 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(channel_probes(peer), QList<int>({1, 3}), 60'000);

        peer.dc_close();
        QVERIFY(peer.wait_dc_open(false));
        QTRY_VERIFY_WITH_TIMEOUT(!bridge_->open_phones().contains(client), 60'000);
        for (int n = 4; n <= 10; ++n)
            session_->send_to_allowed(probe(n));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone), QList<int>({2, 4, 5, 6, 7, 8, 9, 10}), 60'000);
        QCOMPARE(channel_probes(peer), QList<int>({1, 3}));
    }

    // A channel that closes under a phone still let in is offered again; once the phone takes
    // the new one, frames ride it as before.
    void a_closed_channel_is_offered_again() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString client = open_channel(phone, peer);
        QVERIFY2(!client.isEmpty(), qPrintable(peer.errors()));
        peer.dc_close();
        QVERIFY(peer.wait_dc_open(false));
        QTRY_VERIFY_WITH_TIMEOUT(!bridge_->open_phones().contains(client), 60'000);
        session_->send_to_allowed(probe(1));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone), QList<int>({1}), 60'000);

        const Json again = phone.wait_for(QStringLiteral("dc"), 2, 60'000);
        QVERIFY(!again.is_null());
        QCOMPARE(QString::fromStdString(again["d"].value("client", std::string())), client);
        const Json answer = peer.dc_answer(again["d"]);
        QVERIFY2(!answer.is_null(), qPrintable(peer.errors()));
        phone.send(Json{{"t", "dc"}, {"d", answer}});
        QVERIFY2(peer.wait_dc_open(true), qPrintable(peer.errors()));
        QTRY_VERIFY_WITH_TIMEOUT(bridge_->open_phones().contains(client), 60'000);
        session_->send_to_allowed(probe(2));
        QTRY_COMPARE_WITH_TIMEOUT(channel_probes(peer), QList<int>({2}), 60'000);
        QCOMPARE(relay_probes(phone), QList<int>({1}));
        QCOMPARE(bridge_->offers_made(), 2);
    }

    // A burst larger than the channel can hold unsent: what does not fit goes by the relay, the
    // channel stays open and every frame arrives once.
    void a_burst_beyond_the_channel_buffer_takes_the_relay() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString client = open_channel(phone, peer);
        QVERIFY2(!client.isEmpty(), qPrintable(peer.errors()));
        constexpr int FRAMES = 320; // 20 MB of 63 KB frames, each small enough for a channel
        for (int n = 1; n <= FRAMES; ++n)
            session_->send_to_allowed(probe(n, std::string(63 * 1000, char('a' + n % 26))));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone).size() + channel_probes(peer).size(), FRAMES, 120'000);
        QList<int> all = relay_probes(phone) + channel_probes(peer);
        std::sort(all.begin(), all.end());
        for (int n = 1; n <= FRAMES; ++n)
            QCOMPARE(all[n - 1], n);
        QVERIFY2(!relay_probes(phone).isEmpty(), "the whole burst fitted the channel");
        QVERIFY(!channel_probes(peer).isEmpty());
        QVERIFY(bridge_->open_phones().contains(client));
        QVERIFY(peer.dc_open());
        // Once the burst has gone, frames ride the channel again.
        const int on_channel = int(channel_probes(peer).size());
        session_->send_to_allowed(probe(FRAMES + 1));
        QTRY_COMPARE_WITH_TIMEOUT(int(channel_probes(peer).size()), on_channel + 1, 60'000);
    }

    // Two phones, the aiortc one and one on a second webrtcbin: each has a peer of its own, and a
    // frame for one never goes on the other's channel.
    void each_phone_has_its_own_channel() {
        ScriptedPhone first(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString a = open_channel(first, peer);
        QVERIFY2(!a.isEmpty(), qPrintable(peer.errors()));

        ScriptedPhone second(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        hd::test::WebrtcbinPhone own;
        QVERIFY(second.unlock(PASSWORD));
        const Json offer = second.wait_for(QStringLiteral("dc"));
        QVERIFY(!offer.is_null());
        const QString b = QString::fromStdString(offer["d"].value("client", std::string()));
        QVERIFY(b != a);
        const Json answer = own.answer(offer["d"]);
        QVERIFY(!answer.is_null());
        second.send(Json{{"t", "dc"}, {"d", answer}});
        QVERIFY(own.wait_open(true));
        QTRY_VERIFY_WITH_TIMEOUT(bridge_->open_phones().contains(b), 60'000);

        session_->send_to_phone(a, probe(1));
        session_->send_to_phone(b, probe(2));
        session_->send_to_allowed(probe(3));
        QTRY_COMPARE_WITH_TIMEOUT(channel_probes(peer), QList<int>({1, 3}), 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(own.messages().size(), 2, 60'000);
        QCOMPARE(own.messages()[0], QStringLiteral(R"({"t":"probe","n":2})"));
        QCOMPARE(own.messages()[1], QStringLiteral(R"({"t":"probe","n":3})"));
        QVERIFY(relay_probes(first).isEmpty() && relay_probes(second).isEmpty());

        own.send(QStringLiteral(R"({"t":"probe","client":")") + a + QStringLiteral(R"(","n":5})"));
        QTRY_COMPARE_WITH_TIMEOUT(probes_from_phones_.size(), 1, 60'000);
        QCOMPARE(probes_from_phones_[0].first, b);
    }

    void without_the_fast_path_everything_takes_the_relay() {
        save_setting(REMOTE_FAST_PATH, false);
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        QVERIFY(phone.unlock(PASSWORD));
        session_->send_to_allowed(probe(1));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone), QList<int>({1}), 60'000);
        QCOMPARE(phone.count(QStringLiteral("dc")), 0);
        QCOMPARE(bridge_->offers_made(), 0);
    }

    // A channel opened under the old device password closes with relock; the phone hears nothing
    // more until it proves the new one.
    void relock_closes_the_channels() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        WebRtcPhone peer;
        const QString client = open_channel(phone, peer);
        QVERIFY2(!client.isEmpty(), qPrintable(peer.errors()));
        QVERIFY(remote::set_device_password(QStringLiteral("another device passphrase")));
        session_->relock();
        QVERIFY(bridge_->open_phones().isEmpty());
        session_->send_to_allowed(probe(1));
        QVERIFY(peer.wait_dc_open(false));
        peer.dc_send(QStringLiteral(R"({"t":"probe","n":9})"));
        QVERIFY(!phone.wait_for(QStringLiteral("authneed"), 2).is_null());
        QVERIFY(channel_probes(peer).isEmpty());
        QVERIFY(relay_probes(phone).isEmpty());
        QVERIFY(probes_from_phones_.isEmpty());
    }

    // Signalling for a phone without a peer, or before any offer, changes nothing.
    void stray_signalling_is_ignored() {
        ScriptedPhone phone(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        save_setting(REMOTE_FAST_PATH, false);
        QVERIFY(phone.unlock(PASSWORD));
        phone.send(Json{{"t", "dc"}, {"d", {{"type", "answer"}, {"sdp", {{"sdp", "v=0\r\n"}}}}}});
        phone.send(Json{
            {"t", "dc"},
            {"d",
             {{"type", "ice"}, {"candidate", {{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}}}}}});
        session_->send_to_allowed(probe(1));
        QTRY_COMPARE_WITH_TIMEOUT(relay_probes(phone), QList<int>({1}), 60'000);
        QVERIFY(bridge_->open_phones().isEmpty());
    }
};

HD_TEST_MAIN(TestDataChannel)
#include "tst_data_channel.moc"
