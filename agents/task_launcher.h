#pragma once
// Starting one task of a flow as a `claude -p` run: what may reach the command line (an agent
// name and a model only in their real shape, a folder outside the project only when the user set
// it on the card), the words a run's end is logged with, and TaskLauncher, which runs a flow's
// tasks headless for a FlowRunner.
#include "agents/flow.h"
#include "agents/flow_runner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

namespace hd {

class TaskRun;

// What a task with an agent and a blank prompt is sent: the agent's file carries its instructions.
inline constexpr const char* GO_AHEAD = "Go ahead — do what you are for, and report what you found.";

// Letters, digits, ".", "_", "-", "[" and "]": an alias or a full model id.
bool is_model_value(const QString& model);

struct Launch {
    QString prompt;
    QString agent;
    QString model;
    QString cwd;     // absolute, or empty for the project folder
    QString refusal; // a sentence for the user; the run must not start when set
};
// A working folder outside the project that the user chose on a card: remembered in the user's
// settings (never in the project's files), so the choice holds after a restart. `cwd` as typed.
void remember_chosen_folder(const QString& project_path, const QString& cwd);
bool folder_was_chosen(const QString& project_path, const QString& folder);

// Checks a task before its run: the agent must be a usable name, the model an alias or model id,
// and the working folder inside the project unless the user chose it on the card.
Launch plan_launch(const Task& task, const QString& prompt, const QString& project_path);

// "done · 42.3s · 4.5k tokens · $0.41", "failed (1) · 0.0s".
QString end_line(int code, double seconds, long long tokens, double cost);
// "<agent> · working…", "plain Claude · working…".
QString start_line(const QString& agent);

class TaskLauncher : public QObject {
    Q_OBJECT

  public:
    TaskLauncher(const QString& project_path, QObject* parent = nullptr);
    ~TaskLauncher() override;

    // Starts `task`; `done` follows on a later turn of the event loop, exactly once (with −1 when
    // the launcher goes first).
    void run(const TaskPtr& task, const QString& prompt, bool unsupervised, FlowRunner::Done done);
    void cancel();
    bool busy() const;

    // Hooks for a runner of `flow` (the flow's unsupervised switch is read at each start).
    FlowRunner::RunTask run_hook(const FlowPtr& flow);
    FlowRunner::Cancel cancel_hook();

  signals:
    // kinds "note", "text", "tool", "out"
    void logged(const QString& task_id, const QString& kind, const QString& text, bool error);
    void spent(const QString& task_id, long long tokens, double cost);
    void answered(const QString& task_id, const QString& answer);

  private:
    void settle(const QString& id, int code, const QString& answer, long long tokens, double cost);

    QString project_path_;
    QPointer<TaskRun> run_;
    QString running_id_;
    FlowRunner::Done pending_;
    std::optional<std::pair<int, QString>> settled_;
    QElapsedTimer clock_;
};

} // namespace hd
