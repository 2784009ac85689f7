/*
 * Turns one parsed JSON event into a flat ClaudeEvent, so that callers switch on `kind` and never
 * look up protocol keys themselves. read_claude_event picks a branch by "type" and fills the
 * fields of that branch, leaving the rest at their defaults. Its result points into the JSON it
 * was given, while message_usage and extract_tasks read further figures from the message and tool
 * input such pointers lead to. No state is kept between calls, apart from one shared empty object
 * that is never changed.
 */
#include "chat/claude_events.h"

#include "agent_cli/claude_status_io.h"
#include "chat/stream_reader.h"

#include <algorithm>

namespace hd {

namespace {

// A figure of -5 reads as 0, and so does one that json_whole reports as 0. Where "not given" must
// differ from a real 0, the caller checks is_number() before calling this.
long long whole(const Json& obj, const char* key) {
    // Capped, and no count is below 0: a hostile figure neither overflows nor shows as negative.
    return std::max(0LL, json_whole(obj, key));
}

// None means there was no list, while an empty list means there was one without text entries.
// Entries of other types are passed over: ["a", 3, "b"] gives a and b.
std::optional<QStringList> string_list(const Json& list) {
    if (!list.is_array()) return std::nullopt;
    QStringList names;
    for (const Json& entry : list)
        if (entry.is_string()) names << to_qstring(entry);
    return names;
}

const Json& empty_object() {
    // Static because blocks keep its address: a temporary would leave ClaudeBlock::input dangling.
    static const Json value = Json::object();
    return value;
}

} // namespace

// An unknown type, or an unknown system subtype, comes back as Kind::Other rather than as an
// error, so new kinds of event pass by unnoticed. `event` must outlive the result; never pass a
// temporary and keep what is returned.
ClaudeEvent read_claude_event(const Json& event) {
    ClaudeEvent out;
    const QString type = json_string(event, "type");
    if (type == QLatin1String("system")) {
        const QString subtype = json_string(event, "subtype");
        if (subtype == QLatin1String("init")) {
            out.kind = ClaudeEvent::Kind::Init;
            out.session_id = json_string(event, "session_id");
            out.model = json_string(event, "model");
            out.slash_commands = string_list(json_at(event, "slash_commands"));
            out.tools = string_list(json_at(event, "tools"));
        } else if (subtype == QLatin1String("api_retry")) {
            out.kind = ClaudeEvent::Kind::Retry;
            out.attempt = int(whole(event, "attempt"));
            out.max_retries = int(whole(event, "max_retries"));
            out.retry_delay_ms = whole(event, "retry_delay_ms");
            out.error_status = int(whole(event, "error_status"));
            out.error = json_string(event, "error");
        } else if (subtype == QLatin1String("status")) {
            out.kind = ClaudeEvent::Kind::Status;
            out.status = json_string(event, "status");
        } else if (subtype == QLatin1String("compact_boundary")) {
            out.kind = ClaudeEvent::Kind::CompactBoundary;
            // The CLI has written this under either casing, and its figures under either too.
            const Json* meta = &json_at(event, "compactMetadata");
            // Anything but an object under the first spelling counts as missing, so the second one
            // gets its turn.
            if (!meta->is_object()) meta = &json_at(event, "compact_metadata");
            out.pre_tokens = whole(*meta, "preTokens");
            // Zero counts as not given: preTokens 0 beside pre_tokens 1200 gives 1200. Each figure
            // falls back by itself, so the two spellings may be mixed within one object.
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
        // Set for an object only, so a non-null pointer can be handed straight to the usage
        // readers.
        if (message.is_object()) out.message = &message;
        out.message_id = json_string(message, "id");
        if (assistant) out.model = json_string(message, "model");
        if (const Json& result = json_at(event, "tool_use_result"); result.is_object())
            out.tool_use_result = &result;
        const Json& content = json_at(message, "content");
        // Content that is plain text rather than a list yields no blocks, yet the event still goes
        // out with its kind, message and id.
        if (!content.is_array()) return out;
        for (const Json& block : content) {
            if (!block.is_object()) continue;
            const QString kind = json_string(block, "type");
            ClaudeBlock b;
            // The role is tested along with the block's type, so text in a user message is never
            // taken for something the assistant said.
            if (assistant && kind == QLatin1String("text")) {
                b.kind = ClaudeBlock::Kind::Text;
                b.text = json_string(block, "text");
            } else if (assistant && kind == QLatin1String("tool_use")) {
                b.kind = ClaudeBlock::Kind::ToolUse;
                b.name = json_string(block, "name", QStringLiteral("tool"));
                b.id = json_string(block, "id");
                const Json& input = json_at(block, "input");
                // Never null for a tool call, whatever its input was, so readers dereference it
                // without a check.
                b.input = input.is_object() ? &input : &empty_object();
            } else if (!assistant && kind == QLatin1String("tool_result")) {
                b.kind = ClaudeBlock::Kind::ToolResult;
                // Also never a null pointer: a missing "content" leaves it pointing at a JSON
                // null.
                b.content = &json_at(block, "content");
                b.id = json_string(block, "tool_use_id");
                b.is_error = json_bool(block, "is_error");
            } else {
                continue;
            }
            out.blocks << b;
        }
        return out;
    }
    if (type == QLatin1String("stream_event")) {
        out.kind = ClaudeEvent::Kind::Stream;
        const Json& inner = json_at(event, "event");
        out.stream_type = json_string(inner, "type");
        // A parent id that is JSON null or absent means the main conversation's own stream.
        out.nested = json_at(event, "parent_tool_use_id").is_string();
        out.message_id = json_string(event, "api_message_id");
        if (out.stream_type == QLatin1String("message_start")) {
            const Json& message = json_at(inner, "message");
            if (message.is_object()) out.message = &message;
            // The id on the outer event wins. Only message_start carries a message to fall back
            // on; for other stream events the id stays empty when the outer one is missing.
            if (out.message_id.isEmpty()) out.message_id = json_string(message, "id");
            out.model = json_string(message, "model");
        } else if (out.stream_type == QLatin1String("content_block_start")) {
            out.block_type = json_string(json_at(inner, "content_block"), "type");
        } else if (out.stream_type == QLatin1String("content_block_delta")) {
            const Json& delta = json_at(inner, "delta");
            // Deltas of other types leave delta_text empty, though stream_type still says that a
            // delta came.
            if (json_string(delta, "type") == QLatin1String("text_delta"))
                out.delta_text = json_string(delta, "text");
        } else if (out.stream_type == QLatin1String("message_delta")) {
            const Json& usage = json_at(inner, "usage");
            // The check keeps -1, "not given", apart from a reported 0, because whole() would turn
            // both into 0.
            if (json_at(usage, "output_tokens").is_number()) out.final_output = whole(usage, "output_tokens");
        }
        return out;
    }
    if (type == QLatin1String("control_response")) {
        out.kind = ClaudeEvent::Kind::ControlResponse;
        const Json& response = json_at(event, "response");
        out.request_id = json_string(response, "request_id");
        // Only the exact word "success" accepts; a missing or unknown subtype counts as a refusal.
        out.accepted = json_string(response, "subtype") == QLatin1String("success");
        out.error = json_string(response, "error");
        out.error_code = json_string(response, "error_code");
        out.response_mode = json_string(json_at(response, "response"), "mode");
        return out;
    }
    if (type == QLatin1String("result")) {
        out.kind = ClaudeEvent::Kind::Result;
        out.is_error = json_bool(event, "is_error");
        out.result = json_string(event, "result");
        out.subtype = json_string(event, "subtype");
        out.startup_failure = json_string(event, "startup_failure_reason");
        const Json& usage = json_at(event, "usage");
        // As with final_output, -1 survives unless a number was really given.
        if (json_at(usage, "output_tokens").is_number()) out.result_output = whole(usage, "output_tokens");
        const Json& errors = json_at(event, "errors");
        if (errors.is_array())
            for (const Json& e : errors)
                if (e.is_string()) out.errors << to_qstring(e);
    }
    return out;
}

// The output figure stays out of context(): fresh 10, cache read 2000, cache write 300 and output
// 50 give a context of 2310.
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
        // The first name that is not empty wins. An entry with none of the three is still added
        // with an empty name, so the result has as many entries as the list and keeps its order.
        t.name = json_string(entry, "name");
        if (t.name.isEmpty()) t.name = json_string(entry, "content");
        if (t.name.isEmpty()) t.name = json_string(entry, "subject");
        t.status = json_string(entry, "status", QStringLiteral("pending"));
        tasks << t;
    }
    return tasks;
}

} // namespace hd
