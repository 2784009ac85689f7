#pragma once
// CliRun: what a one-shot agent CLI run shares whatever the CLI: the process, its line reader and
// standard error, cancelling, and settling exactly once with the final-answer rule (the answer
// given, else the CLI's result, else everything it said). TaskRun and CodexTurn read their own
// event streams on top of it, so callers wire both the same way.
#include "base/json_io.h"
#include "chat/stream_reader.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace hd {

class CliRun : public QObject {
    Q_OBJECT

  public:
    ~CliRun() override;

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

  protected:
    // `cli` names the program in messages ("claude", "codex").
    CliRun(const QString& project_path, const QString& cli, QObject* parent);

    // A run is started once: false when this one was started (or settled) before.
    bool startable() const { return !settled_ && !process_; }
    // Starts the program in `folder` and writes `input` to its standard input, then closes it.
    // False when it could not start (already reported and settled).
    bool launch(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& folder, const QByteArray& input);
    void fail(const QString& message);
    void settle(int code, const QString& answer = {});

    // One line of the CLI's standard output; by default parsed, and handed to handle() when it
    // holds a JSON object. A reader of its own overrides this.
    virtual void handle_line(QByteArrayView line);
    // One event of the CLI's stream.
    virtual void handle(Json& event) { (void)event; }
    // Whether the stream reached its end (a result, a completed turn): an exit 0 without it fails.
    virtual bool answered() const = 0;
    // What is said when the CLI exits 0 without that end.
    virtual QString unanswered_message() const = 0;

    QString project_path_;
    QStringList said_;
    QString result_;
    QString session_id_;
    long long tokens_ = 0;
    double cost_ = 0.0;

  private:
    void read_stdout();
    void on_finished(int exit_code, QProcess::ExitStatus status);
    void on_error(QProcess::ProcessError error);

    QString cli_;
    QPointer<QProcess> process_;
    LineReader reader_;
    StderrTail stderr_;
    bool cancelled_ = false;
    bool settled_ = false;
};

} // namespace hd
