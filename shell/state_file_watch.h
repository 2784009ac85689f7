#pragma once
// Notices outside edits of a project's .harrowdeck/workspace.json (Claude Code configures a
// workspace by editing it) and tells the workspace once a burst of changes has settled.
#include "base/json_io.h"

#include <QObject>
#include <QString>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace hd {

class StateFileWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int SETTLE_MS = 250;

    explicit StateFileWatch(const QString& project_path, QObject* parent = nullptr);
    QStringList watched() const;

  signals:
    // 250 ms after the last of a burst of changes to the project folder, its .harrowdeck folder
    // or workspace.json.
    void settled();

  private:
    void arm();

    QString project_path_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The parts of a stored layout an outside editor may change, group by group.
struct OutsideGroup {
    bool present = false; // false for an item that is not an object (passed over)
    QString name;         // trimmed; empty means "keep the group's name"
    Json commands = Json::array();
    QString cwd; // trimmed; empty means "no folder"
    Json columns = Json::array();
};
// The groups of the "layout" in a project state; empty for no layout or an older shape.
std::vector<OutsideGroup> outside_groups(const Json& project_state);

// Which stored agents entry each agents panel of a group gets: the first untaken entry with the
// panel's title, else the first untaken one. Returns, per panel, an index into `entries` or -1.
std::vector<int> match_flows(const QStringList& panel_titles, const std::vector<QString>& entry_titles);
// The agents entries of a group's stored columns, column by column, top to bottom.
std::vector<Json> agents_entries(const Json& columns);

} // namespace hd
