#pragma once
// Environments for the children this program starts (shells and agent CLIs): plain name → value
// pairs, the Qt variables no child may inherit, and executable look-up along a PATH text.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <array>
#include <map>

namespace hd {

using EnvMap = std::map<QString, QString>;

// Qt and Qt WebEngine variables that point at this program's own plugins and web-engine helper:
// a shell or an agent CLI that inherits them starts Qt programs of its own with the wrong ones.
inline constexpr std::array<const char*, 7> POISONED_VARS = {
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QTWEBENGINE_CHROMIUM_FLAGS",
    "QTWEBENGINEPROCESS_PATH",
    "QML2_IMPORT_PATH",
    "QML_IMPORT_PATH",
    "QT_QPA_FONTDIR",
};

// The program's environment as it is right now.
EnvMap current_env();
// Removes every POISONED_VARS entry.
void strip_poisoned(EnvMap& env);
// The pairs as "NAME=value" texts (for execve) and as a QProcessEnvironment built from empty.
QStringList env_lines(const EnvMap& env);
QProcessEnvironment to_qt_env(const EnvMap& env);

// The first folder of a PATH-style text (":"-separated, empty pieces skipped) holding an
// executable non-folder entry `name`, joined with the name as the folder is listed; "" for none.
QString find_in_path(const QString& path_text, const QString& name);
// Whether `path` names an executable file (not a folder) for this user.
bool is_executable_file(const QString& path);

} // namespace hd

namespace hd {

// The shell a pane (and the PATH probe) runs, and why it is not the one asked for.
struct ShellChoice {
    QString path;
    QString notice; // "" when `SHELL` was used as is (or was unset and the first fallback ran)
};

// `SHELL` when it names an executable file; otherwise the first executable of `fallbacks`.
// When nothing can run, the path is `SHELL` (or the first fallback) so the failure is reported
// where the shell is started.
ShellChoice choose_shell(const QString& shell_var, const QStringList& fallbacks);
// zsh first (the shell these panes were designed around), then the user's login shell from the
// password database, bash, sh.
QStringList shell_fallbacks();
// choose_shell() with the program's own `SHELL`.
ShellChoice user_shell();

} // namespace hd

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
// have none (the git terminal).
ShellCommand build_shell(const QString& project_id, const QString& project_name, int color_index,
                         const QString& terminal_id = {});

// The start files' texts (exposed so their quoting can be checked without starting a shell).
QByteArray zshenv_text();
QByteArray zshrc_text(const QString& project_name, int color_index);
QByteArray bashrc_text(const QString& project_name, int color_index);

// `text` inside single quotes, read back by sh, bash and zsh exactly as written.
QString single_quoted(const QString& text);

} // namespace hd
