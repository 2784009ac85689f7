#pragma once
// The stored workspace layout ("layout" in .harrowdeck/workspace.json) as plain values: read from
// any shape earlier versions wrote, and written back in the current one. The workspace turns
// these into groups, columns and panels; nothing here touches a widget.
#include "base/docking_geometry.h"
#include "base/json_io.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd {

inline constexpr int SESSION_MEMORY = 200; // the most chat session ids a group keeps

struct LayoutColumn {
    int width = COL_W;
    std::vector<int> sizes;      // panel heights, top to bottom (may be empty)
    Json panels = Json::array(); // panel layout entries, top to bottom
};

struct LayoutGroup {
    QString name;                  // empty: the workspace's default name
    Json commands = Json::array(); // saved commands in normal form
    QString cwd;                   // as stored: relative to the project or absolute; "" for none
    QStringList sessions;          // chat session ids, oldest first
    std::vector<LayoutColumn> columns;
};

struct WorkspaceLayout {
    int active = 0; // the shown group (always a valid index when groups is not empty)
    std::vector<LayoutGroup> groups;
};

// Any stored shape: the groups shape, the single-group "dock" shape, or the terminal lists of
// versions before docking (each terminal in a column of its own). None for null, empty or
// non-object values. Values of the wrong type count as missing.
std::optional<WorkspaceLayout> read_layout(const Json& stored);

// The current shape, or null when no group holds a panel, a saved command, a folder or a session.
Json write_layout(const WorkspaceLayout& layout);

// Appends a session id unless the list has it already, keeping the newest SESSION_MEMORY.
void remember_session(QStringList& sessions, const QString& session_id);

} // namespace hd

namespace hd {

// How many panels a stored layout describes (any shape).
int count_layout_panels(const Json& layout);
// A current layout that may have lost its panels, with each group's columns taken from the
// stored one (by group name, else by position); names, commands, folders and sessions stay.
Json graft_layout(const Json& current, const Json& stored);

} // namespace hd
