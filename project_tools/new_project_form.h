#pragma once
// The New Project dialog's checks and texts, apart from its widgets: where a project goes by
// default, the path line, the preview tree, the refusals and the warning, and the tooltips that
// name a part's folder and tab. Plain functions; nothing here writes a file.
#include "project_tools/project_templates.h"

#include <QString>
#include <vector>

namespace hd {

// "~" and "~/…" expanded to the home folder.
QString expand_tilde(const QString& path);

// The folder a new project goes into at first: `last` (the saved "last_new_project_dir") when
// it names an existing folder, else "Projects" in the home folder when it exists, else the home
// folder. `last` may start with "~".
QString default_location(const QString& last, const QString& home);

// The new project's folder: the location (trimmed, "~" expanded) joined with the folder name
// (trimmed of white space and "/").
QString join_project_path(const QString& location, const QString& folder_name);

// True when `target` is in the way of an empty new folder: it exists and is no folder, it is a
// folder with anything in it, or it cannot be listed.
bool target_occupied(const QString& target);

struct FormCheck {
    QString path_line; // "Creates …"
    QString preview;   // the tree of folders, one line each
    QString refusal;   // blocks Create
    QString warning;   // shown, does not block
    QString status() const { return refusal.isEmpty() ? warning : refusal; }
};

inline constexpr const char* REFUSAL_COLOR = "#f87171";
inline constexpr const char* WARNING_COLOR = "#f0b429";

// Checks the answers. `picks` are the ticked rows' picks, made unique already; `assets_folder`
// is the starting files' folder text.
FormCheck check_form(const QString& name, const QString& location, const QString& folder_name,
                     const std::vector<Pick>& picks, const QString& assets_folder = QStringLiteral("assets"));

// The preview's lines for a folder name and the picks.
QString preview_text(const QString& folder_name, const std::vector<Pick>& picks);

// Texts of a template row.
QString template_tooltip(const Template& t);
QString folder_tooltip(const Template& t);
QString effect_line(const Template& t, const QString& folder);
// The file list's tooltip for the starting files' folder text and the number of listed files.
QString files_tooltip(const QString& assets_folder, int count);

} // namespace hd
