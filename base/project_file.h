#pragma once
// Reading a file that comes from a project folder, or from anywhere else a cloned repository or
// an agent may have put it (todos.json, AGENTS.md, CLAUDE.md, a stack's manifest, a file opened in
// the editor): only a regular file is read, it is opened without blocking, and no more than a cap
// is read. A FIFO at the path never freezes the window, and a link to /dev/zero or a file of many
// gigabytes never fills the memory.
#include "base/state_read.h"

#include <QString>

namespace hd {

// What a project file may hold before it is refused: far above any to-do list, instruction file
// or manifest a person writes.
inline constexpr long long PROJECT_FILE_MAX_BYTES = 8LL * 1024 * 1024;

// Ok with the bytes; Missing; NotRegular (a FIFO, socket, device or folder, also through a link);
// TooLarge past `max_bytes`; Unreadable with the system's reason.
FileRead read_project_file(const QString& path, long long max_bytes = PROJECT_FILE_MAX_BYTES);

// The sentence to show when the read gave nothing usable although something stands there
// ("…/AGENTS.md is not a regular file", "… is larger than 8.0 MB", "… could not be read: Permission
// denied"); empty when the read is Ok or the file is Missing.
QString project_file_problem(const QString& path, const FileRead& read);

} // namespace hd
