#pragma once
// Locates the Codex CLI's `codex` and builds the environment its children get; the same rules as
// claude_cli, with its own once-only login-shell probe.
#include "agent_cli/child_env.h"

#include <QProcessEnvironment>
#include <QString>

namespace hd {
class CliLocator;
}

namespace hd::codex_cli {

inline constexpr const char* NOT_INSTALLED =
    "`codex` isn't on PATH — install the Codex CLI (developers.openai.com/codex/cli) to use this panel.";

QString cli();
QString search_path();
EnvMap env();
QProcessEnvironment qt_env();

CliLocator& locator();

} // namespace hd::codex_cli
