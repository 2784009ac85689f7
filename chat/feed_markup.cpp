/*
 * Turns feed items into HTML strings for a rich text document. item_markup picks a builder by the
 * item's kind, while run_markup handles a whole stretch of run items: run_head writes its summary
 * link, then either item_markup draws each item or image_markup draws just the outputs' pictures.
 * Colours are read on each call, so HTML made earlier keeps the old ones until it is built again.
 * The one thing written to is the markdown cache that the caller lends through the context.
 */
#include "chat/feed_markup.h"

#include "base/palette.h"
#include "chat/chat_options.h"
#include "chat/chat_text.h"

namespace hd {

namespace {

// Escaping has to come first; done after the replacement it would turn the <br> tags into visible
// text. "a<b", newline, "c" gives "a&lt;b<br>c".
QString escaped_lines(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString red() {
    return TERMINAL_THEME.value(QStringLiteral("red"));
}

// One kept image as an image tag, or "" for a key without an image.
QString image_tag(const QString& key, const FeedMarkupContext& context) {
    // A null size map means no image is drawn at all. The key serves both as the lookup key and as
    // the image's src, so the document has to know its images by the same keys.
    if (!context.sizes || !context.sizes->contains(key)) return {};
    const QSize size = context.sizes->value(key);
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">")
        .arg(key)
        .arg(size.width())
        .arg(size.height());
}
QString yellow() {
    return TERMINAL_THEME.value(QStringLiteral("yellow"));
}

// The user's bubble: one division per part (the text, each file, each image), all carrying the
// bubble's block state, so the feed can paint one rounded rectangle behind them. (Blocks, not a
// table: a document holding thousands of tables gets slower with every one added.)
QString user_bubble_markup(const FeedItem& item, const QStringList& keys, const FeedMarkupContext& context,
                           int index) {
    const Colors& c = colors();
    QStringList parts;
    if (!item.text.isEmpty()) parts << escaped_lines(item.text);
    for (const QString& name : item.files)
        parts << QStringLiteral("<span style=\"color:%1; font-size:11px;\">\U0001F4CE %2</span>")
                     .arg(c.TEXT_MUTED, name.toHtmlEscaped());
    for (const QString& key : keys) {
        const QString image = image_tag(key, context);
        if (!image.isEmpty()) parts << image;
    }
    // An item with no text, no files and no drawable image still gets one empty part, so the loop
    // below writes at least one block for the bubble to be found by.
    if (parts.isEmpty()) parts << QString();
    QString html;
    for (int i = 0; i < parts.size(); ++i) {
        // Each part repeats the same state and side margins, since that is what ties the blocks
        // into one bubble. Item 0 carries state 1; with bubble_left 40 its text starts at 47 px.
        QString style = QStringLiteral("-qt-user-state:%1; margin-left:%2px; margin-right:%3px; color:%4;"
                                       " font-size:12px;")
                            .arg(index + 1)
                            .arg(context.bubble_left + USER_BUBBLE_INSET)
                            .arg(USER_BUBBLE_INSET)
                            .arg(c.TEXT);
        // Room above and below for the bubble's edge and a gap to its neighbours.
        style += QStringLiteral(" margin-top:%1px;").arg(i == 0 ? USER_BUBBLE_INSET + 3 : 4);
        // A bubble of one part is first and last at once and gets 10 px (7 + 3) on both sides.
        // With three parts the top margins are 10, 4 and 4, and the last alone has a bottom
        // margin.
        if (i == parts.size() - 1) style += QStringLiteral(" margin-bottom:%1px;").arg(USER_BUBBLE_INSET + 3);
        // Both strings go in through one arg call, so a "%1" typed by the user stays as typed
        // instead of being taken for a placeholder.
        html += QStringLiteral("<div style=\"%1\">%2</div>").arg(style, parts[i]);
    }
    return html;
}

QString bubble_markup(const FeedItem& item, const QStringList& keys, const FeedMarkupContext& context,
                      int index) {
    // User items leave here with their own block layout. Of the rest, "assistant" text is read as
    // markdown, and any other role is shown as plain escaped text.
    if (item.role == QLatin1String("user")) return user_bubble_markup(item, keys, context, index);
    const Colors& c = colors();
    QString body;
    if (item.role == QLatin1String("assistant")) {
        // The cached template is made without the accent, which is applied at each drawing, so a
        // new accent needs no new conversion. Entries are looked up by index alone and not
        // compared with the text: whoever changes an item's text or shifts the indices has to drop
        // the entries concerned.
        if (context.markdown) {
            auto cached = context.markdown->find(index);
            if (cached == context.markdown->end())
                cached = context.markdown->insert(index, markdown_template(item.text));
            body = colour_markdown(*cached, context.accent);
        } else {
            // Without a cache the text is converted anew on each call.
            body = markdown_html(item.text, context.accent);
        }
    } else {
        body = escaped_lines(item.text);
    }
    for (const QString& name : item.files)
        body += QStringLiteral("<div style=\"color:%1; font-size:11px;\">\U0001F4CE %2</div>")
                    .arg(c.TEXT_MUTED, name.toHtmlEscaped());
    body += image_markup(keys, context);
    const QString color = item.role == QLatin1String("error") ? red() : c.TEXT;
    return QStringLiteral("<div style=\"color:%1; font-size:12px; margin-top:7px; margin-bottom:7px;"
                          " margin-left:7px; margin-right:7px;\">%2</div>")
        .arg(color, body);
}

QString task_list_markup(const FeedItem& item) {
    const Colors& c = colors();
    QString html =
        QStringLiteral("<div style=\"color:%1; font-size:11px; margin-top:4px; margin-bottom:4px;\">"
                       "\u2192 %2</div>")
            .arg(c.TEXT_MUTED, item.tool.toHtmlEscaped());
    for (const FeedTask& task : item.tasks) {
        // The open circle in the muted colour is the fallback: it stands for any status other than
        // the two tested below.
        QString icon = QStringLiteral("\u25cb");
        QString color = c.TEXT_MUTED;
        if (task.status == QLatin1String("completed")) {
            icon = QStringLiteral("\u2713");
            color = c.TEXT;
        } else if (task.status == QLatin1String("in_progress")) {
            icon = QStringLiteral("\u2192");
            color = yellow();
        }
        // The status colour reaches just the icon's span; the task's name stays in the dim text
        // colour whatever its status.
        html += QStringLiteral("<div style=\"color:%1; font-size:11px; margin-top:2px; margin-bottom:2px;"
                               " margin-left:16px;\"><span style=\"color:%2;\">%3</span> %4</div>")
                    .arg(c.TEXT_DIM, color, icon, task.name.toHtmlEscaped());
    }
    return html;
}

QString out_markup(const FeedItem& item, const QStringList& keys, const FeedMarkupContext& context) {
    const Colors& c = colors();
    QString html;
    // Newlines are left in the text here, because pre-wrap already breaks at them; escaped_lines
    // is not needed. Text, images and note are each optional, so an output with none of them gives
    // "".
    if (!item.text.isEmpty())
        html += QStringLiteral("<div style=\"font-family:monospace; font-size:11px; white-space:pre-wrap;"
                               " color:%1;\">%2</div>")
                    .arg(item.error ? red() : c.TEXT_DIM, item.text.toHtmlEscaped());
    html += image_markup(keys, context);
    if (!item.note.isEmpty())
        html += QStringLiteral("<div style=\"color:%1; font-size:10px;\">%2</div>")
                    .arg(c.TEXT_MUTED, item.note.toHtmlEscaped());
    return html;
}

QString permission_markup(const FeedItem& item, const FeedMarkupContext& context) {
    const Colors& c = colors();
    const PermissionMode* offered = find_mode(item.mode);
    const PermissionMode* current = find_mode(context.mode);
    // A mode that find_mode does not know is shown as the default one. Should that lookup fail
    // too, the markup below falls back to the raw mode string.
    if (!current) current = find_mode(DEFAULT_MODE);
    const QString refusal = item.mode == QLatin1String("acceptEdits")
                                ? QStringLiteral("Edits are being refused")
                                : QStringLiteral("A tool was refused");
    // An offered mode that is not known still gets its link: the raw mode serves as label, in the
    // normal text colour and with an empty blurb.
    const QString label = offered ? offered->label : item.mode;
    const QString tint = offered ? offered->tint() : c.TEXT;
    // The blurb may run over several lines; only the part before the first newline fits the offer.
    const QString blurb = offered ? offered->blurb.section(QLatin1Char('\n'), 0, 0) : QString();
    // The link's target is "mode:" plus the offered mode, which is what a click handler gets to
    // work with. All nine strings go in through one arg call, so a percent sign in a label or
    // blurb is not read as a placeholder.
    return QStringLiteral(
               "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"7\"><tr>"
               "<td style=\"background-color:%1; color:%2; font-size:11px;\">"
               "%3 \u2014 this panel is set to <b>%4</b>, and there is no prompt here to approve one over."
               "<br><a href=\"mode:%5\" style=\"color:%6; text-decoration:none;\">\u25b8 Switch to %7</a>"
               "<span style=\"color:%8;\"> \u2014 %9</span></td></tr></table>")
        .arg(c.SURFACE_HOVER, c.TEXT_DIM, refusal, (current ? current->label : context.mode).toHtmlEscaped(),
             item.mode.toHtmlEscaped(), tint, label.toHtmlEscaped(), c.TEXT_MUTED, blurb.toHtmlEscaped());
}

} // namespace

// Keys that image_tag turns down add nothing, so the result is empty when none can be drawn;
// run_markup relies on that to leave out the piece.
QString image_markup(const QStringList& keys, const FeedMarkupContext& context) {
    QString html;
    for (const QString& key : keys) {
        const QString image = image_tag(key, context);
        if (!image.isEmpty()) html += QStringLiteral("<div style=\"margin-top:4px;\">%1</div>").arg(image);
    }
    return html;
}

// The index matters to bubbles alone: it gives a user bubble its block state and an agent bubble
// its cache key. The default of 0 would make several such items share both.
QString item_markup(const FeedItem& item, const QStringList& keys, const FeedMarkupContext& context,
                    int index) {
    const Colors& c = colors();
    // There is no default branch; a kind outside these cases ends in the empty string after the
    // switch.
    switch (item.kind) {
    case FeedKind::Bubble:
        return bubble_markup(item, keys, context, index);
    case FeedKind::Tool:
        return QStringLiteral("<div style=\"color:%1; font-size:11px;\">\u2192 %2</div>")
            .arg(c.TEXT_MUTED, item.text.toHtmlEscaped());
    case FeedKind::TaskList:
        return task_list_markup(item);
    case FeedKind::Out:
        return out_markup(item, keys, context);
    case FeedKind::Permission:
        return permission_markup(item, context);
    case FeedKind::Note:
        return QStringLiteral("<div style=\"color:%1; font-size:10px;\">%2</div>")
            .arg(c.TEXT_MUTED, escaped_lines(item.text));
    }
    return {};
}

// The end is inclusive, and the item at start is taken as part of the run without a test. For
// Bubble, Tool, Out, Bubble and start 1 the result is 2, given that Tool and Out are run kinds.
int run_end(const QList<FeedItem>& items, int start) {
    int end = start;
    while (end + 1 < items.size() && items[end + 1].is_run_kind())
        ++end;
    return end;
}

QString run_head(const QList<FeedItem>& items, int start, bool open) {
    const Colors& c = colors();
    const int end = run_end(items, start);
    int calls = 0, failed = 0;
    QStringList names;
    for (int i = start; i <= end; ++i) {
        const FeedItem& item = items[i];
        if (item.kind == FeedKind::Tool) {
            ++calls;
            // Names are kept once each, in order of first use, while calls counts repeats: Read,
            // Read, Edit gives 3 steps and two names.
            if (!names.contains(item.tool)) names << item.tool;
        } else if (item.kind == FeedKind::Out && item.error) {
            ++failed;
        }
    }
    // A run can hold outputs without a tool call; it then reads "output" instead of "0 steps".
    QString text = calls == 0 ? QStringLiteral("output")
                              : QStringLiteral("%1 step%2").arg(calls).arg(calls == 1 ? "" : "s");
    if (!names.isEmpty()) {
        // At most three names are listed. Read, Edit, Bash, Grep becomes "Read, Edit, Bash"
        // followed by an ellipsis.
        text += QStringLiteral(" \u00b7 ") + QStringList(names.mid(0, 3)).join(QStringLiteral(", "));
        if (names.size() > 3) text += QStringLiteral("\u2026");
    }
    if (!open) text += QStringLiteral(" \u00b7 view details");
    // The start index in the link is how a click names its run, so it holds only as long as the
    // items before the run keep their places.
    QString html =
        QStringLiteral(
            "<a href=\"run:%1\" style=\"color:%2; font-size:11px; text-decoration:none;\">%3 %4</a>")
            .arg(start)
            .arg(c.TEXT_MUTED, open ? QStringLiteral("\u25be") : QStringLiteral("\u25b8"),
                 text.toHtmlEscaped());
    if (failed > 0)
        html += QStringLiteral("<span style=\"color:%1; font-size:11px;\"> \u00b7 %2 failed</span>")
                    .arg(red())
                    .arg(failed);
    return html;
}

// keys runs parallel to items: it needs an entry for each index up to the end of the run, since
// the vector is read without a bounds check.
QStringList run_markup(const QList<FeedItem>& items, const std::vector<QStringList>& keys, int start,
                       bool open, const FeedMarkupContext& context) {
    QStringList pieces{run_head(items, start, open)};
    const int end = run_end(items, start);
    if (open) {
        // Each item is passed its index in the whole feed, not its place within the run.
        for (int i = start; i <= end; ++i)
            pieces << item_markup(items[i], keys[size_t(i)], context, i);
        return pieces;
    }
    // Collapsing hides text but not pictures: the keys of the run's outputs are gathered into one
    // list and drawn as a single piece. With no drawable image the head is the only piece.
    QStringList shots;
    for (int i = start; i <= end; ++i)
        if (items[i].kind == FeedKind::Out) shots << keys[size_t(i)];
    const QString images = image_markup(shots, context);
    if (!images.isEmpty()) pieces << images;
    return pieces;
}

} // namespace hd
