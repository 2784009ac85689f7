// ClaudeBackend's event stream: each line `claude -p` writes becomes feed items, meter readings,
// task-board changes or the answer to a control request.
#include "chat/claude_backend.h"

#include "agent_cli/claude_status_io.h"
#include "chat/chat_commands.h"
#include "chat/chat_options.h"
#include "chat/conversation_state.h"
#include "chat/stream_helpers.h"
#include "chat/tools_probe.h"

#include <algorithm>
#include <utility>

namespace hd {

// Called once per parsed line by on_stdout(), and by on_finished() for output still unread when
// the process ends. While pending_summary is set, the turn's answer is collected as text instead
// of drawn, so several branches check it before they touch the feed or the meter.
void ClaudeBackend::handle_line(const Json& json) {
    const ClaudeEvent e = read_claude_event(json);
    switch (e.kind) {
    case ClaudeEvent::Kind::Init:
        // on_finished() reads this flag: an exit before any Init can mean the CLI refused the
        // launch mode, an exit after it cannot.
        saw_init_ = true;
        // Launched without a tool list, the CLI names every tool it has; a restricted launch
        // names only the chosen ones, which says nothing about the others.
        if (e.tools && !state_.tools) state_.cli_tools = announced_tools() = e.tools;
        if (!model_command_) state_.set_reported_model(e.model); // else still the model being left
        if (!e.session_id.isEmpty() && e.session_id != state_.session_id) state_.set_session(e.session_id);
        if (e.slash_commands && set_announced_commands(state_.project_path, *e.slash_commands))
            emit state_.q->commandsChanged(state_.commands());
        return;
    case ClaudeEvent::Kind::CompactBoundary:
        // Both figures are needed for the comparison; with either one missing or zero the note
        // goes out without numbers.
        if (e.pre_tokens > 0 && e.post_tokens > 0)
            state_.add_note(QString::fromUtf8("Compacted: %1 → %2 tokens.")
                                .arg(fmt_tokens(e.pre_tokens), fmt_tokens(e.post_tokens)));
        else
            state_.add_note(QStringLiteral("Compacted."));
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
        // Nested frames and frames without blocks leave the live text alone, since they don't
        // carry the finished form of what is being streamed.
        if (!e.nested && !e.blocks.isEmpty()) state_.set_live(QString()); // the finished text takes its place
        // Summary text is gathered here and joined in handle_result(). Returning early keeps these
        // frames out of the feed and the usage counts, and their tool calls out of shot_queue,
        // which matches the User branch skipping their results.
        if (state_.pending_summary) {
            for (const ClaudeBlock& block : e.blocks)
                if (block.kind == ClaudeBlock::Kind::Text) *state_.pending_summary << block.text;
            return;
        }
        note_usage(e);
        for (const ClaudeBlock& block : e.blocks)
            handle_block(block);
        return;
    case ClaudeEvent::Kind::User:
        if (state_.pending_summary) return;
        for (const ClaudeBlock& block : e.blocks) {
            QList<QByteArray> images = result_images(*block.content);
            // An entry is taken for each result block, even a failed one, because handle_block()
            // queued one per tool call; skipping it on an error would hand this call's shot to the
            // next result. An empty entry means the call named no shot.
            const QString shot = state_.shot_queue.isEmpty() ? QString() : state_.shot_queue.takeFirst();
            if (!shot.isEmpty() && !block.is_error) {
                if (auto bytes = state_.read_shot(shot)) images << *bytes;
            }
            const QString text = result_text(*block.content);
            state_.add_tool_output(text, block.is_error, images);
            state_.offer_mode_after(text, block.is_error);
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

// Turns one block of an assistant frame into feed items. Text becomes a bubble unless it is blank,
// a tool call becomes a task list or a tool line, and other kinds are ignored.
void ClaudeBackend::handle_block(const ClaudeBlock& block) {
    if (block.kind == ClaudeBlock::Kind::Text) {
        const QString said = block.text.trimmed();
        if (!said.isEmpty()) state_.push(FeedItem::bubble(QStringLiteral("assistant"), said));
        return;
    }
    if (block.kind != ClaudeBlock::Kind::ToolUse) return;
    // A call whose input already yields tasks is drawn at once. TaskCreate and TaskUpdate change
    // the board only when their result arrives, so the call is kept in task_calls under its id for
    // apply_task_result() to pick up; without an id it could not be matched.
    if (auto tasks = extract_tasks(block.name, *block.input)) {
        QList<FeedTask> list;
        for (const TaskEntry& t : *tasks)
            list << FeedTask{t.name, t.status};
        state_.push(FeedItem::task_list(block.name, list));
    } else {
        state_.push(FeedItem::tool_line(block.name, tool_summary(block.name, *block.input)));
        if ((block.name == QLatin1String("TaskCreate") || block.name == QLatin1String("TaskUpdate")) &&
            !block.id.isEmpty())
            state_.task_calls[block.id.toStdString()] = {block.name, *block.input};
    }
    if (state_.shot_mode == QLatin1String("free")) {
        // Stays empty for tools other than Bash and for a Bash input without a string command, and
        // is queued all the same.
        QString path;
        if (block.name == QLatin1String("Bash")) {
            const Json& command = json_at(*block.input, "command");
            if (command.is_string()) path = shot_path_in(to_qstring(command));
        }
        state_.shot_queue << path; // one entry per call keeps the queue in step with the results
    }
}

void ClaudeBackend::note_usage(const ClaudeEvent& e) {
    // Done before the usage checks, so a frame that names a model updates it even when it carries
    // no usable usage.
    state_.set_reported_model(e.model);
    if (!e.message) return;
    const auto u = message_usage(*e.message);
    if (!u || u->context() == 0) return;
    // The CLI repeats a message's usage on every content block it prints as a frame of its
    // own: a message counts as one answer, and only output it has not counted yet is added.
    long long added = u->output;
    bool new_answer = true;
    if (!e.message_id.isEmpty()) {
        // A first sighting inserts 0, so its whole output is added; later frames add only the
        // growth. Outputs of 3, 3 and 8 for one message add 3, 0 and 5, and count as one turn. A
        // lower figure adds nothing and leaves the stored maximum. A frame without a message id
        // skips this and counts as an answer of its own.
        auto [it, fresh] = state_.output_by_message.try_emplace(e.message_id.toStdString(), 0);
        new_answer = fresh;
        added = u->output > it->second ? u->output - it->second : 0;
        it->second = std::max(it->second, u->output);
    }
    state_.out_total = add_capped(state_.out_total, added);
    if (new_answer) ++state_.turns;
    state_.peak = std::max(state_.peak, u->context());
    state_.last_usage = *u;
    show_usage();
}

// Matches a result to the call remembered by handle_block() and updates task_board from the two
// together: the result supplies the id or the success flag, the call's input the status and
// subject. The remembered call is used up whatever the result says, so a failed one leaves no
// entry behind.
bool ClaudeBackend::apply_task_result(const ClaudeBlock& result, const Json* structured) {
    const auto call = state_.task_calls.find(result.id.toStdString());
    if (call == state_.task_calls.end()) return false;
    // Copied, not bound by reference, because the entry is erased on the next line.
    const auto [tool, input] = call->second;
    state_.task_calls.erase(call);
    if (result.is_error || !structured) return true;
    if (tool == QLatin1String("TaskCreate")) {
        const Json& task = json_at(*structured, "task");
        const QString id = json_string(task, "id");
        // Without an id no later TaskUpdate could find the task, so it is not put on the board.
        if (id.isEmpty()) return true;
        QString subject = json_string(task, "subject");
        if (subject.isEmpty()) subject = json_string(input, "subject");
        state_.task_board.append({id, FeedTask{subject, QStringLiteral("pending")}});
    } else {
        // An update not reported as successful leaves the board as it was and draws nothing.
        if (!json_bool(*structured, "success")) return true;
        QString id = json_string(*structured, "taskId");
        if (id.isEmpty()) id = json_string(input, "taskId");
        const QString status = json_string(input, "status");
        for (qsizetype i = 0; i < state_.task_board.size(); ++i) {
            if (state_.task_board[i].first != id) continue;
            if (status == QLatin1String("deleted")) {
                // Removing shifts the later entries down; the break below ends the loop before the
                // index is used again.
                state_.task_board.removeAt(i);
            } else {
                // Only the fields the update names are changed: an update with just a status keeps
                // the task's name, and the reverse.
                if (!status.isEmpty()) state_.task_board[i].second.status = status;
                if (const QString subject = json_string(input, "subject"); !subject.isEmpty())
                    state_.task_board[i].second.name = subject;
            }
            break;
        }
    }
    QList<FeedTask> tasks;
    for (const auto& entry : state_.task_board)
        tasks << entry.second;
    // The whole board is pushed as a new feed item after each change. Deleting the last task
    // leaves it empty, and then nothing is drawn.
    if (!tasks.isEmpty()) state_.push(FeedItem::task_list(tool, tasks));
    return true;
}

// Follows one answer as it is written: message_start records whose it is, content_block_start
// clears the live text for a new text block, each delta extends it, and message_delta brings the
// output count. The finished text itself arrives as an Assistant frame in handle_line().
void ClaudeBackend::handle_stream(const ClaudeEvent& e) {
    if (e.nested) return; // a subagent's answer is not the conversation's
    if (e.stream_type == QLatin1String("message_start")) {
        set_retry_status(QString());
        // Kept for the message_delta that closes this message, which may come without an id of its
        // own.
        live_message_ = e.message_id;
        return;
    }
    if (e.stream_type == QLatin1String("content_block_start")) {
        if (e.block_type == QLatin1String("text")) state_.set_live(QString());
        return;
    }
    if (e.stream_type == QLatin1String("content_block_delta")) {
        // Summary text is not shown live. The deltas are pieces, so each is appended: "Hel" and
        // then "lo" shows "Hello".
        if (!e.delta_text.isEmpty() && !state_.pending_summary)
            state_.set_live(state_.live_text + e.delta_text);
        return;
    }
    if (e.stream_type == QLatin1String("message_delta") && e.final_output >= 0 && !state_.pending_summary) {
        // The message's own final figure: the assistant frames carry the early one.
        count_output(e.message_id.isEmpty() ? live_message_ : e.message_id, e.final_output);
        show_usage();
    }
}

// Settles a request made by apply_mode(). Ids not in mode_requests_, such as that of an interrupt,
// are ignored here.
void ClaudeBackend::handle_control_response(const ClaudeEvent& e) {
    auto it = mode_requests_.find(e.request_id.toStdString());
    if (it == mode_requests_.end()) return;
    const auto [asked, before] = it->second;
    mode_requests_.erase(it);
    if (e.accepted) {
        // Announced only if the setting is still the one asked for; after a further change, this
        // answer concerns a mode already left behind.
        if (state_.permission_mode == asked) emit state_.q->permissionModeApplied(asked);
        return;
    }
    // Refused: the process goes on in the mode it had, and so does the setting.
    const PermissionMode* mode = find_mode(asked);
    QString reason = e.error.trimmed();
    if (reason.isEmpty()) reason = e.error_code;
    state_.add_note(QString::fromUtf8("Claude Code refused to switch to %1%2")
                        .arg(mode ? mode->label : asked,
                             reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason));
    // Puts the old mode back only if nothing has changed the setting since. If A was asked for and
    // then B, a refusal of A finds B in place and leaves it.
    if (state_.permission_mode == asked && find_mode(before)) {
        state_.permission_mode = before;
        emit state_.q->settingsChanged();
        emit state_.q->changed();
    }
}

// Runs when a turn's result arrives and when the process exits. After a complete answer the
// Assistant frame has already cleared live_text, so the text is not pushed twice. It has to run
// while pending_summary is still set, or a cut-off summary would appear as an answer.
void ClaudeBackend::flush_live() {
    const QString said = state_.live_text.trimmed();
    state_.set_live(QString());
    if (!said.isEmpty() && !state_.pending_summary)
        state_.push(FeedItem::bubble(QStringLiteral("assistant"), said));
}

void ClaudeBackend::set_retry_status(const QString& text) {
    // Many events clear the status, so an unchanged text returns here without emitting the signal
    // again.
    if (text == retry_status_) return;
    retry_status_ = text;
    // The text is remembered even when it isn't shown. During an interrupt the "Stopping…" set by
    // interrupt() must stay on the strip.
    if (!state_.busy || state_.interrupting) return;
    emit state_.q->statusChanged(text.isEmpty() ? QString::fromUtf8("⎋ to stop")
                                                : text + QString::fromUtf8(" · ⎋ to stop"));
}

void ClaudeBackend::count_output(const QString& message_id, long long output) {
    if (message_id.isEmpty()) return;
    auto it = state_.output_by_message.find(message_id.toStdString());
    if (it == state_.output_by_message.end()) return; // never counted: no reading to correct
    // Replaces the counted figure with the final one by adding the difference: 5 counted and 120
    // final adds 115. Storing the final figure keeps a repeated event from adding it twice.
    state_.out_total += output - it->second;
    it->second = output;
}

// Combines two scopes: context and the cache and fresh figures come from the latest answer alone,
// while output, turns and peak are running values. Nothing is shown until note_usage() has stored
// a first reading.
void ClaudeBackend::show_usage() {
    if (!state_.last_usage) return;
    Usage reading;
    reading.context = state_.last_usage->context();
    reading.output = state_.out_total;
    reading.model = state_.reported_model;
    reading.cache_read = state_.last_usage->cache_read;
    reading.cache_write = state_.last_usage->cache_write;
    reading.fresh = state_.last_usage->fresh;
    reading.turns = state_.turns;
    reading.peak = state_.peak;
    state_.set_usage(reading, reading.window());
}

void ClaudeBackend::take_model_command(const QString& name) {
    // "default" in any letter case becomes the empty alias, the reverse of apply_model(), which
    // sends "default" for an empty one. With an empty model, claude_launch_args() passes no
    // --model.
    const QString alias =
        name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ? QString() : name.toLower();
    if (is_model_choice(alias)) {
        state_.model = alias;
        // The old model's name is cleared so it isn't shown beside the new pin; the next frame
        // that names a model fills it again.
        if (!state_.reported_model.isEmpty()) {
            state_.reported_model.clear();
            emit state_.q->modelChanged(QString());
        }
        emit state_.q->settingsChanged();
        emit state_.q->changed();
        return;
    }
    state_.set_reported_model(name);
}

// Ends the turn. The live text and the meter are settled first, then the turn is marked as no
// longer busy, and only then is the outcome reported as a summary, a stop or an error.
void ClaudeBackend::handle_result(const ClaudeEvent& e) {
    // Read before set_busy() and restart() run, so the branches below judge how this turn ended
    // and not the state those calls leave.
    const bool was_interrupted = state_.interrupting;
    // The exchange empties model_command_ whatever the outcome, so a refused switch can't be
    // confirmed by a later turn's result.
    if (const std::optional<QString> asked = std::exchange(model_command_, std::nullopt);
        asked && !e.is_error && e.result.trimmed().startsWith(QLatin1String("Set model to")))
        take_model_command(*asked);
    flush_live();
    set_retry_status(QString());
    if (!state_.pending_summary && e.result_output > 0 && state_.last_usage) {
        // The turn's final output as the CLI sums it: the figures the transcript keeps too.
        state_.out_total = state_.turn_base_output + e.result_output;
        state_.turn_base_output = state_.out_total;
        show_usage();
    }
    state_.set_busy(false);
    if (relaunch_after_turn_) {
        // A mode the running process cannot take: the next message starts it anew in that mode.
        relaunch_after_turn_ = false;
        restart();
    }
    if (state_.pending_summary) {
        // Copied out before the reset, so pending_summary is already clear when the new
        // conversation starts. Only a turn that neither failed nor was interrupted replaces the
        // conversation.
        const QStringList pieces = *state_.pending_summary;
        state_.pending_summary.reset();
        if (was_interrupted) {
            state_.add_note(QString::fromUtf8("Summarization stopped — nothing cleared."));
        } else if (e.is_error) {
            state_.add_error(QString::fromUtf8("Could not summarize the conversation — nothing cleared. ") +
                             e.result);
        } else {
            state_.start_new_from_summary(pieces.join(QString()).trimmed());
        }
        return;
    }
    // Checked before is_error, so a turn the user stopped gets a plain note even if the CLI
    // reports it as an error.
    if (was_interrupted) {
        state_.add_note(QStringLiteral("Stopped."));
        return;
    }
    if (!e.is_error) return;
    QString text = e.result.trimmed();
    // A session that could not even start says why in its errors, not its result.
    if (text.isEmpty() && !e.startup_failure.isEmpty()) text = e.errors.join(QLatin1Char(' ')).trimmed();
    // Last resort when neither the result nor the errors hold any text: the subtype is named, or
    // just "error" if that is empty too.
    if (text.isEmpty())
        text = QStringLiteral("Stopped: %1").arg(e.subtype.isEmpty() ? QStringLiteral("error") : e.subtype);
    state_.add_error(text);
    if (e.startup_failure == QLatin1String("resume_target_not_found") && !state_.session_id.isEmpty()) {
        // Resuming it again would fail the same way for ever: the next process starts afresh.
        state_.set_session(QString());
        restart();
        state_.add_note(QString::fromUtf8(
            "That conversation can't be resumed any more — the next message starts a new one."));
    }
}

} // namespace hd
