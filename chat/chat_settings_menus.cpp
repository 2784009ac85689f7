// The setting chips' texts and their pickers.
#include "chat/chat_settings_menus.h"

#include "agent_cli/agent_clis.h"
#include "base/palette.h"
#include "chat/chat_options.h"
#include "chat/chat_text.h"
#include "chat/tools_dialog.h"

#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <algorithm>

namespace hd {

namespace {

// The one place the caret is added, so captions passed in must not carry it already.
QString with_caret(const QString& caption) {
    return caption + QLatin1Char(' ') + QString::fromUtf8(CARET);
}

// Returns the caption of the first model row whose value equals the id, or an empty string when
// the agent's table has no such row.
QString choice_label(const AgentCli& cli, const QString& id) {
    for (const auto& [value, label] : cli.models)
        if (value == id) return label;
    return {};
}

} // namespace

// A flag outside the table is shown as the default mode. DEFAULT_MODE itself must therefore have a
// row, since the second lookup is used without a null check.
ChipText mode_chip(const QString& flag) {
    const PermissionMode* mode = find_mode(flag);
    if (!mode) mode = find_mode(DEFAULT_MODE);
    return {with_caret(mode->label), mode->blurb + QStringLiteral("\n\nClick to change.")};
}

// The model that last answered wins over the pinned one in both texts. The caption falls back to
// the pin's label when the CLI table gives no name for the reported id, while the tooltip shows
// that id as it was reported.
ChipText model_chip(const QString& agent, const QString& pin, const QString& reported) {
    const AgentCli& cli = agent_cli(agent);
    const QString answered = reported.isEmpty() ? QString() : cli.model_name(reported);
    const QString chosen = choice_label(cli, pin);
    ChipText out;
    out.caption = with_caret(answered.isEmpty() ? chosen : answered);
    if (!reported.isEmpty())
        out.tooltip = QStringLiteral("Answering with ") + reported;
    else if (!pin.isEmpty())
        out.tooltip = QStringLiteral("The next message runs ") + chosen;
    else
        out.tooltip = QStringLiteral("Whichever model the CLI is set to use");
    out.tooltip += QStringLiteral("\n\nClick to choose a model.");
    return out;
}

// Tells three states apart: no value means every tool, an empty list means none, and otherwise the
// list is counted. Write and Bash give "2 tools" with "Available: Bash, Write"; a single name
// gives "1 tool".
ChipText tools_chip(const ToolSet& tools) {
    ChipText out;
    if (!tools) {
        out.caption = with_caret(QStringLiteral("All tools"));
        out.tooltip = QStringLiteral("Every built-in tool is available.");
    } else if (tools->isEmpty()) {
        out.caption = with_caret(QStringLiteral("No tools"));
        out.tooltip = QStringLiteral("No built-in tools are available.");
    } else {
        const qsizetype n = tools->size();
        out.caption = with_caret(QStringLiteral("%1 tool%2").arg(n).arg(n == 1 ? "" : "s"));
        // Sorts a copy, since the caller's set is const and keeps its own order.
        QStringList names = *tools;
        std::sort(names.begin(), names.end()); // by character code
        out.tooltip = QStringLiteral("Available: ") + names.join(QStringLiteral(", "));
    }
    out.tooltip += QStringLiteral("\n\nClick to change.");
    return out;
}

// Falls back like mode_chip(), so DEFAULT_SHOT_MODE must be a key in SCREENSHOT_MODES.
ChipText shot_chip(const QString& key) {
    const ScreenshotMode* mode = find_shot_mode(key);
    if (!mode) mode = find_shot_mode(DEFAULT_SHOT_MODE);
    return {with_caret(mode->label), mode->blurb + QStringLiteral("\n\nClick to change.")};
}

// The rows keep the table's order, and the flag becomes the value that open_picker() hands to its
// callback.
QList<PickerEntry> mode_entries() {
    QList<PickerEntry> out;
    for (const PermissionMode& mode : PERMISSION_MODES)
        out.append({mode.flag, mode.label, mode.blurb});
    return out;
}

QList<PickerEntry> model_entries(const QString& agent) {
    QList<PickerEntry> out;
    const AgentCli& cli = agent_cli(agent);
    for (const auto& [id, label] : cli.models)
        out.append({id, label, cli.model_blurb_of(id)});
    return out;
}

QList<PickerEntry> shot_entries() {
    QList<PickerEntry> out;
    for (const ScreenshotMode& mode : SCREENSHOT_MODES)
        out.append({mode.key, mode.label, mode.blurb});
    return out;
}

// The four colours go in through a single arg() call, so a value put in is not itself searched for
// place markers.
QString picker_css() {
    const Colors& c = colors();
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px;"
                          " font-size: 12px; }"
                          "QMenu::item { padding: 5px 20px 5px 10px; border-radius: 3px; }"
                          "QMenu::item:selected { background: %4; }")
        .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER);
}

// Returns while the menu is still open, so the choice arrives later through `apply`. When
// `current` matches no entry, nothing is checked. Picking the row already checked still triggers
// its action, so `apply` must cope with the value it already has.
QMenu* open_picker(QWidget* parent, QToolButton* button, const QList<PickerEntry>& entries,
                   const QString& current, std::function<void(const QString&)> apply) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(picker_css());
    // Without this a QMenu does not show the tooltips of its actions, and the blurbs would stay
    // hidden.
    menu->setToolTipsVisible(true);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const PickerEntry& entry : entries) {
        QAction* action = menu->addAction(entry.label);
        action->setCheckable(true);
        action->setChecked(entry.value == current);
        action->setData(entry.value);
        if (!entry.blurb.isEmpty()) action->setToolTip(entry.blurb);
        group->addAction(action);
        // The menu is the receiver's context: a menu gone with its view applies nothing.
        QObject::connect(action, &QAction::triggered, menu, [apply, value = entry.value] { apply(value); });
    }
    // With no button to hang from, the menu opens at the mouse pointer.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    menu->popup(at);
    return menu;
}

ToolsDialog* open_tools_dialog(QWidget* parent, const ToolSet& current,
                               const std::optional<QStringList>& available,
                               std::function<void(const ToolSet&)> apply) {
    auto* dialog = new ToolsDialog(current, parent, available);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Only acceptance is connected, so a cancelled dialog leaves the caller's tool set as it was.
    // The selection is read while the dialog still exists, before its deferred deletion.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, apply] { apply(dialog->selected()); });
    dialog->open();
    return dialog;
}

QString auto_warning_title() {
    return QStringLiteral("Run tools automatically");
}

// The text holds <br> tags, so the box that shows it must use rich text, as open_auto_warning()
// sets.
QString auto_warning_text() {
    // The mode is not confined to the project: say what it really allows.
    return QStringLiteral("Claude will be able to run any command and edit any file your account can "
                          "reach without asking first.<br><br>There's no terminal here to approve "
                          "things one at a time, so this is the only mode where every tool works. "
                          "Switch back when you're done.");
}

void open_auto_warning(QWidget* parent, std::function<void(bool)> done) {
    auto* box = new QMessageBox(QMessageBox::Warning, auto_warning_title(), auto_warning_text(),
                                QMessageBox::Yes | QMessageBox::Cancel, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    // Enter on the freshly opened box answers Cancel, so turning the mode on takes a deliberate
    // click or key.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    // finished comes for each way of closing the box, so `done` also hears false on Cancel or
    // Escape. The box is the connection's context, which drops the call once the box is destroyed.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, done] { done(box->clickedButton() == box->button(QMessageBox::Yes)); });
    box->open();
}

} // namespace hd
