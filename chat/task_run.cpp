// TaskRun: one `claude -p` run with streaming JSON output for one prompt.
#include "chat/task_run.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status_io.h"
#include "chat/claude_events.h"

#include <QDir>
#include <QFileInfo>

namespace hd {

namespace {

// Both texts hold characters outside ASCII or may come to, so they are decoded with fromUtf8 where
// they are used.
const char* const NOT_FOUND = "`claude` isn't on PATH — install the Claude Code CLI to run agent tasks.";
const char* const EMPTY_TASK = "This task is empty — type what the agent should do, then run it again.";

} // namespace

TaskRun::TaskRun(const QString& project_path, QObject* parent)
    : CliRun(project_path, agent_cli(AgentId::Claude).name, parent) {}

QString TaskRun::unanswered_message() const {
    return QStringLiteral("`claude` ended without a result.");
}

// Every check comes before launch(), so no process exists when one fails. Apart from startable(),
// each failure goes through fail() with its own message before false is returned.
bool TaskRun::start(const QString& prompt, const QString& agent, const QString& model, const QString& cwd,
                    bool unsupervised) {
    if (!startable()) return false;
    const QString program = claude_cli::cli();
    if (program.isEmpty()) {
        fail(QString::fromUtf8(NOT_FOUND));
        return false;
    }
    if (prompt.trimmed().isEmpty()) {
        fail(QString::fromUtf8(EMPTY_TASK));
        return false;
    }
    // An empty `cwd` means the project folder, an absolute one is taken as it is, and a relative
    // one is joined to the project: with project /p, "sub" gives /p/sub. The error message shows
    // `cwd` as it was passed, or the folder when none was.
    QString folder = project_path_;
    if (!cwd.isEmpty()) folder = QDir::isAbsolutePath(cwd) ? cwd : QDir(project_path_).filePath(cwd);
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("`%1` is not a directory under this project.").arg(cwd.isEmpty() ? folder : cwd));
        return false;
    }

    // Prompts embed earlier answers and can be long: always standard input, never an argument.
    return launch(program, task_run_arguments(agent, model, unsupervised), claude_cli::qt_env(), folder,
                  prompt.toUtf8());
}

// Token counts grow with each assistant message while the run goes on, then the result event's own
// figures replace them.
void TaskRun::handle(Json& event) {
    const ClaudeEvent e = read_claude_event(event);
    switch (e.kind) {
    case ClaudeEvent::Kind::Init:
        session_id_ = e.session_id;
        return;
    case ClaudeEvent::Kind::Assistant: {
        // Zero means there is nothing new to count, and then no usage signal goes out.
        const long long added = e.message ? usage_counter_.add(*e.message) : 0;
        if (added != 0) {
            tokens_ = add_capped(tokens_, added);
            emit usage(tokens_, cost_);
        }
        for (const ClaudeBlock& block : e.blocks) {
            if (block.kind == ClaudeBlock::Kind::Text) {
                // Blocks of only whitespace are skipped, so they reach neither `said_` nor the
                // text signal.
                const QString said = block.text.trimmed();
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
            // User events carry tool results back, so each block is shown as tool output.
            Trimmed cut = trim(result_text(*block.content));
            // Output without text still gets a line: one image gives "(1 image)", three give "(3
            // images)", and none gives "(no output)".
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
        // Set before anything else is read, so a result that reports an error still counts as an
        // answer in answered().
        got_result_ = true;
        bool has_cost = false;
        if (auto c = json_member(event, "total_cost_usd"); c && c->is_number()) {
            cost_ = c->get<double>();
            has_cost = true;
        }
        const long long total = usage_total(json_at(event, "usage"));
        // The total replaces the running count and is not added to it: 1200 counted so far and a
        // total of 1500 leave 1500. A total of zero keeps the running count.
        if (total != 0) tokens_ = total;
        if (total != 0 || has_cost) emit usage(tokens_, cost_);
        const QString result = e.result.trimmed();
        // An empty result leaves `result_` as it was, so the error note below can still use an
        // earlier value.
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
