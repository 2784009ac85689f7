// Real full-screen programs in the painted terminal: the interactive `claude` against the mock
// model server, less, vi and htop (alternate screen, cursor keys in application mode).
#include "terminal/native_terminal.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_screen.h"

#include <QStandardPaths>
#include <QtTest>
#include <memory>

using namespace hd;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 60000;

bool wait_for(NativeTerminal& t, const QString& text, int ms = WAIT_MS) {
    return QTest::qWaitFor([&] { return screen_of(t).contains(text); }, ms);
}

} // namespace

class TestNativeTerminalPrograms : public QObject {
    Q_OBJECT

    std::unique_ptr<NativeTerminal> start(const QString& cwd, const QString& command, int w = 900,
                                          int h = 520) {
        auto t = std::make_unique<NativeTerminal>(QStringLiteral("p1"), QStringLiteral("demo"), cwd, 33, 13,
                                                  command, nullptr, QStringLiteral("00c0ffee"));
        t->resize(w, h);
        t->show();
        if (!QTest::qWaitForWindowExposed(t.get())) return nullptr;
        t->focus_terminal();
        return t;
    }

  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void claude_runs_interactively() {
        if (!QFileInfo::exists(test::claude_program())) QSKIP("claude is not installed in node_modules");
        test::MockModelServer server(Json{{"default", {{"text", "The mock says MOCK_REPLY_77"}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        const QString work = QDir::homePath() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work));
        QVERIFY(test::seed_claude_json(QDir::homePath(), work));
        for (const auto& [name, value] : test::claude_vars(server))
            qputenv(name.toUtf8().constData(), value.toUtf8());

        auto t = start(work, test::claude_program());
        QVERIFY(t);
        // Its screen: the banner with the working folder, and the prompt.
        QVERIFY2(wait_for(*t, QStringLiteral("Claude Code")), qPrintable(screen_of(*t)));
        QVERIFY2(wait_for(*t, QStringLiteral("\u276f")), qPrintable(screen_of(*t)));
        QVERIFY(screen_of(*t).contains(work) || screen_of(*t).contains(QStringLiteral("~/work")));

        // A typed prompt gets the mock's answer. Keys typed while it still starts up may be
        // dropped by it, so type again until the prompt shows them.
        QVERIFY2(wait_for(*t, QStringLiteral("shift+tab")), qPrintable(screen_of(*t)));
        bool typed = false;
        for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
            QTest::keyClicks(t.get(), QStringLiteral("hello there"));
            // (the prompt puts a no-break space after its mark)
            typed = QTest::qWaitFor(
                [&] {
                    return screen_of(*t).contains(QRegularExpression(QStringLiteral("\u276f.hello there")));
                },
                5000);
            if (!typed) QTest::keyClick(t.get(), Qt::Key_U, Qt::ControlModifier); // clear what did arrive
        }
        if (!typed) qDebug().noquote() << screen_of(*t);
        QVERIFY2(typed, "the prompt never showed the typed text");
        QTest::keyClick(t.get(), Qt::Key_Return);
        QVERIFY2(wait_for(*t, QStringLiteral("MOCK_REPLY_77")), qPrintable(screen_of(*t)));
        QVERIFY(!server.model_calls().isEmpty());

        // Up recalls the prompt from its history; Escape reaches it (it offers to clear).
        QTRY_VERIFY_WITH_TIMEOUT(!screen_of(*t).contains(QStringLiteral("esc to interrupt")), WAIT_MS);
        QTest::keyClick(t.get(), Qt::Key_Up);
        QVERIFY2(wait_for(*t, QStringLiteral("History")), qPrintable(screen_of(*t)));
        QTest::keyClick(t.get(), Qt::Key_Escape);
        QVERIFY2(wait_for(*t, QStringLiteral("esc again to clear")), qPrintable(screen_of(*t)));

        // Control+C twice leaves it, back at the shell.
        QTest::keyClick(t.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY2(wait_for(*t, QStringLiteral("again to exit")), qPrintable(screen_of(*t)));
        QTest::keyClick(t.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY2(wait_for(*t, QStringLiteral("claude --resume")), qPrintable(screen_of(*t)));
        // The shell's prompt comes back once claude has put the terminal back.
        QTRY_VERIFY_WITH_TIMEOUT(
            screen_of(*t).contains(QRegularExpression(QStringLiteral("--resume [0-9a-f-]+\\s+\\S+ demo "))),
            WAIT_MS);
        t->send_command(QStringLiteral("echo BACK_$((20+1))"));
        QVERIFY2(wait_for(*t, QStringLiteral("BACK_21")), qPrintable(screen_of(*t)));
        t->shutdown();
    }

    void less_pages_in_the_alternate_screen() {
        auto t = start(QDir::tempPath(), QStringLiteral("clear; echo BEFORE_LESS; seq 1 500 | less"));
        QVERIFY(t);
        QTRY_VERIFY2_WITH_TIMEOUT(
            screen_of(*t).contains(QRegularExpression(QStringLiteral("^1 *\n2 *\n3 *\n"))),
            qPrintable(screen_of(*t)), WAIT_MS);
        QVERIFY(t->screen()->alt_screen());
        QCOMPARE(t->screen()->history_size(), 0);
        // Down arrows (application cursor keys) scroll by a line each.
        QTest::keyClick(t.get(), Qt::Key_Down);
        QTest::keyClick(t.get(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*t).startsWith(QLatin1String("3 ")), WAIT_MS);
        QTest::keyClick(t.get(), Qt::Key_End);
        QVERIFY2(wait_for(*t, QStringLiteral("500")), qPrintable(screen_of(*t)));
        QTest::keyClick(t.get(), Qt::Key_Q);
        QTRY_VERIFY_WITH_TIMEOUT(!t->screen()->alt_screen(), WAIT_MS);
        QVERIFY(screen_of(*t).contains(QLatin1String("BEFORE_LESS")));
        QVERIFY(!screen_of(*t).contains(QLatin1String("\n500")));
        t->shutdown();
    }

    // A true-colour SGR with 18 parameters, as real programs print it, once crashed the
    // parser: the pane shows the text in its colours and the shell goes on taking commands.
    void long_colour_sequence_from_a_real_shell() {
        auto t = start(QDir::tempPath(),
                       QStringLiteral("printf '\\e[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3;4mLONGSGR\\e[0m\\n';"
                                      " echo AFTER_$((6*7))"));
        QVERIFY(t);
        QVERIFY2(wait_for(*t, QStringLiteral("AFTER_42")), qPrintable(screen_of(*t)));
        {
            // One look: the prompt may still scroll the screen.
            auto screen = t->screen();
            const QStringList lines = screen->view_lines();
            int row = -1;
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(QLatin1String("LONGSGR"))) row = i;
            QVERIFY2(row >= 0, qPrintable(screen_of(*t)));
            std::vector<term::Cell> scratch;
            const term::Cell c = screen->view_row(row, scratch).at(0);
            QCOMPARE(uint(c.fg), uint(term::color::rgb(1, 2, 3)));
            QCOMPARE(uint(c.bg), uint(term::color::rgb(4, 5, 6)));
            QCOMPARE(int(c.flags & term::STYLE_FLAGS), int(term::BOLD | term::ITALIC | term::UNDERLINE));
        }
        t->shutdown();
    }

    void vi_edits_a_file_with_arrows() {
        const QString vi = QStandardPaths::findExecutable(QStringLiteral("vi"));
        if (vi.isEmpty()) QSKIP("vi is not installed");
        const QString file = QDir::homePath() + QStringLiteral("/edited.txt");
        auto t = start(QDir::tempPath(), QStringLiteral("vi -u NONE %1").arg(file));
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t->screen()->alt_screen(), WAIT_MS);
        QVERIFY2(wait_for(*t, QStringLiteral("~")), qPrintable(screen_of(*t)));
        QTest::keyClicks(t.get(), QStringLiteral("ihello world"));
        QTest::keyClick(t.get(), Qt::Key_Return);
        QTest::keyClicks(t.get(), QStringLiteral("second"));
        QTest::keyClick(t.get(), Qt::Key_Escape);
        QVERIFY2(wait_for(*t, QStringLiteral("second")), qPrintable(screen_of(*t)));
        // Up to the first line, Home to its start, then delete the first character.
        QTest::keyClick(t.get(), Qt::Key_Up);
        QTest::keyClick(t.get(), Qt::Key_Home);
        QTest::keyClick(t.get(), Qt::Key_X);
        QVERIFY2(wait_for(*t, QStringLiteral("ello world")), qPrintable(screen_of(*t)));
        QTest::keyClicks(t.get(), QStringLiteral(":wq"));
        QTest::keyClick(t.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!t->screen()->alt_screen(), WAIT_MS);
        QFile f(file);
        QTRY_VERIFY_WITH_TIMEOUT(f.exists(), WAIT_MS);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("ello world\nsecond\n"));
        t->shutdown();
    }

    void htop_draws_and_takes_keys() {
        if (QStandardPaths::findExecutable(QStringLiteral("htop")).isEmpty()) QSKIP("htop is not installed");
        auto t = start(QDir::tempPath(), QStringLiteral("htop"), 1000, 560);
        QVERIFY(t);
        QVERIFY2(wait_for(*t, QStringLiteral("PID")), qPrintable(screen_of(*t)));
        QVERIFY(t->screen()->alt_screen());
        QVERIFY2(wait_for(*t, QStringLiteral("Quit")), qPrintable(screen_of(*t)));
        // F1 opens its help page, Escape closes it (application keys and a lone ESC both arrive).
        QTest::keyClick(t.get(), Qt::Key_F1);
        QVERIFY2(wait_for(*t, QStringLiteral("Press any key to return")), qPrintable(screen_of(*t)));
        QTest::keyClick(t.get(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!screen_of(*t).contains(QStringLiteral("Press any key to return")), WAIT_MS);
        QTest::keyClick(t.get(), Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(!t->screen()->alt_screen(), WAIT_MS);
        t->shutdown();
    }
};

HD_TEST_MAIN(TestNativeTerminalPrograms)
#include "tst_native_terminal_programs.moc"
