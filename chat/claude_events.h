#pragma once
// One event of Claude Code's stream-json output, decoded into what its readers act on. TaskRun
// and the chat conversation both read events through this, so the protocol is parsed in one place.
// The decoded event points into the JSON it came from: use it while that JSON lives.
#include "base/json_io.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace hd {

struct ClaudeBlock {
    enum class Kind { Text, ToolUse, ToolResult };
    Kind kind = Kind::Text;
    QString text;                  // Text: the block's text, unstripped ("" when missing)
    QString name;                  // ToolUse: the tool's name ("tool" when missing)
    QString id;                    // ToolUse: the call's "id"; ToolResult: the "tool_use_id" it answers
    const Json* input = nullptr;   // ToolUse: the input (a shared empty object when missing)
    const Json* content = nullptr; // ToolResult: the result's "content" (null when missing)
    bool is_error = false;         // ToolResult
};

struct ClaudeEvent {
    enum class Kind {
        Other,
        Init,
        CompactBoundary,
        Assistant,
        User,
        Result,
        Stream,          // "stream_event": one server-sent event of the answer being written
        Retry,           // system "api_retry": a failed API call is tried again
        Status,          // system "status": what the session is doing ("requesting", ...)
        ControlResponse, // the answer to one of our control requests
    };
    Kind kind = Kind::Other;

    // Init
    QString session_id;
    QString model;                             // Init: the session's model; Assistant: the message's model
    std::optional<QStringList> slash_commands; // the text entries of a "slash_commands" list
    std::optional<QStringList> tools;          // the text entries of a "tools" list

    // Stream: the event's "type" ("message_start", "content_block_start", "content_block_delta",
    // "message_delta", ...); for a delta of text its text; for a block start the block's type;
    // for "message_delta" the message's final output figure (-1 when not given). `message_id`
    // names the message the event belongs to. `nested` is set for a subagent's stream.
    QString stream_type;
    QString delta_text;
    QString block_type;
    long long final_output = -1;
    bool nested = false;

    // Retry: attempt k of n, the wait before it, and what failed
    int attempt = 0;
    int max_retries = 0;
    long long retry_delay_ms = 0;
    int error_status = 0;
    QString error; // Retry: the failure's name ("overloaded"); ControlResponse: the refusal
    // Status: the "status" text
    QString status;

    // ControlResponse
    QString request_id;
    bool accepted = false;
    QString error_code;    // "bypass_not_launched", ...
    QString response_mode; // a permission-mode answer's "mode"

    // CompactBoundary: the figures before and after (0 when not given)
    long long pre_tokens = 0;
    long long post_tokens = 0;

    // Assistant, User
    const Json* message = nullptr;         // the "message" object (null when missing)
    QString message_id;                    // the message's "id", "" when missing
    QList<ClaudeBlock> blocks;             // Assistant: text and tool_use; User: tool_result; in order
    const Json* tool_use_result = nullptr; // User: the CLI's structured result of the tool (or null)

    // Result
    bool is_error = false;
    QString result;               // the "result" text, unstripped
    QString subtype;              // "" when missing
    QStringList errors;           // the text entries of "errors"
    QString startup_failure;      // "startup_failure_reason": why the session could not even start
    long long result_output = -1; // the turn's output tokens as its "usage" sums them (-1: none)
};

ClaudeEvent read_claude_event(const Json& event);

// The usage of one assistant message: the three input figures (missing or null counting 0) and
// the output tokens; none without a "usage" object.
struct MessageUsage {
    long long fresh = 0;
    long long cache_read = 0;
    long long cache_write = 0;
    long long output = 0;
    long long context() const { return fresh + cache_read + cache_write; }
};
std::optional<MessageUsage> message_usage(const Json& message);

// The tasks of a task-list tool call (TodoWrite, TaskCreate, TaskUpdate): the list under "tasks"
// (or "todos", which is where TodoWrite keeps it) when it is not empty; none for any other call.
struct TaskEntry {
    QString name;   // "name", else "content", else "subject"
    QString status; // "pending" when missing
};
std::optional<QList<TaskEntry>> extract_tasks(const QString& tool, const Json& input);

} // namespace hd
