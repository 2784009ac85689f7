/*
 * Holds the list of open projects in row order, with what is known about each, and decides what is
 * restored and saved; it touches no widgets and no files itself. Changes to the list, the current
 * project and the usage are announced by signals, while labels, taught marks and stored states
 * change silently. Lookups go through find(), and an unknown id yields an empty result or no
 * change. to_restore() filters a session into records to open, and layout_to_save() with
 * state_to_save() prepares what is written back.
 */
#include "shell/open_projects.h"
#include "shell/workspace_layout.h"

#include <QDateTime>
#include <algorithm>

namespace hd {

const OpenProjects::Entry* OpenProjects::find(const QString& id) const {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.record.id == id; });
    return it == entries_.end() ? nullptr : &*it;
}

OpenProjects::Entry* OpenProjects::find(const QString& id) {
    // Casting const away is sound here, because this overload runs only on a non-const object.
    return const_cast<Entry*>(std::as_const(*this).find(id));
}

QStringList OpenProjects::ids() const {
    QStringList out;
    for (const Entry& e : entries_)
        out << e.record.id;
    return out;
}

QString OpenProjects::id_at(int row) const {
    return row >= 0 && row < count() ? entries_[size_t(row)].record.id : QString();
}

// Points into entries_, so it must not be kept across add() or remove().
const Project* OpenProjects::project(const QString& id) const {
    const Entry* e = find(id);
    return e ? &e->record : nullptr;
}

// An exact string comparison: the caller has to pass a path already put through
// resolve_project_path().
std::optional<QString> OpenProjects::id_at_folder(const QString& path) const {
    for (const Entry& e : entries_)
        if (e.record.path == path) return e.record.id;
    return std::nullopt;
}

bool OpenProjects::holds(const Project& record) const {
    return contains(record.id) || id_at_folder(resolve_project_path(record.path));
}

int OpenProjects::next_color() const {
    std::vector<int> used;
    for (const Entry& e : entries_)
        used.push_back(e.record.color_index);
    return next_color_index(used);
}

// An id already present is ignored without a signal. The entry is in place before added() goes
// out, so slots can look it up.
void OpenProjects::add(const Project& record, const Json& stored_state) {
    if (contains(record.id)) return;
    Entry e;
    e.record = record;
    e.stored_state = stored_state;
    entries_.push_back(std::move(e));
    emit added(record.id);
}

QString OpenProjects::heir_of(const QString& id) const {
    const int row = int(ids().indexOf(id));
    if (row < 0) return {};
    // With rows A, B, C the heir of B is A and the heir of A is B. For a lone A, id_at(1) is out
    // of range and gives an empty string.
    return row > 0 ? id_at(row - 1) : id_at(1);
}

void OpenProjects::remove(const QString& id) {
    if (!contains(id)) return;
    // Worked out before the erase, when the row still has neighbours. Slots of removed() still see
    // the old current id; it moves to the heir just after.
    const QString heir = heir_of(id);
    std::erase_if(entries_, [&](const Entry& e) { return e.record.id == id; });
    emit removed(id);
    if (current_ == id) {
        current_ = heir.isEmpty() ? std::nullopt : std::optional<QString>(heir);
        emit currentChanged(current_);
    }
}

void OpenProjects::set_current(const QString& id) {
    if (!contains(id) || current_ == id) return;
    current_ = id;
    emit currentChanged(current_);
}

QString OpenProjects::stepped(int delta) const {
    const int size = count();
    if (size == 0) return {};
    const int at = current_ ? int(ids().indexOf(*current_)) : -1;
    // The second “+ size” is needed because % keeps the sign in C++: from row 0 of 3, a step of -1
    // gives -1, then 2, the last row. Without a current project the first row is returned,
    // whatever the delta.
    return id_at(((at < 0 ? 0 : at + delta) % size + size) % size);
}

std::optional<Usage> OpenProjects::usage(const QString& id) const {
    const Entry* e = find(id);
    return e ? e->usage : std::nullopt;
}

void OpenProjects::set_usage(const QString& id, const std::optional<Usage>& usage) {
    Entry* e = find(id);
    if (!e) return;
    e->usage = usage;
    emit usageChanged(id);
}

QString OpenProjects::git_label(const QString& id) const {
    const Entry* e = find(id);
    return e ? e->git_label : QString();
}

void OpenProjects::set_git_label(const QString& id, const QString& label) {
    if (Entry* e = find(id)) e->git_label = label;
}

bool OpenProjects::taught(const QString& id) const {
    const Entry* e = find(id);
    return e && e->taught;
}

void OpenProjects::set_taught(const QString& id, bool taught) {
    if (Entry* e = find(id)) e->taught = taught;
}

void OpenProjects::forget_taught() {
    for (Entry& e : entries_)
        e.taught = false;
}

Json OpenProjects::stored_state(const QString& id) const {
    const Entry* e = find(id);
    return e ? e->stored_state : Json();
}

void OpenProjects::set_stored_state(const QString& id, const Json& state) {
    if (Entry* e = find(id)) e->stored_state = state;
}

std::optional<Json> OpenProjects::missing_layout(const QString& id) const {
    const Entry* e = find(id);
    return e ? e->missing_layout : std::nullopt;
}

void OpenProjects::set_missing_layout(const QString& id, const Json& layout) {
    if (Entry* e = find(id)) e->missing_layout = layout;
}

// Picks the session entries worth opening, in their order. Unreadable records, projects already
// open and repeats within the session are dropped; of two entries with the same id or folder the
// first wins.
std::vector<OpenProjects::Saved> OpenProjects::to_restore(const Json& session) const {
    std::vector<Saved> out;
    const auto projects = json_member(session, "projects");
    if (!projects || !projects->is_array()) return out;
    for (const Json& entry : *projects) {
        // A folder missing now (an unmounted disk, a rename) stays in the list, marked missing,
        // until the user removes it.
        std::optional<Project> record = Project::from_dict(entry);
        if (!record || holds(*record)) continue;
        const QString path = resolve_project_path(record->path);
        const bool named_earlier = std::any_of(out.begin(), out.end(), [&](const Saved& s) {
            return s.record.id == record->id || resolve_project_path(s.record.path) == path;
        });
        if (named_earlier) continue;
        Saved saved{*record, std::nullopt};
        if (const auto kept = json_member(entry, "layout"); kept && kept->is_object()) saved.layout = *kept;
        out.push_back(std::move(saved));
    }
    return out;
}

// Keeps a layout without panels from wiping out a fuller one. If the file on disk has panels, its
// layout is grafted in; if there are still none and the folder is missing, the layout set aside by
// set_missing_layout() is used. A layout with panels passes unchanged.
Json OpenProjects::layout_to_save(const QString& id, const Json& layout, const Json& on_disk) const {
    Json saved = layout;
    if (count_layout_panels(saved) == 0) {
        const Json stored = json_member(on_disk, "layout").value_or(Json());
        if (count_layout_panels(stored) > 0) saved = graft_layout(saved, stored);
    }
    const Project* p = project(id);
    if (const auto kept = missing_layout(id); p && !p->exists() && kept && count_layout_panels(saved) == 0)
        saved = *kept;
    return saved;
}

Json OpenProjects::state_to_save(const QString& id, const Json& layout) const {
    const Project* p = project(id);
    if (!p) return Json();
    Json state = Json::object();
    state["version"] = 1;
    // The time makes saves from different seconds differ even when nothing else changed, so the
    // caller must keep the exact object it wrote as the stored state.
    state["saved_at"] = QDateTime::currentSecsSinceEpoch();
    state["name"] = p->name.toStdString();
    state["color_index"] = p->color_index;
    state["layout"] = layout;
    return state;
}

} // namespace hd
