/*
 * Turns the terminal directory into a JSON array, reading it afresh on each call; an empty
 * directory gives an empty array, not null.
 */
#include "remote/terminal_roster.h"

#include "terminal/terminal_directory.h"

namespace hd::remote {

Json roster_json(const TerminalDirectory& directory) {
    Json list = Json::array();
    for (const TerminalDirectory::Entry& entry : directory.entries())
        list.push_back(Json{{"id", entry.id.toStdString()},
                            {"project", entry.project_name.toStdString()},
                            {"title", QStringLiteral("zsh %1").arg(entry.number).toStdString()}});
    return list;
}

} // namespace hd::remote
