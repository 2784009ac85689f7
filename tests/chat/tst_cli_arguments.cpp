// The command lines of the one-shot runs, checked without running anything.
#include "chat/codex_invocation.h"
#include "chat/stream_helpers.h"
#include "tests/support/test_main.h"

// The functions under test only build values, so whole argument lists can be compared without
// either command line tool being installed.
class TestCliArguments : public QObject {
    Q_OBJECT

  private slots:
    void task_run_arguments_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("unsupervised");
        QTest::addColumn<QStringList>("args");
        // Every row begins with these arguments, and anything optional is appended after them.
        const QStringList base{"-p", "--output-format", "stream-json", "--verbose",
                               "--no-session-persistence"};
        QTest::newRow("plain") << ""
                               << "" << false << base;
        // "inherit" is treated like an empty model: neither produces a --model argument.
        QTest::newRow("inherit adds no model") << ""
                                               << "inherit" << false << base;
        // Name and value are joined by "=" into one argument, with the agent ahead of the model.
        QTest::newRow("agent and model")
            << "reviewer"
            << "sonnet" << false << base + QStringList{"--agent=reviewer", "--model=sonnet"};
        QTest::newRow("unsupervised")
            << ""
            << "" << true << base + QStringList{"--permission-mode", "bypassPermissions"};
        // A value that looks like an option stays the option's value.
        QTest::newRow("dash value") << "--dangerously-skip-permissions"
                                    << "" << false
                                    << base + QStringList{"--agent=--dangerously-skip-permissions"};
    }
    void task_run_arguments() {
        QFETCH(QString, agent);
        QFETCH(QString, model);
        QFETCH(bool, unsupervised);
        QFETCH(QStringList, args);
        // Compares order as well as contents, so moving an option breaks the rows that use it.
        QCOMPARE(hd::task_run_arguments(agent, model, unsupervised), args);
        // Looks at the expected list, which equals the real one once the comparison above has
        // passed.
        QVERIFY(!args.contains(QStringLiteral("--input-format"))); // the prompt is plain text
    }

    // Each row lists the arguments and the stdin text expected for one turn. The prompt may appear
    // only in the input column; the lone "-" stands where it would otherwise go.
    void codex_invocation_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("review");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        // Has the form that is_thread_id() accepts; thread_id_shape() checks the same value.
        const QString tid = QStringLiteral("01a278bc-e063-7633-a807-5bb25ecd4b06");
        // An empty thread starts a new conversation, so there is no "resume". The "default" mode
        // gives the read-only sandbox.
        QTest::newRow("first message")
            << "hello"
            << ""
            << "default"
            << "" << false
            << QStringList{"exec", "--json", "--skip-git-repo-check", "-c", "sandbox_mode=\"read-only\"", "-"}
            << QByteArray("hello");
        // The options come before "resume", and the thread id and "-" follow it. The "acceptEdits"
        // mode widens the sandbox to workspace-write.
        QTest::newRow("resumed with a model") << "next" << tid << "acceptEdits"
                                              << "gpt-5.4" << false
                                              << QStringList{"exec",
                                                             "--json",
                                                             "--skip-git-repo-check",
                                                             "-c",
                                                             "sandbox_mode=\"workspace-write\"",
                                                             "--model=gpt-5.4",
                                                             "resume",
                                                             tid,
                                                             "-"}
                                              << QByteArray("next");
        // As an argument this prompt would be taken for a setting. It must reach stdin unchanged
        // and leave no trace in the list.
        QTest::newRow("dash prompt stays on stdin")
            << "-c model=evil"
            << ""
            << "bypassPermissions"
            << "" << false << QStringList{"exec",
                                          "--json",
                                          "--skip-git-repo-check",
                                          "-c",
                                          "sandbox_mode=\"danger-full-access\"",
                                          "-"}
            << QByteArray("-c model=evil");
        // A mode that is not recognised falls back to the narrowest sandbox instead of failing or
        // widening access.
        QTest::newRow("unknown mode is read-only")
            << "x"
            << ""
            << "whatever"
            << "" << false
            << QStringList{"exec", "--json", "--skip-git-repo-check", "-c", "sandbox_mode=\"read-only\"", "-"}
            << QByteArray("x");
        // A prompt of spaces counts as no instructions. The review then ends in "--uncommitted"
        // instead of "-", and nothing is written to stdin.
        QTest::newRow("review without instructions")
            << "  "
            << ""
            << "plan"
            << "" << true << QStringList{"exec",         "review",
                                         "--json",       "--skip-git-repo-check",
                                         "-c",           "sandbox_mode=\"read-only\"",
                                         "--uncommitted"}
            << QByteArray();
        // The model option goes before "--uncommitted", in the same place after the sandbox
        // setting as in an ordinary turn.
        QTest::newRow("review with a model, no thread") << ""
                                                        << ""
                                                        << "default"
                                                        << "gpt-5.5" << true
                                                        << QStringList{"exec",
                                                                       "review",
                                                                       "--json",
                                                                       "--skip-git-repo-check",
                                                                       "-c",
                                                                       "sandbox_mode=\"read-only\"",
                                                                       "--model=gpt-5.5",
                                                                       "--uncommitted"}
                                                        << QByteArray();
    }
    void codex_invocation() {
        QFETCH(QString, prompt);
        QFETCH(QString, thread);
        QFETCH(QString, mode);
        QFETCH(QString, model);
        QFETCH(bool, review);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        const hd::CodexInvocation call = hd::codex_turn_invocation(prompt, thread, mode, model, review);
        QCOMPARE(call.args, args);
        // An empty and a null QByteArray compare equal, so the review rows accept either.
        QCOMPARE(call.stdin_text, input);
    }

    // With instructions a review reads stdin. A sentence naming the working tree comes first,
    // since "--uncommitted" is no longer there to say what to review, and the user's words stay
    // last and intact.
    void review_instructions_go_on_stdin_framed() {
        const auto call = hd::codex_turn_invocation(QStringLiteral("focus on tests"), QString(),
                                                    QStringLiteral("default"), QString(), true);
        QCOMPARE(call.args.last(), QStringLiteral("-"));
        QVERIFY(!call.args.contains(QStringLiteral("--uncommitted"))); // the CLI refuses both together
        QVERIFY(call.stdin_text.endsWith("focus on tests"));
        QVERIFY(call.stdin_text.contains("working tree"));
    }

    void long_prompt_never_becomes_an_argument() {
        // 300 * 1024 gives 307,200 characters, well over twice the limit.
        const QString huge(300 * 1024, QLatin1Char('a')); // over the 128 KiB limit of one argument
        const auto call =
            hd::codex_turn_invocation(huge, QString(), QStringLiteral("default"), QString(), false);
        // Checks every argument, so even a shortened copy of the prompt, such as its first 100
        // characters, would be noticed.
        for (const QString& a : call.args)
            QVERIFY(a.size() < 100);
        // Bytes are compared with UTF-16 units, which works because each "a" is one of either.
        // Equal sizes also show that nothing was cut off or added around an ordinary prompt.
        QCOMPARE(call.stdin_text.size(), huge.size());
    }

    // A valid id is five groups of hex digits, 8-4-4-4-12, in either case.
    void thread_id_shape_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("codex uuid") << "01a278bc-e063-7633-a807-5bb25ecd4b06" << true;
        QTest::newRow("upper case") << "01A278BC-E063-7633-A807-5BB25ECD4B06" << true;
        // An id is passed as a bare argument after "resume", where text like this could be read as
        // an option.
        QTest::newRow("option") << "--dangerously-bypass-approvals-and-sandbox" << false;
        QTest::newRow("name") << "my-thread" << false;
        // The whole string has to match: a valid id followed by anything else is refused.
        QTest::newRow("trailing junk") << "01a278bc-e063-7633-a807-5bb25ecd4b06 -x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void thread_id_shape() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(hd::is_thread_id(id), valid);
    }
};

HD_TEST_MAIN(TestCliArguments)
#include "tst_cli_arguments.moc"
