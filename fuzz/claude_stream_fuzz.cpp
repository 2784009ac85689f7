// Claude Code's stream-json output as the chat and the one-shot task runs read it: bytes as the
// pipe delivers them (a SEPARATOR marks where one read ends), split into lines, each object
// decoded into an event, its usage counted and its tool calls, results and images turned into
// what the feed shows.
#include "chat/claude_events.h"
#include "chat/feed_item.h"
#include "chat/stream_helpers.h"
#include "chat/stream_reader.h"
#include "chat/task_run.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

// A one-shot run reading a stream without a process.
class StreamRun : public TaskRun {
  public:
    StreamRun() : TaskRun(QStringLiteral("/")) {}
    void take(Json& event) { handle(event); }
};

void read_event(const Json& event, UsageCounter& counter, StreamRun& run) {
    const ClaudeEvent e = read_claude_event(event);
    if (e.message) {
        (void)counter.add(*e.message);
        if (const auto u = message_usage(*e.message)) (void)u->context();
    }
    for (const ClaudeBlock& block : e.blocks) {
        switch (block.kind) {
        case ClaudeBlock::Kind::Text:
            (void)FeedItem::bubble(QStringLiteral("assistant"), block.text.trimmed());
            break;
        case ClaudeBlock::Kind::ToolUse:
            fuzz::check(block.input != nullptr, "a tool call without input");
            if (const auto tasks = extract_tasks(block.name, *block.input)) {
                QList<FeedTask> list;
                for (const TaskEntry& t : *tasks)
                    list << FeedTask{t.name, t.status};
                (void)FeedItem::task_list(block.name, list);
            }
            (void)FeedItem::tool_line(block.name, tool_summary(block.name, *block.input));
            break;
        case ClaudeBlock::Kind::ToolResult:
            fuzz::check(block.content != nullptr, "a tool result without content");
            (void)tool_output_item(result_text(*block.content), block.is_error,
                                   result_images(*block.content));
            break;
        }
    }
    Json copy = event;
    run.take(copy);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineReader reader;
    UsageCounter counter;
    StreamRun run;
    const auto on_event = [&](Json& event) {
        fuzz::check(event.is_object(), "a line handed on that is not an object");
        read_event(event, counter, run);
    };
    for (const std::string_view piece : fuzz::pieces(data, size))
        reader.feed(QByteArrayView(piece.data(), qsizetype(piece.size())), on_event);
    reader.finish(on_event);
    return 0;
}
