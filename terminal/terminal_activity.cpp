/*
 * Turns bursts of terminal events into a sparse per-project signal: the first event goes out at
 * once, and later ones are dropped, not queued, until QUIET_MS has passed.
 */
#include "terminal/terminal_activity.h"

#include <QCoreApplication>
#include <QPointer>

namespace hd {

TerminalActivity* TerminalActivity::instance() {
    static QPointer<TerminalActivity> activity;
    if (!activity && QCoreApplication::instance())
        activity = new TerminalActivity(QCoreApplication::instance());
    return activity.data();
}

TerminalActivity::TerminalActivity(QObject* parent) : QObject(parent) {
    clock_.start();
}

void TerminalActivity::note(const QString& project_id) {
    const qint64 now = clock_.elapsed();
    auto it = last_.find(project_id);
    if (it != last_.end() && now - *it < QUIET_MS) return;
    // Only an emitted signal moves the time: events at 0, 600 and 1000 ms signal at 0 and 1000.
    last_.insert(project_id, now);
    emit activity(project_id);
}

void TerminalActivity::note_if_any(const QString& project_id) {
    if (TerminalActivity* a = instance()) a->note(project_id);
}

} // namespace hd
