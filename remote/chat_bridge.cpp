/*
 * Routes "chat" frames from phones to conversations and passes the conversations' events back out.
 * Each frame's project key is brought to one normal form, which indexes conversations_. A
 * "history" frame is answered from the folder's transcripts without making a conversation; other
 * frames find or make one first, and "gone" is the answer when the window knows no folder for the
 * group. Conversations then live in the map until prune() finds their project closed or the bridge
 * is destroyed.
 */
#include "remote/chat_bridge.h"

#include "agent_cli/active_agent.h"
#include "base/background_work.h"
#include "base/config.h"
#include "chat/past_conversations.h"
#include "remote/phone_conversation.h"
#include "remote/phone_window.h"
#include "remote/relay_frame.h"

#include <climits>
#include <cmath>

namespace hd::remote {

// Examples: "p1#2" gives group 2 and key "p1#2"; "p1" and "p1#x" both give group 0 and key "p1#0";
// "p1#007" gives group 7 and key "p1#7".
ChatKey parse_chat_key(const QString& key) {
    ChatKey out;
    const qsizetype hash = key.indexOf(QLatin1Char('#'));
    out.project = hash < 0 ? key : key.left(hash);
    const QString digits = hash < 0 ? QString() : key.mid(hash + 1);
    // Checked by hand because toInt() also takes a sign: "p1#-1" must fall back to group 0 and not
    // become group -1.
    const bool all_digits = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (all_digits) {
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Too many digits for a group index: no such group, which means the shown one.
        out.group = ok ? n : INT_MAX;
    }
    // Built from the parsed number and not copied from the input, so different spellings of one
    // group share one map entry.
    out.key = out.project + QLatin1Char('#') + QString::number(out.group);
    return out;
}

ChatBridge::ChatBridge(PhoneWindow* window, QObject* parent) : QObject(parent), window_(window) {}

ChatBridge::~ChatBridge() {
    for (auto& [key, conversation] : conversations_)
        conversation->stop();
}

PhoneConversation* ChatBridge::conversation(const QString& key) const {
    const auto it = conversations_.find(parse_chat_key(key).key);
    return it == conversations_.end() ? nullptr : it->second.get();
}

void ChatBridge::gone(const QString& key) {
    emit event(Json{{"op", "gone"}, {"project", key.toStdString()}});
}

PhoneConversation* ChatBridge::find_or_make(const ChatKey& key) {
    // A conversation already held is returned before the window is asked, so it keeps the folder
    // and agent it was made with.
    if (const auto it = conversations_.find(key.key); it != conversations_.end()) return it->second.get();
    if (key.project.isEmpty()) return nullptr;
    const std::optional<QString> folder = window_->group_folder(key.project, key.group);
    if (!folder) return nullptr;
    auto conversation = std::make_unique<PhoneConversation>(key.key, *folder, get_active_agent());
    PhoneConversation* c = conversation.get();
    connect(c, &PhoneConversation::event, this,
            [this, project = key.project, group = key.group](const Json& payload) {
                // A session the phone holds is the group's: the desktop's panes and chats leave it alone.
                const QString op = frame_text(payload, "op");
                const QString session = frame_text(payload, "session");
                // The claim is made before the event goes out, so the session already belongs to
                // the group when receivers of the event run.
                if (!session.isEmpty() && (op == QLatin1String("meta") || op == QLatin1String("state")))
                    window_->claim_session(project, group, session);
                emit event(payload);
            });
    conversations_[key.key] = std::move(conversation);
    return c;
}

void ChatBridge::handle(const Json& frame) {
    const QString op = frame_text(frame, "op");
    const ChatKey key = parse_chat_key(frame_text(frame, "project"));
    if (op == QLatin1String("history")) {
        send_history(key);
        return;
    }
    // Reached for any op but "history", so a "stop" or "mode" for a group without a conversation
    // makes one too.
    PhoneConversation* c = find_or_make(key);
    if (!c) {
        gone(key.key);
        return;
    }
    if (op == QLatin1String("open")) {
        emit event(c->snapshot());
    } else if (op == QLatin1String("send")) {
        const auto images = frame.find("images");
        // Without "images" the conversation gets a null Json, not an empty array.
        c->send(frame_text(frame, "text"), images == frame.end() ? Json() : *images);
    } else if (op == QLatin1String("stop")) {
        c->interrupt();
    } else if (op == QLatin1String("clear")) {
        c->clear();
    } else if (op == QLatin1String("mode")) {
        c->set_mode(frame_text(frame, "mode"));
    } else if (op == QLatin1String("model")) {
        c->set_model(frame_text(frame, "model"));
    } else if (op == QLatin1String("resume")) {
        c->resume(frame_text(frame, "session"));
        // The resumed session replaces what the phone was showing, so the whole state follows at
        // once, as for "open".
        emit event(c->snapshot());
    }
}

void ChatBridge::send_history(const ChatKey& key) {
    const std::optional<QString> folder =
        key.project.isEmpty() ? std::nullopt : window_->group_folder(key.project, key.group);
    // An unknown group still gets an answer, an empty list, so the phone is not left waiting for
    // one.
    if (!folder) {
        emit event(Json{{"op", "history"}, {"project", key.key.toStdString()}, {"list", Json::array()}});
        return;
    }
    // The scope is taken from the window here and copied into the job, so the background work
    // never touches the window.
    auto [mine, claimed] = window_->session_scope(key.project, key.group);
    const SessionScope scope{std::move(mine), std::move(claimed)};
    // Every transcript of the folder is read: never on the UI thread.
    run_in_background(
        this,
        [path = *folder, scope] {
            QList<hd::Conversation> items = mine_only(scan(path), scope);
            Json list = Json::array();
            for (const hd::Conversation& c : items) {
                // Keeps the first HISTORY_MAX (40) conversations in the order mine_only() returns
                // them and drops the rest.
                if (int(list.size()) >= HISTORY_MAX) break;
                list.push_back(Json{{"id", c.session_id.toStdString()},
                                    {"title", c.title.toStdString()},
                                    {"at", static_cast<long long>(std::floor(c.mtime))},
                                    {"turns", c.turns},
                                    {"ctx", c.context},
                                    {"out", c.output},
                                    {"model", c.model.toStdString()}});
            }
            return list;
        },
        [this, k = key.key](Json list) {
            emit event(Json{{"op", "history"}, {"project", k.toStdString()}, {"list", std::move(list)}});
        });
}

void ChatBridge::prune(const QStringList& open_projects) {
    for (auto it = conversations_.begin(); it != conversations_.end();) {
        // Only the project part is compared, so "p1#0" and "p1#2" both stay while "p1" is open.
        if (open_projects.contains(parse_chat_key(it->first).project)) {
            ++it;
            continue;
        }
        it->second->stop();
        // erase() destroys the conversation, hence the stop() before it, and returns the next
        // entry, so the loop must not step on as well.
        it = conversations_.erase(it);
    }
}

} // namespace hd::remote
