#pragma once
// The chat's setting chips (permission mode, model, tools, screenshot mode): what each one says,
// and the pickers a click on one opens. Every picker is non-blocking and a child of the view that
// opened it, so closing the panel while one is up closes the picker too and nothing it would have
// applied reaches a view that is gone.
#include "chat/chat_conversation.h"

#include <QList>
#include <QString>
#include <functional>

class QMenu;
class QToolButton;
class QWidget;

namespace hd {

class ToolsDialog;

// A chip's caption (ending in a blank and the caret) and its tooltip.
struct ChipText {
    QString caption;
    QString tooltip;
};

ChipText mode_chip(const QString& flag);
// `pin` the chosen alias ("" none), `reported` the model id the CLI last answered with ("" none).
ChipText model_chip(const QString& agent, const QString& pin, const QString& reported);
ChipText tools_chip(const ToolSet& tools);
ChipText shot_chip(const QString& key);

// One row of a picker menu: the value it applies, its caption and its tooltip ("" for none).
struct PickerEntry {
    QString value;
    QString label;
    QString blurb;
};

QList<PickerEntry> mode_entries();
// Only the agent's own models: switching agents is not the model menu's job.
QList<PickerEntry> model_entries(const QString& agent);
QList<PickerEntry> shot_entries();

// The style of a picker menu, from the palette as it is now.
QString picker_css();

// Pops up a picker under `button` (at its bottom-left corner): one checkable action per entry in
// one exclusive group, the current value checked. Choosing an entry calls `apply` with its
// value. The menu belongs to `parent` and deletes itself once closed.
QMenu* open_picker(QWidget* parent, QToolButton* button, const QList<PickerEntry>& entries,
                   const QString& current, std::function<void(const QString&)> apply);

// Opens the tools dialog on `current`, listing `available` (what the CLI announced) when given,
// else the built-in table (window-modal, without a nested event loop); an accepted
// dialog hands its selection to `apply`. The dialog belongs to `parent` and deletes itself.
ToolsDialog* open_tools_dialog(QWidget* parent, const ToolSet& current,
                               const std::optional<QStringList>& available,
                               std::function<void(const ToolSet&)> apply);

// The warning shown before the Auto mode: `done(true)` only when the user answers Yes. The box
// belongs to `parent`; when `parent` goes first, `done` is never called.
void open_auto_warning(QWidget* parent, std::function<void(bool)> done);
// Its title and text.
QString auto_warning_title();
QString auto_warning_text();

} // namespace hd
