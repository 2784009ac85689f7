/*
 * Builds the terminal page's HTML by filling the template from the resources with theme,
 * background and font. Values meant for scripts pass through script_safe and the background
 * through QColor, so each reaches the page in a form that cannot break out of its place. A missing
 * template gives an empty page.
 */
#include "terminal/web_terminal/web_page.h"

#include "base/json_io.h"

#include <QColor>
#include <QFile>
#include <QRegularExpression>

namespace hd {

QString terminal_page_template() {
    QFile f(QStringLiteral(":/web/terminal.html"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QUrl terminal_page_base() {
    return QUrl(QStringLiteral("qrc:/web/terminal.html"));
}

namespace {

QString script_safe(const std::string& json) {
    QString text = QString::fromStdString(json);
    text.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    return text;
}

} // namespace

QString terminal_theme_json(const TerminalTheme& theme) {
    Json object = Json::object();
    for (const auto& [key, value] : theme.entries())
        object[key.toStdString()] = value.toStdString();
    return script_safe(object.dump(-1, ' ', true));
}

QString terminal_background(const TerminalTheme& theme, const QString& fallback) {
    // Only a colour reaches the page's style sheet, whatever the table holds.
    for (const QString& candidate : {theme.value(QStringLiteral("background")), fallback}) {
        const QColor c(candidate);
        // The name is rebuilt from the parsed colour, without alpha: "#80ff0000" gives "#ff0000".
        // An unusable theme value moves on to the fallback.
        if (!candidate.isEmpty() && c.isValid()) return c.name(QColor::HexRgb);
    }
    return QStringLiteral("#000000");
}

QString fill_terminal_page(const QString& template_text, const TerminalTheme& theme,
                           const QString& fallback_bg) {
    // One pass over the template: text put in never counts as a placeholder itself.
    static const QRegularExpression placeholder(QStringLiteral("__(THEME|BG|FONT_SIZE|FONT)__"));
    const QString values[] = {terminal_theme_json(theme), terminal_background(theme, fallback_bg),
                              QStringLiteral("13"),
                              script_safe(Json(TERMINAL_PAGE_FONT).dump(-1, ' ', true))};
    // Same order as values: the index that matches a name picks its text.
    const QString names[] = {QStringLiteral("THEME"), QStringLiteral("BG"), QStringLiteral("FONT_SIZE"),
                             QStringLiteral("FONT")};
    QString page;
    page.reserve(template_text.size() + 1024);
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(template_text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the last placeholder and this one. For "a__BG__b" that is "a";
        // the colour follows, from becomes 7, and the "b" is added after the loop.
        page += QStringView(template_text).mid(from, m.capturedStart() - from);
        for (int i = 0; i < 4; ++i)
            if (m.captured(1) == names[i]) page += values[i];
        from = m.capturedEnd();
    }
    page += QStringView(template_text).mid(from);
    return page;
}

} // namespace hd
