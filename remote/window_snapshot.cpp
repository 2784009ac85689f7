#include "remote/window_snapshot.h"

#include "base/session.h"
#include "base/todos.h"

#include <QDir>
#include <QFileInfo>

namespace hd::remote {

namespace {

Json color_object(const themes::ColorList& colors) {
    Json out = Json::object();
    for (const auto& [key, value] : colors)
        out[key.toStdString()] = value.toStdString();
    return out;
}

Json limit_json(const Limit& limit, const QDateTime& now) {
    return Json{{"pct", limit.percent}, {"resets", fmt_reset(limit.resets_at, now).toStdString()}};
}

} // namespace

Json theme_json(const themes::Theme& theme) {
    return Json{{"name", theme.name.toStdString()},
                {"dark", theme.dark},
                {"vars", color_object(theme.web_palette())},
                {"term", color_object(theme.terminal)}};
}

Json account_json(const Account& account) {
    QString name = account.name;
    // Takes the text before the first at sign; an address without one is used whole.
    if (name.isEmpty()) name = account.email.section(QLatin1Char('@'), 0, 0);
    return Json{{"name", name.toStdString()},
                {"email", account.email.toStdString()},
                {"plan", account.plan.toStdString()}};
}

Json limits_json(const UsageLimits& limits, const QDateTime& now) {
    Json out = Json::object();
    if (limits.five_hour) out["5h"] = limit_json(*limits.five_hour, now);
    if (limits.seven_day) out["7d"] = limit_json(*limits.seven_day, now);
    return out;
}

Json TodoCache::todos(const QString& project_path) {
    if (project_path.isEmpty()) return Json::array();
    const QFileInfo file(QDir(project_dir(project_path)).filePath(QStringLiteral("todos.json")));
    // A missing file gets time 0, which differs from an entry's initial -1, so the first lookup
    // still loads once and later ones reuse that result until the file appears.
    const qint64 mtime = file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0;
    Entry& entry = entries_[project_path];
    if (entry.mtime == mtime && !entry.cards.is_null()) return entry.cards;
    Json cards = Json::array();
    for (const Todo& todo : load_todos(project_path))
        cards.push_back(Json{{"id", todo.id.toStdString()},
                             {"title", todo.title.toStdString()},
                             {"body", todo.body.toStdString()},
                             {"status", todo.status.toStdString()}});
    entry.mtime = mtime;
    entry.cards = std::move(cards);
    return entry.cards;
}

} // namespace hd::remote
