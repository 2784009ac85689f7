#pragma once
// ChatConversation: the logic of one chat panel without a widget. It runs the agent CLI through
// the backend of the chat's agent (chat_backend.h: one kept-open `claude -p` stream-json process
// per Claude Code conversation, one `codex exec --json` turn per Codex message), and reports what
// the CLI says as feed items and state signals that a view draws. Everything happens on the UI
// thread except the transcript replay, which is read on the thread pool and delivered back here.
// Split over chat_conversation.cpp (sending, conversations, readings) and
// chat_conversation_settings.cpp (the setters); its inside is ConversationState.
#include "agent_cli/claude_status.h"
#include "chat/attachments.h"
#include "chat/feed_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace hd {

struct ConversationState;

// What a chat is built from: the values of its saved panel entry, "" where one is missing. Each is
// checked against its table (an unknown value falls back to the default, a saved session id is
// kept only in its real shape, a UUID).
struct ChatSetup {
    QString project_path;    // the group's working folder: every process runs there
    QString session_id;      // a Claude Code session id or a Codex thread id
    QString permission_mode; // a flag of PERMISSION_MODES, else "default"
    QString model;           // a choice of the agent's model table, else "" (the CLI's own)
    QString shot_mode;       // "read" or "free", else "read"
    QString agent;           // "claude" or "codex", else "claude"
    QString tools;           // "*" every tool, "-" none, else comma-separated TOOL_INFO names
};

// The tools setting: no value = every built-in tool (no "--tools"), else the chosen names,
// sorted by character code (an empty list = no tool at all).
using ToolSet = std::optional<QStringList>;
// The task tools a `claude -p` has only when its tool list names them (an unrestricted one
// leaves them out): TaskCreate, TaskUpdate, TaskList, TaskGet. They draw the chat's task list.
bool is_task_tool(const QString& name);
// A saved tools text as a ToolSet ("*", "-", a comma list; DEFAULT_TOOLS when nothing is left).
ToolSet parse_tools(const QString& saved);
// The saved form of a ToolSet: "*", "-" or the names joined by ",".
QString tools_text(const ToolSet& tools);

// What `send` did with a message, so the view knows what to do with its message box.
enum class SendResult {
    Ignored, // busy, or nothing to send: the text stays in the box, attachments stay pending
    Sent,    // delivered: empty the box, the attachments went with it
    Local,   // answered here (Codex "/status", "/usage"): empty the box, attachments stay pending
    Cleared, // "/clear": empty the box; the feed was reset (pending attachments go too)
};

class ChatConversation : public QObject {
    Q_OBJECT

  public:
    explicit ChatConversation(const ChatSetup& setup, QObject* parent = nullptr);
    // Kills whatever still runs; nothing is reported from then on.
    ~ChatConversation() override;

    // ---- sending -------------------------------------------------------------------------

    // One message from the user (text trimmed here). Handles "/clear", a Codex chat's "/status",
    // "/usage" and "/review"; "/compact" is sent as is (the view asks for confirmation first and
    // calls `summarize_and_clear` instead when the user picks that). Adds the user bubble, turns
    // busy on and delivers. A CLI that cannot be started ends busy with an error bubble.
    SendResult send(const QString& text, const QList<Attachment>& attachments = {});
    // Escape while busy: exactly one interrupt for the turn in flight; the turn then ends with
    // the note "Stopped.". Does nothing when idle or when an interrupt is already under way.
    void interrupt();
    // The panel is being torn down: kill what runs, report nothing from now on.
    void stop();
    // "/clear": drops the process, forgets the session id, resets the feed, adds its note.
    void clear();
    // Asks for a text-only recap, then starts a fresh conversation seeded with it. False when
    // busy or already summarizing.
    bool summarize_and_clear();
    // Resumes a past conversation here (the history page's pick): stops what runs, resets the
    // feed, takes the id and replays it. The id already held, or one that is not a session
    // id's real shape (a UUID), does nothing. A Codex chat shows a Claude Code conversation but
    // does not take its id (Codex cannot resume it): its next message starts a new thread.
    void open_conversation(const QString& session_id);
    // Replays the current session's transcript into the feed: read off the UI thread, then
    // reported as items (at most the last 80, after a note saying how many were left out)
    // followed by "— continuing from here —". A chat constructed with a session id calls this
    // itself from the event loop; results for an id no longer held, or after a reset or a
    // send, are dropped.
    void replay();
    // Adds a note of the view's own to the feed (e.g. after a mode switch from an offer).
    void add_note(const QString& text);

    // ---- settings (each returns whether it changed anything; changes emit `changed`) ------

    // Live on a running Claude Code process (a control request, applied once the CLI accepts
    // it and undone when it refuses); a process that cannot be switched to Auto live ends and
    // the next message resumes the session in that mode; otherwise the next launch or turn.
    // The Auto ("bypassPermissions") warning is the view's to ask before calling this.
    bool set_permission_mode(const QString& flag);
    // A pin of the agent's model table, "" for none. Idle with a running process: "/model
    // <alias>" is sent to it as a message (shown as the user's bubble, draft untouched);
    // otherwise the process ends and the next message relaunches with "--model".
    bool set_model(const QString& alias);
    // A new tool list ends the process; the next message relaunches with it.
    bool set_tools(const ToolSet& tools);
    // "read" or "free": ends the process (the free mode is carried by the system prompt).
    bool set_shot_mode(const QString& key);
    // "claude" or "codex": drops the pin, whatever runs, the session id and the meter, and adds
    // the note "Switched to <agent> — starting a new conversation." below what the feed shows
    // (it stays until a new conversation replaces it).
    bool set_agent(const QString& agent);

    // ---- state the view may read at any time ---------------------------------------------

    QString project_path() const;
    QString session_id() const;      // "" before the first answer and after a clear
    QString permission_mode() const; // always a flag of PERMISSION_MODES
    QString model() const;           // the pin, "" for none
    ToolSet tools() const;
    QString tools_text() const; // the saved form of `tools()`
    QString shot_mode() const;  // "read" or "free"
    QString agent() const;      // "claude" or "codex"
    bool busy() const;          // a turn is in flight
    bool interrupting() const;  // an interrupt was asked and the turn has not ended yet
    bool summarizing() const;   // a Summarize & Clear recap is being collected
    bool titled() const;        // the title was taken from a first message or a replay
    // Something the agent switch must not throw away: a session or thread to go on with, a turn
    // in flight, or messages exchanged on screen.
    bool has_conversation() const;
    // Every item reported since the last reset, in order (what `itemAdded` delivered).
    const QList<FeedItem>& items() const;

    // The latest context reading, none before any (or after a reset).
    std::optional<Usage> usage() const;
    // The reading's window: Codex reports its own, Claude Code's comes from model and peak.
    long long usage_window() const;
    // "ctx 52k · 26%", or "" when the meter is hidden (no reading, or a context of 0).
    QString meter_text() const;
    // The meter's tooltip lines ("Context … of … (…%)", "… left", cached, added, uncached,
    // output over turns, model), joined by line feeds; "" when hidden.
    QString meter_tooltip() const;
    // The model id the CLI last reported as answering, "" before any.
    QString reported_model() const;
    // What the running answer has said so far ("" when none is being written).
    QString live_text() const;
    // Every tool Claude Code announced in its init event when it ran without a tool list (this
    // chat's, else the latest any chat's CLI or a ToolsProbe announced), none before any did:
    // what the tools dialog offers, and the names a tool list may hold.
    std::optional<QStringList> cli_tools() const;

    // The slash commands to offer: Codex's four; for Claude Code the ones the CLI announced in
    // this folder, else the seed list plus the skills of the project and of the home folder.
    QStringList commands() const;
    // The local answers of a Codex chat to "/status" and "/usage" ("" in a Claude Code chat).
    QString codex_status_text() const;
    QString codex_usage_text() const;

    // The Claude Code launch arguments as the conversation now stands.
    QStringList launch_args() const;
    // The running Claude Code process's id, 0 when none runs.
    qint64 process_id() const;

  signals:
    // A new feed item, appended after every earlier one.
    void itemAdded(const hd::FeedItem& item);
    // Every item so far is gone (clear, opened conversation): empty the feed and
    // drop pending attachments. Title becomes "Chat", busy ends, the meter hides (their own
    // signals follow).
    void feedReset();
    // Emitted at every change of the busy state and again when it is set to the same value.
    void busyChanged(bool busy);
    // The status strip's words: "⎋ to stop" while busy, "Stopping…" during an interrupt, "" idle.
    void statusChanged(const QString& text);
    // The CLI named a new session or thread, or it was forgotten ("").
    void sessionIdChanged(const QString& session_id);
    // `usage()` changed (a reading arrived or went away): redraw the meter.
    void usageChanged();
    // `reported_model()` changed ("" after a reset or a new pin): redraw the model chip.
    void modelChanged(const QString& model);
    // `commands()` changed (the CLI announced its slash commands, or the agent switched).
    void commandsChanged(const QStringList& commands);
    // A setting changed (mode, model pin, tools, shot mode, agent): redraw the chips.
    void settingsChanged();
    // The session id or a setting changed: the panel's saved entry must be written again.
    void changed();
    // "Chat" after a reset; else the first line of the first message (40 characters and "…").
    void titleChanged(const QString& title);
    // An error bubble was just added with this text (also reported through `itemAdded`).
    void errorReported(const QString& text);
    // The permission mode `flag` holds from now on (the running CLI accepted it, or it applies
    // from the next start). A mode the CLI refused is never announced: it is put back instead.
    void permissionModeApplied(const QString& flag);
    // The answer being written, so far: its text grows with every piece the CLI streams, and
    // goes back to "" when the finished answer arrives as an item (or the turn ends).
    void liveTextChanged(const QString& text);

  private:
    std::unique_ptr<ConversationState> d;
};

} // namespace hd
