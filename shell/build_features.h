#pragma once
// Which of the tools that agents are told about this build has. The text written into projects
// for agents names a tool only once it works, so an agent never reaches for a command that fails.
namespace hd {

// `harrowdeck ssh add|list|remove` and the SSH connections of a group's `ssh` entry.
inline constexpr bool HAS_SSH_CONNECTIONS = true;
// The loopback port that opens a URL in the watched browser panel (`browser_control`).
inline constexpr bool HAS_BROWSER_CONTROL = true;

} // namespace hd
