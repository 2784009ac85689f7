/*
 * Normalises saved commands held as JSON and builds the command lines that start or resume the
 * agents. The list cleaner and the readers of a single entry share one text conversion, so an
 * entry gives the same command before and after cleaning. The Claude builders all rest on
 * claude_command, which appends an id only once is_session_id accepts it.
 */
#include "terminal/saved_commands.h"

#include "agent_cli/agent_clis.h"

namespace hd {
namespace {

QString text_of(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return {};
    if (v.is_number_integer()) return QString::number(v.get<long long>());
    if (v.is_number_float()) return QString::number(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    // Arrays and objects become compact JSON text; the replace handler keeps invalid UTF-8 from
    // throwing.
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing key and a null value both give empty text, so callers need only one test.
QString member_text(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? QString() : text_of(*it).trimmed();
}

} // namespace

Json clean_commands(const Json& stored) {
    Json out = Json::array();
    if (!stored.is_array()) return out;
    for (const Json& entry : stored) {
        if (entry.is_object()) {
            const QString command = member_text(entry, "command");
            if (command.isEmpty()) continue;
            const QString title = member_text(entry, "title");
            // {"title": " ", "command": "ls "} is stored as plain "ls".
            if (title.isEmpty())
                out.push_back(command.toStdString());
            else
                out.push_back(Json{{"title", title.toStdString()}, {"command", command.toStdString()}});
        } else {
            const QString command = text_of(entry).trimmed();
            if (!command.isEmpty()) out.push_back(command.toStdString());
        }
    }
    return out;
}

QString command_text(const Json& entry) {
    if (entry.is_object()) return member_text(entry, "command");
    return text_of(entry).trimmed();
}

QString command_title(const Json& entry) {
    if (entry.is_object()) {
        const QString title = member_text(entry, "title");
        if (!title.isEmpty()) return title;
    }
    const QString command = command_text(entry);
    // The length is in UTF-16 units: 32 stay whole, 33 become 31 plus the ellipsis.
    return command.size() > 32 ? command.left(31) + QStringLiteral("…") : command;
}

QString claude_command(const QString& session_id) {
    const QString start = agent_cli(AgentId::Claude).start_command;
    if (is_session_id(session_id)) return start + QStringLiteral(" --resume ") + session_id;
    return start;
}

QString resume_command(const QString& session_id) {
    return is_session_id(session_id) ? claude_command(session_id)
                                     : claude_command() + QStringLiteral(" --continue");
}

QString restored_claude_command(const QString& session_id, bool session_resumable, bool folder_resumable) {
    // A known session that cannot be resumed starts afresh, even when folder_resumable is true.
    if (is_session_id(session_id)) return session_resumable ? claude_command(session_id) : claude_command();
    return folder_resumable ? resume_command({}) : claude_command();
}

QString codex_command() {
    return agent_cli(AgentId::Codex).start_command;
}

} // namespace hd
