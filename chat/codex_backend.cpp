// ChatConversation's Codex side: one `codex exec --json` turn per message, and the local answers
// to "/status" and "/usage".
#include "chat/conversation_state.h"

#include "agent_cli/codex_cli.h"
#include "agent_cli/codex_status_readers.h"
#include "chat/codex_stream.h"

namespace hd {

bool ConversationState::codex_running() const {
    return codex_turn && codex_turn->running();
}

void ConversationState::deliver_codex(const QString& text, const QList<Attachment>& attachments,
                                      bool review) {
    if (codex_cli::cli().isEmpty()) {
        add_error(QString::fromUtf8(codex_cli::NOT_INSTALLED));
        set_busy(false);
        return;
    }
    if (!attachments.isEmpty())
        add_note(QString::fromUtf8(
            "Attachments aren't sent to Codex in this panel yet — only the text went through."));
    auto* turn = new CodexTurn(project_path, q);
    QObject::connect(turn, &CodexTurn::text, q, [this, turn](const QString& said) {
        if (turn != codex_turn) return;
        codex_said = true;
        push(FeedItem::bubble(QStringLiteral("assistant"), said));
    });
    QObject::connect(turn, &CodexTurn::tool, q, [this, turn](const QString& name, const QString& summary) {
        if (turn == codex_turn) push(FeedItem::tool_line(name, summary));
    });
    QObject::connect(turn, &CodexTurn::output, q, [this, turn](const QString& body, bool error) {
        if (turn == codex_turn) add_tool_output(body, error);
    });
    QObject::connect(turn, &CodexTurn::note, q, [this, turn](const QString& text) {
        if (turn == codex_turn) add_note(text);
    });
    QObject::connect(turn, &CodexTurn::done, q,
                     [this, turn](int code, const QString&) { on_codex_done(turn, code); });
    codex_turn = turn;
    codex_review = review;
    codex_said = false;
    set_busy(true);
    if (review)
        turn->start(text, {}, permission_mode, {}, project_path, true);
    else
        turn->start(text, session_id, permission_mode, model, project_path, false);
}

void ConversationState::interrupt_codex() {
    if (!codex_running()) {
        set_busy(false);
        return;
    }
    interrupting = true;
    emit q->statusChanged(QString::fromUtf8("Stopping…"));
    codex_turn->cancel();
}

void ConversationState::on_codex_done(CodexTurn* turn, int code) {
    if (turn != codex_turn) return; // dropped: its end is nobody's business
    codex_turn = nullptr;
    const bool review = codex_review;
    if (!review && !turn->session_id().isEmpty() && turn->session_id() != session_id)
        set_session(turn->session_id());
    const bool was_interrupted = interrupting;
    const bool expected = suppress_exit_error;
    suppress_exit_error = false;
    set_busy(false);
    if (was_interrupted) {
        add_note(QStringLiteral("Stopped."));
    } else if (!expected && !stopping && code != 0) {
        // A failed turn always says so, also when it had said something before it stopped.
        add_error(codex_said ? QString::fromUtf8("Codex stopped before finishing its answer.")
                             : QString::fromUtf8("Codex stopped without answering."));
    }
    if (!review && !stopping) {
        if (auto reading = codex::read_usage(project_path, codex_cache)) {
            set_reported_model(reading->model);
            Usage u;
            u.context = reading->context;
            u.output = reading->output;
            u.model = reading->model;
            u.cache_read = reading->cache_read;
            u.cache_write = reading->cache_write;
            u.fresh = reading->fresh;
            u.turns = reading->turns;
            u.peak = reading->peak;
            set_usage(u, reading->window);
        }
    }
    turn->deleteLater();
}

QString ConversationState::codex_status_text() {
    QStringList lines;
    const QString program = codex_cli::cli();
    lines
        << QStringLiteral("Codex: %1").arg(program.isEmpty() ? QStringLiteral("not found on PATH") : program);
    lines << QStringLiteral("Project: %1").arg(project_path);
    lines << QStringLiteral("Sandbox: %1").arg(sandbox_for_mode(permission_mode));
    if (auto account = codex::read_account(codex_cache)) {
        QString line = QStringLiteral("Account: %1").arg(account->email);
        if (!account->plan.isEmpty()) line += QStringLiteral(" (%1)").arg(account->plan);
        lines << line;
    }
    if (!reported_model.isEmpty()) lines << QStringLiteral("Last answered with: %1").arg(reported_model);
    if (!session_id.isEmpty()) lines << QStringLiteral("Thread: %1").arg(session_id);
    return lines.join(QLatin1Char('\n'));
}

QString ConversationState::codex_usage_text() {
    const auto limits = codex::read_usage_limits(codex_cache);
    if (!limits || (!limits->primary && !limits->secondary))
        return QString::fromUtf8(
            "No usage figures yet — Codex only reports rate-limit utilization riding along on "
            "a turn, and none has run in this window yet.");
    QStringList lines;
    for (const auto* limit : {&limits->primary, &limits->secondary}) {
        if (!*limit) continue;
        lines << QStringLiteral("%1: %2% used, %3")
                     .arg(codex::fmt_window((*limit)->window_minutes))
                     .arg((*limit)->percent)
                     .arg(fmt_reset((*limit)->resets_at));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace hd
