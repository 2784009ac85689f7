#pragma once
// ChatBackend: the agent CLI behind one chat conversation, chosen when the conversation is made
// and again at an agent switch. ClaudeBackend keeps one `claude -p` stream-json process open per
// conversation; CodexBackend runs one `codex exec --json` turn per message. A backend reads and
// changes the conversation's state (ConversationState) and reports through it. UI thread only.
//
// It is a QObject so that what its processes and turns report is cut off with it: a backend
// replaced by an agent switch hears nothing more from what it ran.
#include "chat/attachments.h"
#include "chat/transcript_replay.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace hd {

struct ConversationState;

class ChatBackend : public QObject {
  public:
    explicit ChatBackend(ConversationState& state) : state_(state) {}

    // What the saved entry calls the agent ("claude", "codex") and what the user reads.
    virtual QString agent() const = 0;
    virtual QString label() const = 0;

    // ---- running the CLI ---------------------------------------------------------------------

    // One message for the CLI, its own slash commands included; the conversation is busy. A
    // CLI that cannot be started ends busy with an error bubble.
    virtual void deliver(const QString& text, const QList<Attachment>& attachments) = 0;
    // Asks the turn in flight to stop; it then ends with the note "Stopped.". Nothing running
    // ends busy at once.
    virtual void interrupt() = 0;
    // A process or a turn runs.
    virtual bool running() const = 0;
    // The conversation is being torn down: kill what runs without waiting.
    virtual void stop() = 0;
    // Kill what runs and forget it (waiting briefly for it to go): nothing of it is reported.
    virtual void drop() = 0;
    // A setting the running CLI cannot take: let go of what runs so that the next message starts
    // anew with the settings as they are; that end is expected and reports no error.
    virtual void restart() = 0;

    // ---- what the two CLIs do differently ------------------------------------------------

    // The answer given here instead of by the CLI (Codex's "/status", "/usage"), none when the
    // message goes to the CLI.
    virtual std::optional<QString> local_answer(const QString& text) = 0;
    // Whether Summarize & Clear can ask this CLI for a recap.
    virtual bool summarizes() const = 0;
    // Whether a Claude Code session picked from the history goes on here (else it is only shown,
    // and the next message starts a new conversation).
    virtual bool resumes_past_conversations() const = 0;
    // Reads this CLI's own record of session or thread `id` off the UI thread and hands it to
    // `apply` on it.
    virtual void replay(const QString& id, std::function<void(Replay)> apply) = 0;
    // The permission mode is `flag` now (`before` until a moment ago): bring it to the CLI.
    virtual void apply_mode(const QString& flag, const QString& before) = 0;
    // The model pin is `alias` now: bring it to the CLI.
    virtual void apply_model(const QString& alias) = 0;
    // Whether `alias` is a first-column value of this CLI's model table ("" is in every one).
    virtual bool is_model_choice(const QString& alias) const = 0;
    // The id of the process kept running between messages, 0 when none is.
    virtual qint64 process_id() const = 0;

  protected:
    ConversationState& state_;
};

// The backend of `agent` (a name of AGENT_CLIS); none for any other name.
std::unique_ptr<ChatBackend> make_chat_backend(const QString& agent, ConversationState& state);

} // namespace hd
