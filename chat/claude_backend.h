#pragma once
// ClaudeBackend: a chat's Claude Code side, one kept-open `claude -p` stream-json process per
// conversation, resumed with "--resume" whenever a setting needs a new one. Split over
// claude_backend.cpp (the process: starting, delivering, interrupting, ending, settings that
// reach it) and claude_backend_events.cpp (its event stream turned into feed items, the meter,
// the task board and answers to control requests).
#include "chat/chat_backend.h"
#include "chat/claude_events.h"
#include "chat/stream_reader.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <string>
#include <unordered_map>
#include <utility>

class QTimer;

namespace hd {

// The `claude -p` launch arguments for the conversation as it stands.
QStringList claude_launch_args(const ConversationState& state);

class ClaudeBackend final : public ChatBackend {
  public:
    explicit ClaudeBackend(ConversationState& state);
    ~ClaudeBackend() override;

    QString agent() const override;
    QString label() const override;

    void deliver(const QString& text, const QList<Attachment>& attachments) override;
    void interrupt() override;
    bool running() const override;
    void stop() override;
    void drop() override;
    void restart() override;

    std::optional<QString> local_answer(const QString& text) override;
    bool summarizes() const override;
    bool resumes_past_conversations() const override;
    void replay(const QString& id, std::function<void(Replay)> apply) override;
    void apply_mode(const QString& flag, const QString& before) override;
    void apply_model(const QString& alias) override;
    bool is_model_choice(const QString& alias) const override;
    qint64 process_id() const override;

  private:
    // ---- the process (claude_backend.cpp) ----
    bool ensure_process();
    void write_line(const Json& line);
    QString write_control(const Json& request); // the request id used
    void on_stdout();
    void on_process_error(QProcess* process, QProcess::ProcessError error);
    void on_finished(QProcess* process, int code, QProcess::ExitStatus status);

    // ---- its events (claude_backend_events.cpp) ----
    void handle_line(const Json& event);
    void handle_block(const ClaudeBlock& block);
    void note_usage(const ClaudeEvent& event);
    void handle_result(const ClaudeEvent& event);
    void handle_stream(const ClaudeEvent& event);
    // A task tool's result: the board changes and is drawn again; false for any other result.
    bool apply_task_result(const ClaudeBlock& result, const Json* structured);
    void handle_control_response(const ClaudeEvent& event);
    void flush_live(); // an answer cut short: what was shown of it stays as a bubble
    void show_usage();
    void count_output(const QString& message_id, long long output);
    void set_retry_status(const QString& text);
    // The CLI confirmed "/model <name>": a name of the model table becomes the pin, any other
    // the model shown until an answer names one.
    void take_model_command(const QString& name);

    QPointer<QProcess> proc_;
    LineReader reader_;
    StderrTail stderr_tail_;
    bool saw_init_ = false; // the current process named its session
    QString launched_mode_; // the permission mode the current process was started in
    // Live mode changes asked of the process and not answered yet: request id -> (asked, before).
    std::unordered_map<std::string, std::pair<QString, QString>> mode_requests_;
    bool relaunch_after_turn_ = false; // the process must end once the turn in flight is over
    QString mode_before_relaunch_;     // what to go back to when the relaunch is refused
    QString live_message_;             // the message the answer being written belongs to
    QString retry_status_;             // the status strip's retry words while the CLI retries a failed call
    // The model a "/model <name>" in flight switches to. The CLI names the old model at the start
    // of that turn and the new one only with the next answer, so its confirmation sets the chip.
    std::optional<QString> model_command_;
    QTimer* interrupt_watchdog_ = nullptr;
};

} // namespace hd
