#pragma once
// The parts of a terminal panel that need no widget: editing the group's saved-command list, the
// status pill's text and where the floating pieces go.
#include "agent_cli/claude_status.h"
#include "base/json_io.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace hd {

// Appends `command` (trimmed) to the list unless it is blank or already there: as {"title",
// "command"} when `short_name` (trimmed) is set and differs from the command, else as plain text.
// False when nothing was added. A list that is not an array is started afresh.
bool add_saved_command(Json& list, const QString& command, const QString& short_name);
// Removes the first entry whose command is `command`; false when none matches.
bool remove_saved_command(Json& list, const QString& command);

// The pill's rich text: "● 49k · 25%" while running with a known context, "● —" while running
// without one, "" while nothing runs (the dot in `accent`).
QString pill_html(bool running, const std::optional<Usage>& usage, const QString& accent);

// The start button's top-left in a terminal of `terminal` size: clear of the bottom-right corner.
QPoint start_button_pos(QSize terminal, QSize button);

// The context popup's top-left for a pill at `pill` (global), inside the screen's `available`
// area: 2 px under the pill, moved left so it ends 8 px inside the right edge, never closer than
// 8 px to the left edge.
QPoint context_popup_pos(const QRect& pill, QSize popup, const QRect& available);

// The offer bar's top-left in a terminal `terminal_width` wide: 10 px from the top, its right
// edge 12 px in, at least 6 px from the left.
QPoint offer_bar_pos(int terminal_width, QSize bar);

} // namespace hd
