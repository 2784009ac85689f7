#pragma once
// The Teach Claude / Teach Codex actions: ask first, write, then say what happened. The window
// calls these from its menu and from each workspace's Teach button; on true it marks the project
// taught and hides the button.
#include <QString>
#include <optional>

class QWidget;

namespace hd {

struct Project;

// Whether the active agent's file is in the project: AGENTS.md for Codex, else the workspace skill.
bool has_agent_file(const QString& project, const QString& agent);

// The window's teaching check for one open project: syncs the files (quietly, as the switches and
// the project's signs of agent use allow), then tells whether the active agent's file is there
// (true: the project needs no Teach button). Nothing when the folder is gone.
std::optional<bool> teach_check(const QString& project, const QString& agent);

// The texts of the two question boxes (rich text).
QString teach_claude_question(const QString& project_name, bool skill_exists);
QString teach_codex_question(const QString& project_name, bool has_section);
// Shown after the skill was written, below the install's message.
QString teach_claude_note();

// Each returns whether it wrote. A null project gets "Open a project first.".
bool teach_claude(QWidget* parent, const Project* project);
bool teach_codex(QWidget* parent, const Project* project);
// The Teach button: Codex when the active agent is Codex, else Claude.
bool teach_active_agent(QWidget* parent, const Project* project, const QString& agent);

} // namespace hd
