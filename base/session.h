#pragma once
// The saved state files: a project's .harrowdeck/workspace.json, the pane-session cache and the
// application session file. Readers never fail; writers go through a temporary sibling.
#include "base/json_io.h"

#include <QString>

namespace hd {

inline constexpr const char* PROJECT_DIR_NAME = ".harrowdeck";
inline constexpr const char* GITIGNORE_TEXT = "# Created by harrowdeck; not part of your project.\n*\n";

// The project's .harrowdeck folder (not created).
QString project_dir(const QString& project_path);
// Whether .harrowdeck is a symbolic link: such a folder is never read or written through.
bool project_dir_is_link(const QString& project_path);
// Creates .harrowdeck, with any missing parents, and its .gitignore (written only when missing).
// False when it cannot, with the system's reason; always false for a linked .harrowdeck.
bool ensure_project_dir(const QString& project_path, QString* reason = nullptr);

// The object in workspace.json; empty for a missing or malformed file, or a linked .harrowdeck.
// A file that does not parse is kept aside as a dated copy and the user told once.
Json load_project_state(const QString& project_path);
// Writes workspace.json; false (and the old file untouched) when it could not be written. A
// failure other than a folder the user keeps read-only is said once in a notice.
// `replaced`, when given, receives the object the file held the moment it was replaced.
bool save_project_state(const QString& project_path, const Json& data, Json* replaced = nullptr);

// The Claude Code session last seen in a terminal pane, or "".
QString load_pane_session(const QString& project_path, const QString& terminal_id);
// Stores the pane's session id, or forgets it when `session_id` is empty.
void save_pane_session(const QString& project_path, const QString& terminal_id, const QString& session_id);
// The cache key of a pane: the path normalised (links untouched), "|", the terminal id.
QString pane_key(const QString& project_path, const QString& terminal_id);

// The application session file; a file that does not parse is kept aside and the user told.
Json load_session();
// False (said once in a notice, with the system's reason) when it could not be written.
bool save_session(const Json& data);

} // namespace hd
