#pragma once
// The inside of ChatConversation, shared by its source files (construction and settings, the
// Claude Code process, Codex turns). Not for use outside chat/.
#include "agent_cli/codex_status_cache.h"
#include "chat/chat_conversation.h"
#include "chat/claude_events.h"
#include "chat/stream_reader.h"
#include "chat/transcript_replay.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <string>
#include <unordered_map>

namespace hd {

class CodexTurn;

// Whether `alias` is a first-column value of the agent's model table ("" is in both).
bool is_model_choice(const QString& agent, const QString& alias);

struct ConversationState {
    explicit ConversationState(ChatConversation* owner) : q(owner) {}

    ChatConversation* q;

    // Settings.
    QString project_path;
    QString session_id;
    QString permission_mode;
    QString model; // the pin
    QString shot_mode;
    QString agent;
    ToolSet tools;
    bool dropped_saved_id = false; // the saved id was not a session id's shape

    // The Claude Code process and its stream.
    QPointer<QProcess> proc;
    LineReader reader;
    StderrTail stderr_tail;
    bool saw_init = false; // the current process named its session
    QString launched_mode; // the permission mode the current process was started in
    // Live mode changes asked of the process and not answered yet: request id -> (asked, before).
    std::unordered_map<std::string, std::pair<QString, QString>> mode_requests;
    bool relaunch_after_turn = false; // the process must end once the turn in flight is over
    QString mode_before_relaunch;     // what to go back to when the relaunch is refused

    // The answer being written (partial messages): its text so far and the message it belongs to.
    QString live_text;
    QString live_message;
    QString retry_status; // the status strip's retry words while the CLI retries a failed call
    // The model a "/model <name>" in flight switches to. The CLI names the old model at the start
    // of that turn and the new one only with the next answer, so its confirmation sets the chip.
    std::optional<QString> model_command;

    // The Codex turn in flight.
    QPointer<CodexTurn> codex_turn;
    bool codex_review = false;
    bool codex_said = false;
    codex::UsageCache codex_cache;

    bool stopping = false;
    bool interrupting = false;
    bool suppress_exit_error = false;
    QTimer* interrupt_watchdog = nullptr;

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
    QStringList commands() const;

    // ---- delivery ----
    void deliver(const QString& text, const QList<Attachment>& items);
    void kill_agent_processes();
    void restart_process();
    void start_new_from_summary(const QString& summary);
    void apply_replay(const Replay& replay);

    // ---- Claude Code (claude_backend.cpp) ----
    QStringList launch_args() const;
    bool ensure_process();
    bool process_running() const;
    void write_line(const Json& line);
    void write_control(const Json& request);
    void deliver_claude(const QString& text, const QList<Attachment>& items);
    void interrupt_claude();
    void on_stdout();
    void on_process_error(QProcess* process, QProcess::ProcessError error);
    void on_finished(QProcess* process, int code, QProcess::ExitStatus status);
    void handle_line(const Json& event);
    void handle_block(const ClaudeBlock& block);
    void note_usage(const ClaudeEvent& event);
    void handle_result(const ClaudeEvent& event);
    void handle_stream(const ClaudeEvent& event);
    // A task tool's result: the board changes and is drawn again; false for any other result.
    bool apply_task_result(const ClaudeBlock& result, const Json* structured);
    void handle_control_response(const ClaudeEvent& event);
    void set_live(const QString& text);
    void flush_live(); // an answer cut short: what was shown of it stays as a bubble
    void show_usage();
    void count_output(const QString& message_id, long long output);
    void set_retry_status(const QString& text);
    // The CLI confirmed "/model <name>": a name of the model table becomes the pin, any other
    // the model shown until an answer names one.
    void take_model_command(const QString& name);
    QString write_control_id(const Json& request); // the request id used

    // ---- Codex (codex_backend.cpp) ----
    bool codex_running() const;
    void deliver_codex(const QString& text, const QList<Attachment>& items, bool review);
    void interrupt_codex();
    void on_codex_done(CodexTurn* turn, int code);
    QString codex_status_text();
    QString codex_usage_text();
};

} // namespace hd
