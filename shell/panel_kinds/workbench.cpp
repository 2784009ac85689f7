/*
 * Turns a saved or freshly made JSON entry into a file-and-editor panel, and offers two ways to
 * open one: on the group's folder or on a host over SSH. Both go through the context's
 * open_new_panel with "restored" set to false, which marks the panel as new rather than part of a
 * restored layout. The kind's methods take the panel or context they work on as an argument, and
 * signals from a built panel are passed back to its context.
 */
#include "shell/panel_kinds/workbench.h"

#include "base/models.h"
#include "files/workbench_panel.h"
#include "shell/panel_kinds/panel_context.h"

#include <QFileInfo>

namespace hd {

DockPanel* WorkbenchKind::build(PanelContext& context, const Json& entry, DockArea* group) const {
    QString root = json_string(entry, "root");
    if (root.isEmpty() || (!is_remote(root) && !QFileInfo(root).isDir())) root = context.group_cwd(group);
    // A root can look remote and still not parse as a location; it is replaced here because the
    // test above lets every remote root through.
    if (is_remote(root) && !parse_url(root)) root = context.group_cwd(group);
    // A new panel on a host ("+ SSH") connects at once; a restored one waits for a click.
    const bool restoring = json_bool(entry, "restored", true);
    auto* panel = new WorkbenchPanel(context.panel_project().hex(), root, context.font_size(), !restoring);
    // A saved connection is applied only while the root is still remote, so a label left beside a
    // root that fell back to a local folder is ignored.
    if (const QString label = json_string(entry, "connection"); !label.isEmpty() && is_remote(root))
        panel->use_saved_connection(label);
    if (const auto tabs = json_member(entry, "tabs"); tabs && tabs->is_array())
        for (const Json& t : *tabs) {
            const QString path = to_qstring(t);
            // Remote tabs are restored without a check, as QFileInfo can only answer for local
            // files.
            if (is_remote(path) || QFileInfo(path).isFile()) panel->restore_tab(path);
        }
    if (const auto split = json_member(entry, "split"); split && split->is_array() && split->size() == 2) {
        QList<int> sizes;
        for (const Json& s : *split)
            if (s.is_number()) sizes << int(s.get<double>());
        // Both entries must be numbers: [300, 700] is applied, while [300, "x"] leaves one size
        // and the panel keeps its own split.
        if (sizes.size() == 2) panel->set_split(sizes);
    }
    // The lambdas hold the context by reference. Using its context object as receiver makes Qt
    // drop the connections when that object is destroyed.
    QObject::connect(panel, &WorkbenchPanel::changed, context.context_object(),
                     [&context] { context.panel_changed(); });
    QObject::connect(
        panel, &WorkbenchPanel::terminalRequested, context.context_object(),
        [&context](const QString& title, const QString& command) { context.open_terminal(title, command); });
    return panel;
}

Json WorkbenchKind::live_entry(const DockPanel& panel) const {
    if (auto* wb = qobject_cast<const WorkbenchPanel*>(&panel); wb && wb->remote()) return wb->session_host();
    return Json(); // not listed
}

void WorkbenchKind::apply_theme(DockPanel& panel) const {
    if (auto* wb = qobject_cast<WorkbenchPanel*>(&panel))
        wb->apply_theme();
    else
        panel.restyle();
}

void WorkbenchKind::set_font_size(DockPanel& panel, int size) const {
    if (auto* wb = qobject_cast<WorkbenchPanel*>(&panel)) wb->set_font_size(size);
}

// Asks first and opens afterwards, so a cancelled form leaves no panel behind. The entry names no
// root; the chosen profile is opened on the panel once it exists.
WorkbenchPanel* WorkbenchKind::open_remote(PanelContext& context) {
    const std::optional<Profile> chosen =
        ask_remote_location(context.dialog_parent(), context.panel_project().hex());
    if (!chosen) return nullptr;
    auto* panel = qobject_cast<WorkbenchPanel*>(
        context.open_new_panel(QStringLiteral("workbench"), Json{{"restored", false}}));
    // The cast gives null when no workbench came back, and that null is then returned to the
    // caller.
    if (panel) panel->open_profile(*chosen);
    return panel;
}

std::vector<PanelOffer> WorkbenchKind::offers() const {
    PanelOffer files{.id = QStringLiteral("files"),
                     .menu = QStringLiteral("Files"),
                     .button = QStringLiteral("+ Files"),
                     .tooltip = QStringLiteral("Browse and edit this group's folder beside a code editor"),
                     .key = WindowKey::FilesPanel,
                     .menu_place = 40,
                     .header_place = 30,
                     .fold_rank = 7};
    files.open = [](PanelContext& c) {
        c.open_new_panel(QStringLiteral("workbench"), Json{{"restored", false}});
    };
    // The lower header_place of Files, 30 against 40, puts its button before this one in the
    // workspace header.
    PanelOffer ssh{.id = QStringLiteral("ssh"),
                   .menu = QStringLiteral("SSH Host…"),
                   .button = QStringLiteral("+ SSH"),
                   .tooltip = QStringLiteral("Browse a host over SSH"),
                   .key = WindowKey::SshPanel,
                   .menu_place = 50,
                   .header_place = 40,
                   .fold_rank = 0};
    ssh.open = [](PanelContext& c) { open_remote(c); };
    return {files, ssh};
}

} // namespace hd
