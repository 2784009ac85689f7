#pragma once
#include "agent_cli/session_id.h"
// A group's saved commands (plain text or {"title", "command"}) and the agent start commands
// typed into terminals.
#include "base/json_io.h"

#include <QString>

namespace hd {

// The stored list in normal form, order kept; blank and malformed entries are dropped.
Json clean_commands(const Json& stored);
// The command of either form, trimmed.
QString command_text(const Json& entry);
// What the menu shows: the non-blank title, else the command (cut to 31 characters and "…" past 32).
QString command_title(const Json& entry);

// "claude", or "claude --resume <id>" for an id of the real shape.
QString claude_command(const QString& session_id = {});
// The command a restored Claude Code pane types: resume its own session, else the folder's newest.
QString resume_command(const QString& session_id);
// What a pane restored as running Claude Code types, given what Claude Code could take up: its own
// session when that has a transcript, the folder's newest conversation when no session is known
// and there is one, else a new conversation (a resume of nothing ends in "No conversation found").
QString restored_claude_command(const QString& session_id, bool session_resumable, bool folder_resumable);
QString codex_command();

} // namespace hd
