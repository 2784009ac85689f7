#pragma once
// The project's CLAUDE.md as the header's button opens it: made, with the project's name as its
// heading, when the project has none yet.
#include <QString>

namespace hd {

struct ClaudeMd {
    QString path;  // the file, once it is there
    QString error; // why it is not there, as a sentence for the user; "" when it is
    bool created = false;
    explicit operator bool() const { return error.isEmpty(); }
};

// CLAUDE.md in `project_folder`: the file that is there (or the file a link there points to), else
// a new one holding "# <project_name>" and an empty line, written through a temporary sibling.
// Anything else of that name (a folder, a link to nothing) is left alone and reported.
ClaudeMd ensure_claude_md(const QString& project_folder, const QString& project_name);

} // namespace hd
