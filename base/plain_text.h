#pragma once
// Text from outside (folder names, paths, commands) shown where Qt would guess at markup.
#include <QString>
#include <QTextDocument>

namespace hd {

// A tooltip that shows `text` literally: Qt renders a tooltip as markup whenever it looks like
// some, so such text is escaped inside a paragraph that keeps its spaces and line breaks.
inline QString plain_tip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace hd
