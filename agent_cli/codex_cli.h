#pragma once
// Locates the Codex CLI's `codex` and builds the environment its children get; the same rules as
// claude_cli, with its own once-only login-shell probe.
#include "agent_cli/child_env.h"
#include "agent_cli/cli_locator.h"

#include <QProcessEnvironment>
#include <QString>

namespace hd::codex_cli {

inline constexpr const char* NOT_INSTALLED =
    "`codex` isn't on PATH — install the Codex CLI (developers.openai.com/codex/cli) to use this panel.";

CliLocator& locator();

inline constexpr auto& cli = LocatorCalls<locator>::cli;
inline constexpr auto& search_path = LocatorCalls<locator>::search_path;
inline constexpr auto& env = LocatorCalls<locator>::env;
inline constexpr auto& qt_env = LocatorCalls<locator>::qt_env;

} // namespace hd::codex_cli
