// Saved SSH connections: labels and locations, the file and its owner-only mode, secrets moving into
// the credential store (a real keyring on a private bus), look-ups by host, and ~/.ssh/config.
#include "base/config.h"
#include "base/credential_store.h"
#include "base/notices.h"
#include "files/ssh_profiles.h"
#include "tests/support/sandbox.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace hd;

namespace {

// Sets four fields only; root, agent, password, private_key and passphrase keep the defaults
// Profile gives them. With no user and port 22, the label comes out as the bare host: make({},
// "a") is labelled "a".
Profile make(const QString& name, const QString& host, const QString& user = {}, int port = 22) {
    Profile p;
    p.name = name;
    p.host = host;
    p.username = user;
    p.port = port;
    return p;
}

// Keeps the order of the list, so a comparison with it checks the file order as well as which
// connections are there.
QStringList labels(const std::vector<Profile>& list) {
    QStringList out;
    for (const Profile& p : list)
        out << p.label();
    return out;
}

// Asks config_dir() on each call instead of keeping the path, so no test holds on to a path from
// an earlier test's sandbox.
QString ssh_json() {
    return config_dir() + QStringLiteral("/ssh.json");
}

} // namespace

// One keyring serves the whole run, while every test row gets a sandbox of its own. Tests may
// therefore rely on an empty configuration folder at the start, but should use labels that no
// other test has put into the keyring.
class TestSshProfiles : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SecretService> keyring_;
    // Declared after keyring_, so it is destroyed first if a run ends with both still set.
    std::unique_ptr<test::Sandbox> box_;

    // Reads the keyring directly by its three attributes instead of going through
    // read_stored_secret(), so a test sees where a secret really lies. An item that is gone
    // compares equal to an empty QString.
    QString stored(const QString& label, const QString& kind) {
        return keyring_->lookup({QStringLiteral("service"), QStringLiteral("harrowdeck"),
                                 QStringLiteral("label"), label, QStringLiteral("kind"), kind});
    }

  private slots:
    void initTestCase() {
        keyring_ = std::make_unique<test::SecretService>();
        // A skip raised in initTestCase() makes Qt Test leave out all the test functions of the
        // class, including those that never touch a secret.
        if (!keyring_->ok()) QSKIP(qPrintable(QStringLiteral("no private keyring: ") + keyring_->error()));
    }
    // Qt Test calls init() before each data row and cleanup() after it, even when the row failed,
    // so files and variables set by one row do not reach the next.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() { box_.reset(); }

    // The label is the name if there is one, else user@host:port, without "user@" when the user is
    // empty and without ":port" for 22 or 0. The URL follows the same rules for user and port but
    // never uses the name.
    void label_and_url_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::newRow("user and odd port") << ""
                                           << "ann" << 2222 << "/srv"
                                           << "ann@box:2222"
                                           << "ssh://ann@box:2222/srv";
        QTest::newRow("port 22 left out") << ""
                                          << "ann" << 22 << "/"
                                          << "ann@box"
                                          << "ssh://ann@box/";
        QTest::newRow("port 0 left out") << ""
                                         << "" << 0 << "/"
                                         << "box"
                                         << "ssh://box/";
        // Only the label changes with a name; the URL still needs the user and port 2222 to lead
        // to the right server.
        QTest::newRow("name wins") << "prod"
                                   << "ann" << 2222 << "/"
                                   << "prod"
                                   << "ssh://ann@box:2222/";
        QTest::newRow("relative root") << ""
                                       << "" << 22 << "src"
                                       << "box"
                                       << "ssh://box/src";
        // An empty root and "/" give the same URL, so the URL alone cannot tell which of them was
        // saved.
        QTest::newRow("empty root") << ""
                                    << "" << 22 << ""
                                    << "box"
                                    << "ssh://box/";
    }
    void label_and_url() {
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(int, port);
        QFETCH(QString, root);
        Profile p = make(name, QStringLiteral("box"), user, port);
        p.root = root;
        QTEST(p.label(), "label");
        QTEST(p.url(), "url");
    }

    // expanded() returns a changed copy and leaves the profile alone. Host, user and key path have
    // variables or "~" resolved, an empty root and port 0 get their defaults, and the two secrets
    // pass through as they are.
    void expansion() {
        box_->set_env("HD_TEST_HOST", QByteArray("example.org"));
        // No value at all, as opposed to an empty one, so the name cannot be resolved even if the
        // caller's environment happens to define it.
        box_->set_env("HD_TEST_UNSET", std::nullopt);
        Profile p = make({}, QStringLiteral("${HD_TEST_HOST}"), QStringLiteral("$HD_TEST_UNSET"), 0);
        p.root = QString();
        p.private_key = QStringLiteral("~/.ssh/id_x");
        p.password = QStringLiteral("pa$HD_TEST_HOST"); // a typed secret is never changed
        p.passphrase = QString::fromLatin1(PROMPT);
        const Profile e = p.expanded();
        QCOMPARE(e.host, QStringLiteral("example.org"));
        // A variable that is not set stays as typed. Turning it into an empty string would
        // silently connect without the user name that was saved.
        QCOMPARE(e.username, QStringLiteral("$HD_TEST_UNSET"));
        QCOMPARE(e.private_key, QDir::homePath() + QStringLiteral("/.ssh/id_x"));
        QCOMPARE(e.root, QStringLiteral("~")); // the login's home
        QCOMPARE(e.port, 22);
        QCOMPARE(e.password, QStringLiteral("pa$HD_TEST_HOST"));
        // PROMPT is a marker that is compared as a whole string elsewhere, so expansion has to
        // hand it on untouched.
        QCOMPARE(e.passphrase, QString::fromLatin1(PROMPT));
        // The location is built from the fields as saved.
        QCOMPARE(p.url(), QStringLiteral("ssh://$HD_TEST_UNSET@${HD_TEST_HOST}/"));
    }

    // first_port is looked at only when the list is not empty, so the 0 in the first four rows is
    // a filler and not an expected port.
    void reading_the_file_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("first_port");
        // A null byte array stands for no file at all; the test below then skips writing it.
        QTest::newRow("missing") << QByteArray() << QStringList{} << 0;
        QTest::newRow("not json") << QByteArray("{nope") << QStringList{} << 0;
        QTest::newRow("array") << QByteArray("[1]") << QStringList{} << 0;
        QTest::newRow("no profiles") << QByteArray("{\"version\":1}") << QStringList{} << 0;
        // A port written as a string of digits is accepted: "2222" is read as the number 2222,
        // which also puts it into the label.
        QTest::newRow("port digits") << QByteArray(R"({"profiles":[{"host":"a","port":"2222"}]})")
                                     << QStringList{"a:2222"} << 2222;
        // Text that is no number falls back to 22, and the entry is kept. The label then has no
        // port, because 22 is left out.
        QTest::newRow("port words") << QByteArray(R"({"profiles":[{"host":"a","port":"ssh"}]})")
                                    << QStringList{"a"} << 22;
        // One bad entry must not cost the user the rest: the 3 is passed over and "b" is still
        // read.
        QTest::newRow("item not object skipped")
            << QByteArray(R"({"profiles":[3,{"host":"b"}]})") << QStringList{"b"} << 22;
        QTest::newRow("wrong type is default")
            << QByteArray(R"({"profiles":[{"host":"c","root":5}]})") << QStringList{"c"} << 22;
    }
    void reading_the_file() {
        QFETCH(QByteArray, text);
        if (!text.isNull()) QVERIFY(test::write_text(ssh_json(), text));
        const auto list = load_profiles();
        QTEST(labels(list), "labels");
        QFETCH(int, first_port);
        if (!list.empty()) {
            QCOMPARE(list.front().port, first_port);
            // No row holds a usable root. It is missing or, for host "c", the number 5, so each
            // list must show the default "~".
            QCOMPARE(list.front().root, QStringLiteral("~"));
        }
    }

    // The first text is not valid JSON because of a single comma, the second is valid but has an
    // array at the top. Both end with a copy set aside, and only the wording of the notice
    // differs.
    void an_unreadable_file_is_kept_aside_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("said");
        QTest::newRow("one trailing comma")
            << QByteArray(R"({"version": 1, "profiles": [{"name": "prod", "host": "prod.example"},]})")
            << "could not be read: ";
        QTest::newRow("not a list of connections")
            << QByteArray(R"([{"host": "prod.example"}])") << "holds no list of connections";
    }
    // load_profiles() does more than read here: it leaves a copy of the text it could not use and
    // queues a notice naming that copy. Without the copy, the next save would write over the only
    // record of the user's connections.
    void an_unreadable_file_is_kept_aside() {
        QFETCH(QByteArray, text);
        QFETCH(QString, said);
        // Clears what earlier rows may have queued, so the counts of 1 below belong to this row
        // alone.
        reset_notices();
        QVERIFY(test::write_text(ssh_json(), text));
        QVERIFY(load_profiles().empty());
        const QStringList copies =
            QDir(config_dir()).entryList({QStringLiteral("ssh.json.unreadable-*")}, QDir::Files);
        // Has to come before copies.first(), which needs a list that is not empty; a failing
        // QCOMPARE leaves the function here.
        QCOMPARE(copies.size(), 1);
        const QString copy = config_dir() + QLatin1Char('/') + copies.first();
        QCOMPARE(test::read_bytes(copy), text);
        // The text may hold a plain password, so the copy must not be readable by group or others.
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const QStringList notices = pending_notices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(said) && notices.first().contains(copy),
                 qPrintable(notices.first()));
        // Adding a connection now never loses the old ones: they wait in the copy.
        QVERIFY(upsert(make({}, QStringLiteral("new.example"))));
        // Shows that the new save started from an empty list and that the file can be read again,
        // while the copy keeps the old text.
        QCOMPARE(labels(load_profiles()), QStringList{"new.example"});
        QCOMPARE(test::read_bytes(copy), text);
        QCOMPARE(pending_notices().size(), 1); // said once
    }

    // Covers three rules of a save: the label is the key for replacing, a replaced entry goes to
    // the end, and the file is open to its owner only.
    void saving_writes_owner_only_in_order() {
        QVERIFY(upsert(make({}, QStringLiteral("a"))));
        QVERIFY(upsert(make({}, QStringLiteral("b"), QStringLiteral("u"), 2200)));
        QVERIFY(upsert(make({}, QStringLiteral("a")))); // same label: replaced, moved last
        // After two calls the order is a, u@b:2200. The third takes out the old "a" and appends
        // the new one, which leaves u@b:2200, a.
        QCOMPARE(labels(load_profiles()), (QStringList{"u@b:2200", "a"}));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(ssh_json()).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, so only the permission bits
        // are compared with 0600.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The nine keys in their order, an extra key dropped.
        QVERIFY(
            test::write_text(ssh_json(), R"({"version":1,"profiles":[{"extra":1,"port":22,"host":"z"}]})"));
        // Loading and saving with no change in between rewrites the file in its standard form,
        // with defaults filled in for keys that were missing.
        QVERIFY(save_profiles(load_profiles()));
        const QByteArray text = test::read_bytes(ssh_json());
        // Compared byte for byte, so indentation, key order and the lack of a final newline are
        // all fixed here. The missing root is written out as "~", and the other missing keys as
        // empty strings.
        QCOMPARE(text, QByteArray("{\n  \"version\": 1,\n  \"profiles\": [\n    {\n      \"name\": \"\",\n   "
                                  "   \"host\": \"z\",\n"
                                  "      \"port\": 22,\n      \"root\": \"~\",\n      \"agent\": \"\",\n     "
                                  " \"username\": \"\",\n"
                                  "      \"password\": \"\",\n      \"private_key\": \"\",\n      "
                                  "\"passphrase\": \"\"\n    }\n  ]\n}"));
    }

    void a_failed_save_leaves_the_file() {
        QVERIFY(upsert(make({}, QStringLiteral("keep"))));
        const QByteArray before = test::read_bytes(ssh_json());
        // Something that is not a file stands where the temporary sibling goes.
        const QString temp =
            ssh_json() + QLatin1Char('.') + QString::number(::getpid()) + QStringLiteral(".tmp");
        // The folder inside makes the blocker a directory that is not empty, so neither opening it
        // as a file nor a plain rmdir or rename over it can succeed. The name holds this process's
        // id, which works because the save runs in the test's own process.
        QVERIFY(QDir().mkpath(temp + QStringLiteral("/blocker")));
        const ProfileSave saved = upsert(make({}, QStringLiteral("new")));
        QVERIFY(!saved);
        QVERIFY(!saved.error.isEmpty());
        // The old file must be whole after the failure, which holds only if nothing is written to
        // it before the temporary sibling is complete.
        QCOMPARE(test::read_bytes(ssh_json()), before);
        QDir(temp).removeRecursively();
    }

    void secrets_live_in_the_credential_store() {
        // An older file holding a plain password: it works, and the next save moves it.
        QVERIFY(test::write_text(ssh_json(),
                                 R"({"version":1,"profiles":[{"host":"old","password":"hunter2 $HOME"}]})"));
        // A plain password is handed out as it stands, "$HOME" included, since secrets are not
        // expanded.
        QCOMPARE(load_profiles().front().password, QStringLiteral("hunter2 $HOME"));
        // Saving one connection writes the whole list, so the password of "old" moves too,
        // although only "other" was added.
        QVERIFY(upsert(make({}, QStringLiteral("other"))));
        QVERIFY(!test::read_bytes(ssh_json()).contains("hunter2"));
        // "other" was appended, so front() is still "old". Its password field now holds the marker
        // STORED, and the value itself has to be fetched by label and kind.
        QCOMPARE(load_profiles().front().password, QString::fromLatin1(STORED));
        QCOMPARE(stored(QStringLiteral("old"), QStringLiteral("password")), QStringLiteral("hunter2 $HOME"));
        QCOMPARE(read_stored_secret(QStringLiteral("old"), QStringLiteral("password")).value,
                 QStringLiteral("hunter2 $HOME"));

        // A passphrase typed into a new connection goes the same way.
        Profile p = make({}, QStringLiteral("new"));
        p.passphrase = QStringLiteral("s3cr3t");
        QVERIFY(upsert(p));
        QVERIFY(!test::read_bytes(ssh_json()).contains("s3cr3t"));
        QCOMPARE(stored(QStringLiteral("new"), QStringLiteral("passphrase")), QStringLiteral("s3cr3t"));

        // Switching to a prompt removes the item; deleting a connection removes its items.
        Profile old = *find_profile(QStringLiteral("old"));
        // The marker replaces a secret that was kept in the store, so the save has to delete the
        // item as well; otherwise the old password would stay behind with nothing pointing to it.
        old.password = QString::fromLatin1(PROMPT);
        QVERIFY(upsert(old));
        QCOMPARE(stored(QStringLiteral("old"), QStringLiteral("password")), QString());
        QCOMPARE(find_profile(QStringLiteral("old"))->password, QString::fromLatin1(PROMPT));
        QVERIFY(delete_profile(*find_profile(QStringLiteral("new"))));
        QCOMPARE(stored(QStringLiteral("new"), QStringLiteral("passphrase")), QString());
        // The list was old, other, new. Saving "old" again moved it to the end, and deleting "new"
        // leaves other, old.
        QCOMPARE(labels(load_profiles()), (QStringList{"other", "old"}));
    }

    // In a look-up an empty user and port 0 mean "not given" and match anything. An empty label in
    // the last column means that nothing may be found.
    void matching_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("found");
        // Two saved connections have the host "h"; the one earlier in the file is taken.
        QTest::newRow("first in file order") << "h"
                                             << "" << 0 << "named";
        QTest::newRow("location without user") << "u.example"
                                               << "" << 0 << "ann@u.example";
        QTest::newRow("user must agree when both set") << "u.example"
                                                       << "bob" << 0 << "";
        QTest::newRow("saved without user takes any") << "h"
                                                      << "zed" << 0 << "named";
        QTest::newRow("port must agree") << "u.example"
                                         << "ann" << 2222 << "";
        QTest::newRow("port agrees") << "p.example"
                                     << "" << 2222 << "p.example:2222";
        // The saved host is expanded before it is compared, yet the label that comes back still
        // shows the variable as it was typed.
        QTest::newRow("expanded host") << "from-env.example"
                                       << "" << 0 << "${HD_TEST_HOST2}";
        QTest::newRow("unknown") << "nowhere"
                                 << "" << 0 << "";
    }
    void matching() {
        box_->set_env("HD_TEST_HOST2", QByteArray("from-env.example"));
        std::vector<Profile> list{
            make(QStringLiteral("named"), QStringLiteral("h")), make({}, QStringLiteral("h")),
            make({}, QStringLiteral("u.example"), QStringLiteral("ann")),
            make({}, QStringLiteral("p.example"), {}, 2222), make({}, QStringLiteral("${HD_TEST_HOST2}"))};
        // The look-up takes no list, so the connections have to be in the file before it is
        // called.
        QVERIFY(save_profiles(list));
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(int, port);
        // The hd:: is needed: inside the class the plain name means this test slot, which hides
        // the free function.
        const auto found = hd::matching(host, user, port);
        QTEST(found ? found->label() : QString(), "found");
    }

    void ssh_config_aliases_and_values() {
        QVERIFY(test::write_text(QDir::homePath() + QStringLiteral("/.ssh/config"),
                                 "# comment\n"
                                 "Host web db\n"
                                 "  HostName %h.internal\n"
                                 "  User deploy\n"
                                 "  Port 2201\n"
                                 "  IdentityFile ~/.ssh/deploy_key\n"
                                 "  IdentityFile ~/.ssh/second\n"
                                 "Host *.wild ?x\n"
                                 "  User nobody\n"
                                 "Host=eq\n"
                                 "host\ttabbed\n"
                                 "HOST web\n"
                                 "  User later-loses\n"
                                 "Host *\n"
                                 "  Port 99\n"
                                 "  User fallback\n"));
        // Patterns with * or ? are not offered as hosts, "web" appears once although two blocks
        // name it, and the result is sorted. The keyword is read in any letter case and may be
        // followed by a space, a tab or "=".
        QCOMPARE(ssh_config_hosts(), (QStringList{"db", "eq", "tabbed", "web"}));
        const Profile web = from_ssh_config(QStringLiteral("web"));
        QCOMPARE(web.name, QStringLiteral("web"));
        // %h in HostName stands for the alias that was asked for, so "web" becomes web.internal.
        QCOMPARE(web.host, QStringLiteral("web.internal"));
        // The first value found in the file wins, as in ssh itself: "deploy" comes before both
        // "later-loses" and "fallback".
        QCOMPARE(web.username, QStringLiteral("deploy"));
        QCOMPARE(web.port, 2201);
        // Of the two IdentityFile lines only the first is taken, with "~" already replaced by the
        // home folder.
        QCOMPARE(web.private_key, QDir::homePath() + QStringLiteral("/.ssh/deploy_key"));
        const Profile other = from_ssh_config(QStringLiteral("elsewhere"));
        // Only the "Host *" block applies to this name. It sets no HostName, so the alias itself
        // is the host.
        QCOMPARE(other.host, QStringLiteral("elsewhere"));
        QCOMPARE(other.username, QStringLiteral("fallback"));
        QCOMPARE(other.port, 99);
        QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/config"));
        // A missing file counts as one without entries: no hosts are listed, and a look-up still
        // returns the alias as its host.
        QCOMPARE(ssh_config_hosts(), QStringList{});
        QCOMPARE(from_ssh_config(QStringLiteral("x")).host, QStringLiteral("x"));
    }
};

// The .moc file has to be included after this class because Q_OBJECT is used in a .cpp file and
// not in a header.
HD_TEST_MAIN(TestSshProfiles)
#include "tst_ssh_profiles.moc"
