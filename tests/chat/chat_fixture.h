#pragma once
// The chat tests' fixture: a sandbox whose agent CLI talks to the mock model server, a project
// folder, the conversation and a record of its signals; and helpers that wait on its state.
// For tests that link the chat library.
#include "chat/chat_conversation.h"
#include "tests/support/run_recorder.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

namespace hd::test {

struct ConversationRecord {
    QList<bool> busy;
    QStringList sessions;
    QStringList errors;
    QStringList titles;
    QStringList models;
    int changed = 0;
    int resets = 0;

    void attach(ChatConversation* c) {
        QObject::connect(c, &ChatConversation::busyChanged, [this](bool b) { busy << b; });
        QObject::connect(c, &ChatConversation::sessionIdChanged, [this](const QString& s) { sessions << s; });
        QObject::connect(c, &ChatConversation::errorReported, [this](const QString& e) { errors << e; });
        QObject::connect(c, &ChatConversation::titleChanged, [this](const QString& t) { titles << t; });
        QObject::connect(c, &ChatConversation::modelChanged, [this](const QString& m) { models << m; });
        QObject::connect(c, &ChatConversation::changed, [this] { ++changed; });
        QObject::connect(c, &ChatConversation::feedReset, [this] { ++resets; });
    }
};

// Runs the event loop until the conversation is idle again (generous: CI machines are slow), then
// until what the turn's end set going has been handled, so anything that would wrongly follow it
// is recorded before the test looks. The turn ends on the CLI's last line for it (Claude Code's
// result, Codex's exit): what it wrote before that is read by then.
inline bool wait_idle(ChatConversation& c, int timeout_ms = 180000) {
    const bool idle = wait_for([&] { return !c.busy(); }, timeout_ms);
    drain_events();
    return idle;
}

// Lets the transcript replays a conversation queued run to their end: the queued start, the read
// on the thread pool and the hand-back to this thread. What a replay would show is shown then.
inline void settle_replays() {
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
}

// The items of one kind, in order.
inline QList<FeedItem> of_kind(const ChatConversation& c, FeedKind kind) {
    QList<FeedItem> out;
    for (const FeedItem& item : c.items())
        if (item.kind == kind) out << item;
    return out;
}

// "bubble:user:hi", "tool:Bash", "out", "note:Stopped." ... for comparing whole feeds.
inline QStringList shape(const ChatConversation& c) {
    QStringList out;
    for (const FeedItem& item : c.items()) {
        switch (item.kind) {
        case FeedKind::Bubble:
            out << QStringLiteral("bubble:%1:%2").arg(item.role, item.text);
            break;
        case FeedKind::Tool:
            out << QStringLiteral("tool:") + item.tool;
            break;
        case FeedKind::TaskList:
            out << QStringLiteral("task_list:") + item.tool;
            break;
        case FeedKind::Out:
            out << QStringLiteral("out");
            break;
        case FeedKind::Permission:
            out << QStringLiteral("permission:") + item.mode;
            break;
        case FeedKind::Note:
            out << QStringLiteral("note:") + item.text;
            break;
        }
    }
    return out;
}

inline QString joined(const QStringList& list) {
    return list.join(QStringLiteral(" | "));
}

// A sandbox whose agent CLI (`claude`, or `codex` with a CODEX_HOME of its own) talks to a mock
// model server answering with `script`, and an empty project folder for the chat to run in (a git
// repository for Codex, which wants one).
struct ChatEnv {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    std::unique_ptr<CodexHome> codex_home;
    QTemporaryDir project;
    QString agent;
    bool ok = false;

    explicit ChatEnv(const Json& script, const QString& agent_name = QStringLiteral("claude"))
        : agent(agent_name) {
        server = std::make_unique<MockModelServer>(script);
        if (!server->ok() || !project.isValid()) return;
        if (agent == QLatin1String("codex")) {
            codex_home = std::make_unique<CodexHome>(*server);
            apply_vars(sandbox, codex_vars(*codex_home));
            ok = codex_home->ok() && git_init(project.path());
        } else {
            apply_vars(sandbox, claude_vars(*server));
            ok = true;
        }
    }
    // Why the environment is not ok.
    QString error() const {
        if (!server->ok()) return server->error();
        return QStringLiteral("no project folder or CODEX_HOME");
    }
    ChatSetup setup(const QString& session = {}) const {
        ChatSetup s;
        s.project_path = project.path();
        s.session_id = session;
        if (agent != QLatin1String("claude")) s.agent = agent;
        return s;
    }

    static bool git_init(const QString& dir) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
};

// The usual opening of a chat test: the environment, a conversation in its project with a record
// attached, and whole turns (send, then wait for the end).
//     ChatFixture f(script);
//     QVERIFY2(f.ok, qPrintable(f.error()));
//     ChatConversation& chat = f.open();
//     QVERIFY(f.turn("hi"));
struct ChatFixture : ChatEnv {
    ConversationRecord rec;
    std::unique_ptr<ChatConversation> conversation;

    using ChatEnv::ChatEnv;

    // A new conversation (the previous one, if any, closed first) with a fresh record attached.
    ChatConversation& open(const ChatSetup& with) {
        conversation.reset();
        rec = ConversationRecord{};
        conversation = std::make_unique<ChatConversation>(with);
        rec.attach(conversation.get());
        return *conversation;
    }
    ChatConversation& open() { return open(setup()); }

    // Sends `text` and waits for the turn to end: true when it was sent and ended in time.
    bool turn(const QString& text, int timeout_ms = 180000) {
        return conversation->send(text) == SendResult::Sent && wait_idle(*conversation, timeout_ms);
    }
};

} // namespace hd::test
