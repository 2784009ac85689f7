// SSH and SFTP against a real OpenSSH server on 127.0.0.1: host keys checked before anything is
// sent, the key → agent → default keys → password order, secrets asked for and remembered, the
// file operations, one reused connection per host, and saves that never truncate a file.
#include "base/config.h"
#include "files/file_store.h"
#include "files/remote_async.h"
#include "files/remote_fs.h"
#include "files/ssh_profiles.h"
#include "tests/support/sandbox.h"
#include "tests/support/secret_service.h"
#include "tests/support/sshd_server.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace hd;

// Runs the SSH and SFTP functions against one sshd that lives for the whole run, with a new
// sandbox and an empty connection cache for each row. A typical test calls trust() to make the
// host key known, saves a Profile with upsert, then calls an operation with a Remote built by
// at(), which carries only an address; the credentials are found through the saved connections.
// Both steps must come before the first network call. Since the server's files are also reachable
// locally, results are compared with what is really on disk. Secrets are remembered per connection
// label, so the helpers give each profile a new one.
Q_DECLARE_METATYPE(Profile)

class TestSshAccess : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SecretService> keyring_;
    // Outlives the single tests, and so do the files in its home folders: a test that needs exact
    // contents clears them first.
    std::unique_ptr<test::SshdServer> sshd_;
    std::unique_ptr<test::Sandbox> box_;
    // Never reset during a run, so a secret remembered for conn-3 cannot answer for a later row's
    // conn-4.
    int serial_ = 0;

    // Carries no key and no secret. Which saved connection serves it is decided in the called
    // function from host, user and port.
    Remote at(const QString& user, const QString& path = QStringLiteral("/")) const {
        Remote r;
        r.host = sshd_->host();
        r.user = user;
        r.port = sshd_->port();
        r.path = path;
        return r;
    }
    // Only fills a record; nothing is saved until upsert, so callers can still add a key, an agent
    // or a password.
    Profile profile(const QString& user) {
        Profile p;
        p.name = QStringLiteral("conn-%1").arg(++serial_); // each case a label of its own
        p.host = sshd_->host();
        p.port = sshd_->port();
        p.username = user;
        return p;
    }
    Profile key_user() {
        Profile p = profile(QStringLiteral("hdkey"));
        p.private_key = sshd_->plain_key();
        return p;
    }
    // Writes below the current home folder, so call it after init has built the sandbox. Without
    // it the operations refuse the server as unknown.
    void trust() { test::SshdServer::add_known_host(QDir::homePath(), sshd_->known_hosts_line()); }
    // The same path is valid on the server and for local file calls.
    QString key_home() const { return sshd_->home_of(QStringLiteral("hdkey")); }

  private slots:
    void initTestCase() {
        keyring_ = std::make_unique<test::SecretService>();
        // Only a warning: the rows that have to store a real secret skip themselves, and the
        // others run without a keyring.
        if (!keyring_->ok()) qWarning("no private keyring: %s", qPrintable(keyring_->error()));
        sshd_ = std::make_unique<test::SshdServer>();
        // A skip in initTestCase skips every test of the class, so no test has to ask again
        // whether the server runs.
        if (!sshd_->ok()) QSKIP(qPrintable(QStringLiteral("no test sshd: ") + sshd_->error()));
    }
    void init() {
        box_ = std::make_unique<test::Sandbox>();
        // An agent inherited from the session running the tests could offer keys of its own and
        // change the outcome of the authentication rows.
        box_->set_env("SSH_AUTH_SOCK", std::nullopt);
        // The server stays the same between rows, so a connection left in the cache would let a
        // row pass without authenticating at all.
        drop_cached_connections();
    }
    void cleanup() {
        // Connections are dropped while the sandbox they were opened under still exists.
        drop_cached_connections();
        box_.reset();
    }

    void file_operations() {
        trust();
        QVERIFY(upsert(key_user()));
        const QString home = key_home();
        // Earlier tests leave files here, and the listing below is compared whole. The first
        // mkpath brings the home folder back.
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Beta")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/alpha")));
        QVERIFY(test::write_text(home + QStringLiteral("/Zed.txt"), "z"));
        QVERIFY(test::write_text(home + QStringLiteral("/apple.txt"), "a"));
        // A link to a folder has to be listed as a folder, and one whose target is missing as a
        // file instead of failing the listing.
        QVERIFY(QFile::link(home + QStringLiteral("/alpha"), home + QStringLiteral("/link-to-dir")));
        QVERIFY(QFile::link(home + QStringLiteral("/gone"), home + QStringLiteral("/broken-link")));

        const auto home_dir_r = home_dir(at(QStringLiteral("hdkey")));
        // The ternary keeps error() from being called on a result that succeeded, as the macro may
        // evaluate its text in that case too.
        QVERIFY2(home_dir_r, qPrintable(home_dir_r.ok() ? QString() : home_dir_r.error().message));
        QCOMPARE(home_dir_r.value(), home);

        const auto listed = listdir(at(QStringLiteral("hdkey"), home));
        QVERIFY2(listed, qPrintable(listed.ok() ? QString() : listed.error().message));
        QStringList names;
        for (const Entry& e : listed.value())
            names << (e.is_dir ? QStringLiteral("d:") : QStringLiteral("f:")) + e.name;
        // Folders come before files, and each group is sorted without regard to case. Byte order
        // would put Beta before alpha and Zed.txt before apple.txt.
        QCOMPARE(names, (QStringList{"d:alpha", "d:Beta", "d:link-to-dir", "f:apple.txt", "f:broken-link",
                                     "f:Zed.txt"}));

        const Remote made = at(QStringLiteral("hdkey"), home + QStringLiteral("/new dir"));
        QVERIFY(make_dir(made));
        // A second call has to fail rather than quietly succeed, so the user learns that the name
        // is taken.
        QCOMPARE(make_dir(made).error().message, QStringLiteral("Already exists: %1").arg(made.path));
        QVERIFY(QFileInfo(made.path).isDir());
        const Remote file = at(QStringLiteral("hdkey"), home + QStringLiteral("/new dir/notes.md"));
        QVERIFY(create_file(file));
        // Creating must not empty or reuse a file that is there already.
        QCOMPARE(create_file(file).error().message, QStringLiteral("Already exists: %1").arg(file.path));
        QCOMPARE(QFileInfo(file.path).size(), 0);
        // A CRLF and a byte that is not valid UTF-8 show that the data travels as raw bytes, with
        // no line end or text conversion.
        QVERIFY(write_file(file, "hello\r\nworld\xff"));
        QCOMPARE(test::read_bytes(file.path), QByteArray("hello\r\nworld\xff"));
        const auto read = read_file(file);
        QVERIFY(read);
        QCOMPARE(read.value().data, QByteArray("hello\r\nworld\xff"));
        QVERIFY(!read.value().truncated);
        // Nothing is left beside it.
        QCOMPARE(QDir(home + QStringLiteral("/new dir")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"notes.md"});

        QCOMPARE(listdir(at(QStringLiteral("hdkey"), QStringLiteral("/no/such"))).error().message,
                 QStringLiteral("No such folder on 127.0.0.1: /no/such"));
        QCOMPARE(read_file(at(QStringLiteral("hdkey"), home + QStringLiteral("/nope"))).error().message,
                 QStringLiteral("No such file: %1/nope").arg(home));
        // Only the start is compared; the rest is the reason for the failure, whose wording is not
        // fixed here.
        QVERIFY(make_dir(at(QStringLiteral("hdkey"), QStringLiteral("/no/such/x")))
                    .error()
                    .message.startsWith(QStringLiteral("Cannot create /no/such/x: ")));
    }

    void resolving_paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "~" stands for the home folder
        QTest::newRow("absolute") << "/etc"
                                  << "/etc";
        // An empty path means the root, not the home folder.
        QTest::newRow("empty") << ""
                               << "/";
        QTest::newRow("tilde") << "~"
                               << "~";
        // The trailing slash is dropped, so both spellings of the home folder resolve to one path.
        QTest::newRow("tilde slash") << "~/"
                                     << "~";
        QTest::newRow("under tilde") << "~/src/app"
                                     << "~/src/app";
        QTest::newRow("relative") << "src"
                                  << "~/src";
        // Only a lone tilde or one followed by a slash means home. Other names starting with a
        // tilde are ordinary relative names, not another user's home.
        QTest::newRow("tilde name is relative") << "~bob"
                                                << "~/~bob";
    }
    void resolving_paths() {
        trust();
        QVERIFY(upsert(key_user()));
        QFETCH(QString, path);
        QFETCH(QString, expected);
        expected.replace(QLatin1Char('~'), key_home());
        // The replacement above changes each tilde, which would also turn the one in ~bob into the
        // home path, so this row's expected value is built by hand.
        if (QTest::currentDataTag() == QLatin1String("tilde name is relative"))
            expected = key_home() + QStringLiteral("/~bob");
        // init emptied the cache, so a lookup that needed the server would raise this count.
        // Absolute and empty paths must not; the others need the server's home folder.
        const int before = connections_opened();
        const auto r = resolve_path(at(QStringLiteral("hdkey"), path));
        QVERIFY2(r, qPrintable(r.ok() ? QString() : r.error().message));
        QCOMPARE(r.value(), expected);
        if (path.startsWith(QLatin1Char('/')) || path.isEmpty())
            QCOMPARE(connections_opened(), before); // no network
    }

    void authentication_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");      // "plain", "locked", "agent", "missing" or empty
        QTest::addColumn<QString>("agent");    // "field", "env" or empty
        QTest::addColumn<QString>("password"); // the field as saved
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("typed_password");
        QTest::addColumn<QString>("typed_passphrase");
        QTest::addColumn<bool>("default_key"); // the plain key copied to ~/.ssh/id_ed25519
        QTest::addColumn<QString>("outcome");  // "ok", "needs <kind>", or the start of the sentence
        // Saved in a secret's field, this value means "ask the user" and is not itself the secret.
        const QString P = QString::fromLatin1(PROMPT);
        const QString pass = QString::fromLatin1(test::SshdServer::PASSWORD);
        const QString phrase = QString::fromLatin1(test::SshdServer::PASSPHRASE);
        QTest::newRow("key file") << "hdkey"
                                  << "plain"
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "" << false << "ok";
        QTest::newRow("agent named by the connection") << "hdagent"
                                                       << ""
                                                       << "field"
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << "" << false << "ok";
        // The connection names no agent here, so the socket has to come from SSH_AUTH_SOCK.
        QTest::newRow("inherited agent") << "hdagent"
                                         << ""
                                         << "env"
                                         << ""
                                         << ""
                                         << ""
                                         << "" << false << "ok";
        // With no key, agent or password there is nothing to offer. The answer is a refusal that
        // says what to set up, not a request for a secret.
        QTest::newRow("no agent")
            << "hdagent"
            << ""
            << ""
            << ""
            << ""
            << ""
            << "" << false
            << "127.0.0.1 rejected authentication for hdagent. Set a private key or a password on "
               "this connection, or add your key to ssh-agent.";
        QTest::newRow("default key") << "hdkey"
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "" << true << "ok";
        // The named key is one this account does not accept, while the default key would be
        // accepted. The refusal therefore proves that naming a key keeps the default ones from
        // being tried.
        QTest::newRow("named key skips default keys")
            << "hdkey"
            << "agent"
            << ""
            << ""
            << ""
            << ""
            << "" << true
            << "127.0.0.1 rejected the key id_agent for hdkey. Check the "
               "username, and that this key's public half is in that "
               "account's authorized_keys.";
        // Compared by its start, because the path that follows lies in the sandbox and differs
        // between runs.
        QTest::newRow("missing key file") << "hdkey"
                                          << "missing"
                                          << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "" << false << "No private key at ";
        // Leaving the passphrase empty asks for it just as the explicit prompt in the next row
        // does.
        QTest::newRow("locked key, no passphrase") << "hdenc"
                                                   << "locked"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "" << false << "needs passphrase";
        QTest::newRow("locked key, prompt") << "hdenc"
                                            << "locked"
                                            << ""
                                            << "" << P << ""
                                            << "" << false << "needs passphrase";
        // The cells follow the column order: user, key, agent, password, passphrase, typed
        // password, typed passphrase. Here the fifth holds the prompt and the seventh the real
        // phrase.
        QTest::newRow("locked key, typed") << "hdenc"
                                           << "locked"
                                           << ""
                                           << "" << P << "" << phrase << false << "ok";
        QTest::newRow("locked key, saved") << "hdenc"
                                           << "locked"
                                           << ""
                                           << "" << phrase << ""
                                           << "" << false << "ok";
        // A saved passphrase that does not open the key leads to a question; a wrong saved
        // password, further down, is a plain refusal.
        QTest::newRow("locked key, wrong") << "hdenc"
                                           << "locked"
                                           << ""
                                           << ""
                                           << "wrong"
                                           << ""
                                           << "" << false << "needs passphrase";
        // The phrase is in the password cell and the passphrase is empty, so the password has to
        // be tried on the key as well.
        QTest::newRow("locked key, password opens it") << "hdenc"
                                                       << "locked"
                                                       << "" << phrase << ""
                                                       << ""
                                                       << "" << false << "ok";
        QTest::newRow("password prompt, none typed") << "hdpass"
                                                     << ""
                                                     << "" << P << ""
                                                     << ""
                                                     << "" << false << "needs password";
        QTest::newRow("password typed") << "hdpass"
                                        << ""
                                        << "" << P << "" << pass << "" << false << "ok";
        QTest::newRow("password saved") << "hdpass"
                                        << ""
                                        << "" << pass << ""
                                        << ""
                                        << "" << false << "ok";
        // A password saved with the connection is not asked for again; the server's refusal is
        // passed on.
        QTest::newRow("password wrong") << "hdpass"
                                        << ""
                                        << ""
                                        << "nope"
                                        << ""
                                        << ""
                                        << "" << false << "127.0.0.1 rejected authentication for hdpass.";
        QTest::newRow("typed password wrong") << "hdpass"
                                              << ""
                                              << "" << P << ""
                                              << "nope"
                                              << "" << false << "needs password"; // asked again, not refused
        // The sentence has to stay readable with an empty username, so a placeholder stands where
        // the name would be.
        QTest::newRow("no user") << ""
                                 << "plain"
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "" << false
                                 << "127.0.0.1 rejected the key id_plain for (no username set).";
    }
    // Builds one saved connection from the row, adds the typed secrets, then makes a single
    // listing, which has to open a connection, and compares its result with the outcome.
    void authentication() {
        QFETCH(QString, user);
        QFETCH(QString, key);
        QFETCH(QString, agent);
        QFETCH(QString, password);
        QFETCH(QString, passphrase);
        QFETCH(QString, typed_password);
        QFETCH(QString, typed_passphrase);
        QFETCH(bool, default_key);
        QFETCH(QString, outcome);
        // True only for a real secret. Empty and the prompt value need no keyring, so those rows
        // run without one.
        auto plain = [](const QString& v) { return !v.isEmpty() && v != QLatin1String(PROMPT); };
        if (!keyring_->ok() && (plain(password) || plain(passphrase)))
            QSKIP("saving a secret needs the private keyring");
        trust();
        Profile p = profile(user);
        if (key == QLatin1String("plain")) p.private_key = sshd_->plain_key();
        if (key == QLatin1String("locked")) p.private_key = sshd_->locked_key();
        if (key == QLatin1String("agent")) p.private_key = sshd_->agent_key();
        if (key == QLatin1String("missing")) p.private_key = box_->path(QStringLiteral("no-key"));
        if (agent == QLatin1String("field")) p.agent = sshd_->agent_socket();
        if (agent == QLatin1String("env"))
            box_->set_env("SSH_AUTH_SOCK", sshd_->agent_socket().toLocal8Bit());
        // The copy needs the folder to exist, as QFile::copy creates none.
        if (default_key) {
            QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
            QVERIFY(QFile::copy(sshd_->plain_key(), QDir::homePath() + QStringLiteral("/.ssh/id_ed25519")));
            QVERIFY(QFile::copy(sshd_->plain_key() + QStringLiteral(".pub"),
                                QDir::homePath() + QStringLiteral("/.ssh/id_ed25519.pub")));
            // Readable and writable by the owner only, as ssh requires of a private key file.
            QFile::setPermissions(QDir::homePath() + QStringLiteral("/.ssh/id_ed25519"),
                                  QFile::ReadOwner | QFile::WriteOwner);
        }
        p.password = password;
        p.passphrase = passphrase;
        QVERIFY(upsert(p));
        const Profile saved = *find_profile(p.label());
        // The record read back holds the marker STORED in place of the password, so the secret
        // itself is not handed out with the profile.
        if (!password.isEmpty() && password != QLatin1String(PROMPT))
            QCOMPARE(saved.password, QString::fromLatin1(STORED));
        // Remembered before the connection is tried, under the label and kind by which a request
        // for a secret names it.
        if (!typed_password.isEmpty()) remember_secret(p.label(), QStringLiteral("password"), typed_password);
        if (!typed_passphrase.isEmpty())
            remember_secret(p.label(), QStringLiteral("passphrase"), typed_passphrase);

        const auto r = listdir(at(user, QStringLiteral("/")));
        if (outcome == QLatin1String("ok")) {
            QVERIFY2(r, qPrintable(r.ok() ? QString() : r.error().message));
            return;
        }
        QVERIFY(!r);
        if (outcome.startsWith(QLatin1String("needs "))) {
            // mid(6) cuts off "needs ", so "needs passphrase" is compared as "passphrase", and the
            // message for conn-7 reads "conn-7 needs a passphrase."
            QCOMPARE(r.error().secret_kind, outcome.mid(6));
            QCOMPARE(r.error().secret_label, p.label());
            QCOMPARE(r.error().message, QStringLiteral("%1 needs a %2.").arg(p.label(), outcome.mid(6)));
            return;
        }
        // A refusal must not look like a request for a secret, or the user would be asked for one
        // that cannot help.
        QVERIFY(!r.error().needs_secret());
        QVERIFY2(r.error().message.startsWith(outcome), qPrintable(r.error().message));
    }

    // Follows the round trip a prompt makes: the failed call names label and kind, the answer is
    // stored under exactly these two, and the same call then succeeds.
    void a_typed_secret_is_used_on_the_next_connect() {
        trust();
        Profile p = profile(QStringLiteral("hdenc"));
        p.private_key = sshd_->locked_key();
        QVERIFY(upsert(p));
        const auto first = listdir(at(QStringLiteral("hdenc")));
        QVERIFY(!first && first.error().needs_secret());
        QCOMPARE(first.error().secret_kind, QStringLiteral("passphrase"));
        remember_secret(first.error().secret_label, first.error().secret_kind,
                        QString::fromLatin1(test::SshdServer::PASSPHRASE));
        QVERIFY(listdir(at(QStringLiteral("hdenc"))));
    }

    void a_wrong_typed_secret_is_asked_for_again_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("passphrase") << "passphrase";
        QTest::newRow("password") << "password";
    }
    void a_wrong_typed_secret_is_asked_for_again() {
        QFETCH(QString, kind);
        trust();
        const bool phrase = kind == QLatin1String("passphrase");
        // Each row takes the account that needs its kind of secret: hdenc opens with a locked key,
        // hdpass with a password.
        Profile p = profile(phrase ? QStringLiteral("hdenc") : QStringLiteral("hdpass"));
        if (phrase) {
            p.private_key = sshd_->locked_key();
            p.passphrase = QString::fromLatin1(PROMPT);
        } else {
            p.password = QString::fromLatin1(PROMPT);
        }
        QVERIFY(upsert(p));
        const Remote where = at(p.username);
        QCOMPARE(missing_secret(p), kind);
        remember_secret(p.label(), kind, QStringLiteral("mistyped"));
        // Nothing has been tried yet, so the mistyped value counts as present; only the failed
        // connection below shows that it is wrong.
        QVERIFY(missing_secret(p).isEmpty());
        const auto wrong = listdir(where);
        QVERIFY(!wrong);
        QCOMPARE(wrong.error().secret_kind, kind);
        QCOMPARE(wrong.error().secret_label, p.label());
        // Forgotten: the form and the panel ask again before the next try.
        QCOMPARE(missing_secret(p), kind);
        // A further try without a new answer asks again, so the wrong value is not used a second
        // time.
        QCOMPARE(listdir(where).error().secret_kind, kind);
        remember_secret(
            p.label(), kind,
            QString::fromLatin1(phrase ? test::SshdServer::PASSPHRASE : test::SshdServer::PASSWORD));
        // The earlier failures must not stand in the way: with the right secret the same address
        // works.
        const auto right = listdir(where);
        QVERIFY2(right, qPrintable(right.ok() ? QString() : right.error().message));
    }

    void the_picked_connection_serves_its_host() {
        trust();
        // Two saved connections for one host, user and port: the first one's key is not taken.
        Profile first = profile(QStringLiteral("hdkey"));
        // This account does not accept the first key but does accept the second, so success or
        // failure of a listing tells which connection was used.
        first.private_key = sshd_->agent_key();
        Profile picked = key_user();
        QVERIFY(upsert(first));
        QVERIFY(upsert(picked));
        const QString url = make_url(at(QStringLiteral("hdkey"), key_home()));
        QVERIFY(!listdir(at(QStringLiteral("hdkey"), key_home()))); // no pick: the first saved one

        use_connection(picked);
        const auto listed = listdir(at(QStringLiteral("hdkey"), key_home()));
        QVERIFY2(listed, qPrintable(listed.ok() ? QString() : listed.error().message));
        const auto stored = store_for(url)->list_now(url); // the editor's and the tree's road
        QVERIFY2(stored, qPrintable(stored.ok() ? QString() : stored.error().message));
        // Picking the other one drops the open connection made with the first pick's key.
        use_connection(first);
        // A connection opened with the good key is cached at this point. If picking left it in
        // place, this listing would succeed.
        QVERIFY(!listdir(at(QStringLiteral("hdkey"), key_home())));
        // Picking works in both directions: the failure with the other key leaves nothing behind
        // that blocks this one.
        use_connection(picked);
        QVERIFY(listdir(at(QStringLiteral("hdkey"), key_home())));
    }

    void a_config_alias_with_its_own_port() {
        trust();
        QVERIFY(
            test::write_text(QDir::homePath() + QStringLiteral("/.ssh/config"),
                             QStringLiteral("Host testbox\n  HostName 127.0.0.1\n  Port %1\n  User hdkey\n"
                                            "  IdentityFile %2\n")
                                 .arg(sshd_->port())
                                 .arg(sshd_->plain_key())
                                 .toUtf8()));
        // The alias is filled in from the config just written, including the port and the key
        // file.
        const Profile filled = from_ssh_config(QStringLiteral("testbox"));
        QCOMPARE(filled.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(filled.port, sshd_->port());
        QCOMPARE(filled.username, QStringLiteral("hdkey"));
        QCOMPARE(filled.private_key, sshd_->plain_key());
        // Saved as the form keeps it: the alias as host, port 22. It connects where ssh would.
        Profile p;
        // User, port and key are left unset on purpose, so they have to come from the config entry
        // when connecting.
        p.host = QStringLiteral("testbox");
        p.root = key_home();
        QVERIFY(upsert(p));
        const auto listed = listdir(remote_for(p));
        QVERIFY2(listed, qPrintable(listed.ok() ? QString() : listed.error().message));
    }

    // The words wrong, right and REVOKED in the cells stand for lines that exist only once the
    // server runs; the test's fill puts them in.
    void host_keys_data() {
        QTest::addColumn<QByteArray>("known_hosts");
        QTest::addColumn<QByteArray>("known_hosts2");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("unknown host") << QByteArray() << QByteArray() << "missing";
        // An entry for the same address with another port does not vouch for this server.
        QTest::newRow("other hosts only")
            << QByteArray("[127.0.0.1]:1 ssh-ed25519 "
                          "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n")
            << QByteArray() << "missing";
        QTest::newRow("changed key") << QByteArray("wrong") << QByteArray() << "changed";
        QTest::newRow("second file") << QByteArray() << QByteArray("right") << "ok";
        // Lines that cannot be parsed must neither stop the reading nor hide the good entry after
        // them.
        QTest::newRow("garbage lines skipped")
            << QByteArray("this is not\n|1|bad|hash ssh-ed25519 x\nright") << QByteArray() << "ok";
        // The same key is both listed and revoked, and the revocation wins wherever it stands, as
        // the next row shows across two files.
        QTest::newRow("revoked and trusted") << QByteArray("right\nREVOKED") << QByteArray() << "revoked";
        QTest::newRow("revoked in the second file")
            << QByteArray("right") << QByteArray("REVOKED") << "revoked";
        QTest::newRow("revoked, never trusted") << QByteArray("REVOKED") << QByteArray() << "revoked";
    }
    void host_keys() {
        QFETCH(QByteArray, known_hosts);
        QFETCH(QByteArray, known_hosts2);
        QFETCH(QString, outcome);
        // For example "right\nREVOKED" becomes the server's own line followed by that line again
        // with "@revoked " in front. Text without these words passes through unchanged.
        auto fill = [&](QByteArray text) {
            text.replace("wrong", sshd_->wrong_known_hosts_line());
            text.replace("right", sshd_->known_hosts_line());
            text.replace("REVOKED", "@revoked " + sshd_->known_hosts_line());
            return text;
        };
        // An empty cell writes nothing, so the unknown host row runs with no entry added at all.
        if (!known_hosts.isEmpty()) test::SshdServer::add_known_host(QDir::homePath(), fill(known_hosts));
        if (!known_hosts2.isEmpty())
            test::SshdServer::add_known_host(QDir::homePath(), fill(known_hosts2),
                                             QStringLiteral("known_hosts2"));
        const QString ssh_dir = QDir::homePath() + QStringLiteral("/.ssh");
        // Taken before connecting, so that the comparison at the end covers whatever the attempt
        // might write.
        const QByteArray before1 = test::read_bytes(ssh_dir + QStringLiteral("/known_hosts"));
        const QByteArray before2 = test::read_bytes(ssh_dir + QStringLiteral("/known_hosts2"));
        // A password that would be sent if the check came after authentication.
        Profile p = profile(QStringLiteral("hdpass"));
        p.password = QString::fromLatin1(PROMPT);
        QVERIFY(upsert(p));
        remember_secret(p.label(), QStringLiteral("password"),
                        QString::fromLatin1(test::SshdServer::PASSWORD));
        const auto r = listdir(at(QStringLiteral("hdpass")));
        if (outcome == QLatin1String("ok")) {
            QVERIFY2(r, qPrintable(r.ok() ? QString() : r.error().message));
        } else if (outcome == QLatin1String("missing")) {
            QVERIFY(!r);
            // Compared whole: the command in the sentence is meant to be copied into a terminal,
            // so it has to carry this server's port and user.
            QCOMPARE(
                r.error().message,
                QStringLiteral(
                    "127.0.0.1 is not in ~/.ssh/known_hosts, so its identity cannot be verified. Connect "
                    "once from a terminal (ssh -p %1 hdpass@127.0.0.1) to check and accept its key, then "
                    "try again.")
                    .arg(sshd_->port()));
        } else if (outcome == QLatin1String("revoked")) {
            // Refused before anything is sent, and never offered to be trusted.
            QVERIFY(!r);
            // Only the start is compared, as the fingerprint after it belongs to the key this
            // server has.
            QVERIFY2(r.error().message.startsWith(QStringLiteral(
                         "127.0.0.1 presented a host key that your known_hosts marks @revoked, so "
                         "it is never trusted. Nothing was sent. Fingerprint: SHA256:")),
                     qPrintable(r.error().message));
            QVERIFY(!r.error().unknown_host());
        } else {
            QVERIFY(!r);
            const QString m = r.error().message;
            QVERIFY2(m.startsWith(QStringLiteral(
                         "127.0.0.1 presented a different host key than the one in known_hosts. "
                         "This is what a machine-in-the-middle looks like; it is also what a rebuilt "
                         "server looks like. Nothing was sent. Fingerprint: ")),
                     qPrintable(m));
            // Both forms are required: 32 hex digits are the 16 bytes of an MD5 hash, and 43
            // base64 characters are the 32 bytes of a SHA-256 without padding, 256 bits at 6 per
            // character rounded up.
            QVERIFY2(QRegularExpression(
                         QStringLiteral("Fingerprint: [0-9a-f]{32} \\(SHA256:[A-Za-z0-9+/]{43}\\)$"))
                         .match(m)
                         .hasMatch(),
                     qPrintable(m));
        }
        // Never written, never added to.
        QCOMPARE(test::read_bytes(ssh_dir + QStringLiteral("/known_hosts")), before1);
        QCOMPARE(test::read_bytes(ssh_dir + QStringLiteral("/known_hosts2")), before2);
    }

    void the_connection_test_sentence() {
        trust();
        const QString home = key_home();
        // The sentence below counts what is in the folder, so leftovers of other tests have to go:
        // two folders and one file remain.
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/one")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/two")));
        QVERIFY(test::write_text(home + QStringLiteral("/f"), ""));
        Profile p = key_user();
        // The tilde has to be resolved on the server, since the sentence names the full path.
        p.root = QStringLiteral("~");
        // Not saved: the test uses exactly this record.
        const auto r = test_connection(p);
        QVERIFY2(r, qPrintable(r.ok() ? QString() : r.error().message));
        QCOMPARE(r.value(),
                 QStringLiteral("Connected to 127.0.0.1. %1 has 2 folders and 1 files.").arg(home));
        // Same host, user and port but a key that is refused. Reusing the connection that just
        // worked would report success for a record that cannot log in.
        p.private_key = sshd_->agent_key();
        QVERIFY(!test_connection(p)); // a fresh connection, not one from the cache
    }

    void one_connection_serves_every_operation() {
        trust();
        QVERIFY(upsert(key_user()));
        const int before = connections_opened();
        // Opens the connection before the threads start, so that they all find one to share.
        QVERIFY(listdir(at(QStringLiteral("hdkey"))));
        // The threads count successes instead of verifying, because a QVERIFY failing inside a
        // thread's lambda would return only from the lambda. The counter is atomic as 12 threads
        // raise it.
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 12; ++i)
            threads.emplace_back([&, i] {
                // Odd numbers list the root and even ones the home folder, so different requests
                // are in flight on the one connection together.
                const auto r = i % 2 ? listdir(at(QStringLiteral("hdkey"), QStringLiteral("/")))
                                     : listdir(at(QStringLiteral("hdkey"), key_home()));
                if (r) ++good;
            });
        for (auto& t : threads)
            t.join();
        // Read after the joins, when no thread can still be counting.
        QCOMPARE(good.load(), 12);
        QCOMPARE(connections_opened() - before, 1);
    }

    void a_dead_connection_is_replaced() {
        trust();
        QVERIFY(upsert(key_user()));
        QVERIFY(listdir(at(QStringLiteral("hdkey"))));
        // Counted after the first listing, so the difference below is the reconnection alone.
        const int before = connections_opened();
        sshd_->stop();
        // The known_hosts line is not written again, so the server has to come back with the same
        // host key and port for the next listing to be accepted.
        QVERIFY(sshd_->start());
        // The caller sees no failure: the broken connection is noticed and replaced within this
        // one call.
        const auto r = listdir(at(QStringLiteral("hdkey")));
        QVERIFY2(r, qPrintable(r.ok() ? QString() : r.error().message));
        QCOMPARE(connections_opened() - before, 1);
    }

    void a_long_file_reads_as_its_first_bytes() {
        trust();
        QVERIFY(upsert(key_user()));
        const QString path = key_home() + QStringLiteral("/big.bin");
        // One hundred bytes over the default limit, so the first read has to stop early and say
        // so.
        QByteArray data(int(MAX_READ) + 100, 'x');
        // Every 997th byte gets a letter: a at 0, b at 997, z at 24925, then a again. As 997 is no
        // divisor of usual block sizes, blocks lost or swapped would show in the comparison.
        for (int i = 0; i < data.size(); i += 997)
            data[i] = char('a' + (i / 997) % 26);
        QVERIFY(test::write_text(path, data));
        const auto r = read_file(at(QStringLiteral("hdkey"), path));
        QVERIFY(r);
        QCOMPARE(r.value().data.size(), qsizetype(MAX_READ));
        QVERIFY(r.value().data == data.left(int(MAX_READ)));
        QVERIFY(r.value().truncated);
        // The limit equals the file's size exactly, the edge at which a file is complete and must
        // not be reported as truncated.
        const auto whole = read_file(at(QStringLiteral("hdkey"), path), MAX_READ + 100);
        QVERIFY(whole.value().data == data);
        QVERIFY(!whole.value().truncated);
        // The home folder outlives this test, so the large file is removed by hand.
        QFile::remove(path);
    }

    void a_failed_save_leaves_the_file() {
        trust();
        QVERIFY(upsert(key_user()));
        // The local helpers cannot reach this disk, so the contents are checked through read_file
        // and listdir.
        const QString small = sshd_->small_disk(); // seen by the server only
        const Remote file = at(QStringLiteral("hdkey"), small + QStringLiteral("/keep.txt"));
        const QByteArray original(150 * 1024, 'o');
        QVERIFY(write_file(file, original));
        // This write has to run out of room. Had the save emptied the file first, the original
        // would be lost by the time the disk is full.
        const auto failed = write_file(file, QByteArray(200 * 1024, 'n'));
        QVERIFY(!failed);
        QVERIFY2(failed.error().message.startsWith(QStringLiteral("Cannot write %1: ").arg(file.path)),
                 qPrintable(failed.error().message));
        QVERIFY(read_file(file).value().data == original);
        const auto left = listdir(at(QStringLiteral("hdkey"), small));
        QCOMPARE(left.value().size(), size_t(1)); // no half-written sibling stays behind
        // A failed attempt must give its space back and leave the connection usable for the next
        // save.
        QVERIFY(write_file(file, "short"));
        QCOMPARE(read_file(file).value().data, QByteArray("short"));
    }

    void a_save_keeps_mode_and_links() {
        trust();
        QVERIFY(upsert(key_user()));
        const QString real = key_home() + QStringLiteral("/real.sh");
        const QString link = key_home() + QStringLiteral("/link.sh");
        // The folder is shared by the whole run, and QFile::link fails when the name is taken.
        QFile::remove(real);
        QFile::remove(link);
        QVERIFY(test::write_text(real, "old"));
        // 0750 is unlike the mode a newly created file normally gets, so a save that makes a new
        // file without copying the mode is noticed.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0750) == 0);
        QVERIFY(QFile::link(real, link));
        // Saved through the link. A save that renamed a new file over this path would leave a
        // regular file here and the old text in the target.
        QVERIFY(write_file(at(QStringLiteral("hdkey"), link), "new"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(test::read_bytes(real), QByteArray("new"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        // The mask drops the file type bits: a regular file's 0100750 becomes 0750.
        QCOMPARE(int(st.st_mode & 0777), 0750);
    }

    // Takes run_async through its endings in turn: a secret asked for, the same without a secret
    // handler, a result, and a receiver that is gone. The handlers write to locals by reference,
    // so each outcome is awaited before the next call starts.
    void outcomes_arrive_on_the_ui_thread() {
        trust();
        Profile p = profile(QStringLiteral("hdpass"));
        p.password = QString::fromLatin1(PROMPT);
        QVERIFY(upsert(p));
        // A request for a secret reaches the secret handler…
        QObject receiver;
        QString kind, label, failure;
        bool done = false;
        run_async<std::vector<Entry>>(
            &receiver, [&] { return listdir(at(QStringLiteral("hdpass"))); },
            [&](const auto&) { done = true; }, [&](const QString& f) { failure = f; },
            [&](const QString& k, const QString& l) {
                // The work runs on another thread, but handlers touch widgets in real use and so
                // have to run on the application's thread.
                QCOMPARE(QThread::currentThread(), qApp->thread());
                kind = k;
                label = l;
            });
        QTRY_COMPARE_WITH_TIMEOUT(kind, QStringLiteral("password"), 30000);
        QCOMPARE(label, p.label());
        // Exactly one handler answers: a request for a secret is neither a result nor a failure
        // when its handler is given.
        QVERIFY(!done && failure.isEmpty());
        // …or, without one, the failure handler as a sentence.
        run_async<std::vector<Entry>>(
            &receiver, [&] { return listdir(at(QStringLiteral("hdpass"))); }, {},
            [&](const QString& f) { failure = f; });
        // The failure text was empty until here, so the sentence can only come from this second
        // call.
        QTRY_COMPARE_WITH_TIMEOUT(failure, QStringLiteral("%1 needs a password.").arg(p.label()), 30000);
        // Once typed, the result arrives.
        remember_secret(p.label(), QStringLiteral("password"),
                        QString::fromLatin1(test::SshdServer::PASSWORD));
        run_async<std::vector<Entry>>(
            &receiver, [&] { return listdir(at(QStringLiteral("hdpass"))); },
            [&](const auto&) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);

        // A receiver gone before the outcome: nothing is called.
        auto gone = std::make_unique<QObject>();
        // Atomic because the worker reads and writes them while the test thread does the same.
        std::atomic<bool> started{false}, release{false};
        bool called = false;
        run_async<Done>(
            gone.get(),
            [&]() -> RemoteResult<Done> {
                started = true;
                // Holds the work open until the receiver has been destroyed, so its outcome is
                // certain to come too late.
                while (!release)
                    std::this_thread::yield();
                return Done{};
            },
            [&](const Done&) { called = true; }, [&](const QString&) { called = true; });
        // Waiting for the start makes sure the receiver goes while its work is running, not before
        // it began.
        QTRY_VERIFY(started.load());
        gone.reset();
        release = true;
        bool later = false;
        // A second job with a living receiver shows that outcomes still arrive after the first
        // receiver has gone.
        run_async<Done>(
            &receiver, []() -> RemoteResult<Done> { return Done{}; }, [&](const Done&) { later = true; });
        QTRY_VERIFY(later);
        // The held job uses locals of this function, so it has to end before they do.
        QThreadPool::globalInstance()->waitForDone(30000);
        // Lets an outcome that was already queued be delivered, so that a wrong call would show in
        // the last check instead of after it.
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

HD_TEST_MAIN(TestSshAccess)
#include "tst_ssh_access.moc"
