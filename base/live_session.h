#pragma once
// The live session file, .harrowdeck/session.json: for every running copy of the program that has
// the project open, its groups, folders, terminals, SSH hosts and browser pages, so an agent CLI
// in one of its terminals can find out what the user opened since the shell started.
// Each process rewrites only its own entry and drops entries of processes that are gone.
#include "base/atomic_file.h"
#include "base/json_io.h"

#include <QSet>
#include <QString>

namespace hd {

QString session_path(const QString& project_path);

// Replaces this process's entry; `groups` is the list of group entries. False when not written.
bool write_session(const QString& project_path, const Json& groups, int active_group = 0);

// Removes this process's entry, or the whole file when no other live entry is left.
void clear_session(const QString& project_path);

// The terminal ids that other running copies of the program list for this project: a terminal
// id names one pane of one process, so a copy that restores the same layout takes new ones.
QSet<QString> terminal_ids_of_others(const QString& project_path);

} // namespace hd
