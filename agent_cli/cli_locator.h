#pragma once
// What the claude and codex locators share: finding one CLI beyond the program's own PATH (once
// per CLI, through the login shell's PATH and the usual install folders) and the environment every
// child of that CLI gets.
#include "agent_cli/child_env.h"

#include <QProcessEnvironment>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace hd {

class CliLocator {
  public:
    // `install_dirs` may start with "~/" (the home folder, expanded when first needed).
    CliLocator(const char* name, std::vector<const char*> install_dirs);

    QString cli();
    QString search_path();
    EnvMap env();
    QProcessEnvironment qt_env();

    // The extra folders searched beyond the program's own PATH, working them out (and running the
    // login-shell probe) on first need. The result is fixed for the life of the process.
    QString extra_path();

    // How many times this locator ran the login-shell probe.
    int probe_count() const { return probes_.load(); }
    // Forgets the extra search path so it is worked out again. Tests only.
    void reset();
    // Replaces the login-shell probe. Tests only; null restores the real one.
    void set_probe(std::function<QString()> probe);

  private:
    QString name_;
    std::vector<const char*> install_dirs_;
    std::mutex mutex_;
    std::atomic<bool> fixed_{false};
    QString extra_;
    std::atomic<int> probes_{0};
    std::function<QString()> probe_;
};

// The four calls a CLI's namespace offers (claude_cli::cli(), codex_cli::env(), ...), each answered
// by that CLI's one locator.
template <CliLocator& (*locator)()> struct LocatorCalls {
    static QString cli() { return locator().cli(); }
    static QString search_path() { return locator().search_path(); }
    static EnvMap env() { return locator().env(); }
    static QProcessEnvironment qt_env() { return locator().qt_env(); }
};

// The ordered extra search path: the probe's folders, then `install_dirs` with "~" expanded; only
// existing folders, each at its first place.
QString build_extra_path(const QString& probe_answer, const std::vector<const char*>& install_dirs,
                         const QString& home);

} // namespace hd
