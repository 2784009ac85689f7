/*
 * Runs a shell in a detached tmux session named t, types into it and reads its screen through
 * separate tmux commands. Each command goes through run(), which blocks until tmux returns and
 * gives nothing on failure. The constructor sets ok(), to be checked before the pane is used, and
 * the destructor ends the whole server.
 */
#pragma once
// A real shell in a pseudo-terminal for tests that run the interactive `claude`: one pane of a
// private tmux server (own socket under the sandbox), driven with send-keys.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

namespace hd::test {

class TmuxPane {
public:
    // Starts `bash --norc -i` in `cwd` with `env`.
    TmuxPane(const QProcessEnvironment& env, const QString& cwd)
        : env_(env), socket_(QStringLiteral("hd-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12))) {
        // No client is attached (-d) to give the window a size, so it is set here.
        ok_ = run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("t"),
                   QStringLiteral("-x"), QStringLiteral("120"), QStringLiteral("-y"), QStringLiteral("40"),
                   QStringLiteral("-c"), cwd, QStringLiteral("bash --norc --noprofile -i")})
                  .has_value();
        if (ok_) {
            const auto pid = run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                  QStringLiteral("t"), QStringLiteral("#{pane_pid}")});
            // The reply ends with a line feed, hence the trim; no reply or no number gives 0,
            // which makes ok() false.
            shell_pid_ = pid ? pid->trimmed().toLongLong() : 0;
            ok_ = shell_pid_ > 0;
        }
    }
    ~TmuxPane() { run({QStringLiteral("kill-server")}); }
    // A copy's destructor would end the server that the other object still uses.
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool ok() const { return ok_; }
    long long shell_pid() const { return shell_pid_; }

    // Types `text` literally, then Enter when asked.
    void type(const QString& text, bool enter = true) {
        // With -l the text "Enter" would be typed as five letters; the second command leaves -l
        // out, so there it is the key.
        run({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("t"), QStringLiteral("-l"), text});
        if (enter) run({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("t"), QStringLiteral("Enter")});
    }
    QString screen() {
        const auto out = run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), QStringLiteral("t")});
        return out ? QString::fromUtf8(*out) : QString();
    }

private:
    std::optional<QByteArray> run(QStringList args) {
        // Prepended in reverse, so that the call reads tmux -L <socket> <command>: the server
        // option has to come before the command.
        args.prepend(socket_);
        args.prepend(QStringLiteral("-L"));
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("tmux"), args);
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
        return p.readAllStandardOutput();
    }

    QProcessEnvironment env_;
    QString socket_;
    bool ok_ = false;
    long long shell_pid_ = 0;
};

} // namespace hd::test
