#pragma once
// The arguments and input of one `codex exec --json` turn, and the values that may reach them:
// the sandbox for each permission mode and the shape of a thread id.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>

namespace hd {

// The Codex sandbox for each permission mode.
extern const std::array<std::pair<QString, QString>, 4> SANDBOX_FOR_MODE;
// "read-only" for a mode outside the table.
QString sandbox_for_mode(const QString& mode);

// A Codex thread id as the CLI makes them (a UUID); anything else is never passed on.
bool is_thread_id(const QString& id);

struct CodexInvocation {
    QStringList args;
    QByteArray stdin_text; // the message, written to standard input ("-" in the arguments)
};
// The arguments and input of one turn; `session_id` must already be a valid thread id or "".
CodexInvocation codex_turn_invocation(const QString& prompt, const QString& session_id, const QString& mode,
                                      const QString& model, bool review);

} // namespace hd
