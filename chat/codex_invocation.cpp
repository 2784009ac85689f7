// The arguments of a Codex turn: pure, so they can be checked without running anything.
#include "chat/codex_invocation.h"

#include <QRegularExpression>

namespace hd {

namespace {

// Without instructions the CLI needs a target; with them it takes them as the whole brief, so
// they are framed to keep the review on the working tree.
const char* const REVIEW_FRAME =
    "Review the uncommitted changes in the working tree (staged, unstaged and untracked "
    "files) and give prioritized findings. Also follow these instructions:\n\n";

} // namespace

const std::array<std::pair<QString, QString>, 4> SANDBOX_FOR_MODE = {{
    {QStringLiteral("default"), QStringLiteral("read-only")},
    {QStringLiteral("acceptEdits"), QStringLiteral("workspace-write")},
    {QStringLiteral("bypassPermissions"), QStringLiteral("danger-full-access")},
    {QStringLiteral("plan"), QStringLiteral("read-only")},
}};

QString sandbox_for_mode(const QString& mode) {
    for (const auto& [m, sandbox] : SANDBOX_FOR_MODE)
        if (m == mode) return sandbox;
    return QStringLiteral("read-only");
}

bool is_thread_id(const QString& id) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(id).hasMatch();
}

CodexInvocation codex_turn_invocation(const QString& prompt, const QString& session_id, const QString& mode,
                                      const QString& model, bool review) {
    CodexInvocation call;
    call.args << QStringLiteral("exec");
    if (review) call.args << QStringLiteral("review");
    // A project folder need not be a git repository (nor one the CLI was told to trust).
    call.args << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check") << QStringLiteral("-c")
              << QStringLiteral("sandbox_mode=\"%1\"").arg(sandbox_for_mode(mode));
    if (!model.isEmpty()) call.args << QStringLiteral("--model=") + model;
    // The message goes on standard input ("-"): text starting with "-" stays text, and a long
    // message never meets the limit on one argument.
    if (review) {
        if (prompt.trimmed().isEmpty()) {
            call.args << QStringLiteral("--uncommitted");
        } else {
            call.args << QStringLiteral("-");
            call.stdin_text = QByteArray(REVIEW_FRAME) + prompt.toUtf8();
        }
    } else {
        if (!session_id.isEmpty()) call.args << QStringLiteral("resume") << session_id;
        call.args << QStringLiteral("-");
        call.stdin_text = prompt.toUtf8();
    }
    return call;
}

} // namespace hd
