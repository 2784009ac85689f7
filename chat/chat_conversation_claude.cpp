// ChatConversation's Claude Code side: one kept-open `claude -p` stream-json process.
#include "chat/chat_conversation_p.h"

#include "chat/chat_commands.h"
#include "chat/chat_options.h"
#include "chat/claude_stream.h"
#include "terminal/claude_cli.h"
#include "terminal/claude_status_io.h"

#include <QFileInfo>
#include <QUuid>

namespace hd {

// Drives a Claude Code conversation over one long-lived process, with JSON lines going in on its
// input and coming back on its output. `deliver_claude` starts the process when none runs and
// writes the message; output then passes through `reader` to `handle_line`, which turns each event
// into feed items, usage or the end of the turn. A turn ends in `handle_result`, or in the exit
// and error handlers if the process goes first. Those handlers compare their process with `proc`,
// so a replaced one is ignored. Settings are read at launch, and a set `pending_summary` keeps
// answers out of the feed.
QStringList ConversationState::launch_args() const {
    QStringList args{QStringLiteral("-p"),          QStringLiteral("--output-format"),
                     QStringLiteral("stream-json"), QStringLiteral("--input-format"),
                     QStringLiteral("stream-json"), QStringLiteral("--verbose")};
    if (!session_id.isEmpty()) args << QStringLiteral("--resume") << session_id; // always a UUID here
    args << QStringLiteral("--permission-mode") << permission_mode;
    if (!model.isEmpty()) args << QStringLiteral("--model") << model;
    // No value leaves the flag out, while an empty list still passes "--tools" with an empty
    // argument; the two mean opposite things.
    if (tools) {
        QStringList names = *tools;
        std::sort(names.begin(), names.end());
        args << QStringLiteral("--tools") << names.join(QLatin1Char(','));
    }
    if (shot_mode == QLatin1String("free"))
        args << QStringLiteral("--append-system-prompt") << FREE_SHOT_PROMPT;
    return args;
}

bool ConversationState::process_running() const {
    return proc && proc->state() != QProcess::NotRunning;
}

// Returns true only when a process is there to write to. On false, the reason is already in the
// feed, so callers just have to end the turn.
bool ConversationState::ensure_process() {
    if (process_running()) return true;
    const QString program = claude_cli::cli();
    if (program.isEmpty()) {
        add_error(QString::fromUtf8(claude_cli::NOT_INSTALLED));
        return false;
    }
    // Checked up front, because a missing working folder would otherwise surface as a failed start
    // and put the blame on the program.
    if (!QFileInfo(project_path).isDir()) {
        add_error(QString::fromUtf8(
                      "This chat's folder %1 isn't there any more — Claude Code can't be started in it.")
                      .arg(project_path));
        return false;
    }
    if (proc) proc->deleteLater(); // the one that ended; its notifications are done
    // Started afresh so that half a line left by the previous process is not glued to the first
    // line of this one, nor its old error text quoted for a new exit.
    reader = LineReader();
    stderr_tail = StderrTail();
    saw_init = false;
    auto* p = new QProcess(q);
    // Assigned before `start`, since the handlers below compare against it and a failure can be
    // signalled from inside `start`.
    proc = p;
    p->setProgram(program);
    p->setArguments(launch_args());
    p->setProcessEnvironment(claude_cli::qt_env());
    p->setWorkingDirectory(project_path);
    QObject::connect(p, &QProcess::readyReadStandardOutput, q, [this, p] {
        if (p == proc) on_stdout();
    });
    QObject::connect(p, &QProcess::readyReadStandardError, q, [this, p] {
        if (p == proc) stderr_tail.append(p->readAllStandardError());
    });
    QObject::connect(p, &QProcess::finished, q,
                     [this, p](int code, QProcess::ExitStatus status) { on_finished(p, code, status); });
    QObject::connect(p, &QProcess::errorOccurred, q,
                     [this, p](QProcess::ProcessError error) { on_process_error(p, error); });
    p->start();
    return proc == p; // a start that failed at once has been reported and dropped
}

// Without a running process the line is dropped silently, so a caller that needs delivery calls
// `ensure_process` first.
void ConversationState::write_line(const Json& line) {
    if (!process_running()) return;
    QByteArray bytes = QByteArray::fromStdString(line.dump());
    // The line feed ends the message. `dump` without an indent keeps the object on one line and
    // escapes line feeds inside strings, so this is the only raw one.
    bytes += '\n';
    proc->write(bytes);
}

void ConversationState::write_control(const Json& request) {
    write_line(Json{{"type", "control_request"},
                    {"request_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                    {"request", request}});
}

// Busy is turned on by the callers as well; on failure it must be turned off here, because no
// result or exit will follow.
void ConversationState::deliver_claude(const QString& text, const QList<Attachment>& attachments) {
    if (!ensure_process()) {
        pending_summary.reset();
        set_busy(false);
        return;
    }
    write_line(
        Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", compose(text, attachments)}}}});
    set_busy(true);
}

void ConversationState::interrupt_claude() {
    // With no process, no result can arrive to end the turn, so it ends here.
    if (!process_running()) {
        set_busy(false);
        return;
    }
    // Stays set until the turn ends; `handle_result` and `on_finished` read it to write "Stopped."
    // instead of an error.
    interrupting = true;
    write_control(Json{{"subtype", "interrupt"}});
    emit q->statusChanged(QString::fromUtf8("Stopping…"));
    interrupt_watchdog->start();
}

void ConversationState::on_stdout() {
    reader.feed(proc->readAllStandardOutput(), [this](Json& event) { handle_line(event); });
}

void ConversationState::on_process_error(QProcess* p, QProcess::ProcessError error) {
    // No exit notification follows a program that never started: end the turn here.
    if (error != QProcess::FailedToStart || p != proc) return;
    const QString reason = p->errorString();
    // Cleared and disconnected first, so nothing more from this process is acted on. `deleteLater`
    // is needed because this runs inside one of the process's own signals.
    proc = nullptr;
    p->disconnect();
    p->deleteLater();
    if (stopping) return;
    add_error(QStringLiteral("`claude` could not be started: %1").arg(reason));
    pending_summary.reset();
    suppress_exit_error = false;
    set_busy(false);
}

void ConversationState::on_finished(QProcess* p, int code, QProcess::ExitStatus status) {
    if (p != proc) return;
    // Reads what is still buffered before judging the exit: if the turn's result is in there, busy
    // goes off and the exit is not reported as unexpected.
    reader.feed(p->readAllStandardOutput(), [this](Json& event) { handle_line(event); });
    if (p != proc) return; // a handled line dropped the process
    reader.finish([this](Json& event) { handle_line(event); });
    stderr_tail.append(p->readAllStandardError());
    // An exit while idle is no error, as the next message simply starts another process.
    if (!stopping && !suppress_exit_error && busy) {
        if (interrupting) {
            add_note(QStringLiteral("Stopped."));
        } else {
            QString message = status == QProcess::CrashExit
                                  ? QStringLiteral("claude exited unexpectedly (signal %1).").arg(code)
                                  : QStringLiteral("claude exited unexpectedly (%1).").arg(code);
            const QString last = stderr_tail.last_line();
            if (!last.isEmpty()) message += QLatin1Char(' ') + last.left(200);
            add_error(message);
        }
    }
    suppress_exit_error = false;
    pending_summary.reset();
    // `proc` keeps pointing at the ended process; `process_running` sees it as not running and
    // `ensure_process` deletes it at the next start.
    if (busy) set_busy(false);
}

void ConversationState::handle_line(const Json& json) {
    const ClaudeEvent e = read_claude_event(json);
    switch (e.kind) {
    case ClaudeEvent::Kind::Init:
        saw_init = true;
        set_reported_model(e.model);
        // Keeping the CLI's latest id is what lets a later launch pass it to "--resume".
        if (!e.session_id.isEmpty() && e.session_id != session_id) set_session(e.session_id);
        if (e.slash_commands && set_announced_commands(project_path, *e.slash_commands))
            emit q->commandsChanged(commands());
        return;
    case ClaudeEvent::Kind::CompactBoundary:
        if (e.pre_tokens > 0 && e.post_tokens > 0)
            add_note(QString::fromUtf8("Compacted: %1 → %2 tokens.")
                         .arg(fmt_tokens(e.pre_tokens), fmt_tokens(e.post_tokens)));
        else
            add_note(QStringLiteral("Compacted."));
        return;
    case ClaudeEvent::Kind::Assistant:
        // During a recap only text is kept. Returning before `note_usage` and `handle_block`
        // leaves the meter, the feed and `shot_queue` untouched.
        if (pending_summary) {
            for (const ClaudeBlock& block : e.blocks)
                if (block.kind == ClaudeBlock::Kind::Text) *pending_summary << block.text;
            return;
        }
        note_usage(e);
        for (const ClaudeBlock& block : e.blocks)
            handle_block(block);
        return;
    case ClaudeEvent::Kind::User:
        // The calls behind these results never reached `handle_block`, so they queued nothing;
        // taking an entry here would shift the queue for later results.
        if (pending_summary) return;
        for (const ClaudeBlock& block : e.blocks) {
            QList<QByteArray> images = result_images(*block.content);
            // One entry is taken per result, failed ones included, to keep results paired with
            // calls. An empty path means there is no picture to load.
            const QString shot = shot_queue.isEmpty() ? QString() : shot_queue.takeFirst();
            if (!shot.isEmpty() && !block.is_error) {
                if (auto bytes = read_shot(shot)) images << *bytes;
            }
            add_tool_output(result_text(*block.content), block.is_error, images);
        }
        return;
    case ClaudeEvent::Kind::Result:
        handle_result(e);
        return;
    case ClaudeEvent::Kind::Other:
        return;
    }
}

// Blank text gives no bubble. A tool call draws a task list when its input holds tasks, otherwise
// a one-line summary.
void ConversationState::handle_block(const ClaudeBlock& block) {
    if (block.kind == ClaudeBlock::Kind::Text) {
        const QString said = block.text.trimmed();
        if (!said.isEmpty()) push(FeedItem::bubble(QStringLiteral("assistant"), said));
        return;
    }
    if (block.kind != ClaudeBlock::Kind::ToolUse) return;
    if (auto tasks = extract_tasks(block.name, *block.input)) {
        QList<FeedTask> list;
        for (const TaskEntry& t : *tasks)
            list << FeedTask{t.name, t.status};
        push(FeedItem::task_list(block.name, list));
    } else {
        push(FeedItem::tool_line(block.name, tool_summary(block.name, *block.input)));
    }
    if (shot_mode == QLatin1String("free")) {
        QString path;
        // Other tools, and a Bash command that is not a string, leave the path empty, yet it is
        // still queued below.
        if (block.name == QLatin1String("Bash")) {
            const Json& command = json_at(*block.input, "command");
            if (command.is_string()) path = shot_path_in(to_qstring(command));
        }
        shot_queue << path; // one entry per call keeps the queue in step with the results
    }
}

void ConversationState::note_usage(const ClaudeEvent& e) {
    set_reported_model(e.model);
    if (!e.message) return;
    const auto u = message_usage(*e.message);
    // A context of 0 would hide the meter, so such a message is skipped and the last reading
    // stays.
    if (!u || u->context() == 0) return;
    // The CLI repeats a message's usage on every content block it prints as a frame of its
    // own: a message counts as one answer, and only output it has not counted yet is added.
    long long added = u->output;
    bool new_answer = true;
    if (!e.message_id.isEmpty()) {
        // Keeps the highest output seen per message id. Frames of one message with outputs 5, 5
        // and 40 add 5, 0 and 35: 40 in total and one turn. A lower repeat adds 0 and does not
        // pull the mark down. Without an id, each frame counts in full as its own turn.
        auto [it, fresh] = output_by_message.try_emplace(e.message_id.toStdString(), 0);
        new_answer = fresh;
        added = u->output > it->second ? u->output - it->second : 0;
        it->second = std::max(it->second, u->output);
    }
    out_total = add_capped(out_total, added);
    if (new_answer) ++turns;
    peak = std::max(peak, u->context());
    Usage reading;
    reading.context = u->context();
    reading.output = out_total;
    reading.model = reported_model;
    reading.cache_read = u->cache_read;
    reading.cache_write = u->cache_write;
    reading.fresh = u->fresh;
    reading.turns = turns;
    reading.peak = peak;
    set_usage(reading, reading.window());
}

void ConversationState::handle_result(const ClaudeEvent& e) {
    // Read before `set_busy(false)` ends the turn, because an interrupt does not outlast its turn.
    const bool was_interrupted = interrupting;
    set_busy(false);
    if (pending_summary) {
        const QStringList pieces = *pending_summary;
        // Reset before the outcome is handled, so that a conversation started from the recap does
        // not have its own answers collected as another recap.
        pending_summary.reset();
        if (was_interrupted) {
            add_note(QString::fromUtf8("Summarization stopped — nothing cleared."));
        } else if (e.is_error) {
            add_error(QString::fromUtf8("Could not summarize the conversation — nothing cleared. ") +
                      e.result);
        } else {
            start_new_from_summary(pieces.join(QString()).trimmed());
        }
        return;
    }
    // Tested before `is_error`, so a turn the user stopped reads "Stopped." even if the CLI marks
    // it as an error.
    if (was_interrupted) {
        add_note(QStringLiteral("Stopped."));
        return;
    }
    if (!e.is_error) return;
    QString text = e.result.trimmed();
    // A session that could not even start says why in its errors, not its result.
    if (text.isEmpty() && !e.startup_failure.isEmpty()) text = e.errors.join(QLatin1Char(' ')).trimmed();
    // Last resort, so that the error bubble is never empty: with subtype "error_during_execution"
    // it reads "Stopped: error_during_execution", and with none "Stopped: error".
    if (text.isEmpty())
        text = QStringLiteral("Stopped: %1").arg(e.subtype.isEmpty() ? QStringLiteral("error") : e.subtype);
    add_error(text);
    // The id is forgotten before the restart, because `launch_args` adds "--resume" whenever one
    // is held.
    if (e.startup_failure == QLatin1String("resume_target_not_found") && !session_id.isEmpty()) {
        // Resuming it again would fail the same way for ever: the next process starts afresh.
        set_session(QString());
        restart_process();
        add_note(QString::fromUtf8(
            "That conversation can't be resumed any more — the next message starts a new one."));
    }
}

} // namespace hd
