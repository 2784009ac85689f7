// The saved-commands menu of a terminal panel: run, add and remove the group's commands, and the
// switch for dev-server offers.
#include "base/docking.h"
#include "terminal/add_command_dialog.h"
#include "terminal/dev_server.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal_panel.h"
#include "terminal/terminal_panel_logic.h"
#include "terminal/terminal_panel_style.h"

#include <QMenu>
#include <QToolButton>

namespace hd {

QMenu* TerminalPanel::build_commands_menu() {
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    menu->setStyleSheet(terminal_menu_qss());
    // A copy: running or removing a command may change the list while the menu is up.
    const Json list = commands();

    int shown = 0;
    for (const Json& entry : list) {
        const QString command = command_text(entry);
        if (command.isEmpty()) continue;
        QAction* action = menu->addAction(command_title(entry));
        action->setToolTip(command);
        connect(action, &QAction::triggered, this, [this, command] { run_command(command); });
        ++shown;
    }
    if (list.empty()) menu->addAction(tr("No saved commands yet"))->setEnabled(false);
    menu->addSeparator();
    connect(menu->addAction(tr("Add command…")), &QAction::triggered, this, &TerminalPanel::add_command);
    if (!list.empty()) {
        QMenu* remove = menu->addMenu(tr("Remove"));
        remove->setToolTipsVisible(true);
        remove->setStyleSheet(terminal_menu_qss());
        for (const Json& entry : list) {
            const QString command = command_text(entry);
            QAction* action = remove->addAction(command_title(entry));
            action->setToolTip(command);
            connect(action, &QAction::triggered, this, [this, command] { remove_command(command); });
        }
    }
    menu->addSeparator();
    QAction* offer = menu->addAction(tr("Offer dev servers"));
    offer->setCheckable(true);
    offer->setChecked(dev_server_offers_enabled());
    offer->setToolTip(
        tr("Notice a localhost server in this terminal's output and offer to open it in a browser panel"));
    connect(offer, &QAction::toggled, this, [](bool on) { set_dev_server_offers_enabled(on); });
    return menu;
}

void TerminalPanel::show_commands_menu() {
    QMenu* menu = build_commands_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(cmd_btn_->mapToGlobal(cmd_btn_->rect().bottomLeft() + QPoint(0, 1)));
}

void TerminalPanel::add_command() {
    AddCommandDialog dialog(commands(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The list is looked up again: the panel may have moved while the dialog was up.
    if (add_saved_command(commands(), dialog.command(), dialog.name())) emit commandsChanged();
}

void TerminalPanel::remove_command(const QString& command) {
    if (remove_saved_command(commands(), command)) emit commandsChanged();
}

} // namespace hd
