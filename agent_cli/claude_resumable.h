#pragma once
// Whether Claude Code can take up a conversation in a folder: it resumes only a session it wrote a
// transcript for, and answers anything else with "No conversation found".
#include <QString>

namespace hd {

// The session's transcript in the folder Claude Code keeps for `cwd` holds a message.
bool session_resumable(const QString& cwd, const QString& session_id);
// Some transcript in that folder holds a message (what `claude --continue` would take).
bool folder_resumable(const QString& cwd);

} // namespace hd
