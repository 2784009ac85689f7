// ClaudeBackend's process: one kept-open `claude -p` stream-json process, started on the first
// message, ended (and resumed by the next one) when a setting needs a new launch.
#include "chat/claude_backend.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/child_lifetime.h"
#include "agent_cli/claude_cli.h"
#include "chat/chat_commands.h"
#include "chat/chat_options.h"
#include "chat/conversation_state.h"
#include "chat/mode_switch.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace hd {

QStringList claude_launch_args(const ConversationState& state) {
    QStringList args{QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"),
                     // Answers stream in as they are written, so the panel can draw them live.
                     QStringLiteral("--include-partial-messages")};
    if (!state.session_id.isEmpty()) args << QStringLiteral("--resume") << state.session_id; // always a UUID
    args << QStringLiteral("--permission-mode") << state.permission_mode;
    if (!state.model.isEmpty()) args << QStringLiteral("--model") << state.model;
    if (state.tools) {
        QStringList names = *state.tools;
        std::sort(names.begin(), names.end());
        args << QStringLiteral("--tools") << names.join(QLatin1Char(','));
    }
    if (state.shot_mode == QLatin1String("free"))
        args << QStringLiteral("--append-system-prompt") << FREE_SHOT_PROMPT;
    return args;
}

ClaudeBackend::ClaudeBackend(ConversationState& state) : ChatBackend(state) {
    interrupt_watchdog_ = new QTimer(this);
    interrupt_watchdog_->setSingleShot(true);
    interrupt_watchdog_->setInterval(15000);
    connect(interrupt_watchdog_, &QTimer::timeout, this, [this] {
        // The CLI never answered the interrupt: end the process; its exit ends the turn.
        if (state_.busy && state_.interrupting && running()) signal_process_group(*proc_);
    });
}

ClaudeBackend::~ClaudeBackend() = default;

QString ClaudeBackend::agent() const {
    return agent_cli(AgentId::Claude).name;
}
QString ClaudeBackend::label() const {
    return agent_cli(AgentId::Claude).label;
}
std::optional<QString> ClaudeBackend::local_answer(const QString&) {
    return std::nullopt;
}
bool ClaudeBackend::summarizes() const {
    return true;
}
bool ClaudeBackend::resumes_past_conversations() const {
    return true;
}
bool ClaudeBackend::is_model_choice(const QString& alias) const {
    return agent_cli(AgentId::Claude).offers_model(alias);
}
qint64 ClaudeBackend::process_id() const {
    return running() ? proc_->processId() : 0;
}

void ClaudeBackend::replay(const QString& id, std::function<void(Replay)> apply) {
    replay_session_async(state_.project_path, id, state_.permission_mode, true, state_.q, std::move(apply));
}

bool ClaudeBackend::running() const {
    return proc_ && proc_->state() != QProcess::NotRunning;
}

// ---- delivering and interrupting -----------------------------------------------------------

void ClaudeBackend::deliver(const QString& text, const QList<Attachment>& attachments) {
    // Claude Code answers "/model <name>" itself; only its confirmation changes the chip.
    if (is_slash_command(text, "/model") && !text.mid(6).trimmed().isEmpty())
        model_command_ = text.mid(6).trimmed();
    if (is_slash_command(text, "/compact"))
        state_.add_note(
            QString::fromUtf8("Compacting conversation… no progress is shown until it finishes."));
    if (!ensure_process()) {
        state_.pending_summary.reset();
        state_.set_busy(false);
        return;
    }
    write_line(
        Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", compose(text, attachments)}}}});
    state_.turn_base_output = state_.out_total;
    state_.set_live(QString());
    retry_status_.clear();
    state_.set_busy(true);
}

void ClaudeBackend::interrupt() {
    if (!running()) {
        state_.set_busy(false);
        return;
    }
    state_.interrupting = true;
    write_control(Json{{"subtype", "interrupt"}});
    emit state_.q->statusChanged(QString::fromUtf8("Stopping…"));
    interrupt_watchdog_->start();
}

// ---- ending the process --------------------------------------------------------------------

void ClaudeBackend::stop() {
    interrupt_watchdog_->stop();
    if (running()) signal_process_group(*proc_); // the tools it started go with it
}

void ClaudeBackend::drop() {
    if (QProcess* p = proc_.data()) {
        proc_ = nullptr;
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            signal_process_group(*p);
            p->waitForFinished(500);
        }
        p->deleteLater();
    }
    reader_ = LineReader();
    stderr_tail_ = StderrTail();
    relaunch_after_turn_ = false;
    mode_requests_.clear();
    retry_status_.clear();
    model_command_.reset();
    state_.set_live(QString());
}

void ClaudeBackend::restart() {
    QProcess* p = proc_.data();
    if (!p || p->state() == QProcess::NotRunning) return;
    // Let go of it at once, so a message sent right away starts the new process instead of
    // going to the one that is dying; its exit is expected and reports nothing.
    proc_ = nullptr;
    p->disconnect();
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    signal_process_group(*p);
    reader_ = LineReader();
    stderr_tail_ = StderrTail();
    state_.pending_summary.reset();
    model_command_.reset();
    if (state_.busy) state_.set_busy(false);
}

// ---- settings that reach the running process -----------------------------------------------

void ClaudeBackend::apply_mode(const QString& flag, const QString& before) {
    const AgentProcess process = !running()    ? AgentProcess::None
                                 : state_.busy ? AgentProcess::Busy
                                               : AgentProcess::Idle;
    const bool bypass_launched = launched_mode_ == QLatin1String("bypassPermissions");
    switch (route_mode_change(agent(), process, bypass_launched, flag)) {
    case ModeRoute::NextStart:
        relaunch_after_turn_ = false;
        emit state_.q->permissionModeApplied(flag);
        break;
    case ModeRoute::Live: {
        // Applied once the CLI says so; a refusal puts the mode back (handle_control_response).
        relaunch_after_turn_ = false;
        const QString id =
            write_control(Json{{"subtype", "set_permission_mode"}, {"mode", flag.toStdString()}});
        mode_requests_[id.toStdString()] = {flag, before};
        break;
    }
    case ModeRoute::Relaunch:
        mode_before_relaunch_ = before;
        restart();
        state_.add_note(QString::fromUtf8("%1 starts with your next message — Claude Code restarts in that "
                                          "mode and picks this conversation up again.")
                            .arg(find_mode(flag)->label));
        emit state_.q->permissionModeApplied(flag);
        break;
    case ModeRoute::RelaunchAfterTurn:
        mode_before_relaunch_ = before;
        relaunch_after_turn_ = true;
        state_.add_note(QString::fromUtf8("%1 starts with your next message — this answer finishes in %2, "
                                          "then Claude Code restarts in the new mode.")
                            .arg(find_mode(flag)->label, find_mode(before)->label));
        emit state_.q->permissionModeApplied(flag);
        break;
    case ModeRoute::CancelTurn:
        restart();
        emit state_.q->permissionModeApplied(flag);
        break;
    }
}

void ClaudeBackend::apply_model(const QString& alias) {
    if (state_.busy || !running()) {
        restart();
        return;
    }
    // The running CLI switches by its own command, keeping the session and its cache.
    const QString command = QStringLiteral("/model ") + (alias.isEmpty() ? QStringLiteral("default") : alias);
    state_.push(FeedItem::bubble(QStringLiteral("user"), command));
    state_.set_busy(true);
    deliver(command, {});
}

// ---- the process itself --------------------------------------------------------------------

bool ClaudeBackend::ensure_process() {
    if (running()) return true;
    const QString program = claude_cli::cli();
    if (program.isEmpty()) {
        state_.add_error(QString::fromUtf8(claude_cli::NOT_INSTALLED));
        return false;
    }
    if (!QFileInfo(state_.project_path).isDir()) {
        state_.add_error(
            QString::fromUtf8(
                "This chat's folder %1 isn't there any more — Claude Code can't be started in it.")
                .arg(state_.project_path));
        return false;
    }
    if (proc_) proc_->deleteLater(); // the one that ended; its notifications are done
    reader_ = LineReader();
    stderr_tail_ = StderrTail();
    saw_init_ = false;
    launched_mode_ = state_.permission_mode;
    mode_requests_.clear();
    relaunch_after_turn_ = false;
    auto* p = new QProcess(state_.q);
    proc_ = p;
    p->setProgram(program);
    p->setArguments(claude_launch_args(state_));
    p->setProcessEnvironment(claude_cli::qt_env());
    p->setWorkingDirectory(state_.project_path);
    // Its own process group, ended with the program however the program ends.
    tie_to_program(*p);
    QObject::connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
        if (p == proc_) on_stdout();
    });
    QObject::connect(p, &QProcess::readyReadStandardError, this, [this, p] {
        if (p == proc_) stderr_tail_.append(p->readAllStandardError());
    });
    QObject::connect(p, &QProcess::finished, this,
                     [this, p](int code, QProcess::ExitStatus status) { on_finished(p, code, status); });
    QObject::connect(p, &QProcess::errorOccurred, this,
                     [this, p](QProcess::ProcessError error) { on_process_error(p, error); });
    p->start();
    return proc_ == p; // a start that failed at once has been reported and dropped
}

void ClaudeBackend::write_line(const Json& line) {
    if (!running()) return;
    QByteArray bytes = QByteArray::fromStdString(line.dump());
    bytes += '\n';
    proc_->write(bytes);
}

QString ClaudeBackend::write_control(const Json& request) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    write_line(Json{{"type", "control_request"}, {"request_id", id.toStdString()}, {"request", request}});
    return id;
}

void ClaudeBackend::on_stdout() {
    reader_.feed(proc_->readAllStandardOutput(), [this](Json& event) { handle_line(event); });
}

void ClaudeBackend::on_process_error(QProcess* p, QProcess::ProcessError error) {
    // No exit notification follows a program that never started: end the turn here.
    if (error != QProcess::FailedToStart || p != proc_) return;
    const QString reason = p->errorString();
    proc_ = nullptr;
    p->disconnect();
    p->deleteLater();
    if (state_.stopping) return;
    state_.add_error(QStringLiteral("`claude` could not be started: %1").arg(reason));
    state_.pending_summary.reset();
    state_.set_busy(false);
}

void ClaudeBackend::on_finished(QProcess* p, int code, QProcess::ExitStatus status) {
    if (p != proc_) return;
    reader_.feed(p->readAllStandardOutput(), [this](Json& event) { handle_line(event); });
    if (p != proc_) return; // a handled line dropped the process
    reader_.finish([this](Json& event) { handle_line(event); });
    stderr_tail_.append(p->readAllStandardError());
    flush_live();
    model_command_.reset(); // never confirmed
    // The CLI says why it will not start in Auto ("--dangerously-skip-permissions cannot be used
    // with root/sudo privileges ..."); any other early exit is reported as it is.
    const bool refused_mode =
        !saw_init_ && launched_mode_ == QLatin1String("bypassPermissions") &&
        state_.permission_mode == launched_mode_ && !state_.stopping &&
        stderr_tail_.last_line().contains(QLatin1String("dangerously-skip-permissions"));
    if (!state_.stopping && state_.busy) {
        if (state_.interrupting) {
            state_.add_note(QStringLiteral("Stopped."));
        } else {
            QString message = status == QProcess::CrashExit
                                  ? QStringLiteral("claude exited unexpectedly (signal %1).").arg(code)
                                  : QStringLiteral("claude exited unexpectedly (%1).").arg(code);
            const QString last = stderr_tail_.last_line();
            if (!last.isEmpty()) message += QLatin1Char(' ') + last.left(200);
            state_.add_error(message);
        }
    }
    state_.pending_summary.reset();
    if (state_.busy) state_.set_busy(false);
    if (refused_mode) {
        // The CLI would not even start in Auto (as root it never does): the mode goes back to
        // what it was, and the next message runs in that.
        const QString back = find_mode(mode_before_relaunch_) && mode_before_relaunch_ != launched_mode_
                                 ? mode_before_relaunch_
                                 : DEFAULT_MODE;
        state_.permission_mode = back;
        emit state_.q->settingsChanged();
        emit state_.q->changed();
        state_.add_note(QString::fromUtf8("Claude Code refused to run in Auto, so this chat is back in %1.")
                            .arg(find_mode(back)->label));
    }
}

} // namespace hd
