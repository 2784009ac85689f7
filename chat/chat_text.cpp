/*
 * Turns Markdown into the HTML a chat feed shows, and holds small helpers for chips and
 * attachments. The conversion parses the text into a document that loads nothing, restyles its
 * code, links, images and tables there, then exports the body with marker colours. A second step
 * swaps the markers for real colours, so a converted text can be kept and recoloured when the
 * theme or accent changes. The two steps share just the marker constants, so a colour added to one
 * must be handled in the other.
 */
#include "chat/chat_text.h"

#include "base/palette.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace hd {

namespace {

bool link_kept(const QString& href) {
    const QString scheme = QUrl(href).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
}

// Code is recognised by its font, either the fixed-pitch flag or a "monospace" family, because
// inline code carries no block property to test.
bool is_code(const QTextCharFormat& format) {
    if (format.fontFixedPitch()) return true;
    const QStringList families = format.fontFamilies().toStringList();
    return std::any_of(families.begin(), families.end(), [](const QString& f) {
        return f.compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0;
    });
}

// A table is itself a frame, so the walk goes into each child, table or not, and reaches tables
// nested in cells or other frames.
void style_tables(QTextFrame* frame, const QColor& border) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            QTextTableFormat format = table->format();
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setBorderBrush(border);
            format.setCellSpacing(0);
            format.setCellPadding(4);
            table->setFormat(format);
        }
        style_tables(child, border);
    }
}

// A run of equally formatted text in absolute document positions, `end` exclusive, with its own
// copy of the format so that it outlives edits to the document.
struct Span {
    int start;
    int end;
    QTextCharFormat format;
};

} // namespace

QVariant InertDocument::loadResource(int type, const QUrl&) {
    if (type != QTextDocument::ImageResource) return QByteArray();
    // Never an empty answer: an unresolved image would be read from the file it names.
    QImage blank(1, 1, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    blank.fill(Qt::transparent);
    return blank;
}

// Digits must follow the prefix: "chat-image-12" passes, "chat-image-" and "chat-image-x.png" do
// not.
bool is_chat_image_key(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^chat-image-[0-9]+$"));
    return re.match(name).hasMatch();
}

namespace {
// Stand-ins for the palette in a cached conversion, swapped for the colours of the moment.
const QString ACCENT_MARK = QStringLiteral("#fe0101");
// The markers must stay different from one another, or two roles would receive the same colour.
const QString SHADE_MARK = QStringLiteral("#fe0102");
const QString BORDER_MARK = QStringLiteral("#fe0103");
const QString MUTED_MARK = QStringLiteral("#fe0104");
} // namespace

QString markdown_html(const QString& text, const QString& accent) {
    return colour_markdown(markdown_template(text), accent);
}

QString colour_markdown(QString html, const QString& accent) {
    return colour_markdown(std::move(html), accent, colors());
}

// Takes the HTML by value and edits that copy, leaving a cached template reusable. Case is
// ignored, so the match does not hang on how the export spells hex digits.
QString colour_markdown(QString html, const QString& accent, const Colors& c) {
    html.replace(ACCENT_MARK, accent, Qt::CaseInsensitive);
    html.replace(SHADE_MARK, c.SURFACE_HOVER, Qt::CaseInsensitive);
    html.replace(BORDER_MARK, c.BORDER, Qt::CaseInsensitive);
    html.replace(MUTED_MARK, c.TEXT_MUTED, Qt::CaseInsensitive);
    return html;
}

QString markdown_template(const QString& text) {
    const QString accent = ACCENT_MARK;
    InertDocument doc;
    doc.setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                          QTextDocument::MarkdownNoHTML));
    const QColor shade(SHADE_MARK);

    // The runs are gathered before anything is edited, because changing formats or text splits and
    // merges fragments under a running iterator.
    std::vector<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // The block background shades the full width of a fenced line; the character background
        // set further down covers just the glyphs.
        if (block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
            block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage)) {
            QTextCursor cursor(block);
            QTextBlockFormat format = block.blockFormat();
            format.setBackground(shade);
            cursor.setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                spans.push_back(
                    {fragment.position(), fragment.position() + fragment.length(), fragment.charFormat()});
        }
    }
    // Back to front, so replacing an image by its text keeps the earlier positions valid.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        QTextCursor cursor(&doc);
        cursor.setPosition(span->start);
        cursor.setPosition(span->end, QTextCursor::KeepAnchor);
        QTextCharFormat format = span->format;
        if (format.isImageFormat()) {
            const QString name = format.toImageFormat().name();
            if (is_chat_image_key(name)) continue;
            QTextCharFormat plain;
            plain.setForeground(QColor(MUTED_MARK));
            cursor.insertText(QStringLiteral("[image]"), plain);
            continue;
        }
        bool changed = false;
        if (format.isAnchor()) {
            if (link_kept(format.anchorHref())) {
                format.setForeground(QColor(accent));
            } else {
                // An address the feed would act on (or could not open) is shown as plain text.
                format.setAnchor(false);
                // Clears the address, anchor name, colour and underline as well, so nothing of the
                // link's look or target stays in the exported text.
                format.setAnchorHref(QString());
                format.clearProperty(QTextFormat::AnchorName);
                format.clearForeground();
                format.setFontUnderline(false);
            }
            changed = true;
        }
        // Tested after the link branch and on the same format, so code inside a link gets both the
        // accent and the shade.
        if (is_code(format)) {
            format.setBackground(shade);
            changed = true;
        }
        if (changed) cursor.setCharFormat(format);
    }
    style_tables(doc.rootFrame(), QColor(BORDER_MARK));

    // Only the inside of the body is kept, as the result is placed in a feed that has a document
    // of its own. If the pattern finds no body, the source text is returned escaped rather than
    // lost.
    const QString html = doc.toHtml();
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto match = body.match(html);
    if (!match.hasMatch()) return text.toHtmlEscaped();
    // Qt writes every paragraph's zero indents out; they are the defaults, and parsing them
    // again at each redraw is most of what drawing a long conversation costs.
    QString out = match.captured(1);
    out.remove(QStringLiteral(" margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"));
    return out;
}

// The tint colours the caption at rest and the palette's TEXT colour takes over on hover. Both are
// fixed when the string is built, so a theme change needs a new one.
QString chip_css(const QString& tint) {
    return QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                          " padding: 0px 6px 4px 6px; font-size: 10px; }"
                          "QToolButton:hover { color: %2; }"
                          "QToolButton::menu-indicator { image: none; width: 0px; }")
        .arg(tint, colors().TEXT);
}

bool carries_files(const QMimeData* mime) {
    if (!mime) return false;
    if (mime->hasImage()) return true;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// A name of 26 characters is returned whole; one of 27 becomes 14 + 1 + 10 = 25. The tail is kept
// so that a file's extension stays visible.
QString short_chip_name(const QString& name) {
    if (name.size() <= 26) return name;
    return name.left(14) + QStringLiteral("\u2026") + name.right(10);
}

} // namespace hd
