#pragma once
// FlowRunner walks a flow one task at a time: it hands each task its resolved prompt through a
// hook supplied by its owner, waits for the hook's done callback, and follows the links whose
// condition the task's end matches. It reads the live flow, so edits during a run take effect.
#include "agents/flow.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace hd {

class FlowRunner : public QObject {
    Q_OBJECT

  public:
    // Called exactly once per task with its exit code (0 is success) and its answer.
    using Done = std::function<void(int code, const QString& answer)>;
    // Starts the task; calls done when it ends, before returning or later from the event loop.
    using RunTask = std::function<void(const TaskPtr& task, const QString& prompt, Done done)>;
    // Asks the running task to end; its done must still follow.
    using Cancel = std::function<void()>;

    FlowRunner(FlowPtr flow, RunTask run_task, Cancel cancel = {}, QObject* parent = nullptr);

    const FlowPtr& flow() const { return flow_; }

    // Begins a run from `ids` (none: the start tasks, else the first task). With `follow` false
    // exactly those tasks run; with it true the run goes on along the links. False while a run is
    // under way or when nothing names a task.
    bool start(const QStringList& ids = {}, bool follow = true);
    void stop();

    // The answers of the tasks linking into `id` that finished in this run, in link order.
    QStringList upstream_results(const QString& id) const;

    bool running() const { return !current_.isEmpty() || !queue_.isEmpty(); }
    QString current() const { return current_; }
    // The task's status in the current or last run; "idle" when it has none.
    QString status(const QString& id) const;
    QString result(const QString& id) const { return results_.value(id); }
    const QHash<QString, QString>& results() const { return results_; }
    // Forgets the last run's statuses and results (not during a run).
    void clear();
    // Takes the statuses and answers of a run that ended before (a flow adopted after a run, or
    // a run kept from an earlier start); not during a run.
    void restore(const QHash<QString, QString>& statuses, const QHash<QString, QString>& results);

  signals:
    void taskStarted(const QString& id);
    void taskFinished(const QString& id, int code);
    void finished(bool ok);

  private:
    void advance();
    void task_done(const QString& id, int code, const QString& answer);
    void wrap_up();
    // Whether a feeder of `id` may still run in this run: one that is queued or running, or that
    // a queued or running task can still reach.
    bool waiting_for_feeders(const QString& id) const;
    bool skippable(const QString& id) const;

    FlowPtr flow_;
    RunTask run_task_;
    Cancel cancel_;
    QHash<QString, QString> status_;
    QHash<QString, QString> results_;
    QStringList queue_;
    QSet<QString> done_;
    QString current_;
    bool ok_ = true;
    bool stopping_ = false;
    bool follow_ = true;
    bool advancing_ = false;
    bool active_ = false;
};

} // namespace hd
