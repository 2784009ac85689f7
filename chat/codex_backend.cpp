// CodexBackend: one `codex exec --json` turn per message, and the local answers to "/status" and
// "/usage".
#include "chat/codex_backend.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/codex_cli.h"
#include "agent_cli/codex_status_cache.h"
#include "agent_cli/codex_status_readers.h"
#include "chat/chat_commands.h"
#include "chat/chat_options.h"
#include "chat/codex_invocation.h"
#include "chat/codex_replay.h"
#include "chat/codex_turn.h"
#include "chat/conversation_state.h"
#include "chat/mode_switch.h"

#include <QPointer>
#include <algorithm>

namespace hd {

namespace {

// Runs a fresh process for each message, so the conversation is carried by the thread id in
// state_, not by anything held here. turn_ is the turn in flight, and the slots compare their own
// turn with it, so late signals from a dropped turn change nothing. A turn begins in start_turn
// and ends in on_done, or in drop() when its end should go unnoticed.
class CodexBackend final : public ChatBackend {
  public:
    explicit CodexBackend(ConversationState& state) : ChatBackend(state) {}

    QString agent() const override { return agent_cli(AgentId::Codex).name; }

    QString label() const override { return agent_cli(AgentId::Codex).label; }

    bool summarizes() const override { return false; }

    bool resumes_past_conversations() const override { return false; }

    bool is_model_choice(const QString& alias) const override {
        return agent_cli(AgentId::Codex).offers_model(alias);
    }

    qint64 process_id() const override {
        return 0; // nothing is kept between turns
    }

    // Only the exact text matches: "/status now" gives none, meaning that it was not answered
    // here.
    std::optional<QString> local_answer(const QString& text) override {
        if (text == QLatin1String("/status")) return status_text();
        if (text == QLatin1String("/usage")) return usage_text();
        return std::nullopt;
    }

    void replay(const QString& id, std::function<void(Replay)> apply) override {
        // A Codex thread is kept in the CLI's rollout files.
        replay_codex_async(id, state_.q, std::move(apply));
    }

    bool running() const override { return turn_ && turn_->running(); }

    // ---- turns ----

    void deliver(const QString& text, const QList<Attachment>& attachments) override {
        // "/review" is 7 characters long, so mid(7) leaves what follows it: "/review main" passes
        // "main", and a bare "/review" passes empty text.
        if (is_slash_command(text, "/review"))
            start_turn(text.mid(7).trimmed(), attachments, true);
        else
            start_turn(text, attachments, false);
    }

    void interrupt() override {
        // With no turn running there is no exit to wait for, so the busy state is cleared
        // directly.
        if (!running()) {
            state_.set_busy(false);
            return;
        }
        // Set before cancelling, because on_done reads it to say "Stopped." instead of reporting
        // an error.
        state_.interrupting = true;
        emit state_.q->statusChanged(QString::fromUtf8("Stopping…"));
        turn_->cancel();
    }

    // ---- ending a turn ----

    void stop() override {
        // turn_ stays set, so on_done still runs for this turn and clears up after it, unlike
        // drop().
        if (running()) turn_->cancel();
    }

    void drop() override {
        if (CodexTurn* turn = turn_.data()) {
            // Cleared and disconnected before cancel(), which can emit `done` at once when no
            // process is running. As on_done will not see this turn, deleting it is done here.
            turn_ = nullptr;
            turn->disconnect(this);
            turn->cancel();
            turn->deleteLater();
        }
        // Otherwise a flag left over from the dropped turn would hide a real failure of the next
        // one.
        expected_end_ = false;
    }

    // Only ends the turn in flight; no new one is started here. The flag goes up first, so that
    // on_done does not report the cancelled turn as an error.
    void restart() override {
        if (!running()) return;
        expected_end_ = true;
        turn_->cancel();
    }

    // ---- settings: each reaches the next turn ----

    void apply_mode(const QString& flag, const QString&) override {
        // No process is kept between turns, so there is no idle state to tell the router about.
        const AgentProcess process = running() ? AgentProcess::Busy : AgentProcess::None;
        // Any other route leaves the running turn alone. The signal below is emitted either way,
        // since the next turn reads the mode from state_.
        if (route_mode_change(agent(), process, false, flag) == ModeRoute::CancelTurn) restart();
        emit state_.q->permissionModeApplied(flag);
    }

    // The model is handed over when a turn starts, so a running turn cannot take up a new one. The
    // argument is unused because start_turn reads state_.model.
    void apply_model(const QString&) override { restart(); }

  private:
    void start_turn(const QString& text, const QList<Attachment>& attachments, bool review) {
        // Checked before a turn object exists, so this way out has nothing to clean up beyond the
        // busy state.
        if (codex_cli::cli().isEmpty()) {
            state_.add_error(QString::fromUtf8(codex_cli::NOT_INSTALLED));
            state_.set_busy(false);
            return;
        }
        if (!attachments.isEmpty())
            state_.add_note(QString::fromUtf8(
                "Attachments aren't sent to Codex in this panel yet — only the text went through."));
        // The parent is the conversation's object rather than this backend; normally on_done or
        // drop() deletes the turn well before that parent goes.
        auto* turn = new CodexTurn(state_.project_path, state_.q);
        connect(turn, &CodexTurn::text, this, [this, turn](const QString& said) {
            // The same test guards each slot: a signal from a turn that is no longer current must
            // not write into the feed.
            if (turn != turn_) return;
            said_ = true;
            state_.push(FeedItem::bubble(QStringLiteral("assistant"), said));
        });
        connect(turn, &CodexTurn::tool, this, [this, turn](const QString& name, const QString& summary) {
            if (turn == turn_) state_.push(FeedItem::tool_line(name, summary));
        });
        connect(turn, &CodexTurn::output, this, [this, turn](const QString& body, bool error) {
            if (turn == turn_) state_.add_tool_output(body, error);
        });
        connect(turn, &CodexTurn::note, this, [this, turn](const QString& text) {
            if (turn == turn_) state_.add_note(text);
        });
        connect(turn, &CodexTurn::done, this,
                [this, turn](int code, const QString&) { on_done(turn, code); });
        // All of this is set before turn->start(), which may fail and emit `done` before it
        // returns. on_done would then ignore a turn it does not know, and the busy state would
        // never be cleared.
        turn_ = turn;
        review_ = review;
        said_ = false;
        state_.set_busy(true);
        if (review)
            turn->start(text, {}, state_.permission_mode, {}, state_.project_path, true);
        else
            turn->start(text, state_.session_id, state_.permission_mode, state_.model, state_.project_path,
                        false);
    }

    void on_done(CodexTurn* turn, int code) {
        if (turn != turn_) return; // dropped: its end is nobody's business
        // Cleared before state_ is touched, so anything that reacts to the changes below finds no
        // turn running.
        turn_ = nullptr;
        // Copied now because a turn started in reaction to set_busy(false) would overwrite
        // review_.
        const bool review = review_;
        // The first turn brings the thread id, and storing it lets the next message continue that
        // thread. An unchanged or empty id is not stored again.
        if (!review && !turn->session_id().isEmpty() && turn->session_id() != state_.session_id)
            state_.set_session(turn->session_id());
        const bool was_interrupted = state_.interrupting;
        const bool expected = expected_end_;
        expected_end_ = false;
        state_.set_busy(false);
        // Tested first, since an interrupted turn also ends with a code other than 0 and would
        // otherwise be shown as a failure.
        if (was_interrupted) {
            state_.add_note(QStringLiteral("Stopped."));
        } else if (!expected && !state_.stopping && code != 0) {
            // A failed turn always says so, also when it had said something before it stopped.
            state_.add_error(said_ ? QString::fromUtf8("Codex stopped before finishing its answer.")
                                   : QString::fromUtf8("Codex stopped without answering."));
        }
        // Skipped for a review, whose figures would not describe this conversation. When there is
        // no reading, the earlier figures stay on show.
        if (!review && !state_.stopping) {
            if (auto reading = codex::read_usage(state_.project_path, cache_)) {
                state_.set_reported_model(reading->model);
                Usage u;
                u.context = reading->context;
                u.output = reading->output;
                u.model = reading->model;
                u.cache_read = reading->cache_read;
                u.cache_write = reading->cache_write;
                u.fresh = reading->fresh;
                u.turns = reading->turns;
                u.peak = reading->peak;
                state_.set_usage(u, reading->window);
            }
        }
        // Deferred, because this runs inside the turn's own `done` signal and deleting the sender
        // there would pull it from under the emitting code.
        turn->deleteLater();
    }

    // Built from what is already known, without starting a turn. Account, model and thread get a
    // line only when there is something to show.
    QString status_text() {
        QStringList lines;
        const QString program = codex_cli::cli();
        lines << QStringLiteral("Codex: %1")
                     .arg(program.isEmpty() ? QStringLiteral("not found on PATH") : program);
        lines << QStringLiteral("Project: %1").arg(state_.project_path);
        lines << QStringLiteral("Sandbox: %1").arg(sandbox_for_mode(state_.permission_mode));
        if (auto account = codex::read_account(cache_)) {
            QString line = QStringLiteral("Account: %1").arg(account->email);
            if (!account->plan.isEmpty()) line += QStringLiteral(" (%1)").arg(account->plan);
            lines << line;
        }
        if (!state_.reported_model.isEmpty())
            lines << QStringLiteral("Last answered with: %1").arg(state_.reported_model);
        if (!state_.session_id.isEmpty()) lines << QStringLiteral("Thread: %1").arg(state_.session_id);
        return lines.join(QLatin1Char('\n'));
    }

    QString usage_text() {
        const auto limits = codex::read_usage_limits(cache_);
        // One of the two windows is enough for an answer; the message is for when neither has been
        // reported.
        if (!limits || (!limits->primary && !limits->secondary))
            return QString::fromUtf8(
                "No usage figures yet — Codex only reports rate-limit utilization riding along on "
                "a turn, and none has run in this window yet.");
        QStringList lines;
        // Walks pointers to the two optionals, so a window without figures is skipped and the
        // other still gets its line.
        for (const auto* limit : {&limits->primary, &limits->secondary}) {
            if (!*limit) continue;
            lines << QStringLiteral("%1: %2% used, %3")
                         .arg(codex::fmt_window((*limit)->window_minutes))
                         .arg((*limit)->percent)
                         .arg(fmt_reset((*limit)->resets_at));
        }
        return lines.join(QLatin1Char('\n'));
    }

    // Turns null by itself if the turn is deleted along with its parent, so running() and drop()
    // never follow a dangling pointer.
    QPointer<CodexTurn> turn_;
    bool review_ = false;       // the turn in flight is a review
    bool said_ = false;         // the turn in flight has answered something
    bool expected_end_ = false; // the turn in flight was cancelled for a setting: no error
    // Shared by the usage, account and limit readers, and kept for as long as the backend lives.
    codex::UsageCache cache_;
};

} // namespace

// The only way to get this backend from outside: callers hold it as a ChatBackend and own it.
std::unique_ptr<ChatBackend> make_codex_backend(ConversationState& state) {
    return std::make_unique<CodexBackend>(state);
}

} // namespace hd
