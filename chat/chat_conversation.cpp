// ChatConversation: construction, sending, clearing, opening and replaying conversations, and
// what the view reads.
#include "chat/chat_conversation.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/session_id.h"
#include "chat/chat_meter.h"
#include "chat/chat_options.h"
#include "chat/claude_backend.h"
#include "chat/conversation_state.h"
#include "chat/tools_probe.h"

#include <QTimer>
#include <algorithm>

namespace hd {

// Carries the user's actions on a chat through to the agent's backend and gives the view its
// readings, all through the one ConversationState behind `d`. The constructor checks each saved
// setting, then queues a replay for a saved conversation. `send` and `summarize_and_clear` turn
// busy on before they deliver, while `clear` and `open_conversation` drop the running process
// before they touch the session id and the feed. Transcripts load asynchronously, so each load
// remembers `epoch` and its result is discarded if that number has moved on.
bool is_task_tool(const QString& name) {
    return name == QLatin1String("TaskCreate") || name == QLatin1String("TaskUpdate") ||
           name == QLatin1String("TaskList") || name == QLatin1String("TaskGet");
}

// Pieces that are neither known tools nor task tools are dropped, as are repeats, and the rest is
// sorted: "TaskList,TaskGet,TaskList" becomes TaskGet, TaskList.
ToolSet parse_tools(const QString& saved) {
    if (saved == QLatin1String("*")) return std::nullopt;
    if (saved == QLatin1String("-")) return QStringList();
    QStringList names;
    for (const QString& piece : saved.split(QLatin1Char(',')))
        if ((is_known_tool(piece) || is_task_tool(piece)) && !names.contains(piece)) names << piece;
    // An unusable text must not end as an empty list, because that means "no tool at all"; the
    // defaults stand in for it.
    if (names.isEmpty())
        for (const QString& name : DEFAULT_TOOLS)
            names << name;
    std::sort(names.begin(), names.end());
    return names;
}

QString tools_text(const ToolSet& tools) {
    if (!tools) return QStringLiteral("*");
    // Has to be told apart from a plain join: an empty list would join to "", which `parse_tools`
    // reads back as the defaults.
    if (tools->isEmpty()) return QStringLiteral("-");
    return tools->join(QLatin1Char(','));
}

// ---- ChatConversation ----------------------------------------------------------------------

ChatConversation::ChatConversation(const ChatSetup& setup, QObject* parent)
    : QObject(parent), d(std::make_unique<ConversationState>(this)) {
    // Lets `itemAdded` carry its argument through a queued connection, which needs the type
    // registered.
    qRegisterMetaType<hd::FeedItem>();
    d->project_path = setup.project_path;
    d->backend = make_chat_backend(setup.agent, *d);
    // An unknown agent name yields no backend, so the first CLI of the table takes over. This has
    // to precede the model check below, which asks the backend which models it accepts.
    if (!d->backend) d->backend = make_chat_backend(AGENT_CLIS.front().name, *d);
    d->permission_mode = find_mode(setup.permission_mode) ? setup.permission_mode : DEFAULT_MODE;
    d->model = d->backend->is_model_choice(setup.model) ? setup.model : QString();
    d->shot_mode = find_shot_mode(setup.shot_mode) ? setup.shot_mode : DEFAULT_SHOT_MODE;
    d->tools = parse_tools(setup.tools);
    // A saved id goes on a command line: only its real shape is ever taken.
    const QString id = setup.session_id.trimmed();
    if (is_session_id(id))
        d->session_id = id;
    else
        d->dropped_saved_id = !id.isEmpty();
    // Run from the event loop, so whoever constructs the chat can connect to its signals before
    // notes or items arrive. With `this` as context, the call is cancelled if the chat is
    // destroyed first.
    if (!d->session_id.isEmpty() || d->dropped_saved_id) QTimer::singleShot(0, this, [this] { replay(); });
}

ChatConversation::~ChatConversation() {
    // Set before the drop, so that handlers triggered by the dying process find it and report
    // nothing.
    d->stopping = true;
    d->backend->drop();
}

// The order of the checks matters: a busy chat ignores everything, even "/clear", then come
// "/clear" and the backend's local answers, and only what is left starts a turn. Attachments
// without text are a valid message.
SendResult ChatConversation::send(const QString& message, const QList<Attachment>& attachments) {
    const QString text = message.trimmed();
    if (d->busy || (text.isEmpty() && attachments.isEmpty())) return SendResult::Ignored;
    if (text == QLatin1String("/clear")) {
        clear();
        return SendResult::Cleared;
    }
    // A local answer starts no turn: busy stays off, `epoch` is unchanged and the attachments are
    // not used.
    if (const std::optional<QString> answer = d->backend->local_answer(text)) {
        d->push(FeedItem::bubble(QStringLiteral("user"), text));
        d->add_note(*answer);
        return SendResult::Local;
    }
    // Makes a replay that is still loading stale, so old history cannot land below the new
    // message.
    ++d->epoch;
    d->offers.reset();
    d->add_bubble(QStringLiteral("user"), text, attachments);
    d->take_title(text.isEmpty() && !attachments.isEmpty() ? attachments.first().name : text);
    // Busy goes on before delivery because `deliver` may fail at once and turn it off again; the
    // other way round, a failed start would leave the chat busy with no turn to end it.
    d->set_busy(true);
    d->backend->deliver(text, attachments);
    return SendResult::Sent;
}

// A second call during the same turn does nothing, since `interrupting` holds until that turn
// ends.
void ChatConversation::interrupt() {
    if (!d->busy || d->interrupting) return;
    d->backend->interrupt();
}

void ChatConversation::stop() {
    d->stopping = true;
    d->backend->stop();
}

void ChatConversation::clear() {
    d->backend->drop();
    d->set_session(QString());
    d->reset_feed();
    d->add_note(QString::fromUtf8("Conversation cleared — the next message starts fresh."));
}

bool ChatConversation::summarize_and_clear() {
    if (d->pending_summary || d->busy || !d->backend->summarizes()) return false;
    // An empty list, not "no value": having a value is what marks a recap in progress. It must be
    // in place before `deliver`, so the answer is collected here instead of going to the feed.
    d->pending_summary = QStringList();
    d->add_note(QString::fromUtf8(SUMMARY_NOTE));
    d->set_busy(true);
    d->backend->deliver(QString::fromUtf8(SUMMARY_PROMPT), {});
    return true;
}

void ChatConversation::open_conversation(const QString& session_id) {
    const QString id = session_id.trimmed();
    // Only a real session id names a transcript and may reach a command line.
    if (id == d->session_id || !is_session_id(id)) return;
    d->backend->drop();
    d->reset_feed();
    // A CLI that cannot resume a Claude Code session shows it but is never handed its id; its
    // mode offers would not reach Claude Code either.
    const bool resumes = d->backend->resumes_past_conversations();
    d->set_session(resumes ? id : QString(), false);
    emit changed();
    // Read after `reset_feed`, since a reset makes earlier replays stale and this one must count
    // as newer.
    const quint64 epoch = d->epoch;
    replay_session_async(
        d->project_path, id, d->permission_mode, resumes, this, [this, epoch, resumes](Replay r) {
            if (d->epoch != epoch) return;
            // The replayed items go in first, so the note below ends up under the conversation it
            // speaks about.
            d->apply_replay(r);
            if (!resumes)
                d->add_note(
                    QString::fromUtf8("%1 can't continue a Claude Code conversation — the next message "
                                      "starts a new one.")
                        .arg(d->backend->label()));
        });
}

void ChatConversation::replay() {
    if (d->session_id.isEmpty()) {
        if (d->dropped_saved_id) {
            // Cleared before the note is added, so a later `replay` with no session does not
            // repeat it.
            d->dropped_saved_id = false;
            d->add_note(QString::fromUtf8("The saved conversation id isn't valid, so this chat starts a new "
                                          "conversation."));
        }
        return;
    }
    const quint64 epoch = d->epoch;
    const QString id = d->session_id;
    auto apply = [this, epoch, id](Replay r) {
        // The id is compared as well as the epoch, so a transcript is applied only while its own
        // session is still held.
        if (d->epoch != epoch || d->session_id != id) return;
        d->apply_replay(r);
    };
    d->backend->replay(id, apply);
}

void ChatConversation::add_note(const QString& text) {
    d->add_note(text);
}

QString ChatConversation::project_path() const {
    return d->project_path;
}
QString ChatConversation::session_id() const {
    return d->session_id;
}
QString ChatConversation::permission_mode() const {
    return d->permission_mode;
}
QString ChatConversation::model() const {
    return d->model;
}
ToolSet ChatConversation::tools() const {
    return d->tools;
}
QString ChatConversation::tools_text() const {
    return hd::tools_text(d->tools);
}
QString ChatConversation::shot_mode() const {
    return d->shot_mode;
}
QString ChatConversation::agent() const {
    return d->backend->agent();
}
bool ChatConversation::busy() const {
    return d->busy;
}
bool ChatConversation::has_conversation() const {
    if (!d->session_id.isEmpty() || d->busy) return true;
    // Error bubbles and items that are not bubbles do not count, so a chat showing just a failed
    // start or a note can switch agent without losing anything.
    for (const FeedItem& item : d->items)
        if (item.kind == FeedKind::Bubble && item.role != QLatin1String("error")) return true;
    return false;
}
bool ChatConversation::interrupting() const {
    return d->interrupting;
}
bool ChatConversation::summarizing() const {
    return d->pending_summary.has_value();
}
bool ChatConversation::titled() const {
    return d->titled;
}
const QList<FeedItem>& ChatConversation::items() const {
    return d->items;
}
std::optional<Usage> ChatConversation::usage() const {
    return d->usage;
}
long long ChatConversation::usage_window() const {
    return d->usage_window;
}
QString ChatConversation::reported_model() const {
    return d->reported_model;
}
QString ChatConversation::live_text() const {
    return d->live_text;
}
std::optional<QStringList> ChatConversation::cli_tools() const {
    return d->cli_tools ? d->cli_tools : announced_tools();
}
QStringList ChatConversation::commands() const {
    return d->commands();
}
QStringList ChatConversation::launch_args() const {
    return claude_launch_args(*d);
}
// Asks the backend directly instead of going through `send`, so reading the text adds nothing to
// the feed.
QString ChatConversation::codex_status_text() const {
    return d->backend->local_answer(QStringLiteral("/status")).value_or(QString());
}
QString ChatConversation::codex_usage_text() const {
    return d->backend->local_answer(QStringLiteral("/usage")).value_or(QString());
}

qint64 ChatConversation::process_id() const {
    return d->backend->process_id();
}

QString ChatConversation::meter_text() const {
    return d->usage ? hd::meter_text(*d->usage, d->usage_window) : QString();
}

QString ChatConversation::meter_tooltip() const {
    return d->usage ? hd::meter_tooltip(*d->usage, d->usage_window) : QString();
}

} // namespace hd
