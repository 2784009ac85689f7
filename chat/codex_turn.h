#pragma once
// CodexTurn: one `codex exec --json` run for one message (or one review), read from its event
// stream. Like TaskRun it is a CliRun, so callers wire both the same way.
#include "base/json_io.h"
#include "chat/cli_run.h"
#include "chat/codex_event.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

namespace hd {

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
