#include "chat/claude_events.h"

#include "chat/stream_reader.h"
#include "terminal/claude_status_io.h"

#include <algorithm>

namespace hd {

namespace {

long long whole(const Json& obj, const char* key) {
    // Capped, and no count is below 0: a hostile figure neither overflows nor shows as negative.
    return std::max(0LL, json_whole(obj, key));
}

const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

} // namespace

ClaudeEvent read_claude_event(const Json& event) {
    ClaudeEvent out;
    const QString type = json_string(event, "type");
    if (type == QLatin1String("system")) {
        const QString subtype = json_string(event, "subtype");
        if (subtype == QLatin1String("init")) {
            out.kind = ClaudeEvent::Kind::Init;
            out.session_id = json_string(event, "session_id");
            out.model = json_string(event, "model");
            const Json& commands = json_at(event, "slash_commands");
            if (commands.is_array()) {
                QStringList names;
                for (const Json& c : commands)
                    if (c.is_string()) names << to_qstring(c);
                out.slash_commands = names;
            }
        } else if (subtype == QLatin1String("compact_boundary")) {
            out.kind = ClaudeEvent::Kind::CompactBoundary;
            // The CLI has written this under either casing, and its figures under either too.
            const Json* meta = &json_at(event, "compactMetadata");
            if (!meta->is_object()) meta = &json_at(event, "compact_metadata");
            out.pre_tokens = whole(*meta, "preTokens");
            if (!out.pre_tokens) out.pre_tokens = whole(*meta, "pre_tokens");
            out.post_tokens = whole(*meta, "postTokens");
            if (!out.post_tokens) out.post_tokens = whole(*meta, "post_tokens");
        }
        return out;
    }
    if (type == QLatin1String("assistant") || type == QLatin1String("user")) {
        const bool assistant = type == QLatin1String("assistant");
        out.kind = assistant ? ClaudeEvent::Kind::Assistant : ClaudeEvent::Kind::User;
        const Json& message = json_at(event, "message");
        if (message.is_object()) out.message = &message;
        out.message_id = json_string(message, "id");
        if (assistant) out.model = json_string(message, "model");
        const Json& content = json_at(message, "content");
        if (!content.is_array()) return out;
        for (const Json& block : content) {
            if (!block.is_object()) continue;
            const QString kind = json_string(block, "type");
            ClaudeBlock b;
            if (assistant && kind == QLatin1String("text")) {
                b.kind = ClaudeBlock::Kind::Text;
                b.text = json_string(block, "text");
            } else if (assistant && kind == QLatin1String("tool_use")) {
                b.kind = ClaudeBlock::Kind::ToolUse;
                b.name = json_string(block, "name", QStringLiteral("tool"));
                const Json& input = json_at(block, "input");
                b.input = input.is_object() ? &input : &empty_object();
            } else if (!assistant && kind == QLatin1String("tool_result")) {
                b.kind = ClaudeBlock::Kind::ToolResult;
                b.content = &json_at(block, "content");
                b.is_error = json_bool(block, "is_error");
            } else {
                continue;
            }
            out.blocks << b;
        }
        return out;
    }
    if (type == QLatin1String("result")) {
        out.kind = ClaudeEvent::Kind::Result;
        out.is_error = json_bool(event, "is_error");
        out.result = json_string(event, "result");
        out.subtype = json_string(event, "subtype");
        out.startup_failure = json_string(event, "startup_failure_reason");
        const Json& errors = json_at(event, "errors");
        if (errors.is_array())
            for (const Json& e : errors)
                if (e.is_string()) out.errors << to_qstring(e);
    }
    return out;
}

std::optional<MessageUsage> message_usage(const Json& message) {
    const Json& usage = json_at(message, "usage");
    if (!usage.is_object()) return std::nullopt;
    MessageUsage u;
    u.fresh = whole(usage, "input_tokens");
    u.cache_read = whole(usage, "cache_read_input_tokens");
    u.cache_write = whole(usage, "cache_creation_input_tokens");
    u.output = whole(usage, "output_tokens");
    return u;
}

std::optional<QList<TaskEntry>> extract_tasks(const QString& tool, const Json& input) {
    if (tool != QLatin1String("TodoWrite") && tool != QLatin1String("TaskCreate") &&
        tool != QLatin1String("TaskUpdate"))
        return std::nullopt;
    const Json* list = &json_at(input, "tasks");
    if (!list->is_array() || list->empty()) list = &json_at(input, "todos");
    if (!list->is_array() || list->empty()) return std::nullopt;
    QList<TaskEntry> tasks;
    for (const Json& entry : *list) {
        TaskEntry t;
        t.name = json_string(entry, "name");
        if (t.name.isEmpty()) t.name = json_string(entry, "content");
        if (t.name.isEmpty()) t.name = json_string(entry, "subject");
        t.status = json_string(entry, "status", QStringLiteral("pending"));
        tasks << t;
    }
    return tasks;
}

} // namespace hd
