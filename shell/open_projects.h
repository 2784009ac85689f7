#pragma once
// The projects open in the window, apart from any widget: their records in list order, the one
// shown, and what the window shows of each (the agent's usage, the git label, whether the
// workspace skill is in place) plus what saving and restoring the list needs (the state file a
// project opened with or last wrote, the kept layout of a project whose folder is missing).
// The window and its project list view it; the workspaces stay with the window.
#include "agent_cli/claude_status.h"
#include "base/json_io.h"
#include "base/models.h"

#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd {

class OpenProjects : public QObject {
    Q_OBJECT
  public:
    explicit OpenProjects(QObject* parent = nullptr) : QObject(parent) {}

    // The list.
    QStringList ids() const;
    int count() const { return int(entries_.size()); }
    bool contains(const QString& id) const { return find(id) != nullptr; }
    // The id at `row`, empty past the end.
    QString id_at(int row) const;
    const Project* project(const QString& id) const;
    // The project open at the folder `path` (already resolved), if any.
    std::optional<QString> id_at_folder(const QString& path) const;
    // Whether `record` is open already: the same id, or the same folder once resolved.
    bool holds(const Project& record) const;
    // The colour a project opened now gets.
    int next_color() const;

    // Appended at the end of the list, with the state file it opened with.
    void add(const Project& record, const Json& stored_state = Json());
    // What is kept of the project goes with it; the heir becomes current when it was.
    void remove(const QString& id);
    // Who takes over from `id` when it closes: the row above, the one below for the first row.
    QString heir_of(const QString& id) const;

    // The shown project.
    std::optional<QString> current() const { return current_; }
    void set_current(const QString& id); // ignored for a project not open
    // The project `delta` rows from the current one, round the ends; the first row when none is
    // current; empty when nothing is open.
    QString stepped(int delta) const;

    // What the window shows of each project.
    std::optional<Usage> usage(const QString& id) const;
    void set_usage(const QString& id, const std::optional<Usage>& usage);
    QString git_label(const QString& id) const;
    void set_git_label(const QString& id, const QString& label);
    bool taught(const QString& id) const;
    void set_taught(const QString& id, bool taught);
    void forget_taught(); // the agent changed: every project is looked at again

    // Per project, the workspace.json it opened with or last wrote: a file that differs holds an
    // outside edit, taken over before the next save replaces it.
    Json stored_state(const QString& id) const;
    void set_stored_state(const QString& id, const Json& state);
    // The layout of a project whose folder was missing at start, kept as the session held it
    // until the user removes the project.
    std::optional<Json> missing_layout(const QString& id) const;
    void set_missing_layout(const QString& id, const Json& layout);

    // One project of a saved session to open again, with the layout the session kept for it.
    struct Saved {
        Project record;
        std::optional<Json> layout;
    };
    // The session's projects to open, in its order: entries without a folder are left out, and
    // so is any project open already or named earlier in the list.
    std::vector<Saved> to_restore(const Json& session) const;
    // The layout saved for `id`, from the one its workspace has now and the state file on disk:
    // a layout without panels never replaces a stored one that has some, and a project whose
    // folder was missing at start keeps the layout the session held.
    Json layout_to_save(const QString& id, const Json& layout, const Json& on_disk) const;
    // What is written into the project's folder (.harrowdeck/workspace.json) with that layout.
    Json state_to_save(const QString& id, const Json& layout) const;

  signals:
    void added(const QString& id);
    void removed(const QString& id);
    void currentChanged(const std::optional<QString>& id);
    void usageChanged(const QString& id);

  private:
    struct Entry {
        Project record;
        Json stored_state;
        std::optional<Json> missing_layout;
        std::optional<Usage> usage;
        QString git_label;
        bool taught = false;
    };
    const Entry* find(const QString& id) const;
    Entry* find(const QString& id);

    std::vector<Entry> entries_; // in list order
    std::optional<QString> current_;
};

} // namespace hd
