// ssh locations and the interactive login line: parsing, writing back, path helpers, quoting, and
// locations that try to smuggle an option into the ssh command line.
#include "files/remote_fs.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"

#include <QProcess>
#include <QtTest>

using namespace hd;

// Checks the text side of ssh locations: reading and writing them, joining paths, quoting words
// and building the login line that a local shell will run. Most checks are tables, where a
// function ending in _data fills the rows and its namesake runs once per row, with QTEST comparing
// a result to the column it names. Port 0 stands for a port that was not given. The tests that
// build a login line, or work with profiles and secrets, first open a sandbox, while the pure text
// checks go without one.
class TestSshLocations : public QObject {
    Q_OBJECT
  private slots:
    // In rows where ok is false the remaining columns are only fillers, because parse() returns
    // before it reads them.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("host alone") << "ssh://box" << true << "box"
                                    << "" << 0 << "/";
        QTest::newRow("all parts") << "ssh://ann@box:2222/srv/app" << true << "box"
                                   << "ann" << 2222 << "/srv/app";
        QTest::newRow("white space around") << "  ssh://box/x \n"
                                            << true << "box"
                                            << "" << 0 << "/x";
        QTest::newRow("no percent decoding") << "ssh://box/a%20b" << true << "box"
                                             << "" << 0 << "/a%20b";
        // A written port 22 stays 22 and does not turn into 0, so the location can be written back
        // as it was typed.
        QTest::newRow("port 22 kept") << "ssh://box:22/" << true << "box"
                                      << "" << 22 << "/";
        QTest::newRow("port not digits") << "ssh://box:ab/" << false << ""
                                         << "" << 0 << "";
        // Without brackets the colons of the address cannot be told from the one before a port, so
        // the location is refused.
        QTest::newRow("ipv6 literal") << "ssh://fe80::1/" << false << ""
                                      << "" << 0 << "";
        QTest::newRow("other scheme") << "sftp://box/" << false << ""
                                      << "" << 0 << "";
        QTest::newRow("no host") << "ssh:///x" << false << ""
                                 << "" << 0 << "";
        // ssh would take a host word that begins with a dash as an option, and ProxyCommand runs a
        // local command, so such a host must not parse.
        QTest::newRow("host is an option") << "ssh://-oProxyCommand=touch%20x/" << false << ""
                                           << "" << 0 << "";
        // The user comes first in user@host, so a leading dash there has the same effect as one in
        // the host.
        QTest::newRow("user is an option") << "ssh://-oProxyCommand=x@box/" << false << ""
                                           << "" << 0 << "";
        QTest::newRow("space in host") << "ssh://a b/" << false << ""
                                       << "" << 0 << "";
        // The escape \x01 ends at the @, which is no hex digit; a letter from a to f in that place
        // would become part of it.
        QTest::newRow("control in user") << QStringLiteral("ssh://a\x01@b/") << false << ""
                                         << "" << 0 << "";
        // Ports end at 65535, so 70000 is refused although it consists of digits.
        QTest::newRow("port too large") << "ssh://box:70000/" << false << ""
                                        << "" << 0 << "";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const auto r = parse_url(text);
        QCOMPARE(r.ok(), ok);
        if (!ok) {
            // The message quotes the text exactly as it was given.
            QCOMPARE(r.error().message, QStringLiteral("Not an ssh:// location: '%1'").arg(text));
            return;
        }
        QTEST(r.value().host, "host");
        QTEST(r.value().user, "user");
        QTEST(r.value().port, "port");
        QTEST(r.value().path, "path");
    }

    void write_back_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("same text") << "ssh://ann@box:2222/srv"
                                   << "ssh://ann@box:2222/srv";
        // Parsing turns the missing path into "/", and that is what gets written.
        QTest::newRow("slash added") << "ssh://box"
                                     << "ssh://box/";
        QTest::newRow("port 22 stays") << "ssh://box:22/x"
                                       << "ssh://box:22/x";
    }
    void write_back() {
        QFETCH(QString, text);
        QTEST(make_url(parse_url(text).value()), "written");
        QCOMPARE(make_url(parse_url(text).value(), QStringLiteral("rel")).endsWith(QStringLiteral("/rel")),
                 true);
        QCOMPARE(parse_url(text).value().at(QString()).path, QStringLiteral("/"));
    }

    void labels() {
        const Remote r = parse_url(QStringLiteral("ssh://ann@box:2222/srv")).value();
        QCOMPARE(r.target(), QStringLiteral("ann@box"));
        QCOMPARE(r.label(), QStringLiteral("ann@box:2222:/srv"));
        QCOMPARE(parse_url(QStringLiteral("ssh://box/")).value().label(), QStringLiteral("box:/"));
        // The key treats a missing port and port 22 as the same and leaves the path out, so both
        // locations count as one host.
        QVERIFY(parse_url(QStringLiteral("ssh://box/")).value().key() ==
                parse_url(QStringLiteral("ssh://box:22/x")).value().key());
    }

    // Covers the edges of both helpers: joining to the root adds no second slash, trailing slashes
    // are dropped first, so "/a/b//" acts like "/a/b", and going up from the root or from a bare
    // relative name ends at "/".
    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("up");
        QTest::newRow("root") << "/"
                              << "/n"
                              << "/";
        QTest::newRow("folder") << "/a/b"
                                << "/a/b/n"
                                << "/a";
        QTest::newRow("trailing slashes") << "/a/b//"
                                          << "/a/b/n"
                                          << "/a";
        QTest::newRow("top level") << "/a"
                                   << "/a/n"
                                   << "/";
        QTest::newRow("relative") << "a"
                                  << "a/n"
                                  << "/";
    }
    void paths() {
        QFETCH(QString, path);
        QTEST(join(path, QStringLiteral("n")), "joined");
        // The qualifier is needed: inside a QObject class the plain name finds QObject::parent()
        // first.
        QTEST(hd::parent(path), "up");
    }

    void quoting_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("quoted");
        // All these characters mean nothing special to the shell within a word, so the word stays
        // without quotes.
        QTest::newRow("bare") << "user@host:/a-b_c.d,e+f=g%"
                              << "user@host:/a-b_c.d,e+f=g%";
        QTest::newRow("space") << "a b"
                               << "'a b'";
        // Without the pair of quotes an empty word would vanish from the command line and shift
        // the arguments after it.
        QTest::newRow("empty") << ""
                               << "''";
        // Nothing can be escaped inside single quotes, so the quoting closes them, adds the quote
        // in double quotes and opens them again: 'it', then "'", then 's'.
        QTest::newRow("quote") << "it's"
                               << "'it'\"'\"'s'";
        QTest::newRow("dollar") << "$(rm -rf ~)"
                                << "'$(rm -rf ~)'";
    }
    void quoting() {
        QFETCH(QString, word);
        QTEST(shell_quote(word), "quoted");
        // A POSIX shell reads it back as the one word.
        QProcess sh;
        // The word is an argument of printf and not its format, so the percent sign in the first
        // row is left alone, and %s adds no newline that would spoil the comparison.
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf %s ") + shell_quote(word)});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), word);
    }

    void login_line_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        // The double dash ends the options before the target. "$SHELL" lies inside single quotes,
        // so the local shell leaves it alone and the remote one expands it. The empty path column
        // means that the location's own path, /srv, is used.
        QTest::newRow("plain") << "ssh://box/srv"
                               << ""
                               << "ssh -t -- box 'cd /srv && exec \"$SHELL\" -l'";
        // The command passes two shells, so the folder is quoted twice. For the remote shell "/a
        // b" becomes '/a b'; then the whole command is quoted for the local shell, which turns
        // each of those inner quotes into '"'"'. The given path replaces the "/" of the location.
        QTest::newRow("user and port")
            << "ssh://ann@box:2222/"
            << "/a b"
            << "ssh -t -p 2222 -- ann@box 'cd '\"'\"'/a b'\"'\"' && exec \"$SHELL\" -l'";
        QTest::newRow("port 22 left out") << "ssh://box:22/"
                                          << ""
                                          << "ssh -t -- box 'cd / && exec \"$SHELL\" -l'";
        // Single quotes hold at both levels, so neither the local nor the remote shell runs the
        // substitution; cd receives the text as a folder name.
        QTest::newRow("folder that runs a command")
            << "ssh://box/"
            << "/$(touch x)"
            << "ssh -t -- box 'cd '\"'\"'/$(touch x)'\"'\"' && exec \"$SHELL\" -l'";
    }
    void login_line() {
        test::Sandbox box;
        QFETCH(QString, location);
        QFETCH(QString, path);
        QTEST(ssh_command(parse_url(location).value(), path), "line");
    }

    void login_line_never_takes_an_option() {
        test::Sandbox box;
        Remote r;
        // The location is filled in by hand and so skips the checks of parse_url(); ssh_command()
        // has to refuse it by itself, which it does with an empty string.
        r.host = QStringLiteral("-oProxyCommand=touch /tmp/x");
        QCOMPARE(ssh_command(r), QString());
        // A good host again, so that only the user can be the reason for the second refusal.
        r.host = QStringLiteral("box");
        r.user = QStringLiteral("-lroot");
        QCOMPARE(ssh_command(r), QString());
    }

    void login_line_uses_the_saved_key() {
        test::Sandbox box;
        // The space in the name makes the quoting of the -i argument matter.
        const QString key = box.path(QStringLiteral("keys/my key"));
        QVERIFY(test::write_text(key, "not really a key"));
        Profile p;
        p.host = QStringLiteral("box");
        p.username = QStringLiteral("deploy");
        p.port = 2200;
        p.private_key = key;
        p.agent = QStringLiteral("/tmp/agent.sock");
        QVERIFY(upsert(p));
        // The location names no user, so "deploy" can only come from the saved profile, which is
        // found by host and port. The key path is quoted just once, since only the local shell
        // reads it.
        const QString line = ssh_command(parse_url(QStringLiteral("ssh://box:2200/x")).value());
        QCOMPARE(line, QStringLiteral("ssh -t -p 2200 -i %1 -- deploy@box 'cd /x && exec \"$SHELL\" -l'")
                           .arg(shell_quote(key)));
        QVERIFY(!line.contains(QStringLiteral("agent.sock")));
        // A key that is gone is not named.
        QFile::remove(key);
        // The profile was not saved again, so the key file must be looked for each time a line is
        // built.
        QVERIFY(!ssh_command(parse_url(QStringLiteral("ssh://box:2200/x")).value())
                     .contains(QStringLiteral(" -i ")));
    }

    void profile_and_remote() {
        test::Sandbox box;
        const Remote bare = parse_url(QStringLiteral("ssh://ann@far:2222/srv")).value();
        // Nothing is saved in this sandbox, so the profile is made from the location alone, with
        // its path as the root.
        const Profile p = profile_for(bare);
        QCOMPARE(p.host, QStringLiteral("far"));
        QCOMPARE(p.username, QStringLiteral("ann"));
        QCOMPARE(p.port, 2222);
        QCOMPARE(p.root, QStringLiteral("/srv"));
        const Remote back = remote_for(p);
        QCOMPARE(back, bare);
        Profile p22 = p;
        p22.port = 22;
        // Port 22 in a profile becomes 0 in the location, unlike in parse_url(), which keeps a
        // written 22. The second argument takes the place of the profile's root.
        QCOMPARE(remote_for(p22, QStringLiteral("/other")).port, 0);
        QCOMPARE(remote_for(p22, QStringLiteral("/other")).path, QStringLiteral("/other"));
    }

    void missing_secrets() {
        test::Sandbox box;
        Profile p;
        p.host = QStringLiteral("prompting.example");
        p.password = QString::fromLatin1(PROMPT);
        p.passphrase = QString::fromLatin1(PROMPT);
        // PROMPT in place of a secret means that it has to be asked for. With both open, the
        // password is reported before the passphrase, and an empty result means that nothing is
        // left to ask.
        QCOMPARE(missing_secret(p), QStringLiteral("password"));
        // Secrets are remembered under the profile's label and their kind, so the password answers
        // only the first question and the passphrase is still missing.
        remember_secret(p.label(), QStringLiteral("password"), QStringLiteral("pw"));
        QCOMPARE(missing_secret(p), QStringLiteral("passphrase"));
        remember_secret(p.label(), QStringLiteral("passphrase"), QStringLiteral("pp"));
        QCOMPARE(missing_secret(p), QString());
        // A real password and an empty passphrase are both no PROMPT, so neither counts as
        // missing.
        p.password = QStringLiteral("typed");
        p.name = QStringLiteral("other label");
        p.passphrase.clear();
        QCOMPARE(missing_secret(p), QString());
    }
};

HD_TEST_MAIN(TestSshLocations)
#include "tst_ssh_locations.moc"
