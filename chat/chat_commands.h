#pragma once
// The slash commands a chat offers while the user types "/": Codex's fixed four; for Claude Code
// the ones the CLI announced for the folder, else a seed list plus the folder's and the home
// folder's skills. UI thread only.
#include <QString>
#include <QStringList>
#include <array>

namespace hd {

extern const std::array<const char*, 13> CLAUDE_SEED_COMMANDS;
extern const std::array<const char*, 4> CODEX_SEED_COMMANDS;

// The seed list with "/<name>" for every folder of `<project>/.claude/skills` and
// `~/.claude/skills` holding a SKILL.md; each once, sorted by character code.
QStringList discovered_commands(const QString& project_path);

// What Claude Code announced in its latest init event for this folder (kept per folder: one
// project's skills are not another's), "/" in front, sorted; empty before any.
QStringList announced_commands(const QString& project_path);
// Records an init event's list (names without "/"); an empty list changes nothing.
// Returns whether the recorded list changed.
bool set_announced_commands(const QString& project_path, const QStringList& names);

// Whether `text` is the slash command `command` ("/model"), alone or followed by a blank.
bool is_slash_command(const QString& text, const char* command);

// The list a chat of `agent` offers in `project_path`.
QStringList chat_commands(const QString& agent, const QString& project_path);

} // namespace hd
