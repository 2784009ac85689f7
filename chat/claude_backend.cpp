// ChatConversation's Claude Code side: one kept-open `claude -p` stream-json process.
#include "chat/conversation_state.h"

#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status_io.h"
#include "chat/chat_commands.h"
#include "chat/chat_options.h"
#include "chat/claude_stream.h"
#include "chat/mode_switch.h"
#include "chat/tools_probe.h"

#include <QFileInfo>
#include <QUuid>
#include <utility>

namespace hd {

QStringList ConversationState::launch_args() const {
    QStringList args{QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"),
                     // Answers stream in as they are written, so the panel can draw them live.
                     QStringLiteral("--include-partial-messages")};
    if (!session_id.isEmpty()) args << QStringLiteral("--resume") << session_id; // always a UUID here
    args << QStringLiteral("--permission-mode") << permission_mode;
    if (!model.isEmpty()) args << QStringLiteral("--model") << model;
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

bool ConversationState::ensure_process() {
    if (process_running()) return true;
    const QString program = claude_cli::cli();
    if (program.isEmpty()) {
        add_error(QString::fromUtf8(claude_cli::NOT_INSTALLED));
        return false;
    }
    if (!QFileInfo(project_path).isDir()) {
        add_error(QString::fromUtf8(
                      "This chat's folder %1 isn't there any more — Claude Code can't be started in it.")
                      .arg(project_path));
        return false;
    }
    if (proc) proc->deleteLater(); // the one that ended; its notifications are done
    reader = LineReader();
    stderr_tail = StderrTail();
    saw_init = false;
    launched_mode = permission_mode;
    mode_requests.clear();
    relaunch_after_turn = false;
    auto* p = new QProcess(q);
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

void ConversationState::write_line(const Json& line) {
    if (!process_running()) return;
    QByteArray bytes = QByteArray::fromStdString(line.dump());
    bytes += '\n';
    proc->write(bytes);
}

void ConversationState::write_control(const Json& request) {
    write_control_id(request);
}

QString ConversationState::write_control_id(const Json& request) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    write_line(Json{{"type", "control_request"}, {"request_id", id.toStdString()}, {"request", request}});
    return id;
}

void ConversationState::deliver_claude(const QString& text, const QList<Attachment>& attachments) {
    if (!ensure_process()) {
        pending_summary.reset();
        set_busy(false);
        return;
    }
    write_line(
        Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", compose(text, attachments)}}}});
    turn_base_output = out_total;
    set_live(QString());
    retry_status.clear();
    set_busy(true);
}

void ConversationState::interrupt_claude() {
    if (!process_running()) {
        set_busy(false);
        return;
    }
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
    reader.feed(p->readAllStandardOutput(), [this](Json& event) { handle_line(event); });
    if (p != proc) return; // a handled line dropped the process
    reader.finish([this](Json& event) { handle_line(event); });
    stderr_tail.append(p->readAllStandardError());
    flush_live();
    model_command.reset(); // never confirmed
    // The CLI says why it will not start in Auto ("--dangerously-skip-permissions cannot be used
    // with root/sudo privileges ..."); any other early exit is reported as it is.
    const bool refused_mode = !saw_init && launched_mode == QLatin1String("bypassPermissions") &&
                              permission_mode == launched_mode && !stopping && !suppress_exit_error &&
                              stderr_tail.last_line().contains(QLatin1String("dangerously-skip-permissions"));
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
    if (busy) set_busy(false);
    if (refused_mode) {
        // The CLI would not even start in Auto (as root it never does): the mode goes back to
        // what it was, and the next message runs in that.
        const QString back = find_mode(mode_before_relaunch) && mode_before_relaunch != launched_mode
                                 ? mode_before_relaunch
                                 : DEFAULT_MODE;
        permission_mode = back;
        emit q->settingsChanged();
        emit q->changed();
        add_note(QString::fromUtf8("Claude Code refused to run in Auto, so this chat is back in %1.")
                     .arg(find_mode(back)->label));
    }
}

void ConversationState::handle_line(const Json& json) {
    const ClaudeEvent e = read_claude_event(json);
    switch (e.kind) {
    case ClaudeEvent::Kind::Init:
        saw_init = true;
        // Launched without a tool list, the CLI names every tool it has; a restricted launch
        // names only the chosen ones, which says nothing about the others.
        if (e.tools && !tools) cli_tools = announced_tools() = e.tools;
        if (!model_command) set_reported_model(e.model); // else still the model being left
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
    case ClaudeEvent::Kind::Stream:
        handle_stream(e);
        return;
    case ClaudeEvent::Kind::Retry: {
        // The CLI waits and tries again, sometimes for minutes: say so, or the panel looks hung.
        const long long seconds = std::max<long long>(1, (e.retry_delay_ms + 999) / 1000);
        QString what = e.error.isEmpty() ? QStringLiteral("API error") : QStringLiteral("API ") + e.error;
        if (e.error_status > 0) what += QStringLiteral(" (%1)").arg(e.error_status);
        QString text = QString::fromUtf8("%1 — retrying in %2s").arg(what).arg(seconds);
        if (e.attempt > 0 && e.max_retries > 0)
            text += QStringLiteral(", attempt %1 of %2").arg(e.attempt).arg(e.max_retries);
        set_retry_status(text);
        return;
    }
    case ClaudeEvent::Kind::Status:
        return;
    case ClaudeEvent::Kind::ControlResponse:
        handle_control_response(e);
        return;
    case ClaudeEvent::Kind::Assistant:
        set_retry_status(QString());
        if (!e.nested && !e.blocks.isEmpty()) set_live(QString()); // the finished text takes its place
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
        if (pending_summary) return;
        for (const ClaudeBlock& block : e.blocks) {
            QList<QByteArray> images = result_images(*block.content);
            const QString shot = shot_queue.isEmpty() ? QString() : shot_queue.takeFirst();
            if (!shot.isEmpty() && !block.is_error) {
                if (auto bytes = read_shot(shot)) images << *bytes;
            }
            add_tool_output(result_text(*block.content), block.is_error, images);
            apply_task_result(block, e.tool_use_result);
        }
        return;
    case ClaudeEvent::Kind::Result:
        handle_result(e);
        return;
    case ClaudeEvent::Kind::Other:
        return;
    }
}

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
        if ((block.name == QLatin1String("TaskCreate") || block.name == QLatin1String("TaskUpdate")) &&
            !block.id.isEmpty())
            task_calls[block.id.toStdString()] = {block.name, *block.input};
    }
    if (shot_mode == QLatin1String("free")) {
        QString path;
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
    if (!u || u->context() == 0) return;
    // The CLI repeats a message's usage on every content block it prints as a frame of its
    // own: a message counts as one answer, and only output it has not counted yet is added.
    long long added = u->output;
    bool new_answer = true;
    if (!e.message_id.isEmpty()) {
        auto [it, fresh] = output_by_message.try_emplace(e.message_id.toStdString(), 0);
        new_answer = fresh;
        added = u->output > it->second ? u->output - it->second : 0;
        it->second = std::max(it->second, u->output);
    }
    out_total = add_capped(out_total, added);
    if (new_answer) ++turns;
    peak = std::max(peak, u->context());
    last_usage = *u;
    show_usage();
}

bool ConversationState::apply_task_result(const ClaudeBlock& result, const Json* structured) {
    const auto call = task_calls.find(result.id.toStdString());
    if (call == task_calls.end()) return false;
    const auto [tool, input] = call->second;
    task_calls.erase(call);
    if (result.is_error || !structured) return true;
    if (tool == QLatin1String("TaskCreate")) {
        const Json& task = json_at(*structured, "task");
        const QString id = json_string(task, "id");
        if (id.isEmpty()) return true;
        QString subject = json_string(task, "subject");
        if (subject.isEmpty()) subject = json_string(input, "subject");
        task_board.append({id, FeedTask{subject, QStringLiteral("pending")}});
    } else {
        if (!json_bool(*structured, "success")) return true;
        QString id = json_string(*structured, "taskId");
        if (id.isEmpty()) id = json_string(input, "taskId");
        const QString status = json_string(input, "status");
        for (qsizetype i = 0; i < task_board.size(); ++i) {
            if (task_board[i].first != id) continue;
            if (status == QLatin1String("deleted")) {
                task_board.removeAt(i);
            } else {
                if (!status.isEmpty()) task_board[i].second.status = status;
                if (const QString subject = json_string(input, "subject"); !subject.isEmpty())
                    task_board[i].second.name = subject;
            }
            break;
        }
    }
    QList<FeedTask> tasks;
    for (const auto& entry : task_board)
        tasks << entry.second;
    if (!tasks.isEmpty()) push(FeedItem::task_list(tool, tasks));
    return true;
}

void ConversationState::handle_stream(const ClaudeEvent& e) {
    if (e.nested) return; // a subagent's answer is not the conversation's
    if (e.stream_type == QLatin1String("message_start")) {
        set_retry_status(QString());
        live_message = e.message_id;
        return;
    }
    if (e.stream_type == QLatin1String("content_block_start")) {
        if (e.block_type == QLatin1String("text")) set_live(QString());
        return;
    }
    if (e.stream_type == QLatin1String("content_block_delta")) {
        if (!e.delta_text.isEmpty() && !pending_summary) set_live(live_text + e.delta_text);
        return;
    }
    if (e.stream_type == QLatin1String("message_delta") && e.final_output >= 0 && !pending_summary) {
        // The message's own final figure: the assistant frames carry the early one.
        count_output(e.message_id.isEmpty() ? live_message : e.message_id, e.final_output);
        show_usage();
    }
}

void ConversationState::handle_control_response(const ClaudeEvent& e) {
    auto it = mode_requests.find(e.request_id.toStdString());
    if (it == mode_requests.end()) return;
    const auto [asked, before] = it->second;
    mode_requests.erase(it);
    if (e.accepted) {
        if (permission_mode == asked) emit q->permissionModeApplied(asked);
        return;
    }
    // Refused: the process goes on in the mode it had, and so does the setting.
    const PermissionMode* mode = find_mode(asked);
    QString reason = e.error.trimmed();
    if (reason.isEmpty()) reason = e.error_code;
    add_note(QString::fromUtf8("Claude Code refused to switch to %1%2")
                 .arg(mode ? mode->label : asked,
                      reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason));
    if (permission_mode == asked && find_mode(before)) {
        permission_mode = before;
        emit q->settingsChanged();
        emit q->changed();
    }
}

void ConversationState::set_live(const QString& text) {
    if (text == live_text) return;
    live_text = text;
    emit q->liveTextChanged(text);
}

void ConversationState::flush_live() {
    const QString said = live_text.trimmed();
    set_live(QString());
    if (!said.isEmpty() && !pending_summary) push(FeedItem::bubble(QStringLiteral("assistant"), said));
}

void ConversationState::set_retry_status(const QString& text) {
    if (text == retry_status) return;
    retry_status = text;
    if (!busy || interrupting) return;
    emit q->statusChanged(text.isEmpty() ? QString::fromUtf8("⎋ to stop")
                                         : text + QString::fromUtf8(" · ⎋ to stop"));
}

void ConversationState::count_output(const QString& message_id, long long output) {
    if (message_id.isEmpty()) return;
    auto it = output_by_message.find(message_id.toStdString());
    if (it == output_by_message.end()) return; // never counted: no reading to correct
    out_total += output - it->second;
    it->second = output;
}

void ConversationState::show_usage() {
    if (!last_usage) return;
    Usage reading;
    reading.context = last_usage->context();
    reading.output = out_total;
    reading.model = reported_model;
    reading.cache_read = last_usage->cache_read;
    reading.cache_write = last_usage->cache_write;
    reading.fresh = last_usage->fresh;
    reading.turns = turns;
    reading.peak = peak;
    set_usage(reading, reading.window());
}

void ConversationState::take_model_command(const QString& name) {
    const QString alias =
        name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ? QString() : name.toLower();
    if (is_model_choice(agent, alias)) {
        model = alias;
        if (!reported_model.isEmpty()) {
            reported_model.clear();
            emit q->modelChanged(QString());
        }
        emit q->settingsChanged();
        emit q->changed();
        return;
    }
    set_reported_model(name);
}

void ConversationState::handle_result(const ClaudeEvent& e) {
    const bool was_interrupted = interrupting;
    if (const std::optional<QString> asked = std::exchange(model_command, std::nullopt);
        asked && !e.is_error && e.result.trimmed().startsWith(QLatin1String("Set model to")))
        take_model_command(*asked);
    flush_live();
    set_retry_status(QString());
    if (!pending_summary && e.result_output > 0 && last_usage) {
        // The turn's final output as the CLI sums it: the figures the transcript keeps too.
        out_total = turn_base_output + e.result_output;
        turn_base_output = out_total;
        show_usage();
    }
    set_busy(false);
    if (relaunch_after_turn) {
        // A mode the running process cannot take: the next message starts it anew in that mode.
        relaunch_after_turn = false;
        restart_process();
    }
    if (pending_summary) {
        const QStringList pieces = *pending_summary;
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
    if (was_interrupted) {
        add_note(QStringLiteral("Stopped."));
        return;
    }
    if (!e.is_error) return;
    QString text = e.result.trimmed();
    // A session that could not even start says why in its errors, not its result.
    if (text.isEmpty() && !e.startup_failure.isEmpty()) text = e.errors.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Stopped: %1").arg(e.subtype.isEmpty() ? QStringLiteral("error") : e.subtype);
    add_error(text);
    if (e.startup_failure == QLatin1String("resume_target_not_found") && !session_id.isEmpty()) {
        // Resuming it again would fail the same way for ever: the next process starts afresh.
        set_session(QString());
        restart_process();
        add_note(QString::fromUtf8(
            "That conversation can't be resumed any more — the next message starts a new one."));
    }
}

} // namespace hd
