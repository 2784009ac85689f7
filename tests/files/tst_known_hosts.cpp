// Trusting a host met for the first time writes known_hosts as ssh itself would: hashed when the
// file or the user's configuration hashes, no second line for a host an entry already names (in a
// comma list, or hashed), and never a key the file marks @revoked for that host. Each outcome is
// checked with the real `ssh-keygen -F`.
#include "files/known_hosts.h"
#include "files/remote_fs.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace hd;

namespace {

// Runs a program to its end and returns what it wrote to standard output; standard error is not
// returned. Closing the write channel gives the program end-of-file on its input, so one that asks
// a question cannot sit waiting for an answer. The wait is capped at 30 seconds, and a crash is
// reported through exit_code as -1.
QByteArray run(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (exit_code) *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// Matching entries counted apart, because a host can be trusted by one line and have a revoked key
// on another at the same time.
struct Found {
    int trusted = 0;
    int revoked = 0;
};

// What ssh-keygen finds for the host in the file.
Found keygen_finds(const QString& host, const QString& file) {
    Found f;
    // With -F, ssh-keygen prints a "# Host … found: line N" header before each matching entry, so
    // counting headers counts entries. A revoked entry has REVOKED at the end of its header;
    // trimming comes first because trailing blanks would defeat endsWith. No output at all gives
    // zero for both counts.
    for (const QByteArray& line :
         run(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), host, QStringLiteral("-f"), file})
             .split('\n')) {
        // Skips the entries themselves, which are printed below their headers and would otherwise
        // be counted as well.
        if (!line.startsWith("# Host ")) continue;
        (line.trimmed().endsWith("REVOKED") ? f.revoked : f.trusted)++;
    }
    return f;
}

} // namespace

// QtTest calls init() and cleanup() around each data row, so a row starts with new keys and a new
// sandbox and cannot see the known_hosts lines of the row before.
class TestKnownHosts : public QObject {
    Q_OBJECT
    std::unique_ptr<test::Sandbox> box_;
    QByteArray key_, other_key_; // "ssh-ed25519 AAAA…"

    // Makes an ed25519 key pair in the sandbox and returns the type and base64 fields of its .pub
    // file, dropping the trailing comment so that the result can be pasted after a host name. The
    // empty -N argument means no passphrase, which keeps ssh-keygen from prompting. If the file
    // came out empty the result is a lone space, which init() rejects.
    QByteArray make_key(const QString& name) {
        const QString path = box_->path(name);
        int rc = -1;
        run(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
             QString(), QStringLiteral("-f"), path},
            &rc);
        const QList<QByteArray> parts = test::read_bytes(path + QStringLiteral(".pub")).trimmed().split(' ');
        return parts.value(0) + ' ' + parts.value(1);
    }
    // Worked out at each call instead of stored, so it follows the home directory in force at that
    // moment.
    QString file() const { return QDir::homePath() + QStringLiteral("/.ssh/known_hosts"); }

  private slots:
    // The sandbox must exist before the keys, since make_key() asks it for their paths.
    void init() {
        box_ = std::make_unique<test::Sandbox>();
        key_ = make_key(QStringLiteral("key"));
        other_key_ = make_key(QStringLiteral("other"));
        QVERIFY(key_.startsWith("ssh-ed25519 AAAA") && other_key_.startsWith("ssh-ed25519 AAAA"));
    }
    // Destroys the sandbox before the next init(). Left to the assignment there, the new sandbox
    // would be built while the old one still existed.
    void cleanup() { box_.reset(); }

    void trusting_a_new_host_data() {
        QTest::addColumn<QByteArray>("config"); // ~/.ssh/config
        QTest::addColumn<QByteArray>("before"); // known_hosts: KEY and OTHER stand for the two keys
        QTest::addColumn<bool>("hash_before");  // the file is hashed by ssh-keygen -H first
        QTest::addColumn<QString>("host");      // as libssh names it in the line
        QTest::addColumn<bool>("added");
        QTest::addColumn<bool>("hashed"); // the added line hides the host name
        QTest::addColumn<int>("revoked"); // revoked entries ssh-keygen finds for the host

        // Turns hashing off explicitly, so in the rows that use it a hashed line can only come
        // from the state of known_hosts.
        const QByteArray clear = "Host *\n  HashKnownHosts no\n";
        QTest::newRow("clear file, clear config")
            << clear << QByteArray("other.test OTHER\n") << false << "example.test" << true << false << 0;
        QTest::newRow("a port") << clear << QByteArray() << false << "[example.test]:2222" << true << false
                                << 0;
        QTest::newRow("hashed file") << clear << QByteArray("other.test OTHER\n") << true << "example.test"
                                     << true << true << 0;
        QTest::newRow("the config hashes") << QByteArray("HashKnownHosts yes\n") << QByteArray() << false
                                           << "example.test" << true << true << 0;
        // ssh takes the first value it obtains for an option, so the block for example.test wins
        // over the later "Host *" block that says no.
        QTest::newRow("the config hashes for that host")
            << QByteArray("Host example.test\n  HashKnownHosts yes\nHost *\n  HashKnownHosts no\n")
            << QByteArray("other.test OTHER\n") << false << "example.test" << true << true << 0;
        QTest::newRow("hashed with a port") << clear << QByteArray("other.test OTHER\n") << true
                                            << "[example.test]:2222" << true << true << 0;
        QTest::newRow("already on a comma list") << clear << QByteArray("other.test,example.test KEY\n")
                                                 << false << "example.test" << false << false << 0;
        // Hashing gives each name of a comma list its own line, so the entry must be recognised by
        // its hash and not by reading the names. The hashed column is not looked at when nothing
        // is added.
        QTest::newRow("already there, hashed") << clear << QByteArray("other.test,example.test KEY\n") << true
                                               << "example.test" << false << true << 0;
        QTest::newRow("already there under a pattern")
            << clear << QByteArray("*.test KEY\n") << false << "example.test" << false << false << 0;
        // The host is named here but with the other key, so a line is still added and the trusted
        // count goes from 1 to 2.
        QTest::newRow("on a list with another key") << clear << QByteArray("other.test,example.test OTHER\n")
                                                    << false << "example.test" << true << false << 0;
        QTest::newRow("revoked for every host")
            << clear << QByteArray("@revoked * KEY\n") << false << "example.test" << false << false << 1;
        QTest::newRow("revoked for that host") << clear << QByteArray("@revoked example.test KEY\n") << false
                                               << "example.test" << false << false << 1;
        QTest::newRow("revoked for another host") << clear << QByteArray("@revoked other.test KEY\n") << false
                                                  << "example.test" << true << false << 0;
        // The wildcard makes ssh-keygen report one revoked entry for the host, yet the key being
        // trusted is a different one, so it is added all the same.
        QTest::newRow("another key revoked")
            << clear << QByteArray("@revoked * OTHER\n") << false << "example.test" << true << false << 1;
    }
    void trusting_a_new_host() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, before);
        QFETCH(bool, hash_before);
        QFETCH(QString, host);
        QFETCH(bool, added);
        QFETCH(bool, hashed);
        QFETCH(int, revoked);
        QVERIFY(test::write_text(QDir::homePath() + QStringLiteral("/.ssh/config"), config));
        // The replacement is case-sensitive: in "other.test OTHER" only the second word becomes a
        // key.
        before.replace("OTHER", other_key_).replace("KEY", key_);
        if (!before.isEmpty()) {
            QVERIFY(test::write_text(file(), before));
            if (hash_before) {
                int rc = -1;
                run(QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), file()}, &rc);
                QCOMPARE(rc, 0);
                // ssh-keygen -H keeps the unhashed original under this name; it is removed so that
                // only the hashed file remains.
                QFile::remove(file() + QStringLiteral(".old"));
            }
        }
        // Read after any hashing, because hashing rewrites the file and the later comparisons need
        // the exact bytes that trust_host_key() starts from.
        const QByteArray held = test::read_bytes(file());
        const Found was = keygen_finds(host, file());

        RemoteError first;
        first.host_key_fingerprint = QStringLiteral("SHA256:whatever");
        // The host, a space, then key type and base64: a complete known_hosts line in clear. The
        // fingerprint above is a dummy that no check here looks at.
        first.host_key_line = host.toUtf8() + ' ' + key_;
        const auto trusted = trust_host_key(first);

        const QByteArray after = test::read_bytes(file());
        const Found found = keygen_finds(host, file());
        QCOMPARE(found.revoked, revoked);
        // A revoked count alone does not mean refusal, since the revoked key may be another one;
        // both conditions together pick the rows where this very key is revoked.
        if (revoked > 0 && !added) {
            QVERIFY(!trusted);
            QVERIFY2(trusted.error().message.contains(QStringLiteral("@revoked")),
                     qPrintable(trusted.error().message));
            QCOMPARE(after, held);
            QCOMPARE(found.trusted, 0);
            return;
        }
        QVERIFY2(trusted, qPrintable(trusted.ok() ? QString() : trusted.error().message));
        if (!added) {
            // Named already: the file stays as it was, and ssh finds the host trusted once.
            QCOMPARE(after, held);
            QCOMPARE(found.trusted, 1);
            return;
        }
        QCOMPARE(found.trusted, was.trusted + 1);
        // The old content must be an untouched prefix, which proves the new entry was appended.
        // What follows that prefix is the added text, and a newline left inside it after trimming
        // would mean more than one line.
        QVERIFY(after.startsWith(held));
        const QByteArray line = after.mid(held.size()).trimmed();
        QVERIFY2(!line.contains('\n'), line.constData());
        QVERIFY(line.endsWith(' ' + key_));
        // "|1|" is the marker that opens a hashed host field. The next check looks from the other
        // side: a hashed line must not show the host name anywhere, and a clear one must.
        QCOMPARE(line.startsWith("|1|"), hashed);
        QCOMPARE(line.contains(host.toUtf8()), !hashed);
        // The line ssh-keygen finds for the host is the one added.
        const QByteArray shown =
            run(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), host, QStringLiteral("-f"), file()});
        QVERIFY2(shown.contains(line), shown.constData());
    }
};

HD_TEST_MAIN(TestKnownHosts)
#include "tst_known_hosts.moc"
