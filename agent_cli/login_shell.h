#pragma once
// Asks the user's login shell for the PATH its start files build. A program started from a
// desktop launcher gets a bare PATH, while the agent CLIs live in per-user folders, node prefixes
// and version-manager shims that only the shell's start files add.
#include <QByteArray>
#include <QString>
#include <optional>

namespace hd::login_shell {

// Starts the line on which the shell reports its PATH.
inline constexpr const char* MARKER = "HARROWDECK_PATH=";
inline constexpr int DEFAULT_TIMEOUT_MS = 10000;

// The PATH that `shell` exports: first as a login interactive shell ("-lic", so start files that
// set up version managers run), then as a login shell only ("-lc", for shells that refuse -i
// without a terminal). Each attempt is ended after `timeout_ms`. "" when neither answers.
// Blocks the caller; safe on any thread.
QString probe_path(const QString& shell, int timeout_ms = DEFAULT_TIMEOUT_MS);

// probe_path() of the user's shell (`SHELL`, else the usual fallbacks).
QString login_shell_path();

// The value on the first line of `output` that starts with MARKER, trimmed; empty when none.
// Bytes that are not UTF-8 are replaced and do not stop the search.
std::optional<QString> marker_value(const QByteArray& output);

} // namespace hd::login_shell
