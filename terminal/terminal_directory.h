#pragma once
// Every terminal pane of the window in the order phones list them: project by project in the
// order of the project list, and within a project in its workspace's order (group, column,
// stack). Each workspace keeps its own part up to date as its panes come, go and move, so a
// reader finds a terminal by its id at once and rebuilds what it derives from the list (a phone's
// roster) only after `changed`, never per keystroke. A terminal that is destroyed leaves the list
// by itself.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <vector>

namespace hd {

class Terminal;

class TerminalDirectory : public QObject {
    Q_OBJECT
  public:
    struct Entry {
        QString id; // the terminal id; "<project id>:<n>" for a terminal without one
        QString project_id;
        QString project_name;
        int number = 0; // the terminal's place in its project, from 1
        QPointer<Terminal> terminal;
    };

    explicit TerminalDirectory(QObject* parent = nullptr);

    // A project's terminals in its workspace's order, in place of what it listed before. A
    // project the directory does not hold yet goes after the others, so projects registered in
    // the order of the project list stay in that order. `changed` follows when the list changed.
    void set_project(const QString& project_id, const QString& project_name,
                     const std::vector<Terminal*>& terminals);
    void remove_project(const QString& project_id);

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry with this id; none when no terminal has it.
    const Entry* find(const QString& id) const;
    Terminal* terminal(const QString& id) const;

  signals:
    void changed();

  private:
    struct Project {
        QString id;
        QString name;
        std::vector<QPointer<Terminal>> terminals;
    };
    // Lists the projects' terminals again, and raises `changed` when the list differs.
    void relist();
    void forget(QObject* terminal);

    std::vector<Project> projects_;
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> by_id_; // id -> its first entry
};

} // namespace hd
