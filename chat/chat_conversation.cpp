// ChatConversation: construction, the feed, sending, clearing, replay and the settings.
#include "chat/chat_conversation.h"

#include "chat/chat_commands.h"
#include "chat/chat_conversation_p.h"
#include "chat/chat_meter.h"
#include "chat/chat_options.h"
#include "chat/codex_stream.h"
#include "terminal/session_id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace hd {

namespace {

const char* const SUMMARY_PROMPT =
    "Summarize this conversation concisely so it can be used as the opening context for a brand new "
    "conversation with no other history. Cover what we've been doing, key decisions, the current state, "
    "and anything left to do. Do not describe or restate the contents of any images or screenshots that "
    "were shared — text only.";

bool in_models(const QString& agent, const QString& alias) {
    if (agent == QLatin1String("codex")) {
        for (const auto& [id, label] : CODEX_MODEL_CHOICES)
            if (id == alias) return true;
        return false;
    }
    for (const auto& [id, label] : MODEL_CHOICES)
        if (id == alias) return true;
    return false;
}

QString title_of(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > 40) line = line.left(40) + QString::fromUtf8("…");
    return line;
}

bool is_command(const QString& text, const char* command) {
    const QString c = QString::fromLatin1(command);
    return text == c || text.startsWith(c + QLatin1Char(' '));
}

} // namespace

ToolSet parse_tools(const QString& saved) {
    if (saved == QLatin1String("*")) return std::nullopt;
    if (saved == QLatin1String("-")) return QStringList();
    QStringList names;
    for (const QString& piece : saved.split(QLatin1Char(',')))
        if (is_known_tool(piece) && !names.contains(piece)) names << piece;
    if (names.isEmpty())
        for (const QString& name : DEFAULT_TOOLS) names << name;
    std::sort(names.begin(), names.end());
    return names;
}

QString tools_text(const ToolSet& tools) {
    if (!tools) return QStringLiteral("*");
    if (tools->isEmpty()) return QStringLiteral("-");
    return tools->join(QLatin1Char(','));
}

// ---- the feed ------------------------------------------------------------------------------

void ConversationState::push(const FeedItem& item) {
    items << item;
    emit q->itemAdded(item);
}

void ConversationState::add_bubble(const QString& role, const QString& text, const QList<Attachment>& attachments) {
    QList<QByteArray> images;
    QStringList files;
    for (const Attachment& a : attachments) {
        if (a.is_image()) images << a.data;
        else files << a.name;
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
    if (agent != QLatin1String("claude")) return;
    const QString mode = offers.after(text, error, permission_mode);
    if (!mode.isEmpty()) push(FeedItem::permission(mode));
}

void ConversationState::reset_feed() {
    ++epoch;
    items.clear();
    offers.reset();
    shot_queue.clear();
    out_total = turns = peak = 0;
    output_by_message.clear();
    pending_summary.reset();
    emit q->feedReset();
    if (!reported_model.isEmpty()) {
        reported_model.clear();
        emit q->modelChanged(QString());
    }
    if (usage) set_usage(std::nullopt, 0);
    titled = false;
    emit q->titleChanged(QStringLiteral("Chat"));
    set_busy(false);
}

void ConversationState::take_title(const QString& text) {
    if (titled) return;
    titled = true;
    emit q->titleChanged(title_of(text));
}

std::optional<QByteArray> ConversationState::read_shot(const QString& path) const {
    QString file = path;
    if (file == QLatin1String("~") || file.startsWith(QLatin1String("~/"))) file = QDir::homePath() + file.mid(1);
    if (QDir::isRelativePath(file)) file = QDir(project_path).filePath(file);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > SHOT_MAX_BYTES) return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.read(SHOT_MAX_BYTES + 1);
    if (bytes.size() > SHOT_MAX_BYTES) return std::nullopt;
    return bytes;
}

// ---- state ---------------------------------------------------------------------------------

void ConversationState::set_busy(bool on) {
    busy = on;
    if (!on) {
        interrupting = false;
        if (interrupt_watchdog) interrupt_watchdog->stop();
    }
    emit q->busyChanged(on);
    emit q->statusChanged(on ? QString::fromUtf8("⎋ to stop") : QString());
}

void ConversationState::set_session(const QString& id, bool announce_change) {
    if (id == session_id) return;
    session_id = id;
    emit q->sessionIdChanged(id);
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
    usage_window = reading ? window : 0;
    emit q->usageChanged();
}

QStringList ConversationState::commands() const {
    return chat_commands(agent, project_path);
}

// ---- delivery ------------------------------------------------------------------------------

void ConversationState::deliver(const QString& text, const QList<Attachment>& attachments) {
    if (agent == QLatin1String("codex")) deliver_codex(text, attachments, false);
    else deliver_claude(text, attachments);
}

void ConversationState::kill_agent_processes() {
    if (QProcess* p = proc.data()) {
        proc = nullptr;
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(500);
        }
        p->deleteLater();
    }
    if (CodexTurn* turn = codex_turn.data()) {
        codex_turn = nullptr;
        turn->disconnect(q);
        turn->cancel();
        turn->deleteLater();
    }
    reader = LineReader();
    stderr_tail = StderrTail();
    suppress_exit_error = false;
}

void ConversationState::restart_process() {
    if (process_running()) {
        suppress_exit_error = true; // no error bubble for the exit this causes
        proc->kill();
    }
    if (codex_running()) {
        suppress_exit_error = true;
        codex_turn->cancel();
    }
}

void ConversationState::start_new_from_summary(const QString& summary) {
    q->clear();
    if (summary.isEmpty()) {
        add_note(QString::fromUtf8("Summary came back empty — starting with nothing carried over."));
        return;
    }
    q->send(QStringLiteral("Continuing from a summary of our previous conversation:\n\n") + summary);
}

void ConversationState::apply_replay(const Replay& replay) {
    if (replay.usage) {
        out_total = replay.usage->output;
        turns = replay.usage->turns;
        peak = replay.usage->peak;
        set_reported_model(replay.usage->model);
        set_usage(replay.usage, replay.usage->window());
    }
    switch (replay.status) {
    case Replay::Status::Missing:
        add_note(QString::fromUtf8("Continuing an earlier conversation — its messages are no longer on disk to show."));
        return;
    case Replay::Status::Unreadable:
        add_note(QString::fromUtf8("Continuing an earlier conversation — its transcript could not be read."));
        return;
    case Replay::Status::Ok:
        break;
    }
    if (replay.items.isEmpty()) return;
    if (replay.left_out > 0)
        add_note(QString::fromUtf8("… earlier part of this conversation not shown (%1 items)").arg(replay.left_out));
    for (const FeedItem& item : replay.items) push(item);
    add_note(QString::fromUtf8("— continuing from here —"));
    if (!replay.first_user_text.isEmpty()) take_title(replay.first_user_text);
}

// ---- ChatConversation ----------------------------------------------------------------------

ChatConversation::ChatConversation(const ChatSetup& setup, QObject* parent)
    : QObject(parent), d(std::make_unique<ConversationState>(this)) {
    qRegisterMetaType<hd::FeedItem>();
    d->project_path = setup.project_path;
    d->agent = setup.agent == QLatin1String("codex") ? QStringLiteral("codex") : QStringLiteral("claude");
    d->permission_mode = find_mode(setup.permission_mode) ? setup.permission_mode : DEFAULT_MODE;
    d->model = in_models(d->agent, setup.model) ? setup.model : QString();
    d->shot_mode = find_shot_mode(setup.shot_mode) ? setup.shot_mode : DEFAULT_SHOT_MODE;
    d->tools = parse_tools(setup.tools);
    // A saved id goes on a command line: only its real shape is ever taken.
    const QString id = setup.session_id.trimmed();
    if (is_session_id(id)) d->session_id = id;
    else d->dropped_saved_id = !id.isEmpty();
    d->interrupt_watchdog = new QTimer(this);
    d->interrupt_watchdog->setSingleShot(true);
    d->interrupt_watchdog->setInterval(15000);
    connect(d->interrupt_watchdog, &QTimer::timeout, this, [this] {
        // The CLI never answered the interrupt: end the process; its exit ends the turn.
        if (d->busy && d->interrupting && d->process_running()) d->proc->kill();
    });
    if (!d->session_id.isEmpty() || d->dropped_saved_id)
        QTimer::singleShot(0, this, [this] { replay(); });
}

ChatConversation::~ChatConversation() {
    d->stopping = true;
    d->kill_agent_processes();
}

SendResult ChatConversation::send(const QString& message, const QList<Attachment>& attachments) {
    const QString text = message.trimmed();
    if (d->busy || (text.isEmpty() && attachments.isEmpty())) return SendResult::Ignored;
    if (text == QLatin1String("/clear")) {
        clear();
        return SendResult::Cleared;
    }
    const bool codex = d->agent == QLatin1String("codex");
    if (codex && (text == QLatin1String("/status") || text == QLatin1String("/usage"))) {
        d->push(FeedItem::bubble(QStringLiteral("user"), text));
        d->add_note(text == QLatin1String("/status") ? d->codex_status_text() : d->codex_usage_text());
        return SendResult::Local;
    }
    const bool compact = !codex && is_command(text, "/compact");
    const bool review = codex && is_command(text, "/review");
    ++d->epoch;
    d->offers.reset();
    d->add_bubble(QStringLiteral("user"), text, attachments);
    d->take_title(text.isEmpty() && !attachments.isEmpty() ? attachments.first().name : text);
    d->set_busy(true);
    if (compact) d->add_note(QString::fromUtf8("Compacting conversation… no progress is shown until it finishes."));
    if (review) d->deliver_codex(text.mid(7).trimmed(), attachments, true);
    else d->deliver(text, attachments);
    return SendResult::Sent;
}

void ChatConversation::interrupt() {
    if (!d->busy || d->interrupting) return;
    if (d->agent == QLatin1String("codex")) d->interrupt_codex();
    else d->interrupt_claude();
}

void ChatConversation::stop() {
    d->stopping = true;
    d->interrupt_watchdog->stop();
    if (d->process_running()) d->proc->kill();
    if (d->codex_running()) d->codex_turn->cancel();
}

void ChatConversation::clear() {
    d->kill_agent_processes();
    d->set_session(QString());
    d->reset_feed();
    d->add_note(QString::fromUtf8("Conversation cleared — the next message starts fresh."));
}

bool ChatConversation::summarize_and_clear() {
    if (d->pending_summary || d->busy || d->agent != QLatin1String("claude")) return false;
    d->pending_summary = QStringList();
    d->add_note(QString::fromUtf8("Summarizing conversation…"));
    d->set_busy(true);
    d->deliver(QString::fromUtf8(SUMMARY_PROMPT), {});
    return true;
}

void ChatConversation::open_conversation(const QString& session_id) {
    const QString id = session_id.trimmed();
    if (!id.isEmpty() && id == d->session_id) return;
    d->kill_agent_processes();
    d->reset_feed();
    if (!is_session_id(id)) {
        d->add_note(QString::fromUtf8("That conversation can't be opened — its id isn't valid."));
        return;
    }
    if (d->agent == QLatin1String("claude")) {
        d->set_session(id, false);
    } else {
        // A Claude Code session cannot be resumed by Codex: shown, never handed to it.
        d->set_session(QString(), false);
    }
    emit changed();
    const quint64 epoch = d->epoch;
    replay_session_async(d->project_path, id, d->permission_mode, d->agent == QLatin1String("claude"), this,
                         [this, epoch](Replay r) {
                             if (d->epoch != epoch) return;
                             d->apply_replay(r);
                             if (d->agent == QLatin1String("codex"))
                                 d->add_note(QString::fromUtf8("Codex can't continue a Claude Code conversation "
                                                               "— the next message starts a new one."));
                         });
}

void ChatConversation::replay() {
    if (d->session_id.isEmpty()) {
        if (d->dropped_saved_id) {
            d->dropped_saved_id = false;
            d->add_note(QString::fromUtf8("The saved conversation id isn't valid, so this chat starts a new "
                                          "conversation."));
        }
        return;
    }
    const quint64 epoch = d->epoch;
    const QString id = d->session_id;
    replay_session_async(d->project_path, id, d->permission_mode, d->agent == QLatin1String("claude"), this,
                         [this, epoch, id](Replay r) {
                             if (d->epoch != epoch || d->session_id != id) return;
                             d->apply_replay(r);
                         });
}

void ChatConversation::add_note(const QString& text) {
    d->add_note(text);
}

bool ChatConversation::set_permission_mode(const QString& flag) {
    if (!find_mode(flag) || flag == d->permission_mode) return false;
    d->permission_mode = flag;
    emit settingsChanged();
    if (d->agent == QLatin1String("claude") && d->process_running()) {
        d->write_control(Json{{"subtype", "set_permission_mode"}, {"mode", flag.toStdString()}});
    } else {
        d->restart_process();
    }
    emit changed();
    return true;
}

bool ChatConversation::set_model(const QString& alias) {
    if (!in_models(d->agent, alias) || alias == d->model) return false;
    d->model = alias;
    if (!d->reported_model.isEmpty()) {
        d->reported_model.clear();
        emit modelChanged(QString());
    }
    emit settingsChanged();
    if (d->agent == QLatin1String("claude") && !d->busy && d->process_running()) {
        // The running CLI switches by its own command, keeping the session and its cache.
        const QString command = QStringLiteral("/model ") + (alias.isEmpty() ? QStringLiteral("default") : alias);
        d->push(FeedItem::bubble(QStringLiteral("user"), command));
        d->set_busy(true);
        d->deliver_claude(command, {});
    } else {
        d->restart_process();
    }
    emit changed();
    return true;
}

bool ChatConversation::set_tools(const ToolSet& chosen) {
    ToolSet tools = chosen;
    if (tools) {
        std::sort(tools->begin(), tools->end());
        tools->erase(std::unique(tools->begin(), tools->end()), tools->end());
    }
    if (tools == d->tools) return false;
    d->tools = tools;
    emit settingsChanged();
    d->restart_process();
    emit changed();
    return true;
}

bool ChatConversation::set_shot_mode(const QString& key) {
    if (!find_shot_mode(key) || key == d->shot_mode) return false;
    d->shot_mode = key;
    d->shot_queue.clear();
    emit settingsChanged();
    d->restart_process();
    emit changed();
    return true;
}

bool ChatConversation::set_agent(const QString& agent) {
    if ((agent != QLatin1String("claude") && agent != QLatin1String("codex")) || agent == d->agent) return false;
    d->agent = agent;
    d->model.clear();
    d->kill_agent_processes();
    d->set_session(QString(), false);
    d->reset_feed();
    emit commandsChanged(commands());
    d->add_note(QString::fromUtf8("Switched to %1 — starting a new conversation.")
                    .arg(agent == QLatin1String("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code")));
    emit settingsChanged();
    emit changed();
    return true;
}

QString ChatConversation::project_path() const { return d->project_path; }
QString ChatConversation::session_id() const { return d->session_id; }
QString ChatConversation::permission_mode() const { return d->permission_mode; }
QString ChatConversation::model() const { return d->model; }
ToolSet ChatConversation::tools() const { return d->tools; }
QString ChatConversation::tools_text() const { return hd::tools_text(d->tools); }
QString ChatConversation::shot_mode() const { return d->shot_mode; }
QString ChatConversation::agent() const { return d->agent; }
bool ChatConversation::busy() const { return d->busy; }
bool ChatConversation::interrupting() const { return d->interrupting; }
bool ChatConversation::summarizing() const { return d->pending_summary.has_value(); }
bool ChatConversation::titled() const { return d->titled; }
const QList<FeedItem>& ChatConversation::items() const { return d->items; }
std::optional<Usage> ChatConversation::usage() const { return d->usage; }
long long ChatConversation::usage_window() const { return d->usage_window; }
QString ChatConversation::reported_model() const { return d->reported_model; }
QStringList ChatConversation::commands() const { return d->commands(); }
QStringList ChatConversation::launch_args() const { return d->launch_args(); }
QString ChatConversation::codex_status_text() const { return d->codex_status_text(); }
QString ChatConversation::codex_usage_text() const { return d->codex_usage_text(); }

qint64 ChatConversation::process_id() const {
    return d->process_running() ? d->proc->processId() : 0;
}

QString ChatConversation::meter_text() const {
    return d->usage ? hd::meter_text(*d->usage, d->usage_window) : QString();
}

QString ChatConversation::meter_tooltip() const {
    return d->usage ? hd::meter_tooltip(*d->usage, d->usage_window) : QString();
}

} // namespace hd
