/*
 * Works on plain values only: the list functions edit the caller's JSON in place and report
 * whether it changed, which the panel uses to decide on emitting commandsChanged, and the position
 * functions return a top-left point.
 */
#include "terminal/terminal_panel_logic.h"

#include "terminal/saved_commands.h"

#include <algorithm>

namespace hd {

bool add_saved_command(Json& list, const QString& command, const QString& short_name) {
    const QString cmd = command.trimmed();
    if (cmd.isEmpty()) return false;
    if (!list.is_array()) list = Json::array();
    for (const Json& entry : list) {
        // Compares commands alone, so the same command under another short name is refused too.
        if (command_text(entry) == cmd) return false;
    }
    const QString title = short_name.trimmed();
    if (!title.isEmpty() && title != cmd)
        list.push_back(Json{{"title", title.toStdString()}, {"command", cmd.toStdString()}});
    else
        list.push_back(cmd.toStdString());
    return true;
}

bool remove_saved_command(Json& list, const QString& command) {
    if (!list.is_array()) return false;
    const QString cmd = command.trimmed();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (command_text(*it) == cmd) {
            // Erasing invalidates the iterator, so the loop must end here.
            list.erase(it);
            return true;
        }
    }
    return false;
}

QString pill_html(bool running, const std::optional<Usage>& usage, const QString& accent) {
    QStringList parts;
    if (running) parts << QStringLiteral("<span style=\"color:%1\">●</span>").arg(accent.toHtmlEscaped());
    // A context of 0 counts as unknown and gives the dash while running.
    if (usage && usage->context != 0)
        parts << QStringLiteral("%1 · %2%").arg(fmt_tokens(usage->context)).arg(usage->percent());
    else if (running)
        parts << QStringLiteral("—");
    return parts.join(QLatin1Char(' '));
}

QPoint start_button_pos(QSize terminal, QSize button) {
    // An 800 × 600 terminal and a 100 × 30 button give (684, 536); small terminals stop at 6.
    return {std::max(6, terminal.width() - (16 + button.width())),
            std::max(6, terminal.height() - (34 + button.height()))};
}

QPoint context_popup_pos(const QRect& pill, QSize popup, const QRect& available) {
    int x = pill.left();
    // QRect::right() is one short of the edge, hence the + 1. The left limit comes last and wins
    // when the popup is too wide.
    x = std::min(x, available.right() + 1 - 8 - popup.width());
    x = std::max(x, available.left() + 8);
    return {x, pill.bottom() + 1 + 2};
}

QPoint offer_bar_pos(int terminal_width, QSize bar) {
    return {std::max(6, terminal_width - 12 - bar.width()), 10};
}

} // namespace hd
