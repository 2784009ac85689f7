#pragma once
// Tells, for the whole process, that someone works in a project's terminals (output or typing),
// at most once a second per project. The pollers that rest while nothing happens (git, Claude
// Code and Codex status) listen to it to look again soon, so an idle window wakes for nothing
// while a busy one stays current.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

namespace hd {

class TerminalActivity : public QObject {
    Q_OBJECT

  public:
    static constexpr int QUIET_MS = 1000; // the least time between two signals for one project

    // The process-wide one, made on first use as a child of the application object (none
    // without one). UI thread only.
    static TerminalActivity* instance();

    // Something happened in a terminal of the project.
    void note(const QString& project_id);
    // For callers that have no reason to make the instance.
    static void note_if_any(const QString& project_id);

  signals:
    void activity(const QString& project_id);

  private:
    explicit TerminalActivity(QObject* parent);

    QElapsedTimer clock_;
    QHash<QString, qint64> last_; // project id → when its last signal went
};

} // namespace hd
