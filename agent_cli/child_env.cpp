/*
 * Prepares the environment for child processes and finds the programs they run. current_env()
 * fills an EnvMap, strip_poisoned() removes entries from it in place, and two converters write it
 * out for the caller. The PATH search and the shell choice rely on the same executable test, and
 * the shell choice explains itself when it has to settle for a fallback.
 */
#include "agent_cli/child_env.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace hd {

EnvMap current_env() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        const QString line = QString::fromLocal8Bit(*e);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips entries with no "=" or an empty name. Only the first "=" splits, so "A=b=c" gives
        // A the value "b=c".
        if (eq <= 0) continue;
        env.emplace(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

namespace {

// Name and the value the program gave it. Written at start only, read from any thread afterwards.
EnvMap& own_variables() {
    static EnvMap names;
    return names;
}

} // namespace

void mark_own_variable(const char* name) {
    // Records the value at the time of the call, so the variable must already be set; marking it
    // again replaces the recorded value.
    own_variables()[QString::fromLatin1(name)] = qEnvironmentVariable(name);
}

void strip_poisoned(EnvMap& env) {
    for (const char* name : POISONED_VARS)
        env.erase(QString::fromLatin1(name));
    // Only while it still holds the program's value: one the user set since is theirs.
    for (const auto& [name, value] : own_variables()) {
        const auto it = env.find(name);
        if (it != env.end() && it->second == value) env.erase(it);
    }
}

QStringList env_lines(const EnvMap& env) {
    QStringList lines;
    lines.reserve(qsizetype(env.size()));
    for (const auto& [name, value] : env)
        lines << name + QLatin1Char('=') + value;
    return lines;
}

QProcessEnvironment to_qt_env(const EnvMap& env) {
    QProcessEnvironment qenv;
    for (const auto& [name, value] : env)
        qenv.insert(name, value);
    return qenv;
}

bool is_executable_file(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // stat() follows symbolic links, so a link to a folder is refused as well. Folders need this
    // check because their X_OK only means they can be entered.
    if (::stat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::access(p.constData(), X_OK) == 0;
}

QString find_in_path(const QString& path_text, const QString& name) {
    if (name.isEmpty()) return {};
    // An empty piece would mean the current folder: never search that.
    for (const QString& folder : path_text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate =
            folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        if (is_executable_file(candidate)) return candidate;
    }
    return {};
}

} // namespace hd

#include <QCoreApplication>
#include <pwd.h>

namespace hd {

QStringList shell_fallbacks() {
    QStringList list{QStringLiteral("/bin/zsh")};
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell)
        list << QString::fromLocal8Bit(pw->pw_shell);
    list << QStringLiteral("/bin/bash") << QStringLiteral("/bin/sh");
    // Keeps the first of equal entries: a login shell of /bin/bash stays second and the later one
    // goes.
    list.removeDuplicates();
    return list;
}

ShellChoice choose_shell(const QString& shell_var, const QStringList& fallbacks) {
    // A blank SHELL counts as unset, but any other value is used untrimmed.
    const QString wanted = shell_var.trimmed().isEmpty() ? QString() : shell_var;
    if (!wanted.isEmpty() && is_executable_file(wanted)) return {wanted, {}};
    for (const QString& candidate : fallbacks) {
        if (!is_executable_file(candidate)) continue;
        // Running the first fallback with SHELL unset is the normal case, so it carries no notice.
        if (wanted.isEmpty() && candidate == fallbacks.value(0)) return {candidate, {}};
        const QString why =
            wanted.isEmpty()
                ? QStringLiteral("SHELL is not set and %1 is not installed").arg(fallbacks.value(0))
                : QStringLiteral("SHELL names %1, which cannot be run").arg(wanted);
        return {candidate, QStringLiteral("%1 — using %2 instead.").arg(why, candidate)};
    }
    const QString path = wanted.isEmpty() ? fallbacks.value(0) : wanted;
    return {path, {}};
}

ShellChoice user_shell() {
    return choose_shell(qEnvironmentVariable("SHELL"), shell_fallbacks());
}

} // namespace hd
