#pragma once
// The last run of a flow, kept across restarts in the program's cache (never in the project):
// its run log lines, the tasks' statuses, answers and token totals, and the verdict. Plain data
// and a file; the agents view fills it at a run's end and reads it back when it is made.
#include "agents/run_log_store.h"

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace hd {

struct KeptRun {
    std::optional<std::pair<QString, QString>> verdict; // text, status
    QHash<QString, QString> statuses;
    QHash<QString, QString> results;
    std::vector<LogLine> lines;
    QHash<QString, QString> labels;
    QHash<QString, int> dropped;
    QHash<QString, std::pair<long long, double>> totals;
};

// <cache>/flows/<project>/<flow>.json, both named by a digest (project folder, flow title).
QString kept_run_path(const QString& project_path, const QString& title);
// None when there is no file or it cannot be read; wrong-typed values read as missing.
std::optional<KeptRun> load_kept_run(const QString& path);
bool save_kept_run(const QString& path, const KeptRun& run);
void forget_kept_run(const QString& path);

} // namespace hd
