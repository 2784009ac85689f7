#pragma once
// CodexBackend: a chat's Codex side, one `codex exec --json` turn per message resuming the thread
// (a review is a turn of its own that leaves thread and meter alone), and the local answers to
// "/status" and "/usage".
#include "agent_cli/codex_status_cache.h"
#include "chat/chat_backend.h"

#include <QPointer>

namespace hd {

class CodexTurn;

class CodexBackend final : public ChatBackend {
  public:
    explicit CodexBackend(ConversationState& state);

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
    bool resumes_claude_sessions() const override;
    void replay(const QString& id, std::function<void(Replay)> apply) override;
    void apply_mode(const QString& flag, const QString& before) override;
    void apply_model(const QString& alias) override;
    bool is_model_choice(const QString& alias) const override;
    qint64 process_id() const override;

  private:
    void start_turn(const QString& text, const QList<Attachment>& attachments, bool review);
    void on_done(CodexTurn* turn, int code);
    QString status_text();
    QString usage_text();

    QPointer<CodexTurn> turn_;
    bool review_ = false;       // the turn in flight is a review
    bool said_ = false;         // the turn in flight has answered something
    bool expected_end_ = false; // the turn in flight was cancelled for a setting: no error
    codex::UsageCache cache_;
};

} // namespace hd
