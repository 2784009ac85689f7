#pragma once
// Environments for the children this program starts (shells and agent CLIs): plain name → value
// pairs, the Qt variables no child may inherit, executable look-up along a PATH text, and the
// user's shell.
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
// Notes a variable the program put into its own environment at start for its own sake, where the
// user had not set it: children get the user's environment, without it (while it holds the value
// it has now). Called before any thread starts.
void mark_own_variable(const char* name);
// Removes every POISONED_VARS entry and every variable marked as the program's own.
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
