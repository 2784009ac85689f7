#pragma once
// CodexTurn: one `codex exec --json` run for one message (or one review), read from its event
// stream. Like TaskRun it is a CliRun, so callers wire both the same way.
#include "base/json_io.h"
#include "chat/cli_run.h"
#include "chat/codex_event.h"
#include "chat/stream_reader.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>

namespace hd {

// The Codex sandbox for each permission mode.
extern const std::array<std::pair<QString, QString>, 4> SANDBOX_FOR_MODE;
// "read-only" for a mode outside the table.
QString sandbox_for_mode(const QString& mode);

// A Codex thread id as the CLI makes them (a UUID); anything else is never passed on.
bool is_thread_id(const QString& id);

struct CodexInvocation {
    QStringList args;
    QByteArray stdin_text; // the message, written to standard input ("-" in the arguments)
};
// The arguments and input of one turn; `session_id` must already be a valid thread id or "".
CodexInvocation codex_turn_invocation(const QString& prompt, const QString& session_id, const QString& mode,
                                      const QString& model, bool review);

class CodexTurn : public CliRun {
    Q_OBJECT

  public:
    explicit CodexTurn(const QString& project_path, QObject* parent = nullptr);

    bool start(const QString& prompt, const QString& session_id = {},
               const QString& mode = QStringLiteral("default"), const QString& model = {},
               const QString& cwd = {}, bool review = false);

  protected:
    void handle_line(QByteArrayView line) override;
    void handle_event(const CodexEvent& event);
    bool answered() const override { return turn_completed_; }
    QString unanswered_message() const override;

  private:
    CodexEvent event_; // read into line after line, so its room is reused
    QString last_error_;
    bool turn_completed_ = false;
};

} // namespace hd
