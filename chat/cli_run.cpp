#include "chat/cli_run.h"

#include "agent_cli/child_lifetime.h"

namespace hd {

CliRun::CliRun(const QString& project_path, const QString& cli, QObject* parent)
    : QObject(parent), project_path_(project_path), cli_(cli) {}

CliRun::~CliRun() {
    if (process_) {
        // Destroyed mid-run: no signal may reach a half-destroyed run.
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            signal_process_group(*process_);
            process_->waitForFinished(2000);
        }
    }
}

bool CliRun::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

bool CliRun::launch(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                    const QString& folder, const QByteArray& input) {
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(program);
    process->setArguments(args);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(folder);
    tie_to_program(*process);
    connect(process, &QProcess::readyReadStandardOutput, this, &CliRun::read_stdout);
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { stderr_.append(process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, &CliRun::on_finished);
    connect(process, &QProcess::errorOccurred, this, &CliRun::on_error);
    process->start();
    if (settled_) return false; // failed to start, already reported
    if (!input.isEmpty()) process->write(input);
    process->closeWriteChannel();
    return true;
}

void CliRun::cancel() {
    if (settled_) return;
    cancelled_ = true;
    if (running()) {
        signal_process_group(*process_); // the exit that follows settles with -1
        return;
    }
    settle(-1);
}

void CliRun::fail(const QString& message) {
    emit note(message);
    settle(1, message);
}

void CliRun::settle(int code, const QString& answer) {
    if (settled_) return;
    settled_ = true;
    QString final_answer = answer;
    if (final_answer.isEmpty()) final_answer = result_;
    if (final_answer.isEmpty()) final_answer = said_.join(QStringLiteral("\n\n")).trimmed();
    emit done(code, final_answer);
}

void CliRun::handle_line(QByteArrayView line) {
    Json event = parse_event_line(line);
    if (event.is_object()) handle(event);
}

void CliRun::read_stdout() {
    if (!process_) return;
    reader_.feed_lines(process_->readAllStandardOutput(), [this](QByteArrayView line) { handle_line(line); });
}

void CliRun::on_error(QProcess::ProcessError error) {
    // No exit notification follows a program that never started.
    if (error != QProcess::FailedToStart) return;
    const QString reason = process_ ? process_->errorString() : QString();
    fail(QStringLiteral("`%1` could not be started: %2").arg(cli_, reason));
}

void CliRun::on_finished(int exit_code, QProcess::ExitStatus status) {
    if (process_) {
        stderr_.append(process_->readAllStandardError());
        reader_.feed_lines(process_->readAllStandardOutput(),
                           [this](QByteArrayView line) { handle_line(line); });
    }
    reader_.finish_lines([this](QByteArrayView line) { handle_line(line); });
    if (cancelled_) {
        settle(-1);
        return;
    }
    if (status == QProcess::CrashExit) {
        // Killed from outside (or crashed): never a success, whatever it printed before.
        emit note(QStringLiteral("`%1` was killed (signal %2).").arg(cli_).arg(exit_code));
        settle(128 + exit_code);
        return;
    }
    QString reason;
    if (exit_code != 0 && result_.isEmpty()) {
        reason = stderr_.last_line().left(300);
        if (!reason.isEmpty()) emit note(reason);
    }
    if (exit_code == 0 && !answered()) {
        // Callers branch on success, so a run that stopped short of its end is a failure.
        emit note(unanswered_message());
        settle(1);
        return;
    }
    // With nothing said, the reason is the answer, so whoever shows the answer shows why.
    settle(exit_code, said_.isEmpty() ? reason : QString());
}

} // namespace hd
