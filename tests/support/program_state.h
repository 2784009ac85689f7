#pragma once
// The real program's state files as a test sees them from outside: a home and XDG folders of
// its own for each run, project folders, and the JSON files the program keeps there.
#include "base/json_io.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <initializer_list>

namespace hd::test {

class ProgramHome {
  public:
    ProgramHome();
    bool ok() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    // The XDG_CONFIG_HOME of one copy of the program; `copy` 0 is the first.
    QString config_home(int copy = 0) const;
    // The program's environment: drawn offscreen, with this home and the copy's own
    // configuration, cache and runtime folders.
    QProcessEnvironment environment(int copy = 0) const;
    // <config>/harrowdeck/session.json of a copy.
    QString session_file(int copy = 0) const;
    // A new project folder under the root, by its resolved absolute path.
    QString make_project(const QString& name) const;

  private:
    QTemporaryDir dir_;
};

QString workspace_file(const QString& project);
QString live_file(const QString& project);

// Pieces of a stored layout, for seeding a project's workspace.json before the program starts.
Json terminal_entry(const char* title, const char* id);
Json column_entry(std::initializer_list<Json> panels, int width = 680, Json sizes = Json::array());
Json group_entry(const char* name, Json columns, Json commands = Json::array(), const char* cwd = nullptr);
// A whole workspace.json with these groups, the one at `active` shown.
Json workspace_state(const char* name, int color_index, Json groups, int active = 0);

// The file's JSON value; null when it is missing or is not complete JSON.
Json read_state(const QString& path);
// Writes `value` in the program's own format the way most editors save: a temporary sibling,
// then a rename over the file.
bool write_state_by_rename(const QString& path, const Json& value);
// Rewrites the file in place (truncate and write), the way some editors do.
bool write_state_in_place(const QString& path, const Json& value);

// The entry of one process in a project's live session file, or null.
Json live_entry(const QString& project, qint64 pid);
QStringList keys_of(const Json& object);
// The group names of a stored layout ("layout" of workspace.json, or a layout itself).
QStringList layout_group_names(const Json& layout);
// Per group, per column, the terminal ids top to bottom: "Main: a b | c; Build: d".
QString layout_terminals(const Json& layout);

} // namespace hd::test
