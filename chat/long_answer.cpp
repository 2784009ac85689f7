#include "chat/long_answer.h"

#include "chat/chat_text.h"

#include <QRegularExpression>

namespace hd {

namespace {

// The text's lines, each with its line feed; a line longer than `longest` is cut into pieces
// (at a space when there is one in the second half of the piece).
QList<QStringView> lines_of(QStringView text, int longest) {
    QList<QStringView> lines;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        end = end < 0 ? text.size() : end + 1;
        while (end - at > longest) {
            qsizetype cut = at + longest;
            const qsizetype space = text.lastIndexOf(QLatin1Char(' '), cut - 1);
            if (space > at + longest / 2) cut = space + 1;
            lines << text.mid(at, cut - at);
            at = cut;
        }
        lines << text.mid(at, end - at);
        at = end;
    }
    return lines;
}

bool blank(QStringView line) {
    return line.trimmed().isEmpty();
}

// A line that opens or closes a fenced code block: up to three spaces, then three or more of
// one fence character. `fence` gets the run of fence characters.
bool fence_line(QStringView line, QString* fence) {
    int i = 0;
    while (i < 3 && i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    if (i >= line.size()) return false;
    const QChar mark = line[i];
    if (mark != QLatin1Char('`') && mark != QLatin1Char('~')) return false;
    int n = 0;
    while (i + n < line.size() && line[i + n] == mark)
        ++n;
    if (n < 3) return false;
    *fence = QString(n, mark);
    return true;
}

// Whether a piece may not end before this line: it continues the block above (an indented
// line, a list item, a table row, a quote).
bool continues(QStringView line) {
    if (line.isEmpty()) return false;
    if (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t')) return true;
    static const QRegularExpression item(QStringLiteral("^([-*+]|[0-9]{1,9}[.)])(\\s|$)"));
    return item.match(line.toString()).hasMatch();
}

} // namespace

bool is_long_answer(const FeedItem& item) {
    return item.kind == FeedKind::Bubble && item.role == QLatin1String("assistant") &&
           item.text.size() > LONG_ANSWER_FROM;
}

bool is_plain_answer(const FeedItem& item) {
    return is_long_answer(item) && item.text.size() > PLAIN_ANSWER_FROM;
}

QStringList markdown_slices(const QString& text, int target) {
    target = std::max(target, 64);
    const int hard = 2 * target;
    const QList<QStringView> lines = lines_of(text, hard);
    QStringList pieces;
    QString piece;
    QString open_fence; // the fence characters of the open code block, "" outside one
    QString open_line;  // the line that opened it (its info string included)
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (!piece.isEmpty() && piece.size() + line.size() > hard) {
            // Too long a block: cut at this line end (a code block closed, and opened again).
            if (!open_fence.isEmpty()) {
                if (!piece.endsWith(QLatin1Char('\n'))) piece += QLatin1Char('\n');
                pieces << piece + open_fence + QLatin1Char('\n');
                piece = open_line;
            } else {
                pieces << piece;
                piece.clear();
            }
        }
        QString fence;
        if (fence_line(line, &fence)) {
            if (open_fence.isEmpty()) {
                open_fence = fence;
                open_line = line.toString();
                if (!open_line.endsWith(QLatin1Char('\n'))) open_line += QLatin1Char('\n');
            } else if (fence.at(0) == open_fence.at(0) && fence.size() >= open_fence.size() &&
                       line.trimmed().size() == fence.size()) {
                open_fence.clear();
            }
        }
        piece += line;
        if (piece.size() < target) continue;
        const bool last = i + 1 == lines.size();
        if (last) break;
        if (open_fence.isEmpty() && blank(line) && !blank(lines[i + 1]) && !continues(lines[i + 1])) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty() || pieces.isEmpty()) pieces << piece;
    return pieces;
}

QStringList plain_slices(const QString& text, int target) {
    target = std::max(target, 64);
    QStringList pieces;
    QString piece;
    for (const QStringView line : lines_of(text, target)) {
        if (!piece.isEmpty() && piece.size() + line.size() > target) {
            pieces << piece;
            piece.clear();
        }
        piece += line;
    }
    if (!piece.isEmpty() || pieces.isEmpty()) pieces << piece;
    return pieces;
}

QString answer_size_text(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

std::vector<std::function<QString()>> long_answer_html(const FeedItem& item, const QString& tail_html,
                                                       const AnswerStyle& style) {
    const bool plain = is_plain_answer(item);
    const QStringList slices = plain ? plain_slices(item.text) : markdown_slices(item.text);
    std::vector<std::function<QString()>> makers;
    makers.reserve(size_t(slices.size()));
    const QString text = item.text; // shared, not copied
    const QString color = item.role == QLatin1String("error") ? style.red : style.palette.TEXT;
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == slices.size();
        makers.push_back([plain, first, last, text, color, tail_html, style, slice = slices[i]]() {
            const Colors& c = style.palette;
            QString body;
            if (plain) {
                QString shown = slice;
                if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1); // the division ends the line
                body = QStringLiteral("<div style=\"font-family:monospace; font-size:11px;"
                                      " white-space:pre-wrap;\">%1</div>")
                           .arg(shown.toHtmlEscaped());
            } else {
                body = colour_markdown(markdown_template(slice), style.accent, c);
            }
            if (last) {
                if (plain)
                    body += QStringLiteral(
                                "<div style=\"color:%1; font-size:11px; margin-top:6px;\">A long answer "
                                "(%2), shown as plain text \u00b7 <a href=\"copy:%3\" style=\"color:%4;"
                                " text-decoration:none;\">Copy the whole answer</a></div>")
                                .arg(c.TEXT_MUTED, answer_size_text(text.toUtf8().size()))
                                .arg(style.index)
                                .arg(style.accent);
                body += tail_html;
            }
            return QStringLiteral(
                       "<div style=\"color:%1; font-size:12px; margin-top:%2px; margin-bottom:%3px;"
                       " margin-left:7px; margin-right:7px;\">%4</div>")
                .arg(color)
                .arg(first ? 7 : 0)
                .arg(last ? 7 : 0)
                .arg(body);
        });
    }
    return makers;
}

} // namespace hd
