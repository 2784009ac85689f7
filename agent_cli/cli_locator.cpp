/*
 * Finds one CLI by name, first on the process's own PATH and then in extra folders, and builds the
 * environment its children run with. cli() and search_path() both try the own PATH first, so the
 * login-shell probe behind extra_path() runs only when that fails. The probe's result is worked
 * out under mutex_ and published through fixed_, which lets later callers read extra_ without
 * locking.
 */
#include "agent_cli/cli_locator.h"

#include "agent_cli/login_shell.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace hd {

QString build_extra_path(const QString& probe_answer, const std::vector<const char*>& install_dirs,
                         const QString& home) {
    QStringList candidates = probe_answer.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* dir : install_dirs) {
        QString d = QString::fromUtf8(dir);
        if (d == QLatin1String("~"))
            d = home;
        else if (d.startsWith(QLatin1String("~/")))
            d = home + d.mid(1);
        // With home /home/u, "~/.bun/bin" loses its first character and becomes /home/u/.bun/bin.
        candidates << d;
    }
    QStringList kept;
    QSet<QString> seen;
    for (const QString& d : candidates) {
        // Duplicates are dropped before the disk is asked: /a:/b:/a checks /a once.
        if (seen.contains(d)) continue;
        seen.insert(d);
        if (QFileInfo(d).isDir()) kept << d;
    }
    return kept.join(QLatin1Char(':'));
}

CliLocator::CliLocator(const char* name, std::vector<const char*> install_dirs)
    : name_(QString::fromLatin1(name)), install_dirs_(std::move(install_dirs)) {}

QString CliLocator::extra_path() {
    if (fixed_.load(std::memory_order_acquire)) return extra_;
    // A second caller waits here for the first caller's answer instead of probing again.
    std::lock_guard lock(mutex_);
    // Looked at again under the lock, because the first caller may have finished while this one
    // waited.
    if (fixed_.load(std::memory_order_relaxed)) return extra_;
    ++probes_;
    const QString answer = probe_ ? probe_() : login_shell::login_shell_path();
    extra_ = build_extra_path(answer, install_dirs_, QDir::homePath());
    // Stored last: the release pairs with the acquire above, so a thread that sees true also sees
    // the finished extra_.
    fixed_.store(true, std::memory_order_release);
    return extra_;
}

QString CliLocator::cli() {
    const QString own = find_in_path(qEnvironmentVariable("PATH"), name_);
    if (!own.isEmpty()) return own;
    const QString extra = extra_path();
    if (extra.isEmpty()) return {};
    return find_in_path(extra, name_);
}

QString CliLocator::search_path() {
    const QString own = qEnvironmentVariable("PATH");
    if (!find_in_path(own, name_).isEmpty()) return own;
    const QString extra = extra_path();
    if (extra.isEmpty()) return own;
    if (own.isEmpty()) return extra;
    return own + QLatin1Char(':') + extra;
}

EnvMap CliLocator::env() {
    EnvMap env = current_env();
    strip_poisoned(env);
    env[QStringLiteral("PATH")] = search_path();
    return env;
}

QProcessEnvironment CliLocator::qt_env() {
    return to_qt_env(env());
}

void CliLocator::reset() {
    std::lock_guard lock(mutex_);
    fixed_.store(false);
    extra_.clear();
    probes_.store(0);
}

void CliLocator::set_probe(std::function<QString()> probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
}

} // namespace hd
