// FlowRunner: one task at a time, answers handed on along the links.
#include "agents/flow_runner.h"

#include <QPointer>

namespace hd {

FlowRunner::FlowRunner(FlowPtr flow, RunTask run_task, Cancel cancel, QObject* parent)
    : QObject(parent), flow_(std::move(flow)), run_task_(std::move(run_task)), cancel_(std::move(cancel)) {}

QString FlowRunner::status(const QString& id) const {
    return status_.value(id, QString::fromLatin1(IDLE));
}

void FlowRunner::clear() {
    if (running()) return;
    status_.clear();
    results_.clear();
}

void FlowRunner::restore(const QHash<QString, QString>& statuses, const QHash<QString, QString>& results) {
    if (running()) return;
    status_ = statuses;
    results_ = results;
}

bool FlowRunner::start(const QStringList& ids, bool follow) {
    if (running() || active_) return false;
    QStringList wanted = ids;
    if (wanted.isEmpty()) {
        for (const TaskPtr& t : flow_->starts())
            wanted << t->id;
        if (wanted.isEmpty() && !flow_->tasks.empty()) wanted << flow_->tasks.front()->id;
    }
    QStringList kept;
    for (const QString& id : wanted)
        if (flow_->task(id)) kept << id;
    if (kept.isEmpty()) return false;

    status_.clear();
    for (const TaskPtr& t : flow_->tasks)
        status_.insert(t->id, QString::fromLatin1(IDLE));
    results_.clear();
    queue_ = kept;
    done_.clear();
    current_.clear();
    ok_ = true;
    stopping_ = false;
    follow_ = follow;
    active_ = true;
    advance();
    return true;
}

QStringList FlowRunner::upstream_results(const QString& id) const {
    QStringList out;
    for (const Link& l : flow_->links)
        if (l.dst == id && done_.contains(l.src)) out << results_.value(l.src);
    return out;
}

bool FlowRunner::skippable(const QString& id) const {
    return done_.contains(id) || id == current_ || !flow_->task(id);
}

bool FlowRunner::waiting_for_feeders(const QString& id) const {
    if (!follow_) return false;
    QSet<QString> pending;
    for (const Link& l : flow_->links)
        if (l.dst == id && !done_.contains(l.src) && flow_->task(l.src)) pending.insert(l.src);
    if (pending.isEmpty()) return false;
    // Everything the rest of this run can still reach: the running task, the other queued ones and
    // what follows them through tasks not done yet (a done task never runs again).
    QSet<QString> seen;
    QStringList stack;
    if (!current_.isEmpty()) stack << current_;
    for (const QString& q : queue_)
        if (q != id && !done_.contains(q)) stack << q;
    QHash<QString, QStringList> next;
    for (const Link& l : flow_->links)
        next[l.src] << l.dst;
    while (!stack.isEmpty()) {
        const QString t = stack.takeLast();
        if (seen.contains(t) || done_.contains(t)) continue;
        if (pending.contains(t)) return true;
        seen.insert(t);
        stack << next.value(t);
    }
    return false;
}

void FlowRunner::advance() {
    if (advancing_) return;
    advancing_ = true;
    while (!stopping_ && current_.isEmpty() && !queue_.isEmpty()) {
        // The first queued task whose feeders are all settled; skipped entries go.
        qsizetype pick = -1;
        for (qsizetype i = 0; i < queue_.size();) {
            if (skippable(queue_[i])) {
                queue_.removeAt(i);
                continue;
            }
            if (!waiting_for_feeders(queue_[i])) {
                pick = i;
                break;
            }
            ++i;
        }
        if (queue_.isEmpty()) break;
        // Waiting can only be for a task that is queued too and comes earlier in the flow's order,
        // so this does not happen; should it, the first one runs rather than the run hanging.
        if (pick < 0) pick = 0;
        const QString id = queue_.takeAt(pick);
        const TaskPtr task = flow_->task(id);
        current_ = id;
        status_.insert(id, QString::fromLatin1(RUNNING));
        QPointer<FlowRunner> self(this);
        emit taskStarted(id);
        if (!self) return;
        if (stopping_ || current_ != id) { // a listener stopped the run before the task began
            if (current_ == id) {
                status_.insert(id, QString::fromLatin1(STOPPED));
                done_.insert(id);
                current_.clear();
            }
            break;
        }
        const QString prompt = task->resolved_prompt(upstream_results(id));
        run_task_(task, prompt, [self, id](int code, const QString& answer) {
            if (self) self->task_done(id, code, answer);
        });
        if (!self) return;
        if (current_ == id) break; // wait for its callback
    }
    advancing_ = false;
    if (current_.isEmpty()) wrap_up();
}

void FlowRunner::task_done(const QString& id, int code, const QString& answer) {
    if (status_.value(id) != QLatin1String(RUNNING) || id != current_) return;
    current_.clear();
    const bool ok = code == 0 && !stopping_;
    status_.insert(id, QString::fromLatin1(stopping_ ? STOPPED : (ok ? OK : FAILED)));
    done_.insert(id);
    results_.insert(id, answer);
    if (!stopping_) {
        // Successors are queued before anyone hears of the end, so the run reads as running from
        // one task to the next.
        const QStringList next = follow_ ? flow_->next_ids(id, ok) : QStringList();
        if (!ok && next.isEmpty()) ok_ = false;
        for (const QString& n : next)
            if (!done_.contains(n)) queue_ << n;
    }
    QPointer<FlowRunner> self(this);
    emit taskFinished(id, code);
    if (!self) return;
    if (stopping_) {
        wrap_up();
        return;
    }
    advance();
}

void FlowRunner::wrap_up() {
    if (!current_.isEmpty() || !queue_.isEmpty() || advancing_) return;
    if (!active_) return;
    active_ = false;
    const bool ok = ok_ && !stopping_;
    stopping_ = false;
    emit finished(ok);
}

void FlowRunner::stop() {
    if (!active_) return;
    stopping_ = true;
    ok_ = false;
    queue_.clear();
    if (!current_.isEmpty() && cancel_) {
        cancel_();
        return; // the task's done wraps the run up
    }
    if (!current_.isEmpty()) {
        status_.insert(current_, QString::fromLatin1(STOPPED));
        done_.insert(current_);
        current_.clear();
    }
    wrap_up();
}

} // namespace hd
