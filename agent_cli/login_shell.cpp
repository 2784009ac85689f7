#include "agent_cli/login_shell.h"

#include "agent_cli/child_env.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace hd::login_shell {
namespace {

// The leading newline puts the marker at the start of a line even after a greeting that ended
// without one.
QString probe_command() {
    return QStringLiteral("printf '\\n%1%s\\n' \"$PATH\"").arg(QLatin1String(MARKER));
}

std::optional<QString> attempt(const QString& shell, const QString& flags, int timeout_ms) {
    EnvMap env = current_env();
    strip_poisoned(env);
    QProcess proc;
    proc.setProgram(shell);
    proc.setArguments({flags, probe_command()});
    proc.setProcessEnvironment(to_qt_env(env));
    proc.setStandardInputFile(QProcess::nullDevice());
    // Its own session: an interactive shell must not grab a terminal this program may have, and a
    // time-out ends everything its start files started.
    proc.setChildProcessModifier([] { ::setsid(); });
    QElapsedTimer clock;
    clock.start();
    proc.start();
    if (!proc.waitForStarted(timeout_ms)) return std::nullopt;
    const qint64 pid = proc.processId();
    const int left = int(std::max<qint64>(1, timeout_ms - clock.elapsed()));
    if (!proc.waitForFinished(left)) {
        if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
        proc.kill();
        proc.waitForFinished(2000);
        return std::nullopt;
    }
    return marker_value(proc.readAllStandardOutput());
}

} // namespace

std::optional<QString> marker_value(const QByteArray& output) {
    const QByteArray marker(MARKER);
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(marker)) return QString::fromUtf8(line.mid(marker.size())).trimmed();
    }
    return std::nullopt;
}

QString probe_path(const QString& shell, int timeout_ms) {
    if (shell.isEmpty()) return {};
    if (auto answer = attempt(shell, QStringLiteral("-lic"), timeout_ms)) return *answer;
    if (auto answer = attempt(shell, QStringLiteral("-lc"), timeout_ms)) return *answer;
    return {};
}

QString login_shell_path() {
    return probe_path(user_shell().path);
}

} // namespace hd::login_shell
