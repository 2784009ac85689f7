#pragma once
// Locates Claude Code's `claude` and builds the environment its children get. Free functions,
// callable from any thread; the first look-up that misses the program's own PATH asks the login
// shell once (blocking up to 10 s an attempt).
#include "agent_cli/child_env.h"
#include "agent_cli/cli_locator.h"

#include <QProcessEnvironment>
#include <QString>

namespace hd::claude_cli {

inline constexpr const char* NOT_INSTALLED = "`claude` isn't on PATH — install the Claude Code CLI "
                                             "(claude.com/product/claude-code) to use this panel.";

// The locator itself (tests reset it and count its probes).
CliLocator& locator();

// The executable's path, or "" when no install can be found.
inline constexpr auto& cli = LocatorCalls<locator>::cli;
// The PATH a child of `claude` gets: the program's own, widened when `claude` is not on it.
inline constexpr auto& search_path = LocatorCalls<locator>::search_path;
// The whole environment for a child: the program's own without POISONED_VARS, PATH widened.
inline constexpr auto& env = LocatorCalls<locator>::env;
inline constexpr auto& qt_env = LocatorCalls<locator>::qt_env;

// The model Claude Code runs when its command line names none, as written ("sonnet", a model id),
// or "": ANTHROPIC_MODEL, CLAUDE_MODEL, then the project's .claude/settings.local.json and
// .claude/settings.json, then ~/.claude/settings.json.
QString default_model(const QString& project_path = {});

} // namespace hd::claude_cli
