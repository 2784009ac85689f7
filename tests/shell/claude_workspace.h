#pragma once
// A shown workspace of one project whose panes may run the real `claude` against a mock model
// server, with a status poller feeding the workspace as the main window does. On its way out it
// waits for the claude runs to end, so none writes into the removed sandbox.
#include "agent_cli/active_agent.h"
#include "agent_cli/claude_processes.h"
#include "agent_cli/status_poller.h"
#include "base/config.h"
#include "base/json_io.h"
#include "base/models.h"
#include "base/notices.h"
#include "shell/project_workspace.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

namespace hd::test {

// The text blocks of each user message in one model call's body.
inline std::vector<QStringList> user_messages(const Json& body) {
    std::vector<QStringList> out;
    if (!body.is_object() || !body.contains("messages")) return out;
    for (const Json& m : body["messages"]) {
        if (json_string(m, "role") != QLatin1String("user")) continue;
        QStringList texts;
        const Json& content = m["content"];
        if (content.is_string())
            texts << to_qstring(content);
        else if (content.is_array())
            for (const Json& part : content)
                if (json_string(part, "type") == QLatin1String("text")) texts << json_string(part, "text");
        out.push_back(texts);
    }
    return out;
}

// What each test starts from: Claude Code as the active agent, no notice shown yet.
inline void reset_agent_and_notices() {
    set_active_agent(QStringLiteral("claude"));
    reset_notices();
}

struct ClaudeWorkspace {
    // What ~/.claude.json holds instead of the seed that takes the interactive claude past its
    // first-run screens; null: no such file at all.
    std::optional<Json> claude_json;
    Sandbox box;
    std::unique_ptr<MockModelServer> server;
    std::unique_ptr<ProjectWorkspace> ws;
    std::unique_ptr<StatusPoller> poller;

    // The project "name" in the sandbox's folder `folder`, shown at `size` after `layout` (when not
    // null) is restored. With claude: the mock server answers every call with `reply`.
    bool start(bool with_claude, const QString& folder, const QString& name, const QSize& size,
               const Json& reply, const Json& layout = nullptr) {
        const QString path = box.path(folder);
        QDir().mkpath(path);
        if (with_claude) {
            server = std::make_unique<MockModelServer>(Json{{"default", reply}});
            if (!server->ok()) return false;
            if (!claude_json) {
                if (!seed_claude_json(box.home(), path)) return false;
            } else if (!claude_json->is_null() &&
                       !write_text(box.home() + QStringLiteral("/.claude.json"),
                                   QByteArray::fromStdString(dump_json(*claude_json, true)))) {
                return false;
            }
            // For this workspace only: a later one without claude must not find this one's.
            for (const auto& [k, v] : claude_vars(*server))
                box.set_env(k.toUtf8().constData(), v.toUtf8());
        }
        ws = std::make_unique<ProjectWorkspace>(Project::make(path, name, 1, "cccccccccccc"));
        if (!layout.is_null()) ws->restore_layout(layout);
        ws->resize(size);
        ws->show();
        if (!QTest::qWaitForWindowExposed(ws.get())) return false;
        if (with_claude) {
            // No live limit query: it would be one more claude run competing for the machine.
            poller = std::make_unique<StatusPoller>(
                1000, nullptr, [](const std::atomic<bool>&) { return std::optional<UsageLimits>(); });
            poller->track(ws->project().id, ws->project().path);
            QObject::connect(poller.get(), &StatusPoller::snapshot, ws.get(),
                             [this](const StatusSnapshotPtr& s) {
                                 if (s) ws->terminals().apply_claude_status(*s);
                             });
        }
        return true;
    }

    ~ClaudeWorkspace() {
        if (poller) poller->shutdown();
        if (!ws) return;
        QList<Pid> claudes;
        const ProcessTree tree = process_tree();
        for (TerminalPanel* t : ws->terminals().panels())
            if (const auto shell = t->terminal()->shell_pid())
                if (const auto pid = claude_pid(*shell, tree)) claudes << *pid;
        ws->shutdown();
        (void)QTest::qWaitFor(
            [&] {
                for (Pid pid : claudes)
                    if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return false;
                return true;
            },
            20000);
    }
};

} // namespace hd::test
