// CodexTurn: one `codex exec --json` run, read from its event stream.
#include "chat/codex_turn.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status_io.h"
#include "agent_cli/codex_cli.h"
#include "chat/codex_invocation.h"
#include "chat/stream_helpers.h"

#include <QDir>
#include <QFileInfo>

namespace hd {

namespace {

// Checks the inputs of a turn, starts Codex, and turns each JSON line it prints into signals for
// the chat. start() refuses bad input through fail() and gives the finished command to launch();
// handle_line() parses a line into event_, and handle_event() acts on it. Completed agent messages
// collect in said_ and become result_ only when "turn.completed" arrives, which also sets the flag
// that answered() returns. item_tool() words the start of a command or file change, and
// item_output() its end.
QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

// A file change is named after its first change only: "add" gives Write, "delete" gives Delete,
// and any other kind, an empty one included, gives Edit.
std::pair<QString, QString> item_tool(const CodexItem& item) {
    const QString type = qstr(item.type);
    if (type == QLatin1String("command_execution")) {
        const QString name = QStringLiteral("Shell");
        return {name, tool_summary(name, Json{{"command", item.command}})};
    }
    if (type == QLatin1String("file_change")) {
        const QString name = item.first_kind == "add"      ? QStringLiteral("Write")
                             : item.first_kind == "delete" ? QStringLiteral("Delete")
                                                           : QStringLiteral("Edit");
        return {name, tool_summary(name, Json{{"file_path", item.first_path}})};
    }
    const QString name = type.isEmpty() ? QStringLiteral("tool") : type;
    return {name, name};
}

// A command counts as failed only when both exit-code flags are set, so one without a numeric code
// passes as a success. A file change goes by its status instead, and its body lists every changed
// path.
std::pair<QString, bool> item_output(const CodexItem& item) {
    if (item.type == "command_execution") {
        QString body = trim(qstr(item.aggregated_output)).text;
        const bool failed = item.exit_code_number && item.exit_code_nonzero;
        if (body.isEmpty())
            body = failed ? QStringLiteral("(failed, no output)") : QStringLiteral("(no output)");
        return {body, failed};
    }
    if (item.type == "file_change") {
        QStringList paths;
        for (const std::string& path : item.change_paths)
            paths << qstr(path);
        const QString body =
            paths.isEmpty() ? QStringLiteral("(no output)") : paths.join(QStringLiteral(", "));
        return {body, item.status == "failed"};
    }
    return {QString(), false};
}

} // namespace

CodexTurn::CodexTurn(const QString& project_path, QObject* parent)
    : CliRun(project_path, agent_cli(AgentId::Codex).name, parent) {}

QString CodexTurn::unanswered_message() const {
    return QStringLiteral("`codex` ended without finishing its turn.");
}

bool CodexTurn::start(const QString& prompt, const QString& session_id, const QString& mode,
                      const QString& model, const QString& cwd, bool review) {
    if (!startable()) return false;
    const QString program = codex_cli::cli();
    if (program.isEmpty()) {
        fail(QString::fromUtf8(codex_cli::NOT_INSTALLED));
        return false;
    }
    // A review may come without a prompt. For an ordinary message, whitespace alone counts as
    // empty.
    if (!review && prompt.trimmed().isEmpty()) {
        fail(QStringLiteral("This message is empty."));
        return false;
    }
    const QString folder = cwd.isEmpty() ? project_path_ : cwd;
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("`%1` is not a directory.").arg(folder));
        return false;
    }
    // A review starts without a thread even if the caller passes a session id. For a message, a
    // malformed id costs the earlier context but not the turn: it is noted and cleared, because
    // codex_turn_invocation() needs a valid id or an empty string.
    QString thread = review ? QString() : session_id.trimmed();
    if (!thread.isEmpty() && !is_thread_id(thread)) {
        emit note(QString::fromUtf8("The saved Codex thread id isn't valid, so this message starts a new "
                                    "conversation."));
        thread.clear();
    }
    const CodexInvocation call = codex_turn_invocation(prompt, thread, mode, model, review);

    return launch(program, call.args, codex_cli::qt_env(), folder, call.stdin_text);
}

void CodexTurn::handle_line(QByteArrayView line) {
    // A line that read_codex_event() turns down is dropped without a signal.
    if (read_codex_event(line, event_)) handle_event(event_);
}

void CodexTurn::handle_event(const CodexEvent& event) {
    const std::string& type = event.type;
    if (type == "thread.started") {
        const QString id = qstr(event.thread_id);
        if (!id.isEmpty()) session_id_ = id;
        return;
    }
    if (type == "item.started" || type == "item.completed") {
        const CodexItem& item = event.item;
        if (!item.present) return;
        const bool completed = type == "item.completed";
        if (item.type == "agent_message") {
            // Messages are taken at completion only, so no text is shown or stored twice.
            if (!completed) return;
            const QString said = qstr(item.text).trimmed();
            if (said.isEmpty()) return;
            said_ << said;
            emit text(said);
        } else if (item.type == "command_execution" || item.type == "file_change") {
            if (!completed) {
                const auto [name, summary] = item_tool(item);
                emit tool(name, summary);
            } else {
                const auto [body, failed] = item_output(item);
                emit output(body, failed);
            }
        }
        return;
    }
    if (type == "turn.completed") {
        turn_completed_ = true;
        // Input and output count together: 1200 and 300 give 1500. A sum of zero emits nothing and
        // leaves tokens_ as it was.
        const long long spent = event.input_tokens + event.output_tokens;
        if (spent != 0) {
            tokens_ = spent;
            emit usage(tokens_, 0.0);
        }
        result_ = said_.join(QStringLiteral("\n\n")).trimmed();
        return;
    }
    // turn_completed_ is left alone here, so a failure alone never makes answered() true.
    if (type == "turn.failed") {
        // The reason a turn failed; without it the user sees only that it stopped.
        const QString message = qstr(event.error_message);
        // The CLI sends the same message as an "error" event just before: say it once.
        if (message.isEmpty() || message != last_error_)
            emit note(message.isEmpty() ? QStringLiteral("Codex reported an error.") : message);
        return;
    }
    if (type == "error") {
        last_error_ = qstr(event.message);
        emit note(last_error_.isEmpty() ? QStringLiteral("Codex reported an error.") : last_error_);
    }
}

} // namespace hd
