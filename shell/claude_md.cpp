/*
 * Finds or creates a project's CLAUDE.md and returns either its path or an error sentence. The
 * checks come before the write, so write_user_file is reached only when nothing of that name was
 * found and the project folder is there.
 */
#include "shell/claude_md.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFileInfo>

namespace hd {

ClaudeMd ensure_claude_md(const QString& project_folder, const QString& project_name) {
    ClaudeMd out;
    const QString path = QDir(project_folder).filePath(QStringLiteral("CLAUDE.md"));
    const QFileInfo info(path);
    if (info.isFile()) { // follows a link to its file
        out.path = path;
        return out;
    }
    // exists() follows links and is false for one whose target is gone, so isSymLink is asked as
    // well; without it such a link would pass for a free name.
    if (info.exists() || info.isSymLink()) {
        // Writing here would replace what the user put there.
        out.error = info.isDir() ? QStringLiteral("%1 is a folder, not a file.").arg(path)
                                 : QStringLiteral("%1 is not a file that can be opened.").arg(path);
        return out;
    }
    if (!QFileInfo(project_folder).isDir()) {
        out.error = QStringLiteral("The project folder %1 is not there.").arg(project_folder);
        return out;
    }
    const WriteResult written =
        write_user_file(path, (QStringLiteral("# ") + project_name + QStringLiteral("\n\n")).toUtf8());
    if (!written) {
        out.error = QStringLiteral("Could not create CLAUDE.md in %1: %2.")
                        .arg(QDir::toNativeSeparators(project_folder),
                             written.reason.isEmpty() ? written.error : written.reason);
        return out;
    }
    out.path = path;
    out.created = true;
    return out;
}

} // namespace hd
