#pragma once
// The shell of a terminal pane: its argument list, its environment and its generated start files.
#include "agent_cli/child_env.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace hd {

// What a terminal pane runs: the argument list, its whole environment, and a sentence for the pane
// when something had to be worked around (another shell, no badge); "" otherwise.
struct ShellCommand {
    QStringList argv;
    EnvMap env;
    QString notice;
};

// The project's folder of generated start files: RUNTIME_DIR/<first 12 hex digits of SHA-1(id)>.
QString project_runtime_dir(const QString& project_id);

// The folder of the running `harrowdeck` program, so that a pane can run it by name; "" when the
// running program is not `harrowdeck` (a test binary).
QString program_folder();
// Appends `folder` to the PATH of `env` unless it is there already or empty.
void add_program_folder_to_path(EnvMap& env, const QString& folder);

// The interactive shell of a terminal pane, badged with the project's name and 256-colour index.
// Writes the zsh or bash start files into the project's runtime folder (they run the user's own
// start files first, then put the badge before the prompt). `terminal_id` is "" for panes that
// have none (the git terminal). `extra` holds the variables other parts of the program add to
// every shell (the renderers pass shell_env_extras()).
ShellCommand build_shell(const QString& project_id, const QString& project_name, int color_index,
                         const QString& terminal_id = {}, const EnvMap& extra = {});

// Where the variables that other parts of the program add to every new shell come from: the main
// window installs one source (the web-device variables), asked again at each shell start, so the
// terminals need not know those parts. UI thread.
using ShellEnvSource = std::function<EnvMap()>;
// Replaces the source; an empty one adds nothing.
void set_shell_env_source(ShellEnvSource source);
// What the installed source gives now; empty without one.
EnvMap shell_env_extras();

// The start files' texts (exposed so their quoting can be checked without starting a shell).
QByteArray zshenv_text();
QByteArray zshrc_text(const QString& project_name, int color_index);
QByteArray bashrc_text(const QString& project_name, int color_index);

// `text` inside single quotes, read back by sh, bash and zsh exactly as written.
QString single_quoted(const QString& text);

} // namespace hd
