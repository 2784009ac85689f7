#pragma once
// One entry of a chat's feed, as the conversation reports it: plain values, no drawing. The view
// keeps the items in order and draws them; "tool", "task_list" and "out" items that follow one
// another form one collapsible run.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace hd {

enum class FeedKind {
    Bubble,     // something the user, the agent or an error says
    Tool,       // one tool call: `tool` and the one-line `text` summary
    TaskList,   // a task-list tool call: `tool` and `tasks`
    Out,        // one tool output: `text` body, `note`, `error`, `images`
    Permission, // an offer to switch the permission mode to `mode` after a refusal
    Note,       // a muted aside from the panel itself: `text`
};

// One task of a task-list call.
struct FeedTask {
    QString name;
    QString status; // "completed", "in_progress", anything else counts as pending ("pending" when missing)
    bool operator==(const FeedTask&) const = default;
};

struct FeedItem {
    FeedKind kind = FeedKind::Note;
    QString role;             // Bubble: "user", "assistant" or "error"; "" otherwise
    QString text;             // Bubble: what is said; Tool: the summary; Out: the body; Note: the note
    QString tool;             // Tool, TaskList: the tool's name
    QString note;             // Out: what was cut ("… 6 more lines"), "" when nothing was
    bool error = false;       // Out: the tool failed
    QList<QByteArray> images; // Bubble, Out: encoded image files (PNG/JPEG...), in order; each decodes
    QStringList files;        // Bubble: names of attached files that are not images
    QList<FeedTask> tasks;    // TaskList
    QString mode;             // Permission: the permission-mode flag offered

    // "bubble", "tool", "task_list", "out", "permission" or "note".
    QString kind_name() const;
    // Whether the item belongs to a run (tool, task_list, out).
    bool is_run_kind() const;

    static FeedItem bubble(const QString& role, const QString& text, const QList<QByteArray>& images = {},
                           const QStringList& files = {});
    static FeedItem tool_line(const QString& name, const QString& summary);
    static FeedItem task_list(const QString& name, const QList<FeedTask>& tasks);
    static FeedItem permission(const QString& mode);
    static FeedItem note_item(const QString& text);

    bool operator==(const FeedItem&) const = default;
};

// A tool output as the feed shows it: the text trimmed (escapes gone, at most 24 lines and 2,600
// characters, `note` saying what was cut), images that do not decode left out, "(no output)" or
// "(failed, no output)" when nothing is left, and "✗ failed — " before a failed output's body.
FeedItem tool_output_item(const QString& text, bool error, const QList<QByteArray>& images = {});

} // namespace hd

Q_DECLARE_METATYPE(hd::FeedItem)
