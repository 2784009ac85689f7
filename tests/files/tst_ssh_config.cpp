// ~/.ssh/config read as OpenSSH reads it: each case is put in a sandboxed home and looked up by
// the real `ssh -G`, and this program's reading of the same files (the host list, the look-up that
// asks ssh, and the one that reads the files itself when ssh cannot answer) must say the same.
#include "files/ssh_config.h"
#include "files/ssh_profiles.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <map>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace hd;

using Files = std::map<QString, QByteArray>; // path under ~/.ssh → text
// The alias is needed as well as the registration: a data row can only carry a type the
// meta-object system knows, and the comma in the map type would split the macro's argument.
Q_DECLARE_METATYPE(Files)

namespace {

// What ssh -G prints when no IdentityFile applies. Lists compare element by element, so the order
// has to be ssh's own. The tests also take this exact list to mean that no key was configured.
const QStringList SSH_DEFAULT_KEYS{"~/.ssh/id_rsa",     "~/.ssh/id_ecdsa",      "~/.ssh/id_ecdsa_sk",
                                   "~/.ssh/id_ed25519", "~/.ssh/id_ed25519_sk", "~/.ssh/id_xmss",
                                   "~/.ssh/id_dsa"};

// Asks the password database by user id, as ssh does, so a changed USER variable cannot make the
// two sides differ. The result is empty if the id has no entry.
QString local_user() {
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Both readings are brought to this form, with values as the text ssh prints (port "2201", hash
// "yes"), so they can be compared field by field. When ok is false only error is filled.
struct Resolved {
    bool ok = false;
    QString error;
    QString hostname, user, port, hash;
    QStringList identities;
};

// What the real ssh makes of the alias with these files.
Resolved ssh_g(const QString& alias) {
    Resolved r;
    QProcess ssh;
    // -G prints the settings without connecting. -F is needed because ssh finds the home folder
    // through the password database, not HOME; it also keeps the system-wide file out of the
    // result. The -- stops an alias from being taken for an option.
    ssh.start(QStringLiteral("ssh"),
              {QStringLiteral("-G"), QStringLiteral("-F"), QDir::homePath() + QStringLiteral("/.ssh/config"),
               QStringLiteral("--"), alias});
    ssh.closeWriteChannel();
    // A missing ssh, a run over 30 seconds, a crash and a refused configuration all end here. The
    // error text may be empty if ssh never started.
    if (!ssh.waitForFinished(30000) || ssh.exitStatus() != QProcess::NormalExit || ssh.exitCode() != 0) {
        r.error = QString::fromLocal8Bit(ssh.readAllStandardError());
        return r;
    }
    r.ok = true;
    for (const QString& line : QString::fromUtf8(ssh.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Only the first space divides key from value, so "user carl smith" gives the value "carl
        // smith".
        const QString key = line.section(QLatin1Char(' '), 0, 0), value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("hostname")) r.hostname = value;
        if (key == QLatin1String("user")) r.user = value;
        if (key == QLatin1String("port")) r.port = value;
        if (key == QLatin1String("hashknownhosts")) r.hash = value;
        // ssh prints one line per key file, so these are gathered in order where the other keys
        // hold a single value.
        if (key == QLatin1String("identityfile")) r.identities << value;
    }
    return r;
}

// This program's own reading, put in the terms ssh -G prints.
Resolved by_reading(const QString& alias) {
    SshConfigSource source;
    // The result is dereferenced directly, so a config must have been written to the sandbox
    // before this is called.
    source.text = *disk_ssh_config_files().read(QDir::homePath() + QStringLiteral("/.ssh/config"));
    source.home = QDir::homePath();
    source.files = &disk_ssh_config_files();
    const SshConfigEntry e = ssh_config_entry(source, alias, local_user());
    Resolved r;
    r.ok = true;
    // An unset field comes back empty, while ssh prints its default, so the defaults are filled in
    // here. A HostName is passed on as returned: for EXAMPLE.Com the reader itself has to give
    // example.com.
    r.hostname = e.hostname.isEmpty() ? alias.toLower() : e.hostname;
    r.user = e.user.isEmpty() ? local_user() : e.user;
    r.port = e.port.isEmpty() ? QStringLiteral("22") : e.port;
    r.hash = e.hash_known_hosts.value_or(false) ? QStringLiteral("yes") : QStringLiteral("no");
    r.identities = e.identities.isEmpty() ? SSH_DEFAULT_KEYS : e.identities;
    return r;
}

// ssh -G leaves the tilde in place but a profile holds the full path. Dropping only the first
// character keeps the slash; a path not starting with "~/" is returned as it is.
QString expand_tilde(const QString& path) {
    return path.startsWith(QLatin1String("~/")) ? QDir::homePath() + path.mid(1) : path;
}

// Sixteen files each including the next, the last naming the host: as deep as ssh goes.
Files include_chain(int files) {
    Files out;
    for (int i = 0; i < files; ++i) {
        const QString name = i == 0 ? QStringLiteral("config") : QStringLiteral("chain/%1").arg(i);
        QByteArray text;
        // The Include stands before the Host line so that it applies to whatever alias is asked
        // for. Placed after it, the chain would go on only for that file's own name.
        if (i + 1 < files) text = "Include chain/" + QByteArray::number(i + 1) + "\n";
        text += "Host deep" + QByteArray::number(i) + "\n  Port " + QByteArray::number(3000 + i) + "\n";
        out[name] = text;
    }
    return out;
}

} // namespace

class TestSshConfig : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;

    void write(const Files& files) {
        // A failing QVERIFY leaves only this helper: the failure is recorded, but the calling test
        // carries on.
        for (const auto& [path, text] : files)
            QVERIFY(test::write_text(QDir::homePath() + QStringLiteral("/.ssh/") + path, text));
    }

  private slots:
    // Qt Test runs this before each data row as well as each plain test, so no row sees another's
    // files.
    void init() { box_ = std::make_unique<test::Sandbox>(); }
    void cleanup() { box_.reset(); }

    // Only the host list is written out by hand, because ssh has no command that prints it. The
    // expected settings come from ssh itself. The list is sorted and holds names only, no
    // patterns.
    void reads_as_ssh_does_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QStringList>("hosts");

        QTest::newRow("Include with a glob, relative to ~/.ssh")
            << Files{{"config", "Include config.d/*\nHost *\n  User everyone\n"},
                     {"config.d/a.conf", "Host alpha\n  HostName alpha.example\n  Port 2201\n"},
                     {"config.d/b.conf", "Host beta\n  User bob\n"}}
            << "alpha" << QStringList{"alpha", "beta"};
        QTest::newRow("Include of a ~ path, values before any Host")
            << Files{{"config", "Include ~/.ssh/extra\n"}, {"extra", "Port 2202\nHost gamma\n  User gus\n"}}
            << "gamma" << QStringList{"gamma"};
        // At the end of web.conf the enclosing Host web is in force again, so Port 2300 applies
        // although the included file ended under web-admin. "other" and "web-admin" are not
        // listed: neither can match inside Host web.
        QTest::newRow("a Host inside an included file ends with it")
            << Files{{"config", "Host web\n  Include inc/web.conf\n  Port 2300\nHost *\n  User everyone\n"},
                     {"inc/web.conf", "User webuser\nHost other\n  Port 99\nHost web-admin\n  Port 98\n"}}
            << "web" << QStringList{"web"};
        // Here web-admin does match web*, so it gets webuser and port 98 and is listed. "other"
        // does not match web* and stays out.
        QTest::newRow("a name in a file included under a pattern it matches")
            << Files{{"config", "Host web*\n  Include inc/web.conf\n"},
                     {"inc/web.conf", "User webuser\nHost other\n  Port 99\nHost web-admin\n  Port 98\n"}}
            << "web-admin" << QStringList{"web-admin"};
        QTest::newRow("an Include where nothing matches applies nothing")
            << Files{{"config", "Host elsewhere\n  Include inc/x.conf\nHost *\n  Port 2301\n"},
                     {"inc/x.conf", "Host web\n  Port 2400\n"}}
            << "web" << QStringList{"elsewhere"};
        QTest::newRow("Host=name, a tab, spaces around =")
            << Files{{"config",
                      "Host=eq\n  Port=2501\nHost\ttab\n\tPort\t2502\nHost = spaced\n  Port = 2503\n"}}
            << "tab" << QStringList{"eq", "spaced", "tab"};
        QTest::newRow("quoted names and values")
            << Files{{"config",
                      "Host \"qa\" 'qb'\n  User \"carl smith\"\n  IdentityFile \"~/.ssh/my key\"\n"}}
            << "qa" << QStringList{"qa", "qb"};
        QTest::newRow("a comment after a value")
            << Files{{"config", "Host office # the office box\n  Port 2222 # office\n  User carl # office\n"}}
            << "office" << QStringList{"office"};
        // "false" fails, so 9999 is skipped. Match host is tested against m.internal, the HostName
        // set so far, not against the alias, which gives the user "inside". Host * then ends that
        // block and sets 2600.
        QTest::newRow("lines after a Match belong to it")
            << Files{{"config", "Match exec \"false\"\n  Port 9999\nHost m\n  HostName m.internal\n"
                                "Match host *.internal\n  User inside\nHost *\n  Port 2600\n"}}
            << "m" << QStringList{"m"};
        // A Match needs all its conditions: originalhost o holds but user nobody does not, so Port
        // 1 is passed over and 2601 is used.
        QTest::newRow("Match originalhost, user, localuser, all")
            << Files{{"config", "Host o\n  HostName o.example\nMatch originalhost o user nobody\n  Port 1\n"
                                "Match !originalhost x localuser *\n  User local\nMatch all\n  Port 2601\n"}}
            << "o" << QStringList{"o"};
        // The first pass yields f.example. The second pass looks that name up, so Host f.example
        // sets finaluser and Match final sets 2700.
        QTest::newRow("Match final reads again with the host name")
            << Files{{"config",
                      "Host f\n  HostName F.Example\nHost f.example\n  User finaluser\nMatch final\n"
                      "  Port 2700\n"}}
            << "f" << QStringList{"f", "f.example"};
        // Port comes from Host *, 2800, since it stands before the second Host w. The repeated
        // name is listed once.
        QTest::newRow("the first value wins")
            << Files{{"config",
                      "Host w\n  User first\nHost *\n  User second\n  Port 2800\nHost w\n  Port 1\n"}}
            << "w" << QStringList{"w"};
        // The negation outweighs the * beside it, so "nope" keeps port 22 while "yes" in the next
        // row gets 2900.
        QTest::newRow("a negated pattern")
            << Files{{"config", "Host !nope *\n  Port 2900\n"}} << "nope" << QStringList{};
        QTest::newRow("a negated pattern, another host")
            << Files{{"config", "Host !nope *\n  Port 2900\n"}} << "yes" << QStringList{};
        QTest::newRow("alias case kept, host name lower case")
            << Files{{"config", "Host Foo\n  HostName EXAMPLE.Com\n"}} << "Foo" << QStringList{"Foo"};
        QTest::newRow("alias in another case matches nothing")
            << Files{{"config", "Host Foo\n  HostName EXAMPLE.Com\n"}} << "foo" << QStringList{"Foo"};
        QTest::newRow("%h and %% in the host name")
            << Files{{"config", "Host p\n  HostName %h.corp.%%\n"}} << "p" << QStringList{"p"};
        // IdentityFile is the exception to the first value winning: the result is a, then b, with
        // the second a dropped.
        QTest::newRow("identity files add up, each once")
            << Files{{"config", "Host i\n  IdentityFile ~/.ssh/a\nHost *\n  IdentityFile ~/.ssh/b\n"
                                "  IdentityFile ~/.ssh/a\n"}}
            << "i" << QStringList{"i"};
        QTest::newRow("HashKnownHosts")
            << Files{{"config", "Host h\n  HashKnownHosts yes\n"}} << "h" << QStringList{"h"};
        QTest::newRow("CR LF line ends")
            << Files{{"config", "Host crlf\r\n  Port 3100\r\n"}} << "crlf" << QStringList{"crlf"};
        // Seventeen files make sixteen steps of Include, and deep16 gets 3016 only if the last
        // file is reached. Sorting is by text, so deep10 comes before deep2.
        QTest::newRow("sixteen files deep") << include_chain(17) << "deep16" << [] {
            QStringList hosts;
            for (int i = 0; i < 17; ++i)
                hosts << QStringLiteral("deep%1").arg(i);
            hosts.sort();
            return hosts;
        }();
    }
    void reads_as_ssh_does() {
        QFETCH(Files, files);
        QFETCH(QString, alias);
        QFETCH(QStringList, hosts);
        write(files);
        const Resolved ssh = ssh_g(alias);
        QVERIFY2(ssh.ok, qPrintable(ssh.error));
        const Resolved mine = by_reading(alias);
        QCOMPARE(mine.hostname, ssh.hostname);
        QCOMPARE(mine.port, ssh.port);
        QCOMPARE(mine.user, ssh.user);
        QCOMPARE(mine.identities, ssh.identities);
        QCOMPARE(mine.hash, ssh.hash);
        QCOMPARE(ssh_config_hosts(), hosts);

        // The saved-connection look-ups, through ssh and then with no ssh to ask.
        const Profile asked = from_ssh_config(alias);
        // The profile may keep the letter case of the host name, so only the lower-case forms are
        // compared.
        QCOMPARE(asked.host.toLower(), ssh.hostname);
        QCOMPARE(asked.port, ssh.port.toInt());
        QCOMPARE(asked.username.isEmpty() ? local_user() : asked.username, ssh.user);
        // A profile holds one key, the first that applies: for the alias "i" it is .ssh/a under
        // the home folder. ssh's default list counts as no key chosen.
        QCOMPARE(asked.private_key,
                 ssh.identities == SSH_DEFAULT_KEYS ? QString() : expand_tilde(ssh.identities.first()));
        // An empty folder as the whole PATH makes ssh impossible to find. This has to follow ssh_g
        // and the first look-up, which both need it.
        box_->set_env("PATH", QFile::encodeName(box_->make_folder(QStringLiteral("no-ssh-here"))));
        const Profile read = from_ssh_config(alias);
        QCOMPARE(read.host.toLower(), asked.host.toLower());
        QCOMPARE(read.port, asked.port);
        QCOMPARE(read.username, asked.username);
        QCOMPARE(read.private_key, asked.private_key);
    }

    void includes_past_sshs_depth_limit_end() {
        // One file deeper than ssh allows: ssh refuses the configuration, and this program's
        // reading stops at the same depth.
        write(include_chain(18));
        const Resolved ssh = ssh_g(QStringLiteral("deep17"));
        QVERIFY(!ssh.ok);
        QVERIFY2(ssh.error.contains(QStringLiteral("Too many recursive configuration includes")),
                 qPrintable(ssh.error));
        QVERIFY(ssh_config_hosts().contains(QStringLiteral("deep16")));
        QVERIFY(!ssh_config_hosts().contains(QStringLiteral("deep17")));
        // The file naming deep17 is never reached, so the default port is left instead of 3017.
        QCOMPARE(by_reading(QStringLiteral("deep17")).port, QStringLiteral("22"));
    }

    void a_file_that_includes_itself_ends() {
        // The depth limit alone would not end this in useful time: four includes at each of
        // sixteen levels come to 4^16, over four billion reads. The Host line stands after them,
        // so it is found only once they are done.
        write({{"config", "Include config config config config\nHost loop\n  Port 3200\n"}});
        QCOMPARE(ssh_config_hosts(), QStringList{"loop"});
        const Profile p = from_ssh_config(QStringLiteral("loop")); // ssh refuses it: the reading answers
        QCOMPARE(p.port, 3200);
    }
};

HD_TEST_MAIN(TestSshConfig)
#include "tst_ssh_config.moc"
