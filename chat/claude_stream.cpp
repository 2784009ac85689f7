// TaskRun: one `claude -p` run with streaming JSON output for one prompt.
#include "chat/claude_stream.h"

#include "chat/claude_events.h"
#include "terminal/claude_cli.h"

#include <QDir>
#include <QFileInfo>

namespace hd {

namespace {

// Both messages hold a dash outside ASCII, which is why start() converts them with
// QString::fromUtf8.
const char* const NOT_FOUND = "`claude` isn't on PATH — install the Claude Code CLI to run agent tasks.";
const char* const EMPTY_TASK = "This task is empty — type what the agent should do, then run it again.";

} // namespace

TaskRun::TaskRun(const QString& project_path, QObject* parent)
    : QObject(parent), project_path_(project_path) {}

TaskRun::~TaskRun() {
    if (process_) {
        // Destroyed mid-run: no signal may reach a half-destroyed run.
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            // The wait is bounded, so a child that is slow to die holds up the destructor for two
            // seconds at most.
            process_->waitForFinished(2000);
        }
    }
}

// False before the start as well as after the exit; start() therefore tests process_ itself to
// refuse a second run.
bool TaskRun::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

// Connect to the signals before calling this: except for a repeated call, a false return comes
// after `note` and `done` were already emitted. True means only that the launch was under way, as
// a failure to start can still arrive later through on_error.
bool TaskRun::start(const QString& prompt, const QString& agent, const QString& model, const QString& cwd,
                    bool unsupervised) {
    if (settled_ || process_) return false; // a run is started once
    const QString program = claude_cli::cli();
    if (program.isEmpty()) {
        fail(QString::fromUtf8(NOT_FOUND));
        return false;
    }
    if (prompt.trimmed().isEmpty()) {
        fail(QString::fromUtf8(EMPTY_TASK));
        return false;
    }
    QString folder = project_path_;
    // With project /p, a cwd of "sub" gives /p/sub, an absolute cwd is used as it stands, and an
    // empty one means /p itself.
    if (!cwd.isEmpty()) folder = QDir::isAbsolutePath(cwd) ? cwd : QDir(project_path_).filePath(cwd);
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("`%1` is not a directory under this project.").arg(cwd.isEmpty() ? folder : cwd));
        return false;
    }

    auto* process = new QProcess(this);
    // Stored before process->start(), since a failed launch can emit errorOccurred inside that
    // call, and on_error takes its reason from process_.
    process_ = process;
    process->setProgram(program);
    process->setArguments(task_run_arguments(agent, model, unsupervised));
    process->setProcessEnvironment(claude_cli::qt_env());
    process->setWorkingDirectory(folder);
    connect(process, &QProcess::readyReadStandardOutput, this, &TaskRun::read_stdout);
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { stderr_.append(process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, &TaskRun::on_finished);
    connect(process, &QProcess::errorOccurred, this, &TaskRun::on_error);
    process->start();
    if (settled_) return false; // failed to start, already reported
    // Prompts embed earlier answers and can be long: always standard input, never an argument.
    process->write(prompt.toUtf8());
    // The channel closes once the pending bytes are written, so the prompt goes out whole and the
    // program then sees the end of its input.
    process->closeWriteChannel();
    return true;
}

// On a run not yet started this settles at once with -1, and a later start() is refused. Once the
// run has settled it does nothing.
void TaskRun::cancel() {
    if (settled_) return;
    // Set before the kill, so that on_finished takes the exit for a cancellation and not for a
    // crash.
    cancelled_ = true;
    if (running()) {
        process_->kill(); // the exit that follows settles with -1
        return;
    }
    settle(-1);
}

void TaskRun::fail(const QString& message) {
    emit note(message);
    settle(1, message);
}

// Emits `done` at most once, however many paths lead here. The answer is the one given, else the
// result, else all that was said: "A" and "B" become A, a blank line, then B. The flag is set
// before emitting, so a slot that calls cancel() finds the run settled.
void TaskRun::settle(int code, const QString& answer) {
    if (settled_) return;
    settled_ = true;
    QString final_answer = answer;
    if (final_answer.isEmpty()) final_answer = result_;
    if (final_answer.isEmpty()) final_answer = said_.join(QStringLiteral("\n\n")).trimmed();
    emit done(code, final_answer);
}

void TaskRun::read_stdout() {
    if (!process_) return;
    const QByteArray bytes = process_->readAllStandardOutput();
    reader_.feed(bytes, [this](Json& event) { handle(event); });
}

// Other errors are left alone: a crash is also reported through finished(), and settling here
// would lose output not yet read.
void TaskRun::on_error(QProcess::ProcessError error) {
    // No exit notification follows a program that never started.
    if (error != QProcess::FailedToStart) return;
    const QString reason = process_ ? process_->errorString() : QString();
    fail(QStringLiteral("`claude` could not be started: %1").arg(reason));
}

void TaskRun::on_finished(int exit_code, QProcess::ExitStatus status) {
    if (process_) {
        // Drain both pipes before judging the exit. The last bytes may hold the result event, and
        // without it a good run would count as one that ended without a result.
        stderr_.append(process_->readAllStandardError());
        reader_.feed(process_->readAllStandardOutput(), [this](Json& event) { handle(event); });
    }
    reader_.finish([this](Json& event) { handle(event); });
    if (cancelled_) {
        settle(-1);
        return;
    }
    if (status == QProcess::CrashExit) {
        // Killed from outside (or crashed): never a success, whatever it printed before.
        const QString message = QStringLiteral("`claude` was killed (signal %1).").arg(exit_code);
        emit note(message);
        // Signal 9 gives 137, as a shell would report it. No answer is passed, so what was printed
        // before is still handed over.
        settle(128 + exit_code);
        return;
    }
    QString reason;
    // Standard error is consulted only when no result text explains the failure, and its last line
    // is cut to 300 characters.
    if (exit_code != 0 && result_.isEmpty()) {
        reason = stderr_.last_line().left(300);
        if (!reason.isEmpty()) emit note(reason);
    }
    if (exit_code == 0 && !got_result_) {
        // Flows branch on success, so a run that stopped short of its result is a failure.
        const QString message = QStringLiteral("`claude` ended without a result.");
        emit note(message);
        settle(1);
        return;
    }
    // With nothing said, the reason is the answer, so whoever shows the answer shows why.
    settle(exit_code, said_.isEmpty() ? reason : QString());
}

// Each branch finishes with `e` before returning, because its pointers lead into `event`.
void TaskRun::handle(Json& event) {
    const ClaudeEvent e = read_claude_event(event);
    switch (e.kind) {
    case ClaudeEvent::Kind::Init:
        session_id_ = e.session_id;
        return;
    case ClaudeEvent::Kind::Assistant: {
        // A running count while the answer is being made; the Result branch later replaces it with
        // the turn's own total.
        const long long added = e.message ? usage_counter_.add(*e.message) : 0;
        if (added != 0) {
            tokens_ += added;
            emit usage(tokens_, cost_);
        }
        for (const ClaudeBlock& block : e.blocks) {
            if (block.kind == ClaudeBlock::Kind::Text) {
                const QString said = block.text.trimmed();
                // Blank text is not stored, which lets on_finished read an empty said_ as "nothing
                // was said".
                if (said.isEmpty()) continue;
                said_ << said;
                emit text(said);
            } else if (block.kind == ClaudeBlock::Kind::ToolUse) {
                emit tool(block.name, tool_summary(block.name, *block.input));
            }
        }
        return;
    }
    case ClaudeEvent::Kind::User:
        for (const ClaudeBlock& block : e.blocks) {
            // User events carry only tool results, whose content pointer is always set, so no null
            // check is needed.
            Trimmed cut = trim(result_text(*block.content));
            // Without text the images are counted instead: "(1 image)", "(2 images)", or "(no
            // output)" when there are none.
            if (cut.text.isEmpty()) {
                const qsizetype n = result_images(*block.content).size();
                cut.text = n ? QStringLiteral("(%1 image%2)").arg(n).arg(n == 1 ? "" : "s")
                             : QStringLiteral("(no output)");
            }
            emit output(cut.text, block.is_error);
            if (!cut.note.isEmpty()) emit note(cut.note);
        }
        return;
    case ClaudeEvent::Kind::Result: {
        // Set even when the result text is empty, so a silent run that exits with 0 still
        // succeeds.
        got_result_ = true;
        bool has_cost = false;
        // has_cost is kept apart from the amount, so that a reported cost of 0 is still announced.
        if (auto c = json_member(event, "total_cost_usd"); c && c->is_number()) {
            cost_ = c->get<double>();
            has_cost = true;
        }
        const long long total = usage_total(json_at(event, "usage"));
        // Replaces rather than adds: 900 counted so far and a total of 1200 leave 1200. A total of
        // 0 keeps the running count.
        if (total != 0) tokens_ = total;
        if (total != 0 || has_cost) emit usage(tokens_, cost_);
        const QString result = e.result.trimmed();
        // A blank result does not overwrite, which leaves settle() free to fall back on what was
        // said.
        if (!result.isEmpty()) result_ = result;
        if (e.is_error) {
            emit note(!result_.isEmpty()
                          ? result_
                          : QStringLiteral("Stopped: %1")
                                .arg(e.subtype.isEmpty() ? QStringLiteral("error") : e.subtype));
        }
        return;
    }
    default:
        return;
    }
}

} // namespace hd
