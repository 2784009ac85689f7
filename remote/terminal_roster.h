#pragma once
// The terminal roster: one entry per terminal of the window, in project and terminal order, as
// phones list and attach them. A terminal without an id of its own is named by its project and
// its position there, so closing an earlier one renames the later ones.
#include "base/json_io.h"
#include "remote/phone_window.h"

#include <QPointer>
#include <QString>
#include <vector>

namespace hd::remote {

struct RosterEntry {
    QString id;      // the terminal id, else "<project id>:<n>"
    QString project; // the project's display name
    QString title;   // "zsh <n>"
    QPointer<Terminal> terminal;
};

std::vector<RosterEntry> build_roster(const std::vector<ProjectTerminals>& projects);
// The "list" of a "terms" frame.
Json roster_json(const std::vector<RosterEntry>& roster);
// The first entry with that id, or none.
const RosterEntry* find_in_roster(const std::vector<RosterEntry>& roster, const QString& id);

} // namespace hd::remote
