// The main window's relay session: made at start and connected only while Remote is on, its
// sentences shown in a warning titled "Remote", and the Remote dialog behind Ctrl+Shift+R, made
// once and kept.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/remote_dialog.h"
#include "remote/remote_session.h"
#include "shell/main_window.h"
#include "shell/notice_bar.h"
#include "tests/shell/window_options.h"
#include "tests/support/event_drain.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QMessageBox>
#include <QWebSocket>

using namespace hd;
using hd::test::TestRelay;

// Runs a real MainWindow against a local test relay and checks each outcome from the window, the
// relay or a scripted phone. Every test gets a fresh relay, whose address and a signed-in account
// are stored before the test builds its window; the test then sets the Remote switch itself where
// it matters. Network results arrive through the event loop, so they are polled with a time limit
// instead of being read once.
class TestRemoteWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TestRelay> relay_;

  private slots:
    // Runs once, ahead of the first init(), so the tokens that set_account() stores go to memory
    // and not to the user's keyring.
    void initTestCase() { remote::set_token_store(std::make_shared<test::MemoryCredentialStore>()); }
    void init() {
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        // Each relay has its own address, so it is saved anew for every test. It comes before the
        // account because a token's entry is named by the relay address as well as by its key.
        save_setting(REMOTE_RELAY, relay_->ws_url().toStdString());
        remote::set_account(test::sign_in_token_for(QStringLiteral("me@example.com")),
                            QStringLiteral("me@example.com"));
    }
    void cleanup() {
        relay_.reset();
        remote::set_enabled(false);
        remote::sign_out();
    }

    void disabled_the_session_exists_but_stays_away() {
        remote::set_enabled(false);
        MainWindow w(test::quiet_window_options());
        QVERIFY(w.remote_session());
        QCOMPARE(w.remote_session()->status(), QStringLiteral("offline"));
        // A start queued by the window would be under way once the queue is empty: the session
        // says "connecting" from the moment it dials.
        QVERIFY(test::drain_events());
        // Before the drain this status proves little, since a queued start would not have run yet.
        // The relay's own connection count then confirms it from the other side.
        QCOMPARE(w.remote_session()->status(), QStringLiteral("offline"));
        QCOMPARE(relay_->host_connections(), 0);
    }

    void enabled_it_connects_at_start_and_says_what_went_wrong() {
        remote::set_enabled(true);
        MainWindow w(test::quiet_window_options());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.remote_session()->status(), QStringLiteral("online"), 30'000);
        // Another window of the account takes the relay over.
        QWebSocket other;
        other.open(QUrl(relay_->ws_url() + QStringLiteral("/ws/host")));
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QAbstractSocket::ConnectedState, 30'000);
        // The hello carries a sign-in token for the same address as the window's account, which
        // makes this socket a rival host and not a stranger's.
        other.sendTextMessage(QStringLiteral(R"({"t":"hello","token":null,"session":"%1","name":"other"})")
                                  .arg(test::sign_in_token_for(QStringLiteral("me@example.com"))));
        QMessageBox* box = nullptr;
        // The assignment sits inside the polled condition: findChild gives null until the warning
        // exists, and the pointer that ends the wait is the one checked below.
        QTRY_VERIFY_WITH_TIMEOUT((box = w.findChild<QMessageBox*>(QStringLiteral("remoteWarning"))), 30'000);
        QCOMPARE(box->windowTitle(), QStringLiteral("Remote"));
        QCOMPARE(box->text(), QStringLiteral("This session was taken over by another window."));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        other.abort();
    }

    // The window's own session hands chat and agents frames to its bridges: a flow or a project
    // that is not open is "gone", the history of one is empty.
    void phone_chats_and_flows_are_answered() {
        const QString password = QStringLiteral("a long device passphrase");
        QVERIFY(remote::set_device_password(password));
        remote::set_enabled(true);
        MainWindow w(test::quiet_window_options());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.remote_session()->status(), QStringLiteral("online"), 30'000);
        test::ScriptedPhone phone(relay_->ws_url(),
                                  test::sign_in_token_for(QStringLiteral("me@example.com")));
        QVERIFY(phone.unlock(password));
        // All three frames go out before any answer is read. The two chat answers share a type, so
        // they are told apart by order: history first, then the second "chat" frame for the open.
        phone.send(Json{{"t", "agents"}, {"op", "open"}, {"flow", "0badf00d"}});
        phone.send(Json{{"t", "chat"}, {"op", "history"}, {"project", "nope#0"}});
        phone.send(Json{{"t", "chat"}, {"op", "open"}, {"project", "nope#0"}});
        const Json gone = phone.wait_for(QStringLiteral("agents"));
        // Comparing the dumped text pins the exact fields and their order, so an extra or moved
        // key fails too.
        QCOMPARE(QString::fromStdString(gone.dump()),
                 QStringLiteral(R"({"t":"agents","op":"gone","flow":"0badf00d"})"));
        const Json history = phone.wait_for(QStringLiteral("chat"));
        QCOMPARE(QString::fromStdString(history.dump()),
                 QStringLiteral(R"({"t":"chat","op":"history","project":"nope#0","list":[]})"));
        const Json closed = phone.wait_for(QStringLiteral("chat"), 2);
        QCOMPARE(QString::fromStdString(closed.dump()),
                 QStringLiteral(R"({"t":"chat","op":"gone","project":"nope#0"})"));
        // cleanup() does not touch the device password, so the test resets it here.
        remote::set_device_password({});
    }

    // Phones that keep reconnecting with wrong device passwords: the window says how many came
    // and when, in one notice that follows the count.
    void wrong_device_passwords_are_told_in_the_window() {
        QVERIFY(remote::set_device_password(QStringLiteral("a long device passphrase")));
        remote::set_enabled(true);
        MainWindow w(test::quiet_window_options());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.remote_session()->status(), QStringLiteral("online"), 30'000);
        // Reads the notices afresh on each call, so it can be polled. The phrase it looks for is
        // also found inside the plural "wrong device passwords", so the line still matches as the
        // count grows.
        auto told = [&w] {
            QStringList lines;
            for (const QString& line : w.notice_bar()->messages())
                if (line.contains(QStringLiteral("wrong device password"))) lines << line;
            return lines;
        };
        // Each round builds a new phone that is gone by the end of the round, so the three
        // failures come over three connections.
        for (int i = 1; i <= 3; ++i) {
            test::ScriptedPhone phone(relay_->ws_url(),
                                      test::sign_in_token_for(QStringLiteral("me@example.com")));
            const Json challenge = phone.wait_for(QStringLiteral("authneed"));
            QVERIFY(!challenge.is_null());
            // The nonce is the one just received and only the proof is wrong, so the refusal is
            // about the password and not a stale challenge.
            phone.send(Json{{"t", "auth"}, {"nonce", challenge["nonce"]}, {"proof", "00"}});
            QVERIFY(!phone.wait_for(QStringLiteral("authbad")).is_null());
            // Still one line after the second and third failure: the notice is updated, not
            // repeated.
            QTRY_COMPARE_WITH_TIMEOUT(told().size(), 1, 30'000);
        }
        // The line count is already 1 before the third failure is counted, so the text needs a
        // wait of its own. Indexing is fine here because the loop ended with one line present.
        QTRY_VERIFY_WITH_TIMEOUT(
            told()[0].startsWith(QStringLiteral("3 wrong device passwords came from phones, the "
                                                "first at ")),
            30'000);
        QVERIFY(told()[0].endsWith(QStringLiteral("If that was not you, change the device password.")));
        QVERIFY(w.notice_bar()->isVisibleTo(&w));
        remote::set_device_password({});
    }

    void the_dialog_is_made_once() {
        MainWindow w(test::quiet_window_options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The dialog is not built with the window; the shortcut is what creates it.
        QVERIFY(!w.remote_dialog());
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        remote::RemoteDialog* dialog = w.remote_dialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Remote"));
        dialog->close();
        w.show_remote();
        // The same pointer after closing shows that close() only hid the dialog. It is compared
        // before the old pointer is used again.
        QCOMPARE(w.remote_dialog(), dialog);
        QVERIFY(dialog->isVisible());
    }
};

HD_TEST_MAIN(TestRemoteWindow)
#include "tst_remote_window.moc"
