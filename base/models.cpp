/*
 * Builds project records, saves and restores them as JSON, and turns a typed path into the form to
 * store. Project::make fills in the defaults, and from_dict goes through it, so a saved entry
 * without a name or id is completed like a new one. Path resolution stands apart: make keeps the
 * path it is given. Colours are kept as a plain number and reduced to the palette's range on
 * lookup.
 */
#include "base/models.h"

#include "base/config.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace hd {

Project Project::make(const QString& path, const QString& name, int color_index, const QString& id) {
    Project p;
    p.path = path;
    p.name = name.isEmpty() ? default_project_name(path) : name;
    p.color_index = color_index;
    p.id = id.isEmpty() ? new_project_id() : id;
    return p;
}

const ProjectColor& Project::color() const {
    const int n = int(PALETTE.size());
    // The second remainder brings negative indexes into range: with 8 colours, -1 % 8 is -1, plus
    // 8 is 7.
    return PALETTE[size_t(((color_index % n) + n) % n)];
}

bool Project::exists() const {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

Json Project::to_dict() const {
    Json d = Json::object();
    d["id"] = id.toStdString();
    d["path"] = path.toStdString();
    d["name"] = name.toStdString();
    d["color_index"] = color_index;
    return d;
}

std::optional<Project> Project::from_dict(const Json& entry) {
    const QString path = json_string(entry, "path");
    if (path.isEmpty()) return std::nullopt;
    const long long color = json_int(entry, "color_index", 0);
    QString id = json_string(entry, "id");
    // Checked while still a long long, so narrowing to int cannot change the value; out-of-range
    // numbers become 0.
    const int index = (color > -1000000 && color < 1000000) ? int(color) : 0;
    return make(path, json_string(entry, "name"), index, id);
}

QString new_project_id() {
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words, 2);
    // The shift puts the first word in bits 16 to 47, so the result fits 48 bits, which zero
    // padding writes as exactly 12 hex digits.
    const quint64 value = (quint64(words[0]) << 16 ^ words[1]) & 0xffffffffffffULL;
    return QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0'));
}

bool is_project_id(const QString& id) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{12}$"));
    return shape.match(id).hasMatch();
}

QString default_project_name(const QString& path) {
    QString trimmed = path;
    // Stopping at one character keeps "/" whole; its last component is empty, so the path itself
    // becomes the name.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString last = trimmed.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? path : last;
}

QString resolve_project_path(const QString& raw) {
    QString path = raw;
    const QString home = config().home;
    if (path == QLatin1String("~"))
        path = home;
    else if (path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    path = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));

    // Resolve links in the part that exists; keep the rest as written.
    QString existing = path, rest;
    // With only /a present, /a/b/c moves "c" and then "b/c" into rest and stops at /a.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            rest = existing.mid(1) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
            existing = QStringLiteral("/");
            break;
        }
        rest = existing.mid(slash + 1) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = existing.left(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) canonical = existing;
    if (rest.isEmpty()) return canonical;
    return canonical == QLatin1String("/") ? QLatin1Char('/') + rest : canonical + QLatin1Char('/') + rest;
}

int next_color_index(const std::vector<int>& used) {
    const int n = int(PALETTE.size());
    for (int i = 0; i < n; ++i) {
        bool taken = false;
        // Reduced the same way as in color(), so a stored -1 occupies index 7.
        for (int u : used)
            if (((u % n) + n) % n == i) taken = true;
        if (!taken) return i;
    }
    return int(used.size()) % n;
}

} // namespace hd
