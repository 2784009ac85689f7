// The chat panel around its view: the saved entry, the title the view gives, the kind and icon,
// and the signals it forwards.
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace hd;

// Checks what a ChatPanel saves and passes on, with no message sent and no answer awaited. The
// first two tests build panels from saved values and read them back through serialize(), which
// shows the cleaning done between constructor and saved entry. The last one emits the inner view's
// signals by hand and watches the panel through signal spies. Each test makes its own temporary
// project folder, declared before the panels so that it outlives them.
class TestChatPanel : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before serialize() and calls that test once per row, giving it the tools
    // text passed in and the text expected back.
    void serialize_data() {
        QTest::addColumn<QString>("tools");
        QTest::addColumn<QString>("saved");
        QTest::newRow("every tool") << "*"
                                    << "*";
        QTest::newRow("no tool") << "-"
                                 << "-";
        // The saved order is sorted, not the order given, so the same choice of tools is saved as
        // the same text.
        QTest::newRow("two, sorted") << "Read,Bash"
                                     << "Bash,Read";
        QTest::newRow("already sorted") << "Bash,Read"
                                        << "Bash,Read";
        QTest::newRow("unknown name dropped") << "Bash,NoSuchTool"
                                              << "Bash";
        // Names are matched without trimming, so " Bash" matches nothing. With no known name left
        // the default six tools come back, not "-", which would mean no tools at all.
        QTest::newRow("padded name is not a name") << " Bash"
                                                   << "Bash,Edit,Read,WebFetch,WebSearch,Write";
        QTest::newRow("nothing saved") << ""
                                       << "Bash,Edit,Read,WebFetch,WebSearch,Write";
    }
    void serialize() {
        QFETCH(QString, tools);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        ChatPanel panel("#3366ff", dir.path(), "", "plan", "", "free", "claude", tools);
        const Json entry = panel.serialize();
        // Comparing the whole dump makes an added or missing key fail the test as surely as a
        // wrong value.
        QCOMPARE(QString::fromStdString(entry.dump()), QString::fromStdString(Json{
                                                           {"kind", "chat"},
                                                           {"session_id", ""},
                                                           {"permission_mode", "plan"},
                                                           {"model", ""},
                                                           {"tools", saved.toStdString()},
                                                           {"shot_mode", "free"},
                                                           {"agent", "claude"}}.dump()));
    }

    void saved_values_outside_their_tables_fall_back() {
        QTemporaryDir dir;
        // Each value but the tools is outside its table. The agent falls back to claude, and the
        // model is then judged against claude's models, so "gpt-5.5" is dropped here although the
        // codex panel below keeps it.
        ChatPanel odd("#3366ff", dir.path(), "--dangerously-skip-permissions", "sudo", "gpt-5.5", "x",
                      "gemini", "*");
        const Json entry = odd.serialize();
        QCOMPARE(QString::fromStdString(entry["session_id"].get<std::string>()), QString());
        QCOMPARE(QString::fromStdString(entry["permission_mode"].get<std::string>()),
                 QStringLiteral("default"));
        QCOMPARE(QString::fromStdString(entry["model"].get<std::string>()), QString());
        QCOMPARE(QString::fromStdString(entry["shot_mode"].get<std::string>()), QStringLiteral("read"));
        QCOMPARE(QString::fromStdString(entry["agent"].get<std::string>()), QStringLiteral("claude"));
        ChatPanel codex("#3366ff", dir.path(), "", "", "gpt-5.5", "", "codex", "-");
        QCOMPARE(QString::fromStdString(codex.serialize()["model"].get<std::string>()),
                 QStringLiteral("gpt-5.5"));
        QCOMPARE(QString::fromStdString(codex.serialize()["agent"].get<std::string>()),
                 QStringLiteral("codex"));
    }

    void panel_wraps_its_view() {
        QTemporaryDir dir;
        ChatPanel panel("#3366ff", dir.path());
        QCOMPARE(panel.kind(), QStringLiteral("chat"));
        QCOMPARE(panel.base_title(), QStringLiteral("Chat"));
        QVERIFY(!hd::test::panel_icon(panel)->pixmap().isNull());
        QCOMPARE(panel.content(), static_cast<QWidget*>(panel.view()));
        QSignalSpy changed(&panel, &ChatPanel::changed);
        QSignalSpy busy(&panel, &ChatPanel::busyChanged);
        emit panel.view()->titleChanged(QStringLiteral("Fix the login page"));
        QCOMPARE(panel.base_title(), QStringLiteral("Fix the login page"));
        emit panel.view()->changed();
        emit panel.view()->busyChanged(true);
        // The spies were already listening when the title changed, so a title change that also
        // emitted changed() would make this 2.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(busy.count(), 1);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        // Nothing is checked after these two calls; they only have to run through on a panel that
        // never held a conversation.
        panel.restyle();
        panel.shutdown();
    }
};

HD_TEST_MAIN(TestChatPanel)
#include "tst_chat_panel.moc"
