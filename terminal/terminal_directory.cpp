/*
 * Flattens per-project lists of terminals into one ordered list, with a hash from id to position
 * for lookups. A project being set or removed, or a listed terminal dying, leads to relist(),
 * which builds the list afresh and replaces the old one only when they differ. Terminals are held
 * through QPointer and not owned, so a lookup made just after one dies gives null instead of a
 * dangling pointer.
 */
#include "terminal/terminal_directory.h"

#include "terminal/terminal.h"

#include <algorithm>

namespace hd {

namespace {

bool same(const TerminalDirectory::Entry& a, const TerminalDirectory::Entry& b) {
    return a.terminal == b.terminal && a.id == b.id && a.project_id == b.project_id &&
           a.project_name == b.project_name && a.number == b.number;
}

} // namespace

TerminalDirectory::TerminalDirectory(QObject* parent) : QObject(parent) {}

void TerminalDirectory::set_project(const QString& project_id, const QString& project_name,
                                    const std::vector<Terminal*>& terminals) {
    auto it = std::find_if(projects_.begin(), projects_.end(),
                           [&](const Project& p) { return p.id == project_id; });
    if (it == projects_.end()) it = projects_.insert(projects_.end(), Project{project_id, {}, {}});
    it->name = project_name;
    it->terminals.clear();
    for (Terminal* terminal : terminals) {
        if (!terminal) continue;
        it->terminals.emplace_back(terminal);
        // The same terminals are passed in again on later calls; without UniqueConnection each
        // call would add another forget() per destruction.
        connect(terminal, &QObject::destroyed, this, &TerminalDirectory::forget, Qt::UniqueConnection);
    }
    relist();
}

void TerminalDirectory::remove_project(const QString& project_id) {
    const auto before = projects_.size();
    std::erase_if(projects_, [&](const Project& p) { return p.id == project_id; });
    if (projects_.size() != before) relist();
}

const TerminalDirectory::Entry* TerminalDirectory::find(const QString& id) const {
    const auto it = by_id_.constFind(id);
    if (it == by_id_.cend()) return nullptr;
    const Entry& entry = entries_[*it];
    return entry.terminal ? &entry : nullptr;
}

Terminal* TerminalDirectory::terminal(const QString& id) const {
    const Entry* entry = find(id);
    return entry ? entry->terminal.data() : nullptr;
}

void TerminalDirectory::forget(QObject* terminal) {
    // Called while the terminal is being destroyed: compared by address only, never used.
    bool gone = false;
    for (Project& project : projects_)
        gone |= std::erase_if(project.terminals, [terminal](const QPointer<Terminal>& t) {
                    // Qt clears QPointers before it emits destroyed, so the null test is what
                    // normally catches the dying terminal.
                    return t.isNull() || static_cast<QObject*>(t.data()) == terminal;
                }) > 0;
    if (gone) relist();
}

void TerminalDirectory::relist() {
    std::vector<Entry> entries;
    for (const Project& project : projects_) {
        // Counts live terminals only, so numbers have no gaps. With three id-less terminals in
        // project "p", the death of the second turns "p:3" into "p:2".
        int n = 0;
        for (const QPointer<Terminal>& terminal : project.terminals) {
            if (!terminal) continue;
            Entry entry;
            entry.number = ++n;
            entry.id = terminal->terminal_id().isEmpty() ? QStringLiteral("%1:%2").arg(project.id).arg(n)
                                                         : terminal->terminal_id();
            entry.project_id = project.id;
            entry.project_name = project.name;
            entry.terminal = terminal;
            entries.push_back(std::move(entry));
        }
    }
    const bool differs = !std::equal(entries.begin(), entries.end(), entries_.begin(), entries_.end(), same);
    if (!differs) return;
    // The positions in by_id_ refer to this vector, so both are replaced before `changed` goes out
    // and listeners can call find() at once.
    entries_ = std::move(entries);
    by_id_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!by_id_.contains(entries_[i].id)) by_id_.insert(entries_[i].id, i); // the first one answers
    emit changed();
}

} // namespace hd
