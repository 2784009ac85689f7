/*
 * Holds the process's one locator for `codex`, built on the first call with the install folders
 * that follow the probe's.
 */
#include "agent_cli/codex_cli.h"

#include "agent_cli/cli_locator.h"

namespace hd::codex_cli {

CliLocator& locator() {
    static CliLocator instance("codex", {"~/.local/bin", "/opt/homebrew/bin", "/usr/local/bin", "~/.bun/bin",
                                         "~/.volta/bin", "~/.npm-global/bin", "~/.yarn/bin",
                                         "/usr/local/share/npm/bin"});
    return instance;
}

} // namespace hd::codex_cli
