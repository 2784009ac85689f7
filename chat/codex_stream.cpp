/*
 * Runs one Codex turn as a child process and turns its events into signals for the chat. `start`
 * checks the request, has `codex_turn_invocation` build the arguments and input, and launches the
 * program; `handle` then takes the events one at a time. Messages are emitted as they complete and
 * also gathered in `said_`, which becomes `result_` when the turn completes. The thread id, the
 * token count and the last error are kept on the object between events, so the order of events
 * matters.
 */
#include "chat/codex_stream.h"

#include "agent_cli/claude_status_io.h"
#include "agent_cli/codex_cli.h"
#include "chat/claude_stream.h"

#include <QDir>
#include <QFileInfo>

namespace hd {

namespace {

QString str(const Json& obj, const char* key) {
    return json_string(obj, key);
}

// The tool's name and the summary shown when an item starts. A field that is missing or of the
// wrong type gives an empty detail, not an error.
std::pair<QString, QString> item_tool(const Json& item) {
    const QString type = str(item, "type");
    if (type == QLatin1String("command_execution")) {
        QString command;
        if (auto c = json_member(item, "command")) {
            if (c->is_array()) {
                QStringList words;
                for (const Json& w : *c)
                    if (w.is_string()) words << to_qstring(w);
                command = words.join(QLatin1Char(' '));
            } else if (c->is_string()) {
                command = to_qstring(*c);
            }
        }
        const QString name = QStringLiteral("Shell");
        return {name, tool_summary(name, Json{{"command", command.toStdString()}})};
    }
    if (type == QLatin1String("file_change")) {
        const Json& changes = json_at(item, "changes");
        // A copy, since the fallback is a temporary. An empty list or a first entry that isn't an
        // object becomes `{}`, and the lookups below then read "".
        const Json first =
            changes.is_array() && !changes.empty() && changes[0].is_object() ? changes[0] : Json::object();
        const QString kind = str(first, "kind");
        // Only "add" and "delete" have names of their own; every other kind, a missing one
        // included, shows as Edit.
        const QString name = kind == QLatin1String("add")      ? QStringLiteral("Write")
                             : kind == QLatin1String("delete") ? QStringLiteral("Delete")
                                                               : QStringLiteral("Edit");
        return {name, tool_summary(name, Json{{"file_path", str(first, "path").toStdString()}})};
    }
    const QString name = type.isEmpty() ? QStringLiteral("tool") : type;
    return {name, name};
}

// The text shown when an item completes, and whether it failed. A command fails by a nonzero
// numeric exit code, a file change by the status "failed".
std::pair<QString, bool> item_output(const Json& item) {
    const QString type = str(item, "type");
    if (type == QLatin1String("command_execution")) {
        QString body = trim(str(item, "aggregated_output")).text;
        bool failed = false;
        if (auto code = json_member(item, "exit_code"); code && code->is_number())
            failed = code->get<double>() != 0;
        // Output that is empty still gets a line, and its wording tells a silent failure from a
        // silent success.
        if (body.isEmpty())
            body = failed ? QStringLiteral("(failed, no output)") : QStringLiteral("(no output)");
        return {body, failed};
    }
    if (type == QLatin1String("file_change")) {
        QStringList paths;
        const Json& changes = json_at(item, "changes");
        if (changes.is_array())
            for (const Json& change : changes) {
                const QString path = str(change, "path");
                if (change.is_object() && !path.isEmpty()) paths << path;
            }
        const QString body =
            paths.isEmpty() ? QStringLiteral("(no output)") : paths.join(QStringLiteral(", "));
        return {body, str(item, "status") == QLatin1String("failed")};
    }
    return {QString(), false};
}

long long number_or_zero(const Json& obj, const char* key) {
    return json_whole(obj, key); // capped: a float past the 64-bit range or a huge count is no number
}

} // namespace

CodexTurn::CodexTurn(const QString& project_path, QObject* parent)
    : CliRun(project_path, QStringLiteral("codex"), parent) {}

QString CodexTurn::unanswered_message() const {
    return QStringLiteral("`codex` ended without finishing its turn.");
}

// Each check returns false before anything is launched, and all but the first report a reason
// through `fail`. True or false from `launch` is passed on as it is.
bool CodexTurn::start(const QString& prompt, const QString& session_id, const QString& mode,
                      const QString& model, const QString& cwd, bool review) {
    if (!startable()) return false;
    const QString program = codex_cli::cli();
    if (program.isEmpty()) {
        fail(QString::fromUtf8(codex_cli::NOT_INSTALLED));
        return false;
    }
    // A review may come without text: `codex_turn_invocation` then asks for the uncommitted
    // changes instead of sending a message.
    if (!review && prompt.trimmed().isEmpty()) {
        fail(QStringLiteral("This message is empty."));
        return false;
    }
    const QString folder = cwd.isEmpty() ? project_path_ : cwd;
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("`%1` is not a directory.").arg(folder));
        return false;
    }
    // A review never resumes a thread, so the saved id is neither checked nor passed on.
    QString thread = review ? QString() : session_id.trimmed();
    // Must come before the invocation is built, which puts the id among the arguments unchecked. A
    // bad id doesn't stop the turn: the user is told, and the message goes out without "resume".
    if (!thread.isEmpty() && !is_thread_id(thread)) {
        emit note(QString::fromUtf8("The saved Codex thread id isn't valid, so this message starts a new "
                                    "conversation."));
        thread.clear();
    }
    const CodexInvocation call = codex_turn_invocation(prompt, thread, mode, model, review);

    return launch(program, call.args, codex_cli::qt_env(), folder, call.stdin_text);
}

// Sorts events by type; types not named here are ignored, as are items of other kinds.
void CodexTurn::handle(Json& event) {
    const QString type = str(event, "type");
    if (type == QLatin1String("thread.started")) {
        const QString id = str(event, "thread_id");
        // An event without an id must not wipe the one already held.
        if (!id.isEmpty()) session_id_ = id;
        return;
    }
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const Json& item = json_at(event, "item");
        if (!item.is_object()) return;
        const QString kind = str(item, "type");
        const bool completed = type == QLatin1String("item.completed");
        if (kind == QLatin1String("agent_message")) {
            // Messages are taken on completion only, so one that is both started and completed
            // appears once.
            if (!completed) return;
            const QString said = str(item, "text").trimmed();
            if (said.isEmpty()) return;
            said_ << said;
            emit text(said);
        } else if (kind == QLatin1String("command_execution") || kind == QLatin1String("file_change")) {
            // A command or change is shown in two steps, the tool line at its start and the output
            // at its end. The output is emitted from the completed event alone, whether or not a
            // start was seen.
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
    if (type == QLatin1String("turn.completed")) {
        // Set before the usage is looked at, so a turn without counts is complete all the same.
        turn_completed_ = true;
        const Json& used = json_at(event, "usage");
        const long long spent = number_or_zero(used, "input_tokens") + number_or_zero(used, "output_tokens");
        // Input and output are added, 1200 and 300 giving 1500. A sum of zero, as when "usage" is
        // missing, leaves `tokens_` alone and emits nothing.
        if (spent != 0) {
            tokens_ = spent;
            emit usage(tokens_, 0.0);
        }
        // The messages are joined by blank lines: "A" and "B" give "A", an empty line, "B". A turn
        // that said nothing has an empty result.
        result_ = said_.join(QStringLiteral("\n\n")).trimmed();
        return;
    }
    if (type == QLatin1String("turn.failed")) {
        // The reason a turn failed; without it the user sees only that it stopped.
        const Json& error = json_at(event, "error");
        const QString message = str(error, "message");
        // The CLI sends the same message as an "error" event just before: say it once.
        if (message.isEmpty() || message != last_error_)
            emit note(message.isEmpty() ? QStringLiteral("Codex reported an error.") : message);
        return;
    }
    if (type == QLatin1String("error")) {
        // Kept for the "turn.failed" branch to compare with. It is stored even when empty, so it
        // reflects the latest error event and not an older one.
        last_error_ = str(event, "message");
        emit note(last_error_.isEmpty() ? QStringLiteral("Codex reported an error.") : last_error_);
    }
}

} // namespace hd
