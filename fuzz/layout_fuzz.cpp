// A project's .harrowdeck/workspace.json (which agents edit too) as the workspace reads it at
// start and after an outside edit: the stored layout in any of its shapes, its groups, columns,
// saved commands and agents entries. Writing what was read and reading it again must give the
// same layout.
#include "base/session.h"
#include "fuzz/fuzz_support.h"
#include "shell/state_file_watch.h"
#include "shell/workspace_layout.h"
#include "terminal/saved_commands.h"

using namespace hd;

namespace {

const QString& project() {
    static const QString path = fuzz::sandbox() + QStringLiteral("/project");
    return path;
}

// The text and title readers are given only the entries that clean_commands returns, not the raw
// list.
void read_commands(const Json& commands) {
    for (const Json& entry : clean_commands(commands)) {
        (void)command_text(entry);
        (void)command_title(entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

// Each input overwrites the same workspace.json, so no layout carries over from the run before.
// The loaded state is then read in two ways: as the stored layout, and as groups added by an
// outside edit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString file = project_dir(project()) + QStringLiteral("/workspace.json");
    fuzz::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const Json state = load_project_state(project());
    // Comes after the load, which is what may leave such a copy when the input is broken.
    fuzz::remove_kept_copies(file);
    fuzz::check(state.is_object(), "a project state that is not an object");
    if (const auto commands = json_member(state, "commands")) read_commands(*commands);

    // A state without a layout goes on as a null value, so the readers below meet that case too.
    const Json stored = json_member(state, "layout").value_or(Json());
    (void)count_layout_panels(stored);
    if (const std::optional<WorkspaceLayout> layout = read_layout(stored)) {
        // With no groups there is nothing to show, so the active index is checked only when there
        // are some.
        fuzz::check(layout->groups.empty() ||
                        (layout->active >= 0 && layout->active < int(layout->groups.size())),
                    "the shown group is not one of the groups");
        for (const LayoutGroup& g : layout->groups) {
            read_commands(g.commands);
            fuzz::check(g.sessions.size() <= SESSION_MEMORY, "a group keeps more sessions than it may");
            for (const LayoutColumn& c : g.columns)
                fuzz::check(c.panels.is_array(), "a column whose panels are not a list");
        }
        // The first write is compared with the second, not with the stored input, which may have
        // another shape for the same layout. A null result need not read back, but one that does
        // must still be written the same.
        const Json written = write_layout(*layout);
        const std::optional<WorkspaceLayout> again = read_layout(written);
        fuzz::check(written.is_null() || again.has_value(), "a written layout does not read back");
        if (again) {
            const Json rewritten = write_layout(*again);
            fuzz::check(rewritten == written, "a layout read back differs from the one written");
        }
        (void)graft_layout(written, stored);
        (void)count_layout_panels(written);
    }

    for (const OutsideGroup& g : outside_groups(state)) {
        read_commands(g.commands);
        const std::vector<Json> entries = agents_entries(g.columns);
        std::vector<QString> titles;
        for (const Json& e : entries)
            titles.push_back(json_string(e, "title"));
        QStringList panels;
        // Builds panel names that should find entries: at most the first four titles, then one
        // fixed name. Six titles give five panels, no titles give one. Titles may be empty or
        // repeated, as the input has them.
        for (size_t i = 0; i < titles.size() && i < 4; ++i)
            panels << titles[i];
        panels << QStringLiteral("Agents");
        const std::vector<int> match = match_flows(panels, titles);
        fuzz::check(match.size() == size_t(panels.size()), "a flow match per panel");
        // A match is an index into titles, or -1 for a panel without an entry; with three titles
        // the range is -1 to 2.
        for (int m : match)
            fuzz::check(m >= -1 && m < int(titles.size()), "a flow matched to an entry that is not there");
    }
    return 0;
}
