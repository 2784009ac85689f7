// Guessing the device password: wrong proofs are counted for all phones together, so a phone
// that reconnects (and is given a new client id by the relay each time) gets no fresh guesses.
// Five wrong ones within a minute make every challenge wait, longer each time; the Remote dialog
// says how many came and when; a short password is refused before anything is written.
#include "base/config.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/device_password_prompt.h"
#include "remote/guess_limiter.h"
#include "remote/phone_gate.h"
#include "remote/remote_dialog.h"
#include "tests/remote/gate_fixture.h"
#include "tests/remote/phone_relay_fixture.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace hd::remote;
using hd::Json;
using hd::test::GateFixture;
using hd::test::ScriptedPhone;

namespace {

const QString GATE_PASSWORD = QStringLiteral("pw for the gate");

QString nonce_of(const Json& challenge) {
    return QString::fromStdString(challenge.value("nonce", ""));
}

} // namespace

class TestPasswordGuessing : public QObject, hd::test::PhoneRelayFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { keep_tokens_in_memory(); }
    void cleanup() {
        stop_relay();
        set_device_password({});
    }

    // Each step is one phone, as the relay hands them over: every one a new client id.
    //   w  joins, is challenged at once, answers wrong and leaves
    //   r  joins, is challenged at once, answers right and leaves
    //   s  joins and is not challenged (silence): it waits
    //   o  joins, is challenged, and keeps its challenge unanswered
    //   O  the phone of the last "o" answers right: refused unread, it is not judged
    //   c  every waiting phone has been challenged now; they answer wrong and leave
    //   F  the socket closed: every phone is forgotten (the count is not)
    //   +N the clock moves N ms on
    void reconnecting_phones_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("wrong");
        QTest::newRow("four wrong: the next phone is challenged") << "w w w w w" << 5;
        QTest::newRow("five wrong in a minute: silence") << "w w w w w s s" << 5;
        QTest::newRow("the wait is a minute") << "w w w w w s +59999 s +1 c" << 7;
        QTest::newRow("a minute apart is never held") << "w w w w +60000 w w w w +60000 w" << 9;
        QTest::newRow("the waits double") << "w w w w w +60000 w w w w w s +119999 s +1 c" << 12;
        QTest::newRow("up to five minutes") << "w w w w w +60000 w w w w w +120000 w w w w w +240000 "
                                               "w w w w w s +299999 s +1 c"
                                            << 22;
        QTest::newRow("a right proof ends the doubling")
            << "w w w w w +60000 r w w w w w s +59999 s +1 c" << 12;
        QTest::newRow("answers held back are not judged") << "o w w w w w O s" << 5;
        QTest::newRow("a dropped connection keeps the count") << "w w w w F w s" << 5;
    }
    void reconnecting_phones() {
        QFETCH(QString, script);
        QFETCH(int, wrong);
        QVERIFY(set_device_password(GATE_PASSWORD));
        GateFixture g;
        int next = 0;
        QStringList waiting;
        QString kept;
        auto join = [&] {
            const QString id = QStringLiteral("phone-%1").arg(++next);
            g.gate.joined(id);
            return id;
        };
        auto answer = [&](const QString& id, bool right) {
            const Json challenge = g.to(id, QStringLiteral("authneed")).last();
            const QString proof =
                right ? QString::fromStdString(
                            ScriptedPhone::auth_for(GATE_PASSWORD, challenge).value("proof", ""))
                      : QStringLiteral("00");
            const bool ok = g.gate.judge(id, nonce_of(challenge), proof);
            g.gate.left(id);
            return ok;
        };
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QByteArray what = step.toLatin1();
            if (step.startsWith(QLatin1Char('+'))) {
                g.now += step.mid(1).toLongLong();
                g.gate.wake();
            } else if (step == QLatin1String("w") || step == QLatin1String("r")) {
                const QString id = join();
                QVERIFY2(g.to(id, QStringLiteral("authneed")).size() == 1, what);
                QCOMPARE(answer(id, step == QLatin1String("r")), step == QLatin1String("r"));
            } else if (step == QLatin1String("s")) {
                const QString id = join();
                QVERIFY2(g.to(id, QStringLiteral("authneed")).isEmpty(), what);
                QVERIFY(g.gate.has_waiting_phones());
                QVERIFY(g.gate.challenges_wait_left() > 0);
                // Asking again changes nothing while it waits.
                QVERIFY(!g.gate.admit(id));
                QVERIFY(g.to(id, QStringLiteral("authneed")).isEmpty());
                waiting << id;
            } else if (step == QLatin1String("c")) {
                QVERIFY(!waiting.isEmpty());
                for (const QString& id : std::exchange(waiting, {})) {
                    QCOMPARE(g.to(id, QStringLiteral("authneed")).size(), 1);
                    QVERIFY(!answer(id, false));
                }
                QVERIFY(!g.gate.has_waiting_phones());
            } else if (step == QLatin1String("o")) {
                kept = join();
                QCOMPARE(g.to(kept, QStringLiteral("authneed")).size(), 1);
            } else if (step == QLatin1String("O")) {
                QVERIFY(!answer(kept, true));
                QCOMPARE(g.to(kept, QStringLiteral("authbad")).size(), 1);
            } else if (step == QLatin1String("F")) {
                g.gate.forget_all();
            } else {
                QFAIL(what);
            }
        }
        QCOMPARE(g.gate.wrong_passwords().count, wrong);
    }

    void the_count_is_told_in_words() {
        WrongPasswords none;
        QCOMPARE(wrong_passwords_text(none), QString());
        const QDateTime now(QDate(2026, 12, 17), QTime(14, 10, 0));
        WrongPasswords one{1, now.addSecs(-300), now.addSecs(-300), 0};
        QCOMPARE(wrong_passwords_text(one, now),
                 QStringLiteral("A wrong device password came from a phone at 14:05:00. If that was not you, "
                                "change the device password."));
        WrongPasswords many{7, now.addDays(-1), now.addSecs(-20), 90'000};
        QCOMPARE(
            wrong_passwords_text(many, now),
            QStringLiteral("7 wrong device passwords came from phones, the first at 16 Dec 14:10:00 and the "
                           "last at 14:09:40. Phones may not try again before 14:11:30. If that was not "
                           "you, change the device password."));
    }

    // The same against the relay: each phone a fresh connection, the waits shortened. A phone that
    // joins while every challenge waits hears nothing until the wait is over.
    void phones_reconnecting_through_the_relay_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("wrong");
        QTest::newRow("five wrong, then a silence") << "w w w w w s" << 6;
        QTest::newRow("the second silence is twice as long") << "w w w w w s w w w w S" << 11;
        QTest::newRow("the relay dropping the host keeps the count") << "w w w w X w s" << 6;
    }
    void phones_reconnecting_through_the_relay() {
        QFETCH(QString, script);
        QFETCH(int, wrong);
        constexpr int FIRST_WAIT = 3000;
        QVERIFY(set_device_password(PASSWORD));
        QVERIFY(start_relay());
        RemoteSession::Timings timings;
        timings.guesses = {5, 60'000, FIRST_WAIT, 4 * FIRST_WAIT};
        session_ = std::make_unique<RemoteSession>(timings, nullptr);
        QSignalSpy told(session_.get(), &RemoteSession::wrongPasswordsChanged);
        QVERIFY(go_online());
        QElapsedTimer since_wrong;
        auto phone = [&] {
            return std::make_unique<ScriptedPhone>(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
        };
        auto answer_wrong = [&](ScriptedPhone& p, const Json& challenge) {
            p.send(Json{{"t", "auth"}, {"nonce", challenge["nonce"]}, {"proof", "00"}});
            QVERIFY(!p.wait_for(QStringLiteral("authbad")).is_null());
            since_wrong.start();
        };
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("w")) {
                auto p = phone();
                const Json challenge = p->wait_for(QStringLiteral("authneed"));
                QVERIFY(!challenge.is_null());
                answer_wrong(*p, challenge);
            } else if (step == QLatin1String("s") || step == QLatin1String("S")) {
                const int wait = step == QLatin1String("s") ? FIRST_WAIT : 2 * FIRST_WAIT;
                auto p = phone();
                QVERIFY(p->wait_connected());
                // Silence for the wait, whatever the phone sends meanwhile …
                p->send(Json{{"t", "list"}});
                const Json challenge = p->wait_for(QStringLiteral("authneed"), 1, 60'000);
                QVERIFY(!challenge.is_null());
                // (the wait began a moment before the last "authbad" reached the phone)
                QVERIFY2(since_wrong.elapsed() >= wait - 500,
                         qPrintable(QString::number(since_wrong.elapsed())));
                // … then one challenge, not one per frame it sent.
                QCOMPARE(p->count(QStringLiteral("authneed")), 1);
                answer_wrong(*p, challenge);
            } else if (step == QLatin1String("X")) {
                relay_->stop();
                QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("offline"), 30'000);
                QVERIFY(relay_->start());
                QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
            }
        }
        QCOMPARE(session_->gate().wrong_passwords().count, wrong);
        QCOMPARE(int(told.size()), wrong);
    }

    // The dialog says how many wrong passwords came and when, as they come.
    void the_dialog_tells_of_wrong_passwords() {
        QVERIFY(set_device_password(PASSWORD));
        QVERIFY(start_relay());
        session_ = std::make_unique<RemoteSession>();
        QVERIFY(go_online());
        RemoteDialog dialog(session_.get());
        auto* line = dialog.findChild<QLabel*>(QStringLiteral("wrongPasswords"));
        QVERIFY(line);
        QVERIFY(line->isHidden());
        for (int i = 0; i < 2; ++i) {
            ScriptedPhone p(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
            const Json challenge = p.wait_for(QStringLiteral("authneed"));
            p.send(Json{{"t", "auth"}, {"nonce", challenge["nonce"]}, {"proof", "00"}});
            QVERIFY(!p.wait_for(QStringLiteral("authbad")).is_null());
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            line->text().startsWith(QStringLiteral("2 wrong device passwords came from phones")), 30'000);
        QVERIFY(!line->isHidden());
    }

    // A short device password is refused with the reason, in the dialog and in the first prompt;
    // nothing is written.
    void a_short_password_is_refused_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one character") << "x" << false;
        QTest::newRow("seven") << "1234567" << false;
        QTest::newRow("seven, one outside the BMP") << QString::fromUtf8("123456\xF0\x9F\x94\x91") << false;
        QTest::newRow("eight") << "12345678" << true;
    }
    void a_short_password_is_refused() {
        QFETCH(QString, password);
        QFETCH(bool, taken);
        QCOMPARE(device_password_problem(password).isEmpty(), taken);

        RemoteSession session;
        RemoteDialog dialog(&session);
        QSignalSpy written(&dialog, &RemoteDialog::passwordWritten);
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("passwordStatus"));
        field->setText(password);
        dialog.findChild<QPushButton*>(QStringLiteral("setPassword"))->click();
        if (taken) {
            QVERIFY(written.wait(30'000));
            QVERIFY(has_device_password());
            QCOMPARE(field->text(), QString());
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(written.size(), 0);
            QVERIFY(!has_device_password());
            QCOMPARE(field->text(), password); // kept, to be made longer
            QCOMPARE(
                status->text(),
                QStringLiteral("A device password needs at least 8 characters: the relay passes on each "
                               "phone's answer and could try short passwords against it until one fits."));
        }

        DevicePasswordPrompt prompt;
        prompt.findChild<QLineEdit*>(QStringLiteral("password"))->setText(password);
        prompt.findChild<QLineEdit*>(QStringLiteral("repeat"))->setText(password);
        QCOMPARE(prompt.findChild<QPushButton*>(QStringLiteral("set"))->isEnabled(), taken);
        QCOMPARE(prompt.findChild<QLabel*>(QStringLiteral("status"))
                     ->text()
                     .startsWith(QStringLiteral("A device password needs at least 8 characters")),
                 !taken);
    }
};

HD_TEST_MAIN(TestPasswordGuessing)
#include "tst_password_guessing.moc"
