#include "terminal/terminal.h"

#include "terminal/pty_session.h"
#include "terminal/shell_env.h"
#include "terminal/shell_spawner.h"
#include "terminal/terminal_activity.h"

#include <QTimer>

namespace hd {
namespace {

constexpr int INITIAL_COMMAND_MS = 500; // the shell gets time to print its prompt first
constexpr int QUICK_EXIT_MS = 3000;     // a shell ending this soon, unsuccessfully, did not start

} // namespace

Terminal::Terminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
                   const QString& terminal_id, const std::optional<QString>& initial_command, QWidget* parent)
    : QWidget(parent), project_id_(project_id), project_name_(project_name), cwd_(cwd), ansi_(ansi),
      terminal_id_(terminal_id), pending_command_(initial_command) {}

Terminal::~Terminal() {
    end_session();
}

std::optional<qint64> Terminal::shell_pid() const {
    if (!session_ || !session_->alive() || session_->pid() <= 0) return std::nullopt;
    return qint64(session_->pid());
}

bool Terminal::shell_pending() const {
    return waiting_for_window_ || (session_ && session_->alive() && session_->waiting());
}

PtySession* Terminal::session() const {
    return session_.data();
}

void Terminal::write_keys(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    TerminalActivity::note_if_any(project_id_);
    if (waiting_for_window_) {
        early_input_ += bytes;
        return;
    }
    if (session_ && session_->alive()) session_->write_bytes(bytes);
}

void Terminal::write(const QString& text) {
    if (text.isEmpty()) return;
    TerminalActivity::note_if_any(project_id_);
    if (waiting_for_window_) {
        early_input_ += text.toUtf8();
        return;
    }
    if (shell_failed_) {
        if (text.contains(QLatin1Char('\r'))) restart_shell();
        return;
    }
    if (session_ && session_->alive()) session_->write(text);
}

void Terminal::send_command(const QString& command) {
    write(command_line(command));
}

void Terminal::queue_command(const QString& command) {
    if (!started_) {
        pending_command_ = command;
        return;
    }
    send_command(command);
}

void Terminal::start_shell() {
    started_ = true;
    // While the window is not yet on screen only the first pane starts at once: the others start
    // after the first frame, so that building fifty shells does not keep the window away.
    ShellSpawner* spawner = ShellSpawner::instance();
    if (spawner && !spawner->admit()) {
        waiting_for_window_ = true;
        connect(spawner, &ShellSpawner::released, this, &Terminal::begin_shell, Qt::SingleShotConnection);
        return;
    }
    begin_shell();
}

void Terminal::begin_shell() {
    if (!waiting_for_window_ && session_) return;
    waiting_for_window_ = false;
    const ShellCommand shell =
        build_shell(project_id_, project_name_, ansi_, terminal_id_, shell_env_extras());
    // Started on the spawner's thread, in turn: a window of many panes is drawn first.
    auto* session = new PtySession(shell, cwd_, this, {}, PtySession::Start::Queued);
    session_ = session;
    shell_clock_.start();
    // A shell that ends soon after it really started did not start, however long it waited.
    connect(session, &PtySession::spawned, this, [this] { shell_clock_.start(); });
    attach_session(*session);
    connect(session, &PtySession::exited, this,
            [this, session](int status) { on_session_exited(session, status); });
    if (pending_command_) {
        const QString command = *pending_command_;
        pending_command_.reset();
        auto type_later = [this, command] {
            QTimer::singleShot(INITIAL_COMMAND_MS, this, [this, command] { send_command(command); });
        };
        if (session->waiting())
            connect(session, &PtySession::spawned, this, type_later, Qt::SingleShotConnection);
        else
            type_later();
    }
    if (!early_input_.isEmpty()) session->write_bytes(std::exchange(early_input_, {}));
}

void Terminal::on_session_exited(PtySession* session, int status) {
    // A shell that could not start, or ended with a failure at once (a broken start file, a
    // missing interpreter), keeps its pane so that its message can be read. (-1: the status was
    // not known yet when the terminal closed, which is no failure.)
    const bool quick = shell_clock_.elapsed() < QUICK_EXIT_MS && status > 0;
    if (!session->start_error().isEmpty() || quick) {
        shell_failed_ = true;
        show_local_output(start_failure_text(session->start_error(), status).toUtf8());
        shell_failed_changed(true);
        emit shellFailed(this);
        return;
    }
    emit exited(this);
}

void Terminal::restart_shell() {
    if (!shell_failed_) return;
    shell_failed_ = false;
    shell_failed_changed(false);
    if (session_) {
        session_->disconnect(this);
        session_->deleteLater();
        session_ = nullptr;
    }
    show_local_output(QByteArrayLiteral("\r\n"));
    start_shell();
}

void Terminal::shutdown() {
    if (waiting_for_window_) {
        // Never started: it will not now.
        waiting_for_window_ = false;
        early_input_.clear();
        if (ShellSpawner* spawner = ShellSpawner::instance()) disconnect(spawner, nullptr, this, nullptr);
        emit exited(this);
        return;
    }
    PtySession* s = session_.data();
    if (!s) return;
    session_ = nullptr; // shell_pid() is none from here on, also for receivers of exited
    s->disconnect(this);
    const bool was_running = s->alive();
    if (was_running) s->terminate();
    s->deleteLater();
    if (was_running) emit exited(this);
}

void Terminal::end_session() {
    if (!session_) return;
    session_->disconnect(this);
    delete session_.data(); // hangs up a shell that still runs, and stops its reader
}

// Renderers that take output on the UI thread hand it over there.
void Terminal::set_output_tap(OutputTap tap) {
    disconnect(tap_connection_);
    if (!tap) return;
    tap_connection_ =
        connect(this, &Terminal::outputBytes, this, [tap = std::move(tap)](const QByteArray& bytes) {
            tap(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        });
}

QString command_line(const QString& command) {
    QString text = command;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text + QLatin1Char('\n');
}

QString start_failure_text(const QString& start_error, int status) {
    QString text = QStringLiteral("\r\n");
    if (start_error.isEmpty()) {
        const QString why =
            status > 128 && status < 128 + 65
                ? Terminal::tr("Could not start the shell: it was stopped by signal %1 at once.")
                      .arg(status - 128)
                : Terminal::tr("Could not start the shell: it ended at once with exit status %1.")
                      .arg(status);
        text += QStringLiteral("\x1b[31m") + why + QStringLiteral("\x1b[0m\r\n");
    }
    text += QStringLiteral("\x1b[2m") + Terminal::tr("Press Enter to start the shell again.") +
            QStringLiteral("\x1b[0m\r\n");
    return text;
}

} // namespace hd
