#pragma once
// The active agent CLI: the one that answers new chats and starts in a pane, kept in the
// settings store ("active_agent").
#include <QString>

namespace hd {

// "codex" only when the setting holds exactly "codex".
QString get_active_agent();
void set_active_agent(const QString& agent);

} // namespace hd
