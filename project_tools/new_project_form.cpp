/*
 * Turns the raw texts of the form into a target path, a preview tree, at most one refusal, a
 * warning and tooltips. check_form ties the pieces together: it trims and expands its inputs,
 * fills the path line and preview, then runs its checks until one refuses. No state is kept
 * between calls, but the disk is read, so the same answers can pass or fail as folders come and
 * go.
 */
#include "project_tools/new_project_form.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace hd {

// Just a lone "~" or a leading "~/" is expanded; "~ann/x" comes back unchanged. mid(1) keeps the
// slash, so "~/Code" becomes the home path followed by "/Code".
QString expand_tilde(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

// A usable saved text is returned as written, so "~/Code" stays "~/Code"; join_project_path and
// check_form expand it when they need the real path.
QString default_location(const QString& last, const QString& home) {
    const QString saved = last.trimmed();
    if (!saved.isEmpty() && QFileInfo(expand_tilde(saved)).isDir()) return saved;
    const QString projects = QDir(home).filePath(QStringLiteral("Projects"));
    if (QFileInfo(projects).isDir()) return projects;
    return home;
}

QString join_project_path(const QString& location, const QString& folder_name) {
    const QString where = expand_tilde(location.trimmed());
    const QString folder = clean_folder(folder_name);
    if (folder.isEmpty()) return where;
    // Location "/" already ends in a slash, so folder "app" gives "/app" and not "//app".
    if (where.endsWith(QLatin1Char('/'))) return where + folder;
    return where + QLatin1Char('/') + folder;
}

bool target_occupied(const QString& target) {
    const QFileInfo info(target);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // too: such a link still takes up the name.
    if (!info.exists() && !info.isSymLink()) return false;
    if (!info.isDir()) return true;
    // An unreadable folder would look empty to the iterator below, so it counts as occupied.
    if (!QDir(target).isReadable()) return true;
    // One entry is enough to know; a large folder is not listed whole on every keystroke.
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
}

QString preview_text(const QString& folder_name, const std::vector<Pick>& picks) {
    const QString folder = clean_folder(folder_name);
    QStringList lines;
    lines << (folder.isEmpty() ? QStringLiteral("project") : folder) + QLatin1Char('/');
    if (picks.empty()) lines << QStringLiteral("└── (one tab, opening here)");
    for (size_t i = 0; i < picks.size(); ++i) {
        const Pick& p = picks[i];
        const QString branch = i + 1 == picks.size() ? QStringLiteral("└──") : QStringLiteral("├──");
        const QString where = p.folder.isEmpty() ? QStringLiteral("./") : p.folder + QLatin1Char('/');
        // Folders are padded to ten characters so the summaries line up: "api/" gets six spaces
        // and then the separating one. A longer folder isn't cut; it pushes its own summary to the
        // right.
        lines << branch + QLatin1Char(' ') + where.leftJustified(10, QLatin1Char(' ')) + QLatin1Char(' ') +
                     p.summary();
    }
    return lines.join(QLatin1Char('\n'));
}

// The path line and preview are filled even when a check fails. The first failing check sets the
// refusal and the later ones are skipped. Every pick must point to a template, since its label is
// read without a null test.
FormCheck check_form(const QString& name, const QString& location, const QString& folder_name,
                     const std::vector<Pick>& picks, const QString& assets_folder) {
    FormCheck out;
    const QString title = name.trimmed();
    const QString where = expand_tilde(location.trimmed());
    const QString folder = clean_folder(folder_name);
    out.path_line = folder.isEmpty() ? QStringLiteral("Creates …")
                                     : QStringLiteral("Creates ") + join_project_path(location, folder);
    out.preview = preview_text(folder, picks);
    if (title.isEmpty()) {
        out.refusal = QStringLiteral("Give the project a name.");
    } else if (folder.isEmpty()) {
        out.refusal = QStringLiteral("Give the folder a name.");
    } else if (where.isEmpty() || !QFileInfo(where).isDir()) {
        out.refusal = QStringLiteral("%1 is not a folder that exists.").arg(where);
    } else if (const QString why = folder_problem(folder, QStringLiteral("The folder name"));
               !why.isEmpty()) {
        out.refusal = why;
    } else {
        for (const Pick& p : picks) {
            const QString why = folder_problem(p.folder, QStringLiteral("The %1 folder").arg(p.tmpl->label));
            if (!why.isEmpty()) {
                out.refusal = why;
                break;
            }
        }
        if (out.refusal.isEmpty())
            out.refusal = folder_problem(clean_folder(assets_folder), QStringLiteral("“Copy into”"));
    }
    // The target is looked up on disk only once the answers pass, because a refused name or
    // location gives no meaningful path to test.
    if (out.refusal.isEmpty()) {
        const QString target = join_project_path(location, folder);
        if (target_occupied(target))
            out.warning =
                QStringLiteral(
                    "%1 already exists and has files in it. Missing folders are added; nothing there is "
                    "overwritten.")
                    .arg(target);
    }
    return out;
}

namespace {
QString where_text(const QString& folder) {
    return folder.isEmpty() ? QStringLiteral("the project folder") : folder + QLatin1Char('/');
}
} // namespace

QString template_tooltip(const Template& t) {
    QString tip =
        t.blurb + QStringLiteral("\n\nTicking this makes a folder called %1 and adds a “%2” tab to the "
                                 "project, already set up to work in it.")
                      .arg(where_text(t.folder), t.group);
    if (!t.choices.empty()) {
        QStringList asks;
        for (const Choice& c : t.choices)
            asks << c.label.toLower();
        tip += QStringLiteral("\n\nTicking it also asks about %1.").arg(asks.join(QStringLiteral(" and ")));
    }
    return tip;
}

QString folder_tooltip(const Template& t) {
    return QStringLiteral(
               "The folder inside your project where the %1 lives. The “%2” tab opens here. Leave it "
               "empty to use the project folder itself.")
        .arg(t.label, t.group);
}

QString effect_line(const Template& t, const QString& folder) {
    // Both texts go in through one arg call, so a "%1" typed into the folder field is shown as
    // typed and not replaced in a second round.
    return QStringLiteral("→ “%1” tab opens in %2").arg(t.group, where_text(clean_folder(folder)));
}

QString files_tooltip(const QString& assets_folder, int count) {
    const QString folder =
        clean_folder(assets_folder).isEmpty() ? QStringLiteral("assets") : clean_folder(assets_folder);
    QString tip =
        QStringLiteral("These files are copied into %1/ inside the new project and listed in its README.")
            .arg(folder);
    if (count > 0) tip += QStringLiteral("\n\n%1 file(s) ready to copy.").arg(count);
    return tip;
}

} // namespace hd
