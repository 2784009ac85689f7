#include "terminal/native_terminal_input.h"

#include "app/base/wheel_bubble.h"

namespace hd {

std::optional<QString> bound_terminal_command(const QString& combination) {
    // The default bindings, until the bindings file is read here.
    static const std::pair<const char*, const char*> DEFAULTS[] = {
        {"cmd+k", "terminal.clear"},          {"cmd+c", "terminal.copy"},
        {"cmd+v", "terminal.paste"},          {"cmd+up", "terminal.scrollPageUp"},
        {"cmd+down", "terminal.scrollPageDown"}, {"cmd+home", "terminal.scrollToTop"},
        {"cmd+end", "terminal.scrollToBottom"},
    };
    for (const auto& [key, command] : DEFAULTS)
        if (combination == QLatin1String(key)) return QString::fromLatin1(command);
    return std::nullopt;
}

QPoint terminal_wheel_deltas(const QWheelEvent* event) { return wheel_deltas(event); }

void terminal_bubble_horizontal(QWidget* widget, int dx) { bubble_horizontal(widget, dx); }

} // namespace hd
