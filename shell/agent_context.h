#pragma once
// The files in a project that tell the agent CLIs about the workspace: the harrowdeck and
// app-settings skills, a section in CLAUDE.md and AGENTS.md, and the costly-skill guard in
// .claude/settings.local.json. The quiet sync writes only into projects that already use the agent
// and never touches a copy somebody edited; the installs run on the user's request.
// Needs no widgets; all on the calling thread.
#include "agent_cli/agent_clis.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace hd {

struct Project;

inline constexpr const char* SKILL_REL = ".claude/skills/harrowdeck/SKILL.md";
inline constexpr const char* SETTINGS_SKILL_REL = ".claude/skills/app-settings/SKILL.md";
inline constexpr const char* CLAUDE_MD_REL = agent_cli(AgentId::Claude).instructions_file.data();
inline constexpr const char* AGENTS_REL = agent_cli(AgentId::Codex).instructions_file.data();
inline constexpr const char* LOCAL_SETTINGS_REL = ".claude/settings.local.json";

bool is_claude_project(const QString& project);
bool is_codex_project(const QString& project);
QString project_skill_path(const QString& project);
QString project_settings_skill_path(const QString& project);

// The workspace skill as written: the template plus its fingerprint line; empty when the template
// cannot be read.
QByteArray render_workspace_skill();
// The app-settings skill for the project, or empty when there is nothing to say.
QByteArray render_settings_skill(const QString& project);

// Automatic sync: each gives a note naming the folder and the file when it wrote, else nothing.
std::optional<QString> sync_project_skill(const QString& project);
std::optional<QString> sync_project_settings_skill(const QString& project);
std::optional<QString> sync_project_claude_md(const QString& project);
std::optional<QString> sync_project_agents_md(const QString& project);
std::optional<QString> sync_project_permissions(const QString& project);
// The five above in order; the notes of those that wrote. A missing folder is skipped.
QStringList sync_project_context(const QString& project);
QStringList sync_project_context(const Project& project);

struct InstallResult {
    bool wrote = false;
    QString message; // for the user, without a final full stop
};

// Teach Claude: the workspace skill over whatever is there, then the app-settings skill.
InstallResult install_project_skill(const QString& project);
// Teach Codex: merges the section into AGENTS.md, creating it; ignores the switches.
InstallResult install_project_agents_md(const QString& project);

} // namespace hd
