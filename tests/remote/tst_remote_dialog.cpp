// The Remote dialog against the local relay with scripted phones: switching Remote on (the first
// time only with a device password) and off, the status line and the phones on the account,
// setting, changing and clearing the device password with the phones locked again, pointing the
// machine at another relay, refusing what cannot be one, and signing every phone out.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/remote_dialog.h"
#include "remote/remote_session.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_main.h"
#include "tests/support/test_relay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>
#include <vector>

using namespace hd::remote;
using hd::test::ScriptedPhone;
using hd::test::TestRelay;
using Json = hd::Json;

namespace {

const QString ACCOUNT = QStringLiteral("me@example.com");
const QString PASSWORD = QStringLiteral("a long device passphrase");

} // namespace

class TestRemoteDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<TestRelay> relay_;
    std::unique_ptr<RemoteSession> session_;
    std::unique_ptr<RemoteDialog> dialog_;

    template <class W> W* part(const char* name) const {
        W* w = dialog_->findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no %s", name);
        return w;
    }
    QString status_line() const { return part<QLabel>("statusLine")->text(); }
    std::unique_ptr<ScriptedPhone> phone() const {
        return std::make_unique<ScriptedPhone>(relay_->ws_url(), hd::test::sign_in_token_for(ACCOUNT));
    }
    void turn_on() {
        QCheckBox* toggle = part<QCheckBox>("toggle");
        if (!toggle->isChecked()) toggle->click();
        QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
    }
    bool write_password(const QString& text) {
        QSignalSpy written(dialog_.get(), &RemoteDialog::passwordWritten);
        QLineEdit* field = part<QLineEdit>("password");
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        if (!written.wait(60'000)) return false;
        return written.first().first().toBool();
    }

  private slots:
    void initTestCase() { set_token_store(std::make_shared<hd::test::MemoryCredentialStore>()); }
    void init() {
        relay_ = std::make_unique<TestRelay>();
        QVERIFY(relay_->ok());
        hd::save_setting(hd::REMOTE_RELAY, relay_->ws_url().toStdString());
        set_enabled(false);
        set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
        session_ = std::make_unique<RemoteSession>();
        dialog_ = std::make_unique<RemoteDialog>(session_.get());
        dialog_->show();
    }
    void cleanup() {
        dialog_.reset();
        session_.reset();
        relay_.reset();
        set_enabled(false);
        set_device_password({});
        sign_out();
    }

    // The first switch-on asks for the device password; cancelling leaves Remote off.
    void switching_on_asks_for_a_password_first_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        QTest::newRow("given") << PASSWORD;
    }
    void switching_on_asks_for_a_password_first() {
        QFETCH(QString, answer);
        int asked = 0;
        dialog_->ask_first_password = [&](QWidget*) {
            ++asked;
            return answer;
        };
        QCheckBox* toggle = part<QCheckBox>("toggle");
        toggle->click();
        QCOMPARE(asked, 1);
        if (answer.isEmpty()) {
            QVERIFY(!toggle->isChecked());
            QVERIFY(!is_enabled());
            QVERIFY(!has_device_password());
            QCOMPARE(status_line(), QStringLiteral("off"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(is_enabled(), 60'000);
        QVERIFY(has_device_password());
        QVERIFY(toggle->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
        auto p = phone();
        QVERIFY(p->unlock(PASSWORD));
        // Off: the session leaves the relay and the line says so.
        toggle->click();
        QVERIFY(!is_enabled());
        QCOMPARE(session_->status(), QStringLiteral("offline"));
        QCOMPARE(status_line(), QStringLiteral("off"));
        QVERIFY(!part<QPushButton>("unpair")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(relay_->open_hosts(), 0, 30'000);
    }

    // The status line counts the phones on the account; each is listed with how far it got.
    void the_status_line_counts_the_phones() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        QCOMPARE(status_line(), QStringLiteral("connected to the relay · no devices attached"));
        QVERIFY(!part<QPushButton>("unpair")->isEnabled());
        auto a = phone();
        QTRY_COMPARE_WITH_TIMEOUT(status_line(), QStringLiteral("connected to the relay · 1 device attached"),
                                  30'000);
        QVERIFY(part<QPushButton>("unpair")->isEnabled());
        auto b = phone();
        QTRY_COMPARE_WITH_TIMEOUT(status_line(),
                                  QStringLiteral("connected to the relay · 2 devices attached"), 30'000);
        QVERIFY(a->unlock(PASSWORD));
        QTRY_VERIFY_WITH_TIMEOUT(
            part<QLabel>("phones")->text().contains(QStringLiteral("using this computer")), 30'000);
        QVERIFY(part<QLabel>("phones")->text().contains(QStringLiteral("waiting for the device password")));
        b.reset();
        QTRY_COMPARE_WITH_TIMEOUT(status_line(), QStringLiteral("connected to the relay · 1 device attached"),
                                  30'000);
    }

    // Phones are the relay's to count: once the connection is gone the dialog shows none and
    // offers no "Sign out all devices", until the relay counts them again.
    void without_the_relay_no_devices_are_shown() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        auto a = phone();
        auto b = phone();
        QTRY_COMPARE_WITH_TIMEOUT(status_line(),
                                  QStringLiteral("connected to the relay · 2 devices attached"), 30'000);
        QVERIFY(a->unlock(PASSWORD));
        QTRY_VERIFY_WITH_TIMEOUT(!part<QLabel>("phones")->text().isEmpty(), 30'000);
        relay_->stop();
        QTRY_VERIFY_WITH_TIMEOUT(session_->status() != QLatin1String("online"), 30'000);
        QVERIFY2(status_line() == QLatin1String("not connected") ||
                     status_line() == QLatin1String("connecting…"),
                 qPrintable(status_line()));
        QVERIFY(!part<QPushButton>("unpair")->isEnabled());
        QVERIFY(part<QLabel>("phones")->text().isEmpty());
        QCOMPARE(session_->clients(), 0);
        QVERIFY(relay_->start());
        QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
        QCOMPARE(status_line(), QStringLiteral("connected to the relay · no devices attached"));
    }

    // Every wrapped line of the dialog is shown whole, also once the phones' lines appear and
    // after the dialog was made narrower.
    void the_dialog_grows_with_its_text() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        std::vector<std::unique_ptr<ScriptedPhone>> phones;
        for (int i = 0; i < 4; ++i)
            phones.push_back(phone());
        QVERIFY(phones[0]->unlock(PASSWORD));
        QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>("phones")->text().count(QLatin1Char('\n')), 3, 30'000);
        const auto all_whole = [this] {
            for (QLabel* l : dialog_->findChildren<QLabel*>()) {
                if (!l->isVisible() || l->text().isEmpty()) continue;
                const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
                if (l->height() < needed) {
                    qWarning("%s is %d px high and needs %d", qPrintable(l->objectName()), l->height(),
                             needed);
                    return false;
                }
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(all_whole(), 30'000);
        dialog_->resize(dialog_->minimumWidth(), dialog_->height());
        QTRY_VERIFY_WITH_TIMEOUT(all_whole(), 30'000);
    }

    // A new password locks every phone again at once: the cleared one is challenged and must
    // prove the new one; a clear leaves nobody allowed. Return in an empty field does nothing.
    void the_password_row_sets_changes_and_clears() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        QPushButton* set = part<QPushButton>("setPassword");
        QPushButton* clear = part<QPushButton>("clearPassword");
        QCOMPARE(set->text(), QStringLiteral("Change"));
        QVERIFY(clear->isEnabled());
        auto p = phone();
        QVERIFY(p->unlock(PASSWORD));
        const int challenges = p->count(QStringLiteral("authneed"));

        QTest::keyClick(part<QLineEdit>("password"), Qt::Key_Return);
        QVERIFY(!dialog_->setting_password());

        const QString changed = QStringLiteral("another passphrase");
        QVERIFY(write_password(changed));
        QVERIFY(part<QLineEdit>("password")->text().isEmpty());
        QVERIFY(!p->wait_for(QStringLiteral("authneed"), challenges + 1).is_null());
        QVERIFY(session_->allowed_phones().isEmpty());
        const Json challenge = p->of_type(QStringLiteral("authneed")).last();
        const int bad = p->count(QStringLiteral("authbad"));
        p->send(ScriptedPhone::auth_for(PASSWORD, challenge));
        QVERIFY(!p->wait_for(QStringLiteral("authbad"), bad + 1).is_null());
        QVERIFY(p->unlock(changed));
        QCOMPARE(session_->allowed_phones().size(), 1);

        clear->click();
        QTRY_VERIFY_WITH_TIMEOUT(!has_device_password(), 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(set->text(), QStringLiteral("Set"), 30'000);
        QVERIFY(!clear->isEnabled());
        QVERIFY(part<QLabel>("passwordStatus")->text().startsWith(QStringLiteral("No device password")));
        QVERIFY(!p->wait_for(QStringLiteral("locked")).is_null());
        QVERIFY(session_->allowed_phones().isEmpty());
    }

    // The relay field: a refused address says which one is still used; another relay is taken at
    // once and the session goes there.
    void the_relay_field() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        QLineEdit* field = part<QLineEdit>("relay");
        const QString before = relay_url();
        QCOMPARE(field->text(), before);
        field->setText(QStringLiteral("http://relay.example.com"));
        emit field->editingFinished();
        QCOMPARE(
            part<QLabel>("relayStatus")->text(),
            QStringLiteral("Not a relay address — it needs to start with wss:// or ws://. Still using %1.")
                .arg(before));
        QCOMPARE(field->text(), before);
        QCOMPARE(relay_url(), before);

        TestRelay other;
        QVERIFY(other.ok());
        field->setText(other.ws_url() + QStringLiteral("//"));
        emit field->editingFinished();
        QCOMPARE(relay_url(), other.ws_url());
        QCOMPARE(field->text(), other.ws_url());
        QVERIFY(part<QLabel>("relayStatus")->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(other.hellos().size(), 1, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(session_->status(), QStringLiteral("online"), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(relay_->open_hosts(), 0, 30'000);
        session_->stop();
    }

    // "Sign out all devices": the relay signs every phone of the account out, the count drops to
    // zero and the window's connection stays.
    void sign_out_all_devices() {
        QVERIFY(set_device_password(PASSWORD));
        turn_on();
        auto a = phone();
        auto b = phone();
        QVERIFY(a->unlock(PASSWORD));
        QTRY_COMPARE_WITH_TIMEOUT(session_->clients(), 2, 30'000);
        QPushButton* unpair = part<QPushButton>("unpair");
        QVERIFY(unpair->isEnabled());
        unpair->click();
        QCOMPARE(session_->clients(), 0);
        QVERIFY(session_->allowed_phones().isEmpty());
        QCOMPARE(status_line(), QStringLiteral("connected to the relay · no devices attached"));
        QVERIFY(!unpair->isEnabled());
        QVERIFY(!a->wait_for(QStringLiteral("unpaired")).is_null());
        QVERIFY(!b->wait_for(QStringLiteral("unpaired")).is_null());
        QTRY_VERIFY_WITH_TIMEOUT(!a->connected() && !b->connected(), 30'000);
        QCOMPARE(session_->status(), QStringLiteral("online"));
        QCOMPARE(relay_->host_connections(), 1);
    }
};

HD_TEST_MAIN(TestRemoteDialog)
#include "tst_remote_dialog.moc"
