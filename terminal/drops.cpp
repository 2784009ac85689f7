/*
 * Turns dropped or pasted content into the bytes a terminal program reads. A drop runs from
 * handle_drop() through deliver_drop() to text_for(), which picks the text; that goes straight to
 * write(), or through put_at_prompt() when it holds control characters. A paste and a prompt
 * insertion give the same bytes in bracketed mode and differ without it: the paste keeps its line
 * breaks as carriage returns, the other loses them.
 */
#include "terminal/drops.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace hd {
namespace {

const QByteArray PASTE_START = "\x1b[200~";
const QByteArray PASTE_END = "\x1b[201~";

// Tabs and line breaks count as control characters too; characters from 0x80 up do not.
bool has_control(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

} // namespace

// A web link passes here as well, since local files are only looked for at the drop, which
// handle_drop() then ignores.
bool accepts(const QMimeData* payload) {
    return payload && (payload->hasUrls() || payload->hasFormat(QString::fromLatin1(TODO_MIME)));
}

QString text_for(const QMimeData* payload) {
    if (!payload) return {};
    const QString todo = QString::fromLatin1(TODO_MIME);
    if (payload->hasFormat(todo)) return QString::fromUtf8(payload->data(todo));
    QStringList quoted;
    for (const QUrl& url : payload->urls()) {
        if (url.isLocalFile()) quoted << shell_quote(url.toLocalFile());
    }
    if (quoted.isEmpty()) return {};
    return quoted.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

QByteArray paste_bytes(const QString& text, bool bracketed) {
    QByteArray body = text.toUtf8();
    // Removing one end bracket can join the pieces of another around it.
    while (bracketed && body.contains(PASTE_END))
        body.replace(PASTE_END, QByteArray());
    // The pair goes first: "a\r\nb" becomes "a\rb", while replacing single line feeds first would
    // give "a\r\rb".
    body.replace("\r\n", "\r");
    body.replace('\n', '\r');
    return bracketed ? PASTE_START + body + PASTE_END : body;
}

QByteArray prompt_bytes(const QString& text, bool bracketed) {
    if (bracketed) return paste_bytes(text, true);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList kept;
    for (QString line : text.split(breaks)) {
        for (QChar& c : line)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
        // Kept lines are not trimmed: "ls\n\n  -l" gives "ls" and "  -l", joined as "ls   -l".
        if (!line.trimmed().isEmpty()) kept << line;
    }
    return kept.join(QLatin1Char(' ')).toUtf8();
}

void TerminalDropTarget::paste_text(const QString& text) {
    write(QString::fromUtf8(paste_bytes(text, bracketed_paste_mode())));
}

void TerminalDropTarget::put_at_prompt(const QString& text) {
    write(QString::fromUtf8(prompt_bytes(text, bracketed_paste_mode())));
}

bool deliver_drop(TerminalDropTarget& target, const QMimeData* payload) {
    const QString text = text_for(payload);
    if (text.isEmpty()) return false;
    if (has_control(text)) {
        // Text made only of blanks and control characters leaves nothing to type without brackets,
        // so the drop is refused before anything is written.
        if (prompt_bytes(text, false).isEmpty() && !target.bracketed_paste_mode()) return false;
        target.put_at_prompt(text);
    } else {
        target.write(text);
    }
    return true;
}

void TerminalDropTarget::enable_drops(QWidget* widget) {
    if (widget) widget->setAcceptDrops(true);
}

bool TerminalDropTarget::handle_drag_enter(QDragEnterEvent* event) {
    if (!event || !accepts(event->mimeData())) return false;
    event->acceptProposedAction();
    return true;
}

bool TerminalDropTarget::handle_drag_move(QDragMoveEvent* event) {
    if (!event || !accepts(event->mimeData())) return false;
    event->acceptProposedAction();
    return true;
}

bool TerminalDropTarget::handle_drop(QDropEvent* event) {
    if (!event) return false;
    if (!deliver_drop(*this, event->mimeData())) {
        event->ignore();
        return false;
    }
    // Focus moves only after a successful drop, so the user can go on typing behind the inserted
    // text.
    focus_terminal();
    event->acceptProposedAction();
    return true;
}

} // namespace hd
