#pragma once
// Watches a ChatConversation for the conversation tests: its signals, and waits on its state.
#include "chat/chat_conversation.h"
#include "tests/chat/run_recorder.h"

#include <QStringList>
#include <QTemporaryDir>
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

// Runs the event loop until the conversation is idle again (generous: CI machines are slow).
inline bool wait_idle(ChatConversation& c, int timeout_ms = 180000) {
    const bool ok = wait_for([&] { return !c.busy(); }, timeout_ms);
    // Anything that would wrongly follow the turn's end gets a moment to show up.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ok;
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

// A sandbox whose `claude` talks to a mock model server answering with `script`, and an empty
// project folder for the chat to run in.
struct ClaudeChatEnv {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    QTemporaryDir project;
    bool ok = false;
    explicit ClaudeChatEnv(const Json& script) {
        server = std::make_unique<MockModelServer>(script);
        if (!server->ok()) return;
        apply_vars(sandbox, claude_vars(*server));
        ok = project.isValid();
    }
    ChatSetup setup(const QString& session = {}) const {
        ChatSetup s;
        s.project_path = project.path();
        s.session_id = session;
        return s;
    }
};

} // namespace hd::test
