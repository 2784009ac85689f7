// ChatConversation: construction, settings state and what the view reads.
#include "chat/chat_conversation.h"

#include "chat/chat_options.h"

namespace hd {

struct ConversationState {
    ChatSetup setup;
    ToolSet tools;
    QList<FeedItem> items;
    std::optional<Usage> usage;
    bool busy = false;
};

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

ChatConversation::ChatConversation(const ChatSetup& setup, QObject* parent)
    : QObject(parent), d(std::make_unique<ConversationState>()) {
    d->setup = setup;
    d->tools = parse_tools(setup.tools);
}

ChatConversation::~ChatConversation() = default;

SendResult ChatConversation::send(const QString&, const QList<Attachment>&) { return SendResult::Ignored; }
void ChatConversation::interrupt() {}
void ChatConversation::stop() {}
void ChatConversation::clear() {}
bool ChatConversation::summarize_and_clear() { return false; }
void ChatConversation::open_conversation(const QString&) {}
void ChatConversation::replay() {}
void ChatConversation::add_note(const QString&) {}
bool ChatConversation::set_permission_mode(const QString&) { return false; }
bool ChatConversation::set_model(const QString&) { return false; }
bool ChatConversation::set_tools(const ToolSet&) { return false; }
bool ChatConversation::set_shot_mode(const QString&) { return false; }
bool ChatConversation::set_agent(const QString&) { return false; }
QString ChatConversation::project_path() const { return d->setup.project_path; }
QString ChatConversation::session_id() const { return d->setup.session_id; }
QString ChatConversation::permission_mode() const { return d->setup.permission_mode; }
QString ChatConversation::model() const { return d->setup.model; }
ToolSet ChatConversation::tools() const { return d->tools; }
QString ChatConversation::tools_text() const { return hd::tools_text(d->tools); }
QString ChatConversation::shot_mode() const { return d->setup.shot_mode; }
QString ChatConversation::agent() const { return d->setup.agent; }
bool ChatConversation::busy() const { return d->busy; }
bool ChatConversation::interrupting() const { return false; }
bool ChatConversation::summarizing() const { return false; }
bool ChatConversation::titled() const { return false; }
const QList<FeedItem>& ChatConversation::items() const { return d->items; }
std::optional<Usage> ChatConversation::usage() const { return d->usage; }
long long ChatConversation::usage_window() const { return d->usage ? d->usage->window() : 0; }
QString ChatConversation::meter_text() const { return {}; }
QString ChatConversation::meter_tooltip() const { return {}; }
QString ChatConversation::reported_model() const { return {}; }
QStringList ChatConversation::commands() const { return {}; }
QString ChatConversation::codex_status_text() const { return {}; }
QString ChatConversation::codex_usage_text() const { return {}; }
QStringList ChatConversation::launch_args() const { return {}; }
qint64 ChatConversation::process_id() const { return 0; }

} // namespace hd
