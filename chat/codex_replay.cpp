/*
 * Rebuilds the feed of a saved Codex thread from its rollout file. `codex_rollout_file` finds the
 * file by thread id, and `read_codex_replay` goes through it twice: once for the records, which
 * `read_item` turns into feed items held in a `Ring`, and once more through `codex::read_rollout`
 * for the usage numbers. The ring keeps memory bounded on long threads, while the first user text
 * is kept outside it and so survives when its bubble is dropped. `replay_codex_async` does the
 * search and the read in one background job.
 */
#include "chat/codex_replay.h"

#include "agent_cli/codex_status_readers.h"
#include "chat/codex_invocation.h"
#include "chat/stream_helpers.h"
#include "chat/stream_reader.h"

#include <QDirIterator>
#include <deque>

namespace hd {

namespace {

// The text entries of a rollout item's "content" list, joined.
QString content_text(const Json& item) {
    QStringList parts;
    const Json& content = json_at(item, "content");
    // Content may also be a plain string, which is taken whole.
    if (content.is_string()) return to_qstring(content);
    if (!content.is_array()) return {};
    for (const Json& block : content) {
        const QString text = json_string(block, "text");
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral("\n\n"));
}

// A word list is joined by spaces with its non-strings left out; anything else but a string gives
// "", so the tool line still appears, without a command.
QString command_text(const Json& command) {
    if (command.is_string()) return to_qstring(command);
    QStringList words;
    if (command.is_array())
        for (const Json& w : command)
            if (w.is_string()) words << to_qstring(w);
    return words.join(QLatin1Char(' '));
}

// Holds the newest REPLAY_MAX items: with three more pushed than that, the first three are gone
// and `dropped` is 3. It counts feed items, not rollout items, so a cut can fall between a tool
// line and its output.
struct Ring {
    std::deque<FeedItem> items;
    int dropped = 0;
    void push(FeedItem item) {
        items.push_back(std::move(item));
        if (items.size() > size_t(REPLAY_MAX)) {
            items.pop_front();
            ++dropped;
        }
    }
};

// Adds one bubble for a message, or a tool line followed directly by its output for a command or
// file change. Other types and blank messages add nothing.
void read_item(const Json& item, Ring& ring, QString& first_user) {
    const QString type = json_string(item, "type");
    if (type == QLatin1String("UserMessage")) {
        const QString text = content_text(item).trimmed();
        if (text.isEmpty()) return;
        if (first_user.isEmpty()) first_user = text;
        ring.push(FeedItem::bubble(QStringLiteral("user"), text));
    } else if (type == QLatin1String("AgentMessage")) {
        const QString text = content_text(item).trimmed();
        if (!text.isEmpty()) ring.push(FeedItem::bubble(QStringLiteral("assistant"), text));
    } else if (type == QLatin1String("CommandExecution")) {
        const QString name = QStringLiteral("Shell");
        ring.push(FeedItem::tool_line(
            name,
            tool_summary(name, Json{{"command", command_text(json_at(item, "command")).toStdString()}})));
        QString body = trim(json_string(item, "aggregated_output")).text;
        bool failed = false;
        // Only a nonzero number marks a failure; a missing or non-numeric exit code leaves the
        // output as not failed.
        if (const Json& code = json_at(item, "exit_code"); code.is_number()) failed = code.get<double>() != 0;
        if (body.isEmpty())
            body = failed ? QStringLiteral("(failed, no output)") : QStringLiteral("(no output)");
        ring.push(tool_output_item(body, failed));
    } else if (type == QLatin1String("FileChange")) {
        QStringList paths;
        const Json& changes = json_at(item, "changes");
        if (changes.is_array())
            for (const Json& change : changes)
                if (const QString path = json_string(change, "path"); !path.isEmpty()) paths << path;
        const QString name = QStringLiteral("Edit");
        // The line names the first path only, the output below lists them all. `value(0)` gives ""
        // for an empty list, where indexing would be out of range.
        ring.push(
            FeedItem::tool_line(name, tool_summary(name, Json{{"file_path", paths.value(0).toStdString()}})));
        ring.push(tool_output_item(paths.isEmpty() ? QStringLiteral("(no output)")
                                                   : paths.join(QStringLiteral(", ")),
                                   json_string(item, "status") == QLatin1String("failed")));
    }
}

} // namespace

QString codex_rollout_file(const QString& thread_id) {
    if (!is_thread_id(thread_id)) return {};
    // The leading dash and the extension make the id fill the whole end of the name. The match
    // ignores case because `is_thread_id` accepts hex digits in either case.
    const QString suffix = QLatin1Char('-') + thread_id + QStringLiteral(".jsonl");
    QString newest;
    QDirIterator it(codex::sessions_root(), {QStringLiteral("rollout-*.jsonl")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Whole paths are compared as text. With dated folders and the time in the name, the
        // greatest path is the latest file.
        if (file.endsWith(suffix, Qt::CaseInsensitive) && file > newest) newest = file;
    }
    return newest;
}

Replay read_codex_replay(const QString& file) {
    Replay out;
    Ring ring;
    const bool read = read_replay_records(file, out, [&](const Json& record) {
        // Only completed items count; the other records in the file are passed over.
        if (json_string(record, "type") != QLatin1String("event_msg")) return;
        const Json& payload = json_at(record, "payload");
        if (json_string(payload, "type") != QLatin1String("item_completed")) return;
        read_item(json_at(payload, "item"), ring, out.first_user_text);
    });
    if (!read) return out;
    out.left_out = ring.dropped;
    for (FeedItem& item : ring.items)
        out.items << std::move(item);
    codex::UsageCache cache;
    // Without counted usage, `usage` and `usage_window` stay as they were.
    if (auto state = codex::read_rollout(file, cache); state && state->counted) {
        Usage u;
        u.context = state->usage.context;
        u.output = state->usage.output;
        u.model = state->usage.model;
        u.cache_read = state->usage.cache_read;
        u.cache_write = state->usage.cache_write;
        u.fresh = state->usage.fresh;
        u.turns = state->usage.turns;
        u.peak = state->usage.peak;
        out.usage = u;
        out.usage_window = state->usage.window;
    }
    return out;
}

void replay_codex_async(const QString& thread_id, QObject* context, std::function<void(Replay)> done) {
    replay_async(
        context,
        [thread_id]() {
            // Runs after the caller has returned, hence the id captured by value. An empty name
            // becomes Missing here, so the reader is never given "".
            const QString file = codex_rollout_file(thread_id);
            Replay result;
            if (file.isEmpty())
                result.status = Replay::Status::Missing;
            else
                result = read_codex_replay(file);
            return result;
        },
        std::move(done));
}

} // namespace hd
