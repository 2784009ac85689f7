// ChatConversation's inside: the feed it reports, its state signals and the replays it shows.
#include "chat/conversation_state.h"

#include "chat/chat_commands.h"
#include "chat/chat_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hd {

namespace {

// Holds a chat's feed and state and reports changes through signals emitted on q. Messages, notes,
// errors and tool output all go through push(). reset_feed() empties the feed and, through
// forget_conversation(), the counters and queues that belong to one conversation; apply_replay()
// fills the feed and usage again from a stored one. Titles come from the first line of a text, cut
// to 40 characters plus an ellipsis.
QString title_of(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > 40) line = line.left(40) + QString::fromUtf8("…");
    return line;
}

} // namespace

// ---- the feed ------------------------------------------------------------------------------

void ConversationState::push(const FeedItem& item) {
    // Stored before the signal, so a directly connected slot already finds the item in the feed.
    items << item;
    emit q->itemAdded(item);
}

void ConversationState::add_bubble(const QString& role, const QString& text,
                                   const QList<Attachment>& attachments) {
    QList<QByteArray> images;
    QStringList files;
    for (const Attachment& a : attachments) {
        // Images go along as bytes, other attachments by name only.
        if (a.is_image())
            images << a.data;
        else
            files << a.name;
    }
    push(FeedItem::bubble(role, text, images, files));
}

void ConversationState::add_error(const QString& text) {
    push(FeedItem::bubble(QStringLiteral("error"), text));
    emit q->errorReported(text);
}

void ConversationState::add_note(const QString& text) {
    push(FeedItem::note_item(text));
}

void ConversationState::add_tool_output(const QString& text, bool error, const QList<QByteArray>& images) {
    push(tool_output_item(text, error, images));
}

void ConversationState::offer_mode_after(const QString& text, bool error) {
    const QString mode = offers.after(text, error, permission_mode);
    if (!mode.isEmpty()) push(FeedItem::permission(mode));
}

void ConversationState::reset_feed() {
    forget_conversation();
    items.clear();
    emit q->feedReset();
    // Lets the next take_title() set a title again; until then the chat is called "Chat".
    titled = false;
    emit q->titleChanged(QStringLiteral("Chat"));
    set_busy(false);
}

void ConversationState::forget_conversation() {
    ++epoch;
    offers.reset();
    shot_queue.clear();
    task_board.clear();
    task_calls.clear();
    out_total = turns = peak = turn_base_output = 0;
    last_usage.reset();
    output_by_message.clear();
    pending_summary.reset();
    set_live(QString());
    // set_reported_model() ignores an empty id, so the model is cleared by hand below. Model,
    // usage and live text each send a signal only if there was something to clear.
    if (!reported_model.isEmpty()) {
        reported_model.clear();
        emit q->modelChanged(QString());
    }
    if (usage) set_usage(std::nullopt, 0);
}

void ConversationState::take_title(const QString& text) {
    // The first text wins; later ones leave the title alone until reset_feed().
    if (titled) return;
    titled = true;
    emit q->titleChanged(title_of(text));
}

// Gives nothing for a path that isn't a file, can't be opened or exceeds SHOT_MAX_BYTES. An empty
// file gives an empty array, which is not the same as nothing.
std::optional<QByteArray> ConversationState::read_shot(const QString& path) const {
    QString file = path;
    // "~/a.png" becomes the home path plus "/a.png". "~name/a.png" isn't expanded and counts as
    // relative to the project.
    if (file == QLatin1String("~") || file.startsWith(QLatin1String("~/")))
        file = QDir::homePath() + file.mid(1);
    if (QDir::isRelativePath(file)) file = QDir(project_path).filePath(file);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > SHOT_MAX_BYTES) return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The file may have grown since its size was checked. Asking for one byte over the limit
    // reveals that without loading the rest: exactly SHOT_MAX_BYTES passes, one more is refused.
    QByteArray bytes = f.read(SHOT_MAX_BYTES + 1);
    if (bytes.size() > SHOT_MAX_BYTES) return std::nullopt;
    return bytes;
}

// ---- state ---------------------------------------------------------------------------------

void ConversationState::set_busy(bool on) {
    busy = on;
    // Cleared before the signals, so a slot that runs on them doesn't find an interruption still
    // pending in an idle chat.
    if (!on) interrupting = false;
    emit q->busyChanged(on);
    emit q->statusChanged(on ? QString::fromUtf8("⎋ to stop") : QString());
}

void ConversationState::set_session(const QString& id, bool announce_change) {
    if (id == session_id) return;
    session_id = id;
    emit q->sessionIdChanged(id);
    // sessionIdChanged goes out for every new id; announce_change decides only about this extra
    // signal.
    if (announce_change) emit q->changed();
}

void ConversationState::set_reported_model(const QString& model_id) {
    const QString m = model_id.trimmed();
    // "<synthetic>" marks the CLI's own local answers (such as to "/model"): no model answered.
    if (m.isEmpty() || m == reported_model || m.startsWith(QLatin1Char('<'))) return;
    reported_model = m;
    emit q->modelChanged(m);
}

void ConversationState::set_usage(const std::optional<Usage>& reading, long long window) {
    usage = reading;
    // Without a reading the window is 0, whatever the caller passed.
    usage_window = reading ? window : 0;
    emit q->usageChanged();
}

QStringList ConversationState::commands() const {
    return chat_commands(backend->agent(), project_path);
}

void ConversationState::set_live(const QString& text) {
    if (text == live_text) return;
    live_text = text;
    emit q->liveTextChanged(text);
}

// ---- conversations ------------------------------------------------------------------------

void ConversationState::start_new_from_summary(const QString& summary) {
    // Comes first, so that the note or the message below lands in the new conversation.
    q->clear();
    if (summary.isEmpty()) {
        add_note(QString::fromUtf8("Summary came back empty — starting with nothing carried over."));
        return;
    }
    q->send(QStringLiteral("Continuing from a summary of our previous conversation:\n\n") + summary);
}

void ConversationState::apply_replay(const Replay& replay) {
    // Usage is restored before the status is looked at, so the totals come back even when the
    // messages can't be shown.
    if (replay.usage) {
        out_total = replay.usage->output;
        turns = replay.usage->turns;
        peak = replay.usage->peak;
        set_reported_model(replay.usage->model);
        // A window stored with the replay wins; at 0 or below, the usage supplies its own.
        set_usage(replay.usage, replay.usage_window > 0 ? replay.usage_window : replay.usage->window());
    }
    switch (replay.status) {
    case Replay::Status::Missing:
        add_note(QString::fromUtf8(
            "Continuing an earlier conversation — its messages are no longer on disk to show."));
        return;
    case Replay::Status::Unreadable:
        add_note(QString::fromUtf8("Continuing an earlier conversation — its transcript could not be read."));
        return;
    case Replay::Status::Ok:
        break;
    }
    // A readable replay without items adds no notes and leaves the title unset.
    if (replay.items.isEmpty()) return;
    if (replay.left_out > 0)
        add_note(QString::fromUtf8("… earlier part of this conversation not shown (%1 items)")
                     .arg(replay.left_out));
    for (const FeedItem& item : replay.items)
        push(item);
    add_note(QString::fromUtf8("— continuing from here —"));
    if (!replay.first_user_text.isEmpty()) take_title(replay.first_user_text);
}

} // namespace hd
