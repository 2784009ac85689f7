#pragma once
// The active agent CLI: the one that answers new chats and starts in a pane, kept in the
// settings store ("active_agent").
#include <QString>

namespace hd {

// The setting when it names a row of AGENT_CLIS exactly, else the first row ("claude").
QString get_active_agent();
// Saves `agent` when it names a row of AGENT_CLIS; any other value is ignored.
void set_active_agent(const QString& agent);

} // namespace hd
