/*
 * Runs the CLI once as a child process and looks for the init event among the JSON lines it
 * prints. start() connects the output, the process end, a failed launch and a deadline, and they
 * all lead to finish(), where the first to arrive decides the answer. A list that was found is
 * also stored in announced_tools() for later readers. One object serves one probe, since `done_`
 * is never cleared.
 */
#include "chat/tools_probe.h"

#include "agent_cli/child_lifetime.h"
#include "agent_cli/claude_cli.h"
#include "chat/claude_events.h"
#include "chat/stream_reader.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace hd {

std::optional<QStringList>& announced_tools() {
    static std::optional<QStringList> latest;
    return latest;
}

ToolsProbe::ToolsProbe(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(TIMEOUT_MS);
    connect(&deadline_, &QTimer::timeout, this, [this] { finish(std::nullopt); });
}

// Signals are cut first, so that stopping the process here cannot call finish() on an object being
// destroyed. The wait is at most two seconds.
ToolsProbe::~ToolsProbe() {
    if (process_) {
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            signal_process_group(*process_);
            process_->waitForFinished(2000);
        }
    }
}

bool ToolsProbe::start(const QString& folder) {
    const QString program = claude_cli::cli();
    if (program.isEmpty() || process_ || done_) return false;
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(program);
    process->setArguments({QStringLiteral("-p"), QStringLiteral("--output-format"),
                           QStringLiteral("stream-json"), QStringLiteral("--input-format"),
                           QStringLiteral("stream-json"), QStringLiteral("--verbose"),
                           QStringLiteral("--no-session-persistence")});
    process->setProcessEnvironment(claude_cli::qt_env());
    process->setWorkingDirectory(QFileInfo(folder).isDir() ? folder : QDir::homePath());
    tie_to_program(*process);
    // The reader keeps a partial line between reads, so it must outlive start(); the connected
    // lambda shares its ownership.
    auto reader = std::make_shared<LineReader>();
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process, reader] {
        reader->feed(process->readAllStandardOutput(), [this](Json& line) {
            const ClaudeEvent e = read_claude_event(line);
            if (e.kind == ClaudeEvent::Kind::Init && e.tools) finish(e.tools);
        });
    });
    connect(process, &QProcess::finished, this, [this] { finish(std::nullopt); });
    // QProcess does not emit finished() when the program fails to start, so that case needs its
    // own handler. A crash later on does reach finished().
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(std::nullopt);
    });
    deadline_.start();
    process->start();
    if (done_) return true; // could not start: already answered
    process->write(
        QByteArray(
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"/cost"}]}})") +
        '\n');
    // Closing the channel lets the pending line go out first and then gives the CLI the end of its
    // input.
    process->closeWriteChannel();
    return true;
}

void ToolsProbe::finish(const std::optional<QStringList>& tools) {
    // Stopping the process below brings a later finished() signal, which must not answer a second
    // time.
    if (done_) return;
    done_ = true;
    deadline_.stop();
    // A probe without an answer leaves the list stored earlier in place.
    if (tools) announced_tools() = tools;
    if (process_ && process_->state() != QProcess::NotRunning) signal_process_group(*process_);
    emit answered(tools);
}

} // namespace hd
