/*
 * Turns the last run of a flow into a JSON file and back. The functions share no state:
 * kept_run_path works out where a run lives, and that path is then handed to the load, save and
 * forget functions. Saving gathers the separate per-task hashes into one object per task id, next
 * to the verdict and the log; loading spreads them out again and skips entries that don't fit, so
 * a partly damaged file still gives a partial run.
 */
#include "agents/kept_run.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/json_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hd {

namespace {

// Keeps the first 16 hex digits of the SHA-256, which is 64 bits. The result has a fixed length
// and only the characters 0-9 and a-f, so a title with slashes or other awkward characters still
// makes a valid file name.
QString digest(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

QString kept_run_path(const QString& project_path, const QString& title) {
    // The canonical path resolves symbolic links and "..", so one folder reached in two ways
    // shares its runs. It is empty when the folder doesn't exist; then the merely tidied path is
    // used.
    const QString canonical = QFileInfo(project_path).canonicalFilePath();
    const QString project = canonical.isEmpty() ? QDir::cleanPath(project_path) : canonical;
    return QDir(cache_dir()).filePath(QStringLiteral("flows/%1/%2.json").arg(digest(project), digest(title)));
}

std::optional<KeptRun> load_kept_run(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    const Json root = read_json_object(path);
    // save_kept_run writes "tasks" and "log" even for a run without content, so an object with no
    // members can't be a saved run.
    if (root.empty()) return std::nullopt;
    KeptRun run;
    if (const auto v = json_member(root, "verdict"); v && v->is_object())
        run.verdict = std::make_pair(json_string(*v, "text"), json_string(*v, "status"));
    if (const auto tasks = json_member(root, "tasks"); tasks && tasks->is_object())
        for (auto it = tasks->begin(); it != tasks->end(); ++it) {
            if (!it.value().is_object()) continue;
            const QString id = QString::fromStdString(it.key());
            const Json& t = it.value();
            if (const QString s = json_string(t, "status"); !s.isEmpty()) run.statuses.insert(id, s);
            // Checked by type and not by emptiness, so an empty answer is still kept as a result,
            // unlike an empty status or label.
            if (const auto r = json_member(t, "result"); r && r->is_string())
                run.results.insert(id, to_qstring(*r));
            if (const QString l = json_string(t, "label"); !l.isEmpty()) run.labels.insert(id, l);
            if (const long long d = json_int(t, "dropped"); d > 0) run.dropped.insert(id, int(d));
            const long long tokens = json_int(t, "tokens");
            const double cost = json_double(t, "cost");
            // One positive number is enough: 0 tokens with a cost of 0.02 is kept, while 0 and 0
            // leaves the task without a total.
            if (tokens > 0 || cost > 0) run.totals.insert(id, {tokens, cost});
        }
    if (const auto lines = json_member(root, "log"); lines && lines->is_array())
        for (const Json& l : *lines) {
            if (!l.is_object()) continue;
            LogLine line{json_string(l, "task"), json_string(l, "k"), json_string(l, "text"),
                         json_bool(l, "error")};
            // A line needs its task and kind to be placed; empty text is allowed.
            if (line.task.isEmpty() || line.kind.isEmpty()) continue;
            run.lines.push_back(std::move(line));
        }
    return run;
}

bool save_kept_run(const QString& path, const KeptRun& run) {
    Json root = Json::object();
    if (run.verdict)
        root["verdict"] =
            Json{{"text", to_json(run.verdict->first)}, {"status", to_json(run.verdict->second)}};
    Json tasks = Json::object();
    // Finds or creates the object of a task, so the loops below can run in any order and a task
    // found in just one of the hashes is still written.
    auto entry = [&](const QString& id) -> Json& {
        const std::string key = id.toStdString();
        if (!tasks.contains(key)) tasks[key] = Json::object();
        return tasks[key];
    };
    for (auto it = run.statuses.begin(); it != run.statuses.end(); ++it)
        entry(it.key())["status"] = to_json(it.value());
    for (auto it = run.results.begin(); it != run.results.end(); ++it)
        entry(it.key())["result"] = to_json(it.value());
    for (auto it = run.labels.begin(); it != run.labels.end(); ++it)
        entry(it.key())["label"] = to_json(it.value());
    // Zero is left out because loading treats a missing count the same way.
    for (auto it = run.dropped.begin(); it != run.dropped.end(); ++it)
        if (it.value() > 0) entry(it.key())["dropped"] = it.value();
    for (auto it = run.totals.begin(); it != run.totals.end(); ++it) {
        entry(it.key())["tokens"] = it.value().first;
        entry(it.key())["cost"] = it.value().second;
    }
    root["tasks"] = std::move(tasks);
    Json lines = Json::array();
    for (const LogLine& l : run.lines)
        lines.push_back(Json{{"task", to_json(l.task)},
                             {"k", to_json(l.kind)},
                             {"text", to_json(l.text)},
                             {"error", l.error}});
    root["log"] = std::move(lines);
    // mkpath also succeeds when the folder is already there, so false here means it could not be
    // made.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // What agents said about the project stays the user's to read.
    return bool(write_state_file(path, QByteArray::fromStdString(dump_json(root)), FileMode::OwnerOnly));
}

// A file that is already gone is no problem, and the outcome of the removal is not reported.
void forget_kept_run(const QString& path) {
    QFile::remove(path);
}

} // namespace hd
