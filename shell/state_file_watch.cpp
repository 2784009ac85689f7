/*
 * Turns file system notices about a project's state into one settled() signal per burst, and takes
 * stored layouts apart for whoever applies them. The signal carries no content, so the receiver
 * reads the file itself. From the parsed state, outside_groups() gives the groups,
 * agents_entries() collects the agents panels from one group's columns, and match_flows() pairs
 * such entries with panels by title.
 */
#include "shell/state_file_watch.h"

#include "base/session.h"
#include "terminal/saved_commands.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace hd {
namespace {

// A missing key, a value that is not a string and a blank string all come back empty, so callers
// cannot tell them apart.
QString text_of(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                              : QString();
}

} // namespace

StateFileWatch::StateFileWatch(const QString& project_path, QObject* parent)
    : QObject(parent), project_path_(project_path) {
    watcher_ = new QFileSystemWatcher(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(SETTLE_MS);
    connect(timer_, &QTimer::timeout, this, &StateFileWatch::settled);
    auto notice = [this] {
        // Arming comes before the wait, so a file just replaced is watched again during the burst.
        // Notices at 0, 100 and 200 ms give one signal at about 450 ms.
        arm();
        timer_->start(); // restarts a running timer: one signal per burst
    };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, notice);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, notice);
    arm();
}

QStringList StateFileWatch::watched() const {
    return watcher_->files() + watcher_->directories();
}

void StateFileWatch::arm() {
    // Every save replaces workspace.json, which ends the watch on it; the folder notices catch
    // the new file, and arming again picks it up.
    const QString dir = project_dir(project_path_);
    // A folder watch reports only direct entries: the project folder shows the state folder
    // appearing, and that one shows workspace.json appearing.
    const QStringList paths = {project_path_, dir, dir + QStringLiteral("/workspace.json")};
    const QStringList already = watched();
    for (const QString& path : paths)
        if (QFileInfo::exists(path) && !already.contains(path)) watcher_->addPath(path);
}

std::vector<OutsideGroup> outside_groups(const Json& project_state) {
    std::vector<OutsideGroup> out;
    if (!project_state.is_object()) return out;
    const auto layout = project_state.find("layout");
    if (layout == project_state.end() || !layout->is_object()) return out;
    const auto groups = layout->find("groups");
    if (groups == layout->end() || !groups->is_array()) return out;
    for (const Json& g : *groups) {
        // An item that is not an object still takes a slot, so indexes in the result match
        // positions in the stored array.
        OutsideGroup group;
        if (g.is_object()) {
            group.present = true;
            group.name = text_of(g, "name");
            const auto commands = g.find("commands");
            group.commands = clean_commands(commands == g.end() ? Json() : *commands);
            group.cwd = text_of(g, "cwd");
            const auto columns = g.find("columns");
            if (columns != g.end() && columns->is_array()) group.columns = *columns;
        }
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<Json> agents_entries(const Json& columns) {
    std::vector<Json> out;
    if (!columns.is_array()) return out;
    for (const Json& column : columns) {
        if (!column.is_object()) continue;
        const auto panels = column.find("panels");
        if (panels == column.end() || !panels->is_array()) continue;
        // Unlike outside_groups(), this keeps no slot for what it passes over: indexes count
        // agents entries only.
        for (const Json& p : *panels)
            if (p.is_object() && text_of(p, "kind") == QLatin1String("agents")) out.push_back(p);
    }
    return out;
}

// Panels choose in order, and an entry is given out once. Panels A, B, C with entries B, A give 1,
// 0, -1.
std::vector<int> match_flows(const QStringList& panel_titles, const std::vector<QString>& entry_titles) {
    std::vector<int> out(size_t(panel_titles.size()), -1);
    std::vector<bool> taken(entry_titles.size(), false);
    for (int p = 0; p < panel_titles.size(); ++p) {
        int pick = -1;
        for (size_t e = 0; e < entry_titles.size() && pick < 0; ++e)
            if (!taken[e] && entry_titles[e] == panel_titles[p]) pick = int(e);
        for (size_t e = 0; e < entry_titles.size() && pick < 0; ++e)
            if (!taken[e]) pick = int(e);
        // With no entry left for this panel there is none for later ones either; they keep their
        // -1.
        if (pick < 0) break;
        taken[size_t(pick)] = true;
        out[size_t(p)] = pick;
    }
    return out;
}

} // namespace hd
