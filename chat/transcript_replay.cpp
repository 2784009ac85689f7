// The replay of a resumed conversation from Claude Code's transcript.
#include "chat/transcript_replay.h"

#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/session_id.h"
#include "base/background_work.h"
#include "chat/chat_options.h"
#include "chat/stream_helpers.h"
#include "chat/stream_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <deque>

namespace hd {

// push_text() recognizes this prompt in a transcript by comparing the whole text. After a change
// of wording, transcripts holding the old one would replay it as an ordinary user bubble.
const char* const SUMMARY_PROMPT =
    "Summarize this conversation concisely so it can be used as the opening context for a brand new "
    "conversation with no other history. Cover what we've been doing, key decisions, the current state, "
    "and anything left to do. Do not describe or restate the contents of any images or screenshots that "
    "were shared — text only.";
const char* const SUMMARY_NOTE = "Summarizing conversation…";

namespace {

// One step of the conversation before it becomes a feed item. Feed items are built only for the
// steps that stay in the ring, so a long transcript does not pay for the others.
struct Op {
    enum class Kind { Bubble, Tool, Output, Note } kind = Kind::Bubble;
    QString role;
    QString text; // Bubble: text; Tool: summary; Output: the untrimmed result text
    QString name; // Tool
    bool error = false;
    QList<QByteArray> images;
};

// Keeps the last REPLAY_MAX operations of a transcript of any length, counting the rest.
struct OpRing {
    std::deque<Op> ops;
    int dropped = 0;
    // The oldest operation goes once the limit is passed: after 83 pushes the last 80 remain and
    // `dropped` is 3.
    void push(Op op) {
        ops.push_back(std::move(op));
        if (ops.size() > size_t(REPLAY_MAX)) {
            ops.pop_front();
            ++dropped;
        }
    }
};

// The text between <tag> and </tag>, or none when the tag is not there.
std::optional<QString> tagged(const QString& text, const QString& tag) {
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const qsizetype from = text.indexOf(open);
    if (from < 0) return std::nullopt;
    const qsizetype start = from + open.size();
    const qsizetype end = text.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), start);
    // Without a closing tag, everything after the opening one is taken. A tag with nothing inside
    // gives an empty string, which callers can tell from no tag at all.
    return text.mid(start, end < 0 ? -1 : end - start).trimmed();
}

// Pushes a user's or the agent's text as the feed showed it live. The CLI writes some records
// of its own into the user's turn: an interrupt's marker (dropped), a slash command as
// <command-name> markup (shown as the command that was typed) and a local command's output
// (shown as the answer it was).
void push_text(const QString& role, const QString& text, const QList<QByteArray>& images, OpRing& ring) {
    // The trimmed copy serves the comparisons only; an ordinary bubble keeps the text as it was
    // written.
    const QString trimmed = text.trimmed();
    if (role == QLatin1String("user")) {
        if (trimmed.startsWith(QLatin1String("[Request interrupted by user")) &&
            trimmed.endsWith(QLatin1Char(']')))
            return;
        if (trimmed == QString::fromUtf8(SUMMARY_PROMPT)) {
            ring.push(Op{Op::Kind::Note, {}, QString::fromUtf8(SUMMARY_NOTE), {}, false, {}});
            return;
        }
        // The name "model" with the arguments "opus" becomes "/model opus", and a name that
        // already starts with a slash gets no second one.
        if (auto name = tagged(trimmed, QStringLiteral("command-name"))) {
            QString command = *name;
            if (!command.startsWith(QLatin1Char('/'))) command.prepend(QLatin1Char('/'));
            const QString args = tagged(trimmed, QStringLiteral("command-args")).value_or(QString());
            if (!args.isEmpty()) command += QLatin1Char(' ') + args;
            ring.push(Op{Op::Kind::Bubble, role, command, {}, false, images});
            return;
        }
        // The tag has to open the text, so a user who mentions it in mid-sentence still gets an
        // ordinary bubble.
        for (const char* tag : {"local-command-stdout", "local-command-stderr"})
            if (trimmed.startsWith(QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>'))) {
                const QString said = tagged(trimmed, QString::fromLatin1(tag)).value_or(QString());
                if (!said.isEmpty())
                    ring.push(Op{Op::Kind::Bubble, QStringLiteral("assistant"), said, {}, false, {}});
                // Returns even when the output was empty, or the bare markup would be shown as
                // something the user said.
                return;
            }
    }
    // A message with images but no text still makes a bubble.
    if (trimmed.isEmpty() && images.isEmpty()) return;
    ring.push(Op{Op::Kind::Bubble, role, text, {}, false, images});
}

// Turns one transcript record into any number of operations, in the order of its content blocks.
// Records of other types and blocks of other types add nothing.
void read_record(const Json& record, OpRing& ring) {
    const QString role = json_string(record, "type");
    // The CLI's own bookkeeping lines (command caveats and the like), never said by anyone.
    if (json_bool(record, "isMeta")) return;
    if (role == QLatin1String("system")) {
        // What a local command (/model, /context, ...) answered, which the live feed showed.
        if (json_string(record, "subtype") != QLatin1String("local_command")) return;
        const QString content = json_string(record, "content");
        QString said = tagged(content, QStringLiteral("local-command-stdout")).value_or(QString());
        // The error output is used only when the standard output is absent or empty.
        if (said.isEmpty())
            said = tagged(content, QStringLiteral("local-command-stderr")).value_or(QString());
        if (!said.isEmpty())
            ring.push(Op{Op::Kind::Bubble, QStringLiteral("assistant"), said, {}, false, {}});
        return;
    }
    if (role != QLatin1String("user") && role != QLatin1String("assistant")) return;
    // json_at() gives a shared null for an absent member, so a record without a message passes
    // through both calls and is turned away by the type checks below.
    const Json& content = json_at(json_at(record, "message"), "content");
    if (content.is_string()) {
        push_text(role, to_qstring(content), {}, ring);
        return;
    }
    if (!content.is_array()) return;
    // A user's images are gathered from the whole message up front, wherever they stand among the
    // blocks, to be attached to its first text that isn't blank.
    QList<QByteArray> attached = role == QLatin1String("user") ? result_images(content) : QList<QByteArray>();
    for (const Json& block : content) {
        if (!block.is_object()) continue;
        const QString type = json_string(block, "type");
        if (type == QLatin1String("text")) {
            const QString text = json_string(block, "text");
            // Blank text is skipped before the images are handed over, so they wait for the next
            // text.
            if (text.trimmed().isEmpty()) continue;
            push_text(role, text, attached, ring);
            // Cleared so that a second text block does not show the same images again.
            attached.clear();
        } else if (type == QLatin1String("tool_use")) {
            const QString name = json_string(block, "name", QStringLiteral("tool"));
            // Input that is absent or not an object is replaced by an empty object, so
            // tool_summary() is always given an object.
            const Json& input = json_at(block, "input");
            ring.push(Op{Op::Kind::Tool,
                         {},
                         tool_summary(name, input.is_object() ? input : Json::object()),
                         name,
                         false,
                         {}});
        } else if (type == QLatin1String("tool_result")) {
            const Json& body = json_at(block, "content");
            ring.push(Op{Op::Kind::Output,
                         {},
                         result_text(body),
                         {},
                         json_bool(block, "is_error"),
                         result_images(body)});
        }
    }
    // Still holding images here means that no text block took them, so they get a bubble of their
    // own with empty text.
    if (!attached.isEmpty()) ring.push(Op{Op::Kind::Bubble, role, QString(), {}, false, attached});
}

} // namespace

// Only failed output can lead to an offer. If two refusals call for the same mode, the first
// returns it and the second returns "", until reset() forgets what was offered.
QString ModeOffers::after(const QString& text, bool error, const QString& permission_mode) {
    if (!error) return {};
    const QString mode = unblocking_mode(text, permission_mode);
    if (mode.isEmpty() || offered_.contains(mode)) return {};
    offered_ << mode;
    return mode;
}

QString session_transcript(const QString& project_path, const QString& session_id) {
    // Only the real shape: the id becomes part of a path.
    if (!is_session_id(session_id)) return {};
    const QString name = session_id + QStringLiteral(".jsonl");
    const QString file = transcript_folder(project_path) + QLatin1Char('/') + name;
    if (QFileInfo(file).isFile()) return file;
    // A project that was moved or renamed keeps its transcripts in the folder of its old path:
    // a session id is unique, so the file of that name in any project's folder is the one.
    const QDir root(transcript_root());
    // Sorting by name keeps the search order the same from one call to the next.
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString other = root.filePath(folder) + QLatin1Char('/') + name;
        if (QFileInfo(other).isFile()) return other;
    }
    return {};
}

// Records are handed on while the file is being read, so `on_record` may already have run for some
// of them when a read error makes this return false. `out.status` is left alone on success.
bool read_replay_records(const QString& file, Replay& out,
                         const std::function<void(const Json&)>& on_record) {
    QFile f(file);
    if (!f.exists()) {
        out.status = Replay::Status::Missing;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        out.status = Replay::Status::Unreadable;
        return false;
    }
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // A blank line still holds its line feed, so an empty array with an error set means the
        // read failed. Leaving the loop keeps it from repeating the failing read.
        if (line.isEmpty() && f.error() != QFileDevice::NoError) break;
        const Json record = parse_event_line(line);
        // A line that is not a JSON object is passed over, so one damaged line does not end the
        // replay.
        if (record.is_object()) on_record(record);
    }
    // The loop ends in the same way at the end of the file and on an error; only this check tells
    // them apart.
    if (f.error() != QFileDevice::NoError) {
        out.status = Replay::Status::Unreadable;
        return false;
    }
    return true;
}

void replay_async(QObject* context, std::function<Replay()> work, std::function<void(Replay)> done) {
    run_in_background(context, std::move(work), std::move(done));
}

// Works in two passes: the file goes into the ring first, then what the ring kept becomes feed
// items. When reading fails, the result carries the status and no items, even if some records were
// read.
Replay read_replay(const QString& file, const QString& permission_mode, bool offer_modes) {
    Replay out;
    OpRing ring;
    if (!read_replay_records(file, out, [&ring](const Json& record) { read_record(record, ring); }))
        return out;
    out.left_out = ring.dropped;
    ModeOffers offers;
    bool seen_user = false;
    // Only kept operations are looked at, so a refusal that fell out of the ring brings no offer,
    // and the first user text is the first one still in the ring.
    for (const Op& op : ring.ops) {
        switch (op.kind) {
        case Op::Kind::Bubble:
            if (op.role == QLatin1String("user") && !seen_user) {
                seen_user = true;
                out.first_user_text = op.text.trimmed();
            }
            out.items << FeedItem::bubble(op.role, op.text, op.images);
            break;
        case Op::Kind::Tool:
            out.items << FeedItem::tool_line(op.name, op.text);
            break;
        case Op::Kind::Note:
            out.items << FeedItem::note_item(op.text);
            break;
        case Op::Kind::Output: {
            out.items << tool_output_item(op.text, op.error, op.images);
            if (offer_modes) {
                const QString mode = offers.after(op.text, op.error, permission_mode);
                // The offer directly follows the output that called for it. Offers come on top of
                // the kept operations, so `items` can grow past REPLAY_MAX.
                if (!mode.isEmpty()) out.items << FeedItem::permission(mode);
            }
            break;
        }
        }
    }
    return out;
}

Replay replay_session(const QString& project_path, const QString& session_id, const QString& permission_mode,
                      bool offer_modes) {
    // The cache is local to the call, so calls on different threads do not share it.
    UsageCache cache;
    std::optional<Usage> usage;
    // The id is checked here as well, because this lookup runs before session_transcript() makes
    // its own check.
    if (is_session_id(session_id)) usage = read_session_usage(project_path, session_id, cache);
    const QString file = session_transcript(project_path, session_id);
    // Found in another project's folder (the project moved): its figures are read from there.
    if (!usage && !file.isEmpty()) usage = read_transcript(file, cache);
    Replay out;
    if (file.isEmpty())
        out.status = Replay::Status::Missing;
    else
        out = read_replay(file, permission_mode, offer_modes);
    // Has to come after read_replay(), whose result replaces the whole of `out`. Usage that was
    // found is kept even when the transcript is missing or unreadable.
    out.usage = usage;
    return out;
}

void replay_session_async(const QString& project_path, const QString& session_id,
                          const QString& permission_mode, bool offer_modes, QObject* context,
                          std::function<void(Replay)> done) {
    // Captures by copy, because the work runs on another thread and may start after the caller's
    // strings are gone.
    replay_async(
        context, [=]() { return replay_session(project_path, session_id, permission_mode, offer_modes); },
        std::move(done));
}

} // namespace hd
