#pragma once
// `harrowdeck ssh list|add|remove`: the saved SSH connections from a shell, for users, scripts and
// the agent CLIs. Runs before any window code and without the single-instance lock, so it works
// beside a running program. No option ever takes a secret.
#include <QStringList>

namespace hd::ssh_cli {

// Exit status: 0 done, 1 refused or failed, 2 usage error.
int main(const QStringList& arguments);

} // namespace hd::ssh_cli
