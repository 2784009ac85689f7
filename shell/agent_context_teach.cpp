/*
 * Asks the user before writing agent files into a project, and shows the outcome.
 * teach_active_agent picks the Claude or Codex flow; each flow looks at what exists to word its
 * question, stops unless Yes is chosen, runs the matching install function and returns whether it
 * wrote. teach_check is the silent side: it runs the automatic sync and then tells whether the
 * agent's file is there. The boxes are modal, so the flows block until they are closed.
 */
#include "shell/agent_context_teach.h"

#include "agent_cli/agent_clis.h"
#include "base/models.h"
#include "base/project_file.h"
#include "shell/agent_context.h"
#include "shell/agent_context_text.h"

#include <QFileInfo>
#include <QMessageBox>

namespace hd {
namespace {

bool ask(QWidget* parent, const QString& title, const QString& rich_text) {
    // Cancel is the default, so pressing Enter at once writes nothing, and closing the box also
    // counts as no.
    QMessageBox box(QMessageBox::Question, title, rich_text, QMessageBox::Yes | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

// A missing or unreadable file counts as having no section. This only shapes the wording of the
// question; the install reads the file again and decides for itself.
bool file_has_section(const QString& path) {
    const FileRead read = read_project_file(path);
    return read.status == ReadStatus::Ok && read.bytes.contains(BLOCK_START);
}

} // namespace

// For Codex a regular AGENTS.md counts with or without the harrowdeck section; for Claude the
// workspace skill must exist, so CLAUDE.md alone gives false.
bool has_agent_file(const QString& project, const QString& agent) {
    switch (agent_cli(agent).id) {
    case AgentId::Codex:
        return QFileInfo(project + QLatin1Char('/') + QLatin1String(AGENTS_REL)).isFile();
    case AgentId::Claude:
        break;
    }
    return QFileInfo(project_skill_path(project)).isFile();
}

// Gives nothing for a missing folder, which callers can tell from false. The sync runs first so
// that a skill it has just written already counts; its notes are dropped.
std::optional<bool> teach_check(const QString& project, const QString& agent) {
    if (!QFileInfo(project).isDir()) return std::nullopt;
    sync_project_context(project);
    return has_agent_file(project, agent);
}

// The name is HTML-escaped because ask shows rich text; a name with an angle bracket could
// otherwise be read as a tag.
QString teach_claude_question(const QString& project_name, bool skill_exists) {
    QString text =
        QStringLiteral("Write <b>.claude/skills/harrowdeck/SKILL.md</b> into <b>%1</b>?<br><br>"
                       "Claude Code reads it on its next run in this folder and can then edit this "
                       "project's harrowdeck settings — terminal groups, saved commands, layout.<br><br>"
                       "If this project's stack is one harrowdeck recognises, "
                       "<b>.claude/skills/app-settings/SKILL.md</b> is written too: where this project "
                       "keeps its app name, version, package or bundle id, icons and assets, so Claude "
                       "changes the right file when you ask it to bump a version. Those are also editable "
                       "by hand in the project's settings panel (the gear in the project header).<br><br>"
                       "This lands in your repo, not in <code>.harrowdeck/</code>, so git will see it.")
            .arg(project_name.toHtmlEscaped());
    if (skill_exists) text += QStringLiteral("<br><br><b>A skill is already there and will be replaced.</b>");
    return text;
}

QString teach_codex_question(const QString& project_name, bool has_section) {
    QString text =
        QStringLiteral("Write a harrowdeck section into <b>AGENTS.md</b> in <b>%1</b>?<br><br>"
                       "Codex reads it automatically on every run in this folder — it explains where this "
                       "project's terminal groups, saved commands, SSH connection and browser panel live, "
                       "the same information the Claude Code skill gives Claude.<br><br>"
                       "This lands in your repo, not in <code>.harrowdeck/</code>, so git will see it.")
            .arg(project_name.toHtmlEscaped());
    if (has_section)
        text += QStringLiteral(
            "<br><br><b>AGENTS.md already has a harrowdeck section and will be refreshed.</b>");
    return text;
}

QString teach_claude_note() {
    return QStringLiteral(
        "While harrowdeck runs it takes over Claude's edits to group names, saved commands, working "
        "folders, new groups and agent flows. Edits to panels and their sizes are replaced when the "
        "app saves: quit harrowdeck first if you want Claude to rearrange panels.");
}

// The project must stay alive while the question is open, because its path is read again after the
// answer.
bool teach_claude(QWidget* parent, const Project* project) {
    const QString title = QStringLiteral("Teach Claude");
    if (!project) {
        QMessageBox::information(parent, title, QStringLiteral("Open a project first."));
        return false;
    }
    const bool exists = QFileInfo::exists(project_skill_path(project->path));
    if (!ask(parent, QStringLiteral("Teach Claude about harrowdeck"),
             teach_claude_question(project->name, exists)))
        return false;
    const InstallResult r = install_project_skill(project->path);
    // The install message carries no final full stop, so it is added here before the note.
    if (r.wrote)
        QMessageBox::information(parent, title, r.message + QStringLiteral(".\n\n") + teach_claude_note());
    else
        QMessageBox::warning(parent, title, r.message);
    return r.wrote;
}

bool teach_codex(QWidget* parent, const Project* project) {
    const QString title = QStringLiteral("Teach Codex");
    if (!project) {
        QMessageBox::information(parent, title, QStringLiteral("Open a project first."));
        return false;
    }
    const bool has_section = file_has_section(project->path + QLatin1Char('/') + QLatin1String(AGENTS_REL));
    if (!ask(parent, QStringLiteral("Teach Codex about harrowdeck"),
             teach_codex_question(project->name, has_section)))
        return false;
    const InstallResult r = install_project_agents_md(project->path);
    // Agreeing to a refresh can still end in the warning: when the merge finds nothing to change,
    // wrote is false and the message says the file was left untouched.
    if (r.wrote)
        QMessageBox::information(parent, title, r.message + QStringLiteral("."));
    else
        QMessageBox::warning(parent, title, r.message);
    return r.wrote;
}

bool teach_active_agent(QWidget* parent, const Project* project, const QString& agent) {
    switch (agent_cli(agent).id) {
    case AgentId::Codex:
        return teach_codex(parent, project);
    case AgentId::Claude:
        break;
    }
    return teach_claude(parent, project);
}

} // namespace hd
