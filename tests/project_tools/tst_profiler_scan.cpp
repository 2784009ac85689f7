// The project profiler's scan: which files it reads and counts, its bounds, the large-file list,
// the rules and their order, placeholders and redaction, links out of the project, and stopping.
#include "base/number_text.h"
#include "project_tools/profiler.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>

using hd::test::write_text;
namespace prof = hd::profiler;

namespace {

QStringList rules_of(const prof::Report& r) {
    QStringList out;
    for (const prof::Finding& f : r.findings)
        out << QStringLiteral("%1:%2 %3").arg(f.path).arg(f.line).arg(f.rule);
    return out;
}

QByteArray lines(int n, bool final_newline) {
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        b += "line";
        if (i + 1 < n || final_newline) b += '\n';
    }
    return b;
}

} // namespace

class ProfilerScanTest : public QObject {
    Q_OBJECT
  private slots:
    void rules_flag_lines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("rules");
        const auto one = [](const char* r) { return QStringList{QString::fromUtf8(r)}; };
        QTest::newRow("aws") << QByteArray("key = AKIAIOSFODNN7EXAMPLE") << one("AWS access key");
        QTest::newRow("aws too short") << QByteArray("AKIAIOSFODNN7EXAMPL") << QStringList();
        QTest::newRow("aws inside a word") << QByteArray("XAKIAIOSFODNN7EXAMPLE") << QStringList();
        QTest::newRow("google") << QByteArray("k: AIzaSyA-1234567890abcdefghijklmnopqrstu")
                                << one("Google API key");
        QTest::newRow("github classic")
            << QByteArray("ghp_abcdefghijklmnopqrstuvwxyz0123") << one("GitHub token");
        QTest::newRow("github fine-grained")
            << QByteArray("t=github_pat_11ABCDEFG0123456789_abcdefghij") << one("GitHub token");
        QTest::newRow("github prefix alone") << QByteArray("ghp_short") << QStringList();
        QTest::newRow("slack") << QByteArray("xoxb-1234567890-abcdef") << one("Slack token");
        QTest::newRow("stripe live") << QByteArray("sk_live_4eC39HqLyjWDarjtT1zdp7dc") << one("Stripe key");
        QTest::newRow("stripe test keys are fine")
            << QByteArray("sk_test_4eC39HqLyjWDarjtT1zdp7dc") << QStringList();
        QTest::newRow("rsa key") << QByteArray("-----BEGIN RSA PRIVATE KEY-----") << one("Private key block");
        QTest::newRow("plain key") << QByteArray("-----BEGIN PRIVATE KEY-----") << one("Private key block");
        QTest::newRow("openssh key") << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----")
                                     << one("Private key block");
        QTest::newRow("public key is fine") << QByteArray("-----BEGIN PUBLIC KEY-----") << QStringList();
        QTest::newRow("eval") << QByteArray("x = eval(src)") << one("eval() of dynamic input");
        QTest::newRow("eval with a space") << QByteArray("eval (src)") << one("eval() of dynamic input");
        QTest::newRow("method eval") << QByteArray("model.eval()") << QStringList();
        QTest::newRow("longer name") << QByteArray("safe_eval(x)") << QStringList();
        QTest::newRow("exec") << QByteArray("exec(code)") << one("exec() of dynamic input");
        QTest::newRow("shell") << QByteArray("run(cmd, shell=True)") << one("shell=True");
        QTest::newRow("shell false") << QByteArray("run(cmd, shell=False)") << QStringList();
        QTest::newRow("os.system") << QByteArray("os.system('ls')") << one("os.system()");
        QTest::newRow("pickle") << QByteArray("pickle.loads(blob)") << one("pickle.loads()");
        QTest::newRow("pickle load") << QByteArray("pickle.load(f)") << one("pickle.loads()");
        QTest::newRow("yaml unsafe") << QByteArray("yaml.load(f)")
                                     << one("yaml.load() without a safe loader");
        QTest::newRow("yaml safe") << QByteArray("yaml.load(f, Loader=yaml.SafeLoader)") << QStringList();
        QTest::newRow("tls python") << QByteArray("requests.get(u, verify=False)")
                                    << one("TLS verification disabled");
        QTest::newRow("tls node") << QByteArray("{ rejectUnauthorized: false }")
                                  << one("TLS verification disabled");
        QTest::newRow("secret") << QByteArray("password = \"hunter22\"") << one("Hardcoded secret");
        QTest::newRow("api key with hyphen") << QByteArray("'api-key': 'abcd1234efgh'") << QStringList();
        QTest::newRow("api key yaml") << QByteArray("api_key: \"abcd1234efgh\"") << one("Hardcoded secret");
        QTest::newRow("secret case") << QByteArray("CLIENT_SECRET='s3cr3t-value'") << one("Hardcoded secret");
        QTest::newRow("seven characters") << QByteArray("password = \"hunter2\"") << QStringList();
        QTest::newRow("reference") << QByteArray("password = \"${DB_PASSWORD}\"") << QStringList();
        QTest::newRow("run of x") << QByteArray("password = \"xxxxxxxx\"") << QStringList();
        QTest::newRow("one character") << QByteArray("password = \"aaaaaaaaaa\"") << QStringList();
        QTest::newRow("changeme") << QByteArray("passwd: 'ChangeMe'") << QStringList();
        QTest::newRow("angle placeholder") << QByteArray("auth_token = \"<your-token>\"") << QStringList();
        QTest::newRow("eval then secret") << QByteArray("eval(x); password = 'hunter22'")
                                          << QStringList({"eval() of dynamic input", "Hardcoded secret"});
    }
    void rules_flag_lines() {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, rules);
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/src/app.py", "# first\n" + line + "\n"));
        const prof::Report r = prof::scan(dir.path());
        QStringList got;
        for (const prof::Finding& f : r.findings) {
            QCOMPARE(f.path, QStringLiteral("src/app.py"));
            QCOMPARE(f.line, 2LL);
            got << f.rule;
        }
        QCOMPARE(got, rules);
    }

    void secret_hint_and_redacted_snippet_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("snippet");
        QTest::newRow("long value") << QByteArray("API_KEY = \"sk-abcdefghijklmnop\"")
                                    << "A 'API_KEY' assigned a literal value — move it to an environment "
                                       "variable or a secrets file that "
                                       "isn't committed."
                                    << QString::fromUtf8("sk-a…");
        // Four characters of an eight-character secret would be half of it.
        QTest::newRow("short value")
            << QByteArray("password: 'hunter22'")
            << "A 'password' assigned a literal value — move it to an environment variable or a "
               "secrets file that isn't committed."
            << "(8 chars)";
    }
    void secret_hint_and_redacted_snippet() {
        QFETCH(QByteArray, line);
        QFETCH(QString, hint);
        QFETCH(QString, snippet);
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/config.py", line + "\n"));
        const prof::Report r = prof::scan(dir.path());
        QCOMPARE(int(r.findings.size()), 1);
        QCOMPARE(r.findings[0].hint, hint);
        QCOMPARE(r.findings[0].snippet, snippet);
        // The value itself is kept nowhere in the report.
        QVERIFY(!r.findings[0].snippet.contains("hunter22") &&
                !r.findings[0].snippet.contains("abcdefghijklmnop"));
    }

    void placeholders_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("placeholder");
        for (const char* p :
             {"changeme",   "CHANGE_ME", "example", "xxxx",        "placeholder", "your_key", "YOUR-TOKEN",
              "yoursecret", "<api key>", "todo",    "insert_here", "insertkey",   "dummy",    "fake",
              "sample",     "test",      "0000",    "${SECRET}",   "%s",          "abab",     "  changeme "})
            QTest::newRow(p) << QString::fromLatin1(p) << true;
        for (const char* p : {"hunter22", "changeme1", "example.com", "testing123", "xx", "your_keys"})
            QTest::newRow(p) << QString::fromLatin1(p) << (QString::fromLatin1(p) == "xx");
    }
    void placeholders() {
        QFETCH(QString, value);
        QFETCH(bool, placeholder);
        QCOMPARE(prof::is_placeholder(value), placeholder);
    }

    void what_is_read_and_counted() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(write_text(root + "/exact.txt", QByteArray(2000000, 'a')));
        QVERIFY(write_text(root + "/over.txt", QByteArray(2000001, 'a') + "\neval(x)\n"));
        QVERIFY(write_text(root + "/empty.txt", ""));
        QVERIFY(write_text(root + "/nul.bin", QByteArray("eval(x)\n\0\n", 10)));
        QVERIFY(write_text(root + "/latin.txt", "eval(x) caf\xe9\n"));
        QVERIFY(write_text(root + "/.env", "password = 'hunter22'\n"));
        QVERIFY(write_text(root + "/build/gen.py", "eval(x)\n"));
        QVERIFY(write_text(root + "/app/.cache/c.py", "eval(x)\n"));
        QVERIFY(write_text(root + "/app/node_modules/m.js", "eval(x)\n"));
        QVERIFY(write_text(root + "/app/ok.py", "é\neval(y)\n"));
        const prof::Report r = prof::scan(root);
        // Every file whose size was read counts; only the readable text ones add lines.
        QCOMPARE(r.total_files, 6LL);
        QCOMPARE(r.total_lines, 1LL + 2LL);
        QCOMPARE(r.total_tokens, 2000000LL / 4 + 10LL / 4);
        QCOMPARE(rules_of(r), QStringList({"app/ok.py:2 eval() of dynamic input"}));
        QVERIFY(!r.capped);
    }

    void large_files_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("large");
        QTest::newRow("500 lines, no final line feed") << lines(500, false) << true;
        QTest::newRow("499 lines with a final line feed") << lines(499, true) << false;
        QTest::newRow("500 lines with a final line feed") << lines(500, true) << true;
    }
    void large_files() {
        QFETCH(QByteArray, text);
        QFETCH(bool, large);
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/f.txt", text));
        const prof::Report r = prof::scan(dir.path());
        QCOMPARE(r.files.size(), size_t(large ? 1 : 0));
        if (large) {
            QCOMPARE(r.files[0].lines, 500LL);
            QCOMPARE(r.files[0].size, (long long)text.size());
            QCOMPARE(r.files[0].tokens, (long long)text.size() / 4);
        }
    }

    void large_files_most_lines_first() {
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/a.txt", lines(600, true)));
        QVERIFY(write_text(dir.path() + "/sub/b.txt", lines(900, true)));
        QVERIFY(write_text(dir.path() + "/c.txt", lines(100, true)));
        // Characters, not bytes: a two-byte letter is one character.
        QVERIFY(write_text(dir.path() + "/d.txt", QByteArray("\xc3\xa9\n").repeated(700)));
        const prof::Report r = prof::scan(dir.path(), {.line_threshold = 500});
        QStringList got;
        for (const prof::FileStat& f : r.files)
            got << QStringLiteral("%1 %2 %3").arg(f.path).arg(f.lines).arg(f.tokens);
        QCOMPARE(got, QStringList({"sub/b.txt 900 1125", "d.txt 700 350", "a.txt 600 750"}));
    }

    void findings_stop_gathering_at_the_limit() {
        QTemporaryDir dir;
        QByteArray many;
        for (int i = 0; i < 350; ++i)
            many += "eval(x)\n";
        QVERIFY(write_text(dir.path() + "/first.py", many)); // a folder's files come before its folders
        QVERIFY(write_text(dir.path() + "/b/later.py", "eval(x)\n" + lines(600, true)));
        const prof::Report r = prof::scan(dir.path());
        // The first file's findings all count; none are gathered afterwards, sizes still are.
        QCOMPARE(int(r.findings.size()), 350);
        for (const prof::Finding& f : r.findings)
            QCOMPARE(f.path, QStringLiteral("first.py"));
        QCOMPARE(r.files.size(), size_t(1));
        QCOMPARE(r.files[0].path, QStringLiteral("b/later.py"));
    }

    void file_limit_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("capped");
        QTest::newRow("exactly the limit") << prof::MAX_FILES << false;
        QTest::newRow("one over") << prof::MAX_FILES + 1 << true;
    }
    void file_limit() {
        QFETCH(int, count);
        QFETCH(bool, capped);
        QTemporaryDir dir;
        for (int i = 0; i < count; ++i) {
            QFile f(QStringLiteral("%1/d%2/f%3.txt").arg(dir.path()).arg(i % 20).arg(i));
            QDir().mkpath(QFileInfo(f).absolutePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x\n");
        }
        const prof::Report r = prof::scan(dir.path());
        QCOMPARE(r.capped, capped);
        QCOMPARE(r.total_files, (long long)prof::MAX_FILES);
        QCOMPARE(r.total_lines, (long long)prof::MAX_FILES);
    }

    void links_never_lead_out_of_the_project() {
        QTemporaryDir dir;
        const QString outside = dir.path() + "/outside";
        QVERIFY(write_text(outside + "/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
        QVERIFY(write_text(outside + "/leak.py", "eval(x)\n"));
        const QString root = dir.path() + "/project 'q' $(x)";
        QVERIFY(write_text(root + "/src/main.py", "exec(y)\n"));
        QVERIFY(QFile::link(outside, root + "/linked_folder"));
        QVERIFY(QFile::link(outside + "/id_rsa", root + "/linked_key"));
        QVERIFY(QFile::link(root + "/src/main.py", root + "/inside_link.py"));
        QVERIFY(QFile::link(root, root + "/src/loop"));
        const prof::Report r = prof::scan(root);
        QStringList got = rules_of(r);
        got.sort();
        QCOMPARE(got, QStringList({"inside_link.py:1 exec() of dynamic input",
                                   "src/main.py:1 exec() of dynamic input"}));
    }

    void stop_flag_ends_the_walk() {
        QTemporaryDir dir;
        for (int i = 0; i < 50; ++i)
            QVERIFY(write_text(QStringLiteral("%1/f%2.py").arg(dir.path()).arg(i), "eval(x)\n"));
        std::atomic_bool stop{false};
        long long seen = 0;
        prof::ScanOptions options;
        options.stop = &stop;
        options.progress = [&](long long n) { seen = n; };
        stop = true;
        const prof::Report r = prof::scan(dir.path(), options);
        QCOMPARE(r.total_files, 0LL);
        QCOMPARE(seen, 0LL);
        stop = false;
        QCOMPARE(prof::scan(dir.path(), options).total_files, 50LL);
        QCOMPARE(seen, 50LL);
    }

    void missing_root_and_sizes() {
        QTemporaryDir dir;
        const prof::Report r = prof::scan(dir.path() + "/gone");
        QVERIFY(r.files.empty() && r.findings.empty() && r.total_files == 0 && !r.capped);
        QCOMPARE(hd::human_size(1023), QStringLiteral("1023 B"));
        QCOMPARE(hd::human_size(1536), QStringLiteral("1.5 KB"));
        QCOMPARE(hd::human_size(1048576), QStringLiteral("1.0 MB"));
        QCOMPARE(prof::estimate_tokens(7), 1LL);
    }
};

HD_TEST_MAIN(ProfilerScanTest)
#include "tst_profiler_scan.moc"
