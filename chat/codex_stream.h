#pragma once
// CodexTurn: one `codex exec --json` run for one message (or one review), read from its event
// stream. It has TaskRun's signals with the same meanings, so callers wire both the same way.
#include "app/base/json_io.h"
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

class CodexTurn : public QObject {
    Q_OBJECT

  public:
    explicit CodexTurn(const QString& project_path, QObject* parent = nullptr);
    ~CodexTurn() override;

    bool start(const QString& prompt, const QString& session_id = {},
               const QString& mode = QStringLiteral("default"), const QString& model = {},
               const QString& cwd = {}, bool review = false);
    void cancel();
    bool running() const;

    QString project_path() const { return project_path_; }
    QString session_id() const { return session_id_; }
    long long tokens() const { return tokens_; }
    double cost() const { return cost_; }

  signals:
    void text(const QString& text);
    void tool(const QString& name, const QString& summary);
    void output(const QString& body, bool is_error);
    void note(const QString& text);
    void usage(long long tokens, double cost);
    void done(int code, const QString& answer);

  private:
    void fail(const QString& message);
    void settle(int code, const QString& answer = {});
    void read_stdout();
    void on_finished(int exit_code, QProcess::ExitStatus status);
    void on_error(QProcess::ProcessError error);
    void handle(Json& event);

    QString project_path_;
    QPointer<QProcess> process_;
    LineReader reader_;
    StderrTail stderr_;
    QStringList said_;
    QString result_;
    QString last_error_;
    bool turn_completed_ = false;
    bool cancelled_ = false;
    bool settled_ = false;
    QString session_id_;
    long long tokens_ = 0;
    double cost_ = 0.0;
};

} // namespace hd
