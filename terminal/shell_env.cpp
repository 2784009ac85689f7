#include "terminal/shell_env.h"

#include "base/atomic_file.h"
#include "base/config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

// The name as it may appear in a prompt: control characters would reach the terminal as commands
// of their own (colours, titles, clipboard writes), so they show as "?".
QString printable_name(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'?') : c;
    return out;
}

bool editor_is_noop(const QString& value) {
    const QString v = value.trimmed();
    return v == QLatin1String("true") || v == QLatin1String(":") || v == QLatin1String("/usr/bin/true") ||
           v == QLatin1String("/bin/true");
}

// Owner-only folders: every shell of the project sources what they hold.
bool make_private_dir(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 077) != 0) ::chmod(p.constData(), 0700);
    return true;
}

// Replaces the file through a renamed temporary, so a shell sourcing the old one never reads a
// half-written file; an unchanged file is left alone.
WriteResult write_start_file(const QString& path, const QByteArray& text) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) return {true, {}, {}};
    existing.close();
    remove_stale_temp_files(path);
    return write_state_file(path, text, FileMode::Default,
                            path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid()));
}

} // namespace

namespace {
ShellEnvSource& shell_env_source() {
    static ShellEnvSource source;
    return source;
}
} // namespace

void set_shell_env_source(ShellEnvSource source) {
    shell_env_source() = std::move(source);
}

EnvMap shell_env_extras() {
    const ShellEnvSource& source = shell_env_source();
    return source ? source() : EnvMap{};
}

QString single_quoted(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString project_runtime_dir(const QString& project_id) {
    const QByteArray digest = QCryptographicHash::hash(project_id.toUtf8(), QCryptographicHash::Sha1).toHex();
    return runtime_dir() + QLatin1Char('/') + QString::fromLatin1(digest.left(12));
}

QByteArray zshenv_text() {
    return QByteArrayLiteral(
        "VELTRO_REAL_ZDOTDIR=\"${VELTRO_REAL_ZDOTDIR:-$HOME}\"\n"
        "[[ -f \"$VELTRO_REAL_ZDOTDIR/.zshenv\" ]] && source \"$VELTRO_REAL_ZDOTDIR/.zshenv\"\n");
}

// The name is held in a variable so no part of it is ever parsed as code. When the user's files
// turned on prompt_subst the prompt refers to the variable (its value is not expanded again);
// otherwise the value is put in directly. "%" (and "!" under prompt_bang) are doubled either way,
// since prompt escapes are read after substitution.
QByteArray zshrc_text(const QString& project_name, int color_index) {
    const QByteArray idx = QByteArray::number(color_index);
    QByteArray t;
    t += "VELTRO_REAL_ZDOTDIR=\"${VELTRO_REAL_ZDOTDIR:-$HOME}\"\n";
    t += "[[ -f \"$VELTRO_REAL_ZDOTDIR/.zshrc\" ]] && source \"$VELTRO_REAL_ZDOTDIR/.zshrc\"\n";
    t += "ZDOTDIR=\"$VELTRO_REAL_ZDOTDIR\"\n";
    t += "typeset -g _harrowdeck_badge=" + single_quoted(printable_name(project_name)).toUtf8() + "\n";
    t += "[[ -o prompt_percent ]] && _harrowdeck_badge=\"${_harrowdeck_badge//\\%/%%}\"\n";
    t += "[[ -o prompt_bang ]] && _harrowdeck_badge=\"${_harrowdeck_badge//\\!/!!}\"\n";
    t += "if [[ -o prompt_subst ]]; then PROMPT=\"%F{" + idx +
         "}\u25cf \"'${_harrowdeck_badge}'\"%f $PROMPT\"\n";
    t += "else PROMPT=\"%F{" + idx + "}\u25cf ${_harrowdeck_badge}%f $PROMPT\"; fi\n";
    return t;
}

// bash reads prompt backslash escapes first and then (with promptvars, the default) expands
// parameters: with promptvars the prompt refers to the variable, without it the name is written in
// with its backslashes doubled.
QByteArray bashrc_text(const QString& project_name, int color_index) {
    const QString name = printable_name(project_name);
    QString escaped = name;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    const QByteArray color = "\\[\\e[38;5;" + QByteArray::number(color_index) + "m\\]\u25cf ";
    const QByteArray reset = "\\[\\e[0m\\] ";
    QByteArray t;
    // A plain interactive bash on Debian reads the system file too; --rcfile skips it.
    t += "[ -f /etc/bash.bashrc ] && . /etc/bash.bashrc\n";
    t += "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n";
    t += "_harrowdeck_badge=" + single_quoted(name).toUtf8() + "\n";
    t += "if shopt -q promptvars; then PS1='" + color + "${_harrowdeck_badge}" + reset + "'\"$PS1\"\n";
    t += "else PS1='" + color + "'" + single_quoted(escaped).toUtf8() + "'" + reset + "'\"$PS1\"; fi\n";
    return t;
}

QString program_folder() {
    if (!QCoreApplication::instance()) return {};
    const QString dir = QCoreApplication::applicationDirPath();
    return is_executable_file(dir + QStringLiteral("/harrowdeck")) ? dir : QString();
}

void add_program_folder_to_path(EnvMap& env, const QString& folder) {
    if (folder.isEmpty()) return;
    QString& path = env[QStringLiteral("PATH")];
    if (path.split(QLatin1Char(':')).contains(folder)) return;
    // Last, so that it never shadows the user's own commands.
    path = path.isEmpty() ? folder : path + QLatin1Char(':') + folder;
}

ShellCommand build_shell(const QString& project_id, const QString& project_name, int color_index,
                         const QString& terminal_id, const EnvMap& extra) {
    ShellCommand cmd;
    const ShellChoice shell = user_shell();
    cmd.notice = shell.notice;

    EnvMap env = current_env();
    env[QStringLiteral("VELTRO_PROJECT")] = project_name;
    env[QStringLiteral("VELTRO_PROJECT_COLOR")] = QString::number(color_index);
    env[QStringLiteral("TERM")] = QStringLiteral("xterm-256color");
    env[QStringLiteral("COLORTERM")] = QStringLiteral("truecolor");
    for (const auto& [name, value] : extra)
        env[name] = value;
    if (!terminal_id.isEmpty()) {
        env[QStringLiteral("HARROWDECK_TERMINAL")] = terminal_id;
        env[QStringLiteral("HARROWDECK_PROJECT")] = project_name;
    }
    env.erase(QStringLiteral("LINES"));
    env.erase(QStringLiteral("COLUMNS"));
    add_program_folder_to_path(env, program_folder());
    strip_poisoned(env);
    for (const char* var : {"GIT_EDITOR", "EDITOR", "VISUAL"}) {
        auto it = env.find(QString::fromLatin1(var));
        if (it != env.end() && editor_is_noop(it->second)) env.erase(it);
    }

    const QString base = QFileInfo(shell.path).fileName();
    const bool zsh = base == QLatin1String("zsh");
    const bool bash = base == QLatin1String("bash");
    cmd.argv << shell.path;
    if (!zsh && !bash) {
        cmd.argv << QStringLiteral("-i");
        cmd.env = std::move(env);
        return cmd;
    }

    const QString dir = project_runtime_dir(project_id);
    QString failure;
    if (!ensure_dirs() || !make_private_dir(runtime_dir()) || !make_private_dir(dir)) {
        failure =
            QStringLiteral("Could not create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (zsh) {
        WriteResult r = write_start_file(dir + QStringLiteral("/.zshenv"), zshenv_text());
        if (r) r = write_start_file(dir + QStringLiteral("/.zshrc"), zshrc_text(project_name, color_index));
        if (!r) failure = r.error;
    } else {
        const WriteResult r =
            write_start_file(dir + QStringLiteral("/bashrc"), bashrc_text(project_name, color_index));
        if (!r) failure = r.error;
    }

    if (!failure.isEmpty()) {
        // The shell still starts, with the user's own start files and no badge.
        const QString why = failure + QStringLiteral(" — this shell has no project badge.");
        cmd.notice = cmd.notice.isEmpty() ? why : cmd.notice + QLatin1Char(' ') + why;
        cmd.argv << QStringLiteral("-i");
    } else if (zsh) {
        auto it = env.find(QStringLiteral("ZDOTDIR"));
        if (it != env.end()) env[QStringLiteral("VELTRO_REAL_ZDOTDIR")] = it->second;
        env[QStringLiteral("ZDOTDIR")] = dir;
        cmd.argv << QStringLiteral("-i");
    } else {
        cmd.argv << QStringLiteral("--rcfile") << dir + QStringLiteral("/bashrc") << QStringLiteral("-i");
    }
    cmd.env = std::move(env);
    return cmd;
}

} // namespace hd
