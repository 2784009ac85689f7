/*
 * Converts a group's working folder between the stored text and the folder used. store_group_cwd
 * shortens a path and resolve_group_cwd makes it absolute again; both expand "~" before
 * normalizing. Only resolve_group_cwd looks at the disk.
 */
#include "shell/group_folder.h"

#include <QFileInfo>
#include <QStringList>

namespace hd {

QString normalize_path_text(const QString& path) {
    if (path.isEmpty()) return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // A relative path keeps the ".." it cannot cancel: "a/../../b" gives "../b". An
            // absolute one drops it, as nothing lies above the root: "/a/../../b" gives "/b".
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts << part;
            continue;
        }
        parts << part;
    }
    const QString joined = parts.join(QLatin1Char('/'));
    if (absolute) return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString expand_home(const QString& path, const QString& home) {
    if (path == QLatin1String("~")) return home;
    // mid(1) keeps the slash, so "~/src" with home "/home/u" gives "/home/u/src".
    if (path.startsWith(QLatin1String("~/"))) return home + path.mid(1);
    return path;
}

QString resolve_group_cwd(const QString& stored, const QString& project_path, const QString& home) {
    const QString text = stored.trimmed();
    if (text.isEmpty()) return project_path;
    QString path = expand_home(text, home);
    if (!path.startsWith(QLatin1Char('/'))) path = project_path + QLatin1Char('/') + path;
    path = normalize_path_text(path);
    return QFileInfo(path).isDir() ? path : project_path;
}

QString store_group_cwd(const QString& chosen, const QString& project_path, const QString& home) {
    QString path = chosen.trimmed();
    if (path.isEmpty()) return path;
    path = normalize_path_text(expand_home(path, home));
    const QString root = normalize_path_text(project_path);
    if (path == root) return QString();
    // The added slash keeps siblings out: with root "/w/app", "/w/app/api" is stored as "api" but
    // "/w/app2" stays absolute.
    if (path.startsWith(QLatin1Char('/')) && path.startsWith(root + QLatin1Char('/')))
        return path.mid(root.size() + 1);
    return path;
}

} // namespace hd
