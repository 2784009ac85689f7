// The device password's verifier file and the proof a phone computes from it, and the gate in
// front of every phone frame: who is challenged, who is cleared, what a wrong or replayed answer
// gets, and how failures back off per phone.
#include "base/config.h"
#include "remote/device_password.h"
#include "remote/phone_gate.h"
#include "tests/remote/gate_fixture.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

using namespace hd::remote;
using hd::Json;
using hd::test::GateFixture;
using hd::test::ScriptedPhone;

namespace {

mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

class TestDevicePassword : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { set_device_password({}); }

    void the_file_is_one_owner_only_line() {
        QVERIFY(!has_device_password());
        QVERIFY(set_device_password(QStringLiteral("correct horse")));
        QVERIFY(has_device_password());
        const QString path = device_password_file();
        QCOMPARE(path, hd::config_dir() + QStringLiteral("/device_password.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(
            QRegularExpression(
                QStringLiteral(R"(^\{"salt": "[0-9a-f]{32}", "iters": 200000, "hash": "[0-9a-f]{64}"\}$)"))
                .match(QString::fromLatin1(text))
                .hasMatch());
        QCOMPARE(mode_of(path), mode_t(0600));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
        // The hash is what a phone derives from the password with the stored salt.
        const Json record = hd::parse_json(text.toStdString());
        const QByteArray salt =
            QByteArray::fromHex(QByteArray::fromStdString(record["salt"].get<std::string>()));
        QCOMPARE(pbkdf2(QStringLiteral("correct horse"), salt, 200000).toHex(),
                 QByteArray::fromStdString(record["hash"].get<std::string>()));
    }

    // A verifier found readable by others is made owner-only as soon as it is read.
    void a_loose_file_is_made_owner_only_when_read() {
        QVERIFY(set_device_password(QStringLiteral("loose")));
        const QString path = device_password_file();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        QVERIFY(device_challenge());
        QCOMPARE(mode_of(path), mode_t(0600));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0664) == 0);
        QVERIFY(!verify_device_proof(QStringLiteral("n"), QStringLiteral("00")));
        QCOMPARE(mode_of(path), mode_t(0600));
    }

    void setting_again_draws_a_new_salt() {
        QVERIFY(set_device_password(QStringLiteral("same")));
        const std::optional<DeviceChallenge> first = device_challenge();
        QVERIFY(first);
        const Json challenge = {
            {"t", "authneed"}, {"nonce", "n1"}, {"salt", first->salt.toStdString()}, {"iters", first->iters}};
        const QString old_proof = ScriptedPhone::proof_for(QStringLiteral("same"), challenge);
        QVERIFY(verify_device_proof(QStringLiteral("n1"), old_proof));
        QVERIFY(set_device_password(QStringLiteral("same")));
        QVERIFY(device_challenge()->salt != first->salt);
        QVERIFY(!verify_device_proof(QStringLiteral("n1"), old_proof));
    }

    void clearing_deletes_the_file() {
        QVERIFY(set_device_password(QStringLiteral("x")));
        QVERIFY(set_device_password({}));
        QVERIFY(!has_device_password());
        QVERIFY(set_device_password({})); // nothing to delete is not an error
    }

    void a_failed_write_keeps_the_previous_file() {
        QVERIFY(set_device_password(QStringLiteral("before")));
        const QByteArray before = hd::test::read_bytes(device_password_file());
        // The temporary file cannot be made: a folder of that name is in the way.
        QVERIFY(QDir().mkpath(device_password_file() + QStringLiteral(".tmp")));
        const hd::WriteResult r = set_device_password(QStringLiteral("after"));
        QVERIFY(!r);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(hd::test::read_bytes(device_password_file()), before);
        QDir(device_password_file() + QStringLiteral(".tmp")).removeRecursively();
    }

    void records_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("challenge");
        QTest::addColumn<int>("iters");
        QTest::newRow("no iters means 200000")
            << QByteArray(R"({"salt": "00ff", "hash": "ab"})") << true << 200000;
        QTest::newRow("iters given") << QByteArray(R"({"salt": "00ff", "iters": 1000, "hash": "ab"})") << true
                                     << 1000;
        QTest::newRow("iters not whole")
            << QByteArray(R"({"salt": "00ff", "iters": 1.5, "hash": "ab"})") << false << 0;
        QTest::newRow("iters text") << QByteArray(R"({"salt": "00ff", "iters": "9", "hash": "ab"})") << false
                                    << 0;
        QTest::newRow("no hash") << QByteArray(R"({"salt": "00ff"})") << false << 0;
        QTest::newRow("not JSON") << QByteArray("salt=1") << false << 0;
    }
    void records() {
        QFETCH(QByteArray, file);
        QFETCH(bool, challenge);
        QFETCH(int, iters);
        QVERIFY(hd::test::write_text(device_password_file(), file));
        QVERIFY(has_device_password()); // any file at all means a password is set
        const std::optional<DeviceChallenge> c = device_challenge();
        QCOMPARE(bool(c), challenge);
        if (c) QCOMPARE(c->iters, iters);
    }

    void proofs_data() {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QString>("proof_nonce");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "abc"
                               << "abc" << false << true;
        QTest::newRow("upper-case hex") << "abc"
                                        << "abc" << true << true;
        QTest::newRow("for another nonce") << "abc"
                                           << "abd" << false << false;
        QTest::newRow("empty nonce") << ""
                                     << "" << false << false;
    }
    void proofs() {
        QFETCH(QString, nonce);
        QFETCH(QString, proof_nonce);
        QFETCH(bool, upper);
        QFETCH(bool, accepted);
        QVERIFY(set_device_password(QStringLiteral("pw")));
        const Json challenge = {{"nonce", proof_nonce.toStdString()},
                                {"salt", device_challenge()->salt.toStdString()},
                                {"iters", device_challenge()->iters}};
        QString proof = ScriptedPhone::proof_for(QStringLiteral("pw"), challenge);
        if (upper) proof = proof.toUpper();
        QCOMPARE(verify_device_proof(nonce, proof), accepted);
        QVERIFY(!verify_device_proof(nonce, QStringLiteral("not hex")));
    }

    // With a password: challenged on joining and at every frame before clearing; a wrong answer
    // and a replayed one are refused; the right one clears the phone.
    void the_gate_challenges_and_clears() {
        QVERIFY(set_device_password(QStringLiteral("pw")));
        GateFixture g;
        g.gate.joined(QStringLiteral("p1"));
        QCOMPARE(g.to("p1", "authneed").size(), 1);
        QVERIFY(!g.gate.is_allowed(QStringLiteral("p1")));
        g.now += PhoneGate::CHALLENGE_INTERVAL_MS;
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        QCOMPARE(g.to("p1", "authneed").size(), 2);
        const Json first = g.to("p1", "authneed")[0];
        const Json second = g.to("p1", "authneed")[1];
        QVERIFY(first["nonce"] != second["nonce"]);
        // An answer to the replaced challenge is refused, and uses the newer one up too.
        QVERIFY(!g.gate.judge(QStringLiteral("p1"), QString::fromStdString(first["nonce"]),
                              ScriptedPhone::proof_for("pw", first)));
        QCOMPARE(g.to("p1", "authbad").size(), 1);
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        const Json third = g.to("p1", "authneed").last();
        const auto auth = ScriptedPhone::auth_for("pw", third);
        QVERIFY(g.gate.judge(QStringLiteral("p1"), QString::fromStdString(auth["nonce"]),
                             QString::fromStdString(auth["proof"])));
        QCOMPARE(g.to("p1", "authok").size(), 1);
        QVERIFY(g.gate.is_allowed(QStringLiteral("p1")));
        QVERIFY(g.gate.admit(QStringLiteral("p1")));
        QCOMPARE(g.gate.allowed(), QStringList{"p1"});
        // Replayed: its nonce is used up, so it is refused and the phone is no longer cleared.
        QVERIFY(!g.gate.judge(QStringLiteral("p1"), QString::fromStdString(auth["nonce"]),
                              QString::fromStdString(auth["proof"])));
        QCOMPARE(g.to("p1", "authbad").size(), 2);
        QVERIFY(!g.gate.is_allowed(QStringLiteral("p1")));
    }

    // A phone at the prompt that floods the window gets one challenge per interval, and the
    // verifier file is read once, not once per challenge or answer; a new password is read once.
    void a_flood_at_the_prompt_costs_one_challenge_per_interval() {
        QVERIFY(set_device_password(QStringLiteral("pw")));
        GateFixture g;
        g.gate.joined(QStringLiteral("p1"));
        const int reads = device_verifier_reads();
        for (int i = 0; i < 50'000; ++i)
            QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        QCOMPARE(g.to("p1", "authneed").size(), 1);
        g.now += PhoneGate::CHALLENGE_INTERVAL_MS;
        for (int i = 0; i < 1000; ++i)
            g.gate.admit(QStringLiteral("p1"));
        QCOMPARE(g.to("p1", "authneed").size(), 2);
        // The outstanding challenge is still the one to answer.
        const auto ok = ScriptedPhone::auth_for("pw", g.to("p1", "authneed").last());
        QVERIFY(g.gate.judge(QStringLiteral("p1"), QString::fromStdString(ok["nonce"]),
                             QString::fromStdString(ok["proof"])));
        QVERIFY(device_verifier_reads() - reads <= 1);

        QVERIFY(set_device_password(QStringLiteral("new")));
        g.gate.relock();
        QCOMPARE(g.to("p1", "authneed").size(), 3);
        const auto again = ScriptedPhone::auth_for("new", g.to("p1", "authneed").last());
        QVERIFY(g.gate.judge(QStringLiteral("p1"), QString::fromStdString(again["nonce"]),
                             QString::fromStdString(again["proof"])));
        QVERIFY(device_verifier_reads() - reads <= 2);
    }

    // Without a password no phone is allowed: it is told so, its frames are dropped unanswered.
    void without_a_password_nobody_is_allowed() {
        GateFixture g;
        g.gate.joined(QStringLiteral("p1"));
        QCOMPARE(g.to("p1").size(), 1);
        QCOMPARE(QString::fromStdString(g.to("p1")[0]["t"]), QStringLiteral("locked"));
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        QVERIFY(!g.gate.judge(QStringLiteral("p1"), QStringLiteral("n"), QStringLiteral("00")));
        QVERIFY(g.gate.allowed().isEmpty());
        QVERIFY(g.to("p1", "authok").isEmpty());
    }

    // A phone the relay never announced is neither challenged nor let through.
    void an_unannounced_phone_is_ignored() {
        QVERIFY(set_device_password(QStringLiteral("pw")));
        GateFixture g;
        QVERIFY(!g.gate.admit(QStringLiteral("ghost")));
        QVERIFY(!g.gate.judge(QStringLiteral("ghost"), QStringLiteral("n"), QStringLiteral("00")));
        QVERIFY(g.sent.isEmpty());
        g.gate.joined(QStringLiteral("p1"));
        g.gate.left(QStringLiteral("p1"));
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        QCOMPARE(g.to("p1", "authneed").size(), 1);
    }

    // After three wrong answers in a row a phone waits 1 s, 2 s, 4 s … before its next challenge;
    // meanwhile even the right proof is refused. Another phone is not held up.
    void failures_back_off_per_phone() {
        QVERIFY(set_device_password(QStringLiteral("pw")));
        GateFixture g;
        g.gate.joined(QStringLiteral("p1"));
        g.gate.joined(QStringLiteral("p2"));
        for (int i = 0; i < PhoneGate::FREE_FAILURES; ++i) {
            QCOMPARE(g.gate.backoff_left(QStringLiteral("p1")), 0);
            const Json c = g.to("p1", "authneed").last();
            QVERIFY(!g.gate.judge(QStringLiteral("p1"), QString::fromStdString(c["nonce"]),
                                  QStringLiteral("00")));
            g.gate.admit(QStringLiteral("p1"));
        }
        QCOMPARE(g.gate.backoff_left(QStringLiteral("p1")), 1000);
        const int challenges = int(g.to("p1", "authneed").size());
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        QCOMPARE(int(g.to("p1", "authneed").size()), challenges); // none while backing off
        // p2 is not held up: its challenge from joining is still good, and it may answer it.
        QVERIFY(!g.gate.admit(QStringLiteral("p2")));
        QCOMPARE(g.gate.backoff_left(QStringLiteral("p2")), 0);
        QCOMPARE(g.to("p2", "authneed").size(), 1);

        g.now += 1000;
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        const Json fresh = g.to("p1", "authneed").last();
        QVERIFY(!g.gate.judge(QStringLiteral("p1"), QString::fromStdString(fresh["nonce"]),
                              QStringLiteral("00")));
        QCOMPARE(g.gate.backoff_left(QStringLiteral("p1")), 2000);
        // The right answer to an old challenge while backing off: refused unread.
        g.now += 500;
        const auto right = ScriptedPhone::auth_for("pw", fresh);
        QVERIFY(!g.gate.judge(QStringLiteral("p1"), QString::fromStdString(right["nonce"]),
                              QString::fromStdString(right["proof"])));
        g.now += 1500;
        QVERIFY(!g.gate.admit(QStringLiteral("p1")));
        const auto ok = ScriptedPhone::auth_for("pw", g.to("p1", "authneed").last());
        QVERIFY(g.gate.judge(QStringLiteral("p1"), QString::fromStdString(ok["nonce"]),
                             QString::fromStdString(ok["proof"])));
        QCOMPARE(g.gate.backoff_left(QStringLiteral("p1")), 0);
    }

    // relock: the cleared phones are challenged again at once under the new password; after a
    // clear they are told the computer has none.
    void relock_greets_the_cleared_phones_again() {
        QVERIFY(set_device_password(QStringLiteral("pw")));
        GateFixture g;
        g.gate.joined(QStringLiteral("p1"));
        g.gate.joined(QStringLiteral("p2"));
        const auto ok = ScriptedPhone::auth_for("pw", g.to("p1", "authneed").last());
        QVERIFY(g.gate.judge(QStringLiteral("p1"), QString::fromStdString(ok["nonce"]),
                             QString::fromStdString(ok["proof"])));
        QVERIFY(set_device_password(QStringLiteral("new")));
        QCOMPARE(g.gate.relock(), QStringList{"p1"});
        QVERIFY(g.gate.allowed().isEmpty());
        QCOMPARE(g.to("p1", "authneed").size(), 2);
        QCOMPARE(g.to("p2", "authneed").size(), 1); // challenged at its next frame
        QVERIFY(set_device_password({}));
        g.gate.relock();
        QVERIFY(g.to("p1", "locked").isEmpty()); // p1 was not cleared under "new"
    }
};

HD_TEST_MAIN(TestDevicePassword)
#include "tst_device_password.moc"
