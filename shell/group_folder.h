#pragma once
// A group's working folder: stored as "" (the project folder), a path relative to the project,
// or an absolute path; resolved afresh on every use so a folder deleted since falls back to the
// project folder.
#include <QString>

namespace hd {

// Removes "." and ".." parts and doubled separators, as text (links untouched).
QString normalize_path_text(const QString& path);
// "~" or "~/…" with the home folder written out.
QString expand_home(const QString& path, const QString& home);

// The absolute folder where a group's new panes start.
QString resolve_group_cwd(const QString& stored, const QString& project_path, const QString& home);
// What a chosen folder is stored as: "" for the project folder, relative inside it, else as given.
QString store_group_cwd(const QString& chosen, const QString& project_path, const QString& home);

} // namespace hd
