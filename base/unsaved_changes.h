#pragma once
// Asking before unsaved work is closed away: one question for everything about to go (an editor
// tab, a panel, a group, a project or the whole window) with Save, Don't Save and Cancel. Panels
// say what they hold unsaved through DockPanel::unsaved_items and store it through save_unsaved.
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace hd {

class DockPanel;

enum class UnsavedChoice { Save, Discard, Cancel };

// "Save changes to <name>?" for one item; "Save changes to <n> files?" with their names listed for
// more. `problem` (why the last save failed) is shown with the question. Cancel when another such
// question is open already (a quit asked for while a tab's question waits).
UnsavedChoice ask_unsaved(QWidget* parent, const QStringList& names, const QString& problem = {});

// Whether the panels may close now: nothing unsaved, Don't Save, or every save succeeded. A save
// that fails, or one the user stops waiting for, asks again with the reason, so the user can still
// close without saving; Cancel keeps everything.
bool may_close_panels(QWidget* parent, const std::vector<DockPanel*>& panels);

} // namespace hd
