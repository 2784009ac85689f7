#pragma once
// ConversationState: the inside of ChatConversation that is the same whichever CLI it talks to
// (settings, the feed, the state signals, the meter's counters), and the backend that runs that
// CLI (chat_backend.h). Split over conversation_state.cpp (feed, state, replays) and the
// backends' files. Not for use outside chat/.
#include "chat/chat_backend.h"
#include "chat/chat_conversation.h"
#include "chat/claude_events.h"
#include "chat/transcript_replay.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace hd {

struct ConversationState {
    explicit ConversationState(ChatConversation* owner) : q(owner) {}

    ChatConversation* q;

    // Settings.
    QString project_path;
    QString session_id;
    QString permission_mode;
    QString model; // the pin
    QString shot_mode;
    ToolSet tools;
    bool dropped_saved_id = false; // the saved id was not a session id's shape

    // The CLI the chat talks to: made with the conversation, replaced by an agent switch.
    std::unique_ptr<ChatBackend> backend;

    // The answer being written (partial messages), so far.
    QString live_text;

    bool stopping = false;
    bool interrupting = false;

    // Screenshot paths of the free mode's tool calls, one entry per call, in step with results.
    QStringList shot_queue;
    // The task board of the CLI's task tools (TaskCreate, TaskUpdate): each call changes one task,
    // so the list is kept here and drawn whole after each change. Calls waiting for their result:
    // call id -> (tool, input).
    QList<std::pair<QString, FeedTask>> task_board; // task id -> task
    std::unordered_map<std::string, std::pair<QString, Json>> task_calls;
    std::optional<Usage> usage;
    long long usage_window = 0;
    QString reported_model;
    long long out_total = 0, turns = 0, peak = 0;
    long long turn_base_output = 0;         // out_total when the turn in flight began
    std::optional<MessageUsage> last_usage; // the figures of the newest answer
    std::unordered_map<std::string, long long> output_by_message;
    std::optional<QStringList> cli_tools; // the tools the running CLI announced
    std::optional<QStringList> pending_summary;

    bool busy = false;
    bool titled = false;
    QList<FeedItem> items;
    ModeOffers offers;
    quint64 epoch = 0; // moves on at every reset and send: a replay landing later is dropped

    // ---- feed ----
    void push(const FeedItem& item);
    void add_bubble(const QString& role, const QString& text, const QList<Attachment>& attachments = {});
    void add_error(const QString& text);
    void add_note(const QString& text);
    void add_tool_output(const QString& text, bool error, const QList<QByteArray>& images = {});
    // After a tool's output: a refusal the permission mode explains offers the mode that allows it.
    void offer_mode_after(const QString& text, bool error);
    void reset_feed();
    // What belongs to the conversation, not the feed: counters, meter, model, pending replays.
    void forget_conversation();
    void take_title(const QString& text);
    std::optional<QByteArray> read_shot(const QString& path) const;

    // ---- state ----
    void set_busy(bool on);
    void set_session(const QString& id, bool announce_change = true);
    void set_reported_model(const QString& model);
    void set_usage(const std::optional<Usage>& reading, long long window);
    void set_live(const QString& text);
    QStringList commands() const;

    // ---- conversations ----
    void start_new_from_summary(const QString& summary);
    void apply_replay(const Replay& replay);
};

} // namespace hd
