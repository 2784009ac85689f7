#include "remote/terminal_roster.h"

#include "terminal/terminal.h"

namespace hd::remote {

std::vector<RosterEntry> build_roster(const std::vector<ProjectTerminals>& projects) {
    std::vector<RosterEntry> out;
    for (const ProjectTerminals& project : projects) {
        int n = 0;
        for (const QPointer<Terminal>& terminal : project.terminals) {
            if (!terminal) continue;
            ++n;
            RosterEntry entry;
            entry.id = terminal->terminal_id().isEmpty()
                           ? QStringLiteral("%1:%2").arg(project.project_id).arg(n)
                           : terminal->terminal_id();
            entry.project = project.project_name;
            entry.title = QStringLiteral("zsh %1").arg(n);
            entry.terminal = terminal;
            out.push_back(std::move(entry));
        }
    }
    return out;
}

Json roster_json(const std::vector<RosterEntry>& roster) {
    Json list = Json::array();
    for (const RosterEntry& entry : roster)
        list.push_back(Json{{"id", entry.id.toStdString()},
                            {"project", entry.project.toStdString()},
                            {"title", entry.title.toStdString()}});
    return list;
}

const RosterEntry* find_in_roster(const std::vector<RosterEntry>& roster, const QString& id) {
    for (const RosterEntry& entry : roster)
        if (entry.id == id && entry.terminal) return &entry;
    return nullptr;
}

} // namespace hd::remote
