// The SSH connections form: new, save, rename, delete, secrets kept in the credential store and
// never read back into the form, prompted secrets asked once, ~/.ssh/config aliases, and a test
// against a real sshd.
#include "files/remote_fs.h"
#include "files/ssh_connect_dialog.h"
#include "tests/support/sandbox.h"
#include "tests/support/secret_service.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace hd;

namespace {

// Saves (or deletes) and waits for the form to be done with it; whether it went without a failure.
bool settled(SshConnectDialog& form) {
    // The form finishes its work through the event loop, so the wait has to keep that running; a
    // plain sleep would block it. After a minute the form is still busy, which counts as a
    // failure.
    QElapsedTimer clock;
    clock.start();
    while (form.busy() && clock.elapsed() < 60000)
        QTest::qWait(20);
    return !form.busy() && !form.status_is_failure();
}
// If save() refuses at once, as with an empty host, there is nothing to wait for and the failure
// is read from the status.
bool saved(SshConnectDialog& form) {
    form.save();
    return settled(form);
}

} // namespace

// The keyring is shared by the whole run, while each test gets its own sandboxed home. Only the
// two tests that log in start a server.
class TestSshDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SecretService> keyring_;
    // Not reset in cleanup: a server stays up until the next test that needs one replaces it, or
    // the class is destroyed.
    std::unique_ptr<test::SshdServer> sshd_;
    std::unique_ptr<test::Sandbox> box_;

    // The list alternates attribute names and values, and the three together pick out one item.
    // The tests take an empty string to mean that there is no such item.
    QString stored(const QString& label, const QString& kind) {
        return keyring_->lookup({QStringLiteral("service"), QStringLiteral("harrowdeck"),
                                 QStringLiteral("label"), label, QStringLiteral("kind"), kind});
    }

  private slots:
    // Skipping here skips the whole class, so no test has to check for the keyring itself. What
    // one test stores outlives its sandbox.
    void initTestCase() {
        keyring_ = std::make_unique<test::SecretService>();
        if (!keyring_->ok()) QSKIP(qPrintable(QStringLiteral("no private keyring: ") + keyring_->error()));
    }
    // The home has to be in place before a form is built, because the form takes its connections
    // and aliases from there.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() { box_.reset(); }

    // One form is taken through a chain of states, each step building on the last: refused, saved,
    // saved again, switched to prompting, saved under a second name, and deleted.
    void saving_renaming_and_deleting() {
        SshConnectDialog form;
        QCOMPARE(form.findChild<QListWidget*>("sshList")->count(), 0);
        QCOMPARE(form.findChild<QLineEdit*>("sshPort")->text(), QStringLiteral("22"));
        QCOMPARE(form.findChild<QLineEdit*>("sshRoot")->text(), QStringLiteral("~"));
        form.delete_selected(true); // nothing selected: nothing happens
        // A form without a host must be refused before anything is written, so the profile list is
        // checked as well as the message.
        QVERIFY(!saved(form));
        QCOMPARE(form.status(), QStringLiteral("A host is required."));
        QVERIFY(form.status_is_failure());
        QVERIFY(load_profiles().empty());

        form.findChild<QComboBox*>("sshHost")->setEditText(QStringLiteral("db.example"));
        form.findChild<QComboBox*>("sshUsername")->setEditText(QStringLiteral("ann"));
        // The space and the dollar sign show whether the secret passes through unchanged: a shell
        // on the way would expand $HOME.
        form.findChild<QLineEdit*>("sshPassword")->setText(QStringLiteral("s3cret $HOME"));
        QVERIFY(saved(form));
        // With the name left blank the label is made from user and host, and that label is also
        // the key under which the secret is stored.
        QCOMPARE(form.status(), QStringLiteral("Saved ann@db.example to %1.").arg(profile_path()));
        // The profile file holds only a marker in place of the password; the secret itself is
        // looked up in the keyring.
        QCOMPARE(load_profiles().front().password, QString::fromLatin1(STORED));
        QCOMPARE(stored(QStringLiteral("ann@db.example"), QStringLiteral("password")),
                 QStringLiteral("s3cret $HOME"));
        // The stored secret is not read back into the form, and saving again keeps it.
        QCOMPARE(form.findChild<QLineEdit*>("sshPassword")->text(), QString());
        QCOMPARE(form.findChild<QLineEdit*>("sshPassword")->placeholderText(),
                 QStringLiteral("saved — type to replace"));
        // The password field is empty at this point, so an empty field has to mean "keep what is
        // stored", not "clear it".
        QVERIFY(saved(form));
        QCOMPARE(stored(QStringLiteral("ann@db.example"), QStringLiteral("password")),
                 QStringLiteral("s3cret $HOME"));
        // Prompt on: the item goes.
        form.findChild<QPushButton*>("sshPasswordPrompt")->setChecked(true);
        QVERIFY(!form.findChild<QLineEdit*>("sshPassword")->isEnabled());
        QVERIFY(saved(form));
        QCOMPARE(stored(QStringLiteral("ann@db.example"), QStringLiteral("password")), QString());
        // A different marker now tells later readers of the profile to ask, since nothing is
        // stored any more.
        QCOMPARE(load_profiles().front().password, QString::fromLatin1(PROMPT));
        // A new name is a second connection.
        form.findChild<QLineEdit*>("sshName")->setText(QStringLiteral("Database"));
        QVERIFY(saved(form));
        QCOMPARE(form.findChild<QListWidget*>("sshList")->count(), 2);
        QCOMPARE(form.findChild<QListWidget*>("sshList")->currentItem()->text(), QStringLiteral("Database"));
        // The newly saved connection is the selected one, so this removes Database and must leave
        // the first one in place.
        form.delete_selected(true);
        QVERIFY(settled(form));
        QCOMPARE(form.status(), QStringLiteral("Deleted Database."));
        QCOMPARE(form.findChild<QListWidget*>("sshList")->count(), 1);
        QCOMPARE(load_profiles().front().label(), QStringLiteral("ann@db.example"));
    }

    void picking_an_ssh_config_alias() {
        QVERIFY(test::write_text(
            QDir::homePath() + QStringLiteral("/.ssh/config"),
            "Host stage\n  HostName 10.1.2.3\n  User ops\n  Port 2022\n  IdentityFile ~/.ssh/stage_key\n"));
        SshConnectDialog form;
        // findText gives -1 for a missing entry. Asking for more than 0 also requires that some
        // other entry comes before the alias.
        QVERIFY(form.findChild<QComboBox*>("sshHost")->findText(QStringLiteral("stage")) > 0);
        // Typed before the alias is picked, so the look-up finds the field filled and must not put
        // "ops" in its place.
        form.findChild<QComboBox*>("sshUsername")->setEditText(QStringLiteral("kept"));
        form.findChild<QComboBox*>("sshHost")->setEditText(QStringLiteral("stage"));
        // The look-up runs in the background, and the name, empty until then, shows that it has
        // finished. The other fields are read without waiting, so they must be filled by the time
        // the name appears.
        QTRY_COMPARE_WITH_TIMEOUT(form.findChild<QLineEdit*>("sshName")->text(), QStringLiteral("stage"),
                                  30000);
        QCOMPARE(form.findChild<QLineEdit*>("sshKey")->text(),
                 QDir::homePath() + QStringLiteral("/.ssh/stage_key"));
        QCOMPARE(form.findChild<QComboBox*>("sshUsername")->currentText(),
                 QStringLiteral("kept")); // a filled field is left alone
        // The 22 a new connection shows is no choice of the user's: the alias's own port is used.
        QCOMPARE(form.findChild<QLineEdit*>("sshPort")->text(), QStringLiteral("2022"));
    }

    void the_host_row_says_it_is_required() {
        SshConnectDialog form;
        QStringList required;
        // The visible text says only "Required", so the accessible name has to say which field is
        // meant. Comparing the whole list also fails if a second field is marked.
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->text() == QLatin1String("Required")) required << l->accessibleName();
        QCOMPARE(required, QStringList{"Host is required"});
    }

    void a_new_host_shows_its_fingerprint_and_is_trusted_on_yes() {
        sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        // The expected fingerprint comes from ssh-keygen, not from the program under test. It
        // prints the key size, the fingerprint and a comment, separated by spaces, so the second
        // part is the one wanted.
        const QByteArray listed =
            test::run_quiet(QStringLiteral("ssh-keygen"),
                            {QStringLiteral("-lf"), sshd_->dir() + QStringLiteral("/host_key.pub")});
        const QString fingerprint = QString::fromLatin1(listed.split(' ').value(1));
        // If ssh-keygen fails, value(1) is empty, and the test stops here rather than comparing
        // against nothing.
        QVERIFY(fingerprint.startsWith(QStringLiteral("SHA256:")));
        const QString known = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
        QVERIFY(!QFileInfo::exists(known));
        // Names in clear, whatever the machine's /etc/ssh/ssh_config says (hashing has tests of its own).
        QVERIFY(test::write_text(QDir::homePath() + QStringLiteral("/.ssh/config"), "HashKnownHosts no\n"));
        SshConnectDialog form;
        form.findChild<QComboBox*>("sshHost")->setEditText(sshd_->host());
        form.findChild<QLineEdit*>("sshPort")->setText(QString::number(sshd_->port()));
        form.findChild<QComboBox*>("sshUsername")->setEditText(QStringLiteral("hdkey"));
        form.findChild<QLineEdit*>("sshKey")->setText(sshd_->plain_key());
        QStringList shown;
        bool yes = false;
        // The answer is captured by reference, so setting yes later changes what this same
        // callback returns. The list counts how often the question was put.
        form.ask_trust = [&](const QString& host, const QString& print) {
            shown << host + QLatin1Char(' ') + print;
            return yes;
        };
        // No: nothing is written, and the form says what it saw.
        form.test();
        QTRY_VERIFY_WITH_TIMEOUT(form.status().contains(QStringLiteral("Not trusted")), 30000);
        QCOMPARE(shown, QStringList{QStringLiteral("127.0.0.1 ") + fingerprint});
        QVERIFY(form.status().contains(fingerprint));
        QVERIFY(!QFileInfo::exists(known));
        // Yes: exactly one line, the server's, and the test goes on to log in.
        yes = true;
        form.test();
        QTRY_VERIFY_WITH_TIMEOUT(form.status().startsWith(QStringLiteral("Connected to 127.0.0.1. ")), 30000);
        QCOMPARE(shown.size(), 2);
        const QByteArray lines = test::read_bytes(known);
        QCOMPARE(lines.count('\n'), 1);
        // A port other than 22 is written as [host]:port, the form ssh looks up.
        QVERIFY(
            lines.startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(sshd_->port()).toLatin1()));
        // The third field is the key itself. The line end is trimmed because the key may be the
        // last thing on the line.
        QCOMPARE(lines.split(' ').value(2).trimmed(),
                 sshd_->known_hosts_line().split(' ').value(2).trimmed());
        // Known now: no question, no second line.
        form.test();
        QTRY_VERIFY_WITH_TIMEOUT(form.status().startsWith(QStringLiteral("Connected to 127.0.0.1. ")), 30000);
        QCOMPARE(shown.size(), 2);
        // Comparing the bytes shows that the file was neither added to nor rewritten.
        QCOMPARE(test::read_bytes(known), lines);
    }

    void prompted_secrets_are_asked_once() {
        SshConnectDialog form;
        form.findChild<QComboBox*>("sshHost")->setEditText(QStringLiteral("prompt.example"));
        form.findChild<QPushButton*>("sshPasswordPrompt")->setChecked(true);
        int asked = 0;
        // The first call stands for a cancelled prompt and the second for a typed answer, so one
        // callback covers both outcomes.
        form.ask_secret = [&](const QString& kind, const QString& label) -> std::optional<QString> {
            ++asked;
            if (asked == 1) return std::nullopt;
            return QStringLiteral("typed for %1 %2").arg(kind, label);
        };
        form.test();
        // Read without waiting: a cancelled prompt has to end the test before any connection is
        // tried.
        QCOMPARE(form.status(), QStringLiteral("No password given."));
        QCOMPARE(asked, 1);
        // The cancelled prompt left nothing behind, so this asks again, bringing the count to two.
        // The host need not exist, as the form only hands over the chosen profile.
        form.save_and_connect();
        QTRY_COMPARE_WITH_TIMEOUT(asked, 2, 60000);
        // Checked first because chosen() is dereferenced below.
        QVERIFY(form.chosen());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(missing_secret(*form.chosen()), QString()); // the workbench connects without asking again
    }

    void testing_against_a_host() {
        sshd_ = std::make_unique<test::SshdServer>();
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
        // The server's key is listed beforehand, so the trust question, for which no callback is
        // set here, does not arise.
        test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line());
        SshConnectDialog form;
        form.findChild<QComboBox*>("sshHost")->setEditText(sshd_->host());
        form.findChild<QLineEdit*>("sshPort")->setText(QString::number(sshd_->port()));
        form.findChild<QComboBox*>("sshUsername")->setEditText(QStringLiteral("hdkey"));
        form.findChild<QLineEdit*>("sshKey")->setText(sshd_->plain_key());
        form.findChild<QLineEdit*>("sshRoot")->setText(QStringLiteral("~"));
        form.test();
        QTRY_VERIFY_WITH_TIMEOUT(form.status().startsWith(QStringLiteral("Connected to 127.0.0.1. ")), 30000);
        QVERIFY(load_profiles().empty()); // a test saves nothing
        // The server does not accept this key for hdkey. The other fields stay as they were, so
        // the key is all that differs from the login that worked.
        form.findChild<QLineEdit*>("sshKey")->setText(sshd_->agent_key());
        form.test();
        // The wait is for a text the earlier success cannot match, so a status left over from the
        // first test does not pass. The message names the key file and the user.
        QTRY_VERIFY_WITH_TIMEOUT(
            form.status().startsWith(QStringLiteral("127.0.0.1 rejected the key id_agent for hdkey.")),
            30000);
        QVERIFY(form.status_is_failure());
    }
};

HD_TEST_MAIN(TestSshDialog)
#include "tst_ssh_dialog.moc"
