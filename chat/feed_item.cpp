/*
 * Builds the feed's entries as plain values and sorts their kinds. The factories set the kind and
 * the fields that kind uses, leaving the rest at their defaults, so items can be compared field by
 * field. Tool output takes a longer path: it is trimmed, its images are test-decoded, and a
 * placeholder or failure prefix is added last.
 */
#include "chat/feed_item.h"

#include "chat/stream_helpers.h"

#include <QImage>

namespace hd {

QString FeedItem::kind_name() const {
    switch (kind) {
    case FeedKind::Bubble:
        return QStringLiteral("bubble");
    case FeedKind::Tool:
        return QStringLiteral("tool");
    case FeedKind::TaskList:
        return QStringLiteral("task_list");
    case FeedKind::Out:
        return QStringLiteral("out");
    case FeedKind::Permission:
        return QStringLiteral("permission");
    case FeedKind::Note:
        return QStringLiteral("note");
    }
    // Reached only if kind holds a value outside the enum; without a default case, compilers can
    // warn when a new kind is not handled above.
    return {};
}

// FeedDrawer folds neighbouring items by this test, and toggle_run() and fill_split() find a run's
// edges with it, so adding a kind here changes where runs begin and end.
bool FeedItem::is_run_kind() const {
    return kind == FeedKind::Tool || kind == FeedKind::TaskList || kind == FeedKind::Out;
}

FeedItem FeedItem::bubble(const QString& role, const QString& text, const QList<QByteArray>& images,
                          const QStringList& files) {
    FeedItem item;
    item.kind = FeedKind::Bubble;
    item.role = role;
    item.text = text;
    item.images = images;
    item.files = files;
    return item;
}

FeedItem FeedItem::tool_line(const QString& name, const QString& summary) {
    FeedItem item;
    item.kind = FeedKind::Tool;
    item.tool = name;
    item.text = summary;
    return item;
}

FeedItem FeedItem::task_list(const QString& name, const QList<FeedTask>& tasks) {
    FeedItem item;
    item.kind = FeedKind::TaskList;
    item.tool = name;
    item.tasks = tasks;
    return item;
}

FeedItem FeedItem::permission(const QString& mode) {
    FeedItem item;
    item.kind = FeedKind::Permission;
    item.mode = mode;
    return item;
}

FeedItem FeedItem::note_item(const QString& text) {
    FeedItem item;
    item.kind = FeedKind::Note;
    item.text = text;
    return item;
}

FeedItem tool_output_item(const QString& text, bool error, const QList<QByteArray>& images) {
    FeedItem item;
    item.kind = FeedKind::Out;
    item.error = error;
    const Trimmed cut = trim(text);
    item.text = cut.text;
    item.note = cut.note;
    // Only what the view can show is kept, so "(no output)" is decided on what is left.
    for (const QByteArray& bytes : images)
        if (!QImage::fromData(bytes).isNull()) item.images << bytes;
    // An empty body with a note gets no placeholder, since the note already tells that something
    // was cut.
    if (item.text.isEmpty() && item.note.isEmpty()) {
        // A successful output with only images keeps its empty text; a failed one gets the
        // placeholder even with images.
        if (error)
            item.text = QStringLiteral("(failed, no output)");
        else if (item.images.isEmpty())
            item.text = QStringLiteral("(no output)");
    }
    if (error && !item.text.isEmpty()) item.text = QString::fromUtf8("✗ failed — ") + item.text;
    return item;
}

} // namespace hd
