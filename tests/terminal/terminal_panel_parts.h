#pragma once
// A terminal panel's and the git terminal's parts, found by their object names, for tests that
// press its buttons and read its pill.
#include "base/docking_panel.h"
#include "terminal/context_popup.h"
#include "terminal/dev_server_offer.h"
#include "terminal/git_terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/support/find_part.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace hd::test {

// The floating button over the shell prompt that starts the active agent.
inline QPushButton* start_button(const TerminalPanel& p) {
    return find_part<QPushButton>(p, "terminalStart");
}
// The title strip's context-use pill.
inline ClickableLabel* context_pill(const TerminalPanel& p) {
    return find_part<ClickableLabel>(p, "terminalPill");
}
inline QToolButton* commands_button(const TerminalPanel& p) {
    return find_part<QToolButton>(p, "terminalCommands");
}
// The pill's popup; none before the first click on the pill.
inline ContextPopup* context_popup(const TerminalPanel& p) {
    return find_part<ContextPopup>(p, "ContextPopup");
}
inline DevServerOffer* dev_offer(const TerminalPanel& p) {
    return find_part<DevServerOffer>(p, "devServerOffer");
}

inline QLabel* git_title(const GitTerminal& g) {
    return find_part<QLabel>(g, "gitTitle");
}
inline QLabel* git_command(const GitTerminal& g) {
    return find_part<QLabel>(g, "gitCommand");
}
inline QToolButton* git_commands_button(const GitTerminal& g) {
    return find_part<QToolButton>(g, "gitCommands");
}
inline QToolButton* git_close_button(const GitTerminal& g) {
    return find_part<QToolButton>(g, "gitClose");
}

} // namespace hd::test
