// A phone driving a flow that no window holds, with the real `claude` against the mock model
// server: from the phone's "agents" frames to the run and back to its events, the bridge reaches
// the flow session alone and nothing on the way makes a widget.
#include "agents/flow_session.h"
#include "remote/agents_bridge.h"
#include "remote/phone_window.h"
#include "terminal/terminal_directory.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

using namespace hd;
using namespace hd::test;

namespace {

// A window with no terminals and one flow, known by `id`.
class OneFlow : public remote::PhoneWindow {
  public:
    OneFlow(QString id, FlowSession* session) : id_(std::move(id)), session_(session) {}
    const TerminalDirectory& terminal_directory() const override { return terminals_; }
    Json phone_state() override { return Json::object(); }
    FlowSession* flow_session(const QString& flow_id) const override {
        return flow_id == id_ ? session_ : nullptr;
    }

  private:
    QString id_;
    FlowSession* session_;
    TerminalDirectory terminals_;
};

QList<Json> of_op(const QList<Json>& events, const char* op) {
    QList<Json> out;
    for (const Json& e : events)
        if (e.value("op", std::string()) == op) out << e;
    return out;
}

} // namespace

class TestPhoneFlowSession : public QObject {
    Q_OBJECT

  private slots:
    void a_phone_runs_a_flow_that_no_window_holds() {
        Sandbox sandbox;
        MockModelServer server(Json{{"answers",
                                     {{{"when", "do-task-A"}, {"text", "alpha says CANARY-1"}},
                                      {{"when", "do-task-B"}, {"text", "beta says CANARY-2"}}}}});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        apply_vars(sandbox, claude_vars(server));
        QTemporaryDir project;
        FlowSession session(
            project.path(),
            Json{{"title", "Headless"},
                 {"tasks", {{{"id", "a"}, {"prompt", "do-task-A"}}, {{"id", "b"}, {"prompt", "do-task-B"}}}},
                 {"links", {{{"from", "a"}, {"to", "b"}}}}});
        OneFlow window(QStringLiteral("f1"), &session);
        remote::AgentsBridge bridge(&window);
        QList<Json> events;
        connect(&bridge, &remote::AgentsBridge::event, this, [&](const Json& e) { events << e; });

        bridge.handle(Json{{"op", "open"}, {"flow", "f1"}});
        const QList<Json> states = of_op(events, "state");
        QCOMPARE(states.size(), 1);
        QCOMPARE(states[0]["title"].get<std::string>(), std::string("Headless"));
        QCOMPARE(states[0]["tasks"].size(), std::size_t(2));

        bridge.handle(Json{{"op", "run"}, {"flow", "f1"}});
        QVERIFY(session.runner()->running());
        QVERIFY(wait_for([&] { return !session.runner()->running(); }, 240'000));
        // The run's end reached the phone, with every task's status and what the agents said.
        QTRY_VERIFY_WITH_TIMEOUT(!of_op(events, "status").isEmpty() &&
                                     !of_op(events, "status").back()["running"].get<bool>(),
                                 30'000);
        const Json end = of_op(events, "status").back();
        QCOMPARE(end["statuses"]["a"].get<std::string>(), std::string("ok"));
        QCOMPARE(end["statuses"]["b"].get<std::string>(), std::string("ok"));
        QStringList said;
        for (const Json& l : of_op(events, "log"))
            said << QString::fromStdString(l["task"].get<std::string>() + ":" +
                                           l["item"]["text"].get<std::string>());
        QVERIFY2(said.contains(QStringLiteral("a:alpha says CANARY-1")), qPrintable(said.join('\n')));
        QVERIFY2(said.contains(QStringLiteral("b:beta says CANARY-2")), qPrintable(said.join('\n')));
        QVERIFY(QApplication::allWidgets().isEmpty());
        session.shutdown();
    }
};

HD_TEST_MAIN(TestPhoneFlowSession)
#include "tst_phone_flow_session.moc"
