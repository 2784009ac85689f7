/*
 * Takes a location's last component as the file's name and shortens it for a tab with an ellipsis.
 */
#include "files/file_names.h"

namespace hd {

QString file_name_of(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? path : name;
}

QString tab_label(const QString& path) {
    const QString name = file_name_of(path);
    if (name.size() <= TAB_MAX) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString ext = name.mid(dot + 1);
        // An extension of 3 leaves 23 characters of the name, then the ellipsis and dot: 23 + 2 +
        // 3 = 28.
        if (ext.size() <= 6) return name.left(TAB_MAX - ext.size() - 2) + QStringLiteral("….") + ext;
    }
    return name.left(TAB_MAX - 1) + QStringLiteral("…");
}

} // namespace hd
