#pragma once
// What a panel kind may ask of the workspace that holds its panels: the project and its folders,
// the change hook, and the wiring kinds share (Claude Code, files, chats, a new terminal). The
// workspace implements it; the kinds know nothing else of it. What only the terminal kind asks
// is in a context of its own (terminal_context.h).
#include "base/json_io.h"
#include "shell/ask_outcome.h"

#include <QSet>
#include <QString>
#include <utility>

class QObject;
class QWidget;

namespace hd {

class ChatPanel;
class DockArea;
class DockPanel;
class TerminalContext;
struct Project;

class PanelContext {
  public:
    // The object whose lifetime bounds the kinds' connections.
    virtual QObject* context_object() = 0;
    virtual const Project& panel_project() const = 0;
    virtual int font_size() const = 0;
    // The absolute folder where a group's new panes start.
    virtual QString group_cwd(const DockArea* group) const = 0;

    // The change hook: the layout and the live session file are written again.
    virtual void panel_changed() = 0;
    virtual void close_panel(DockPanel* panel) = 0;
    virtual void make_active(DockPanel* panel) = 0;
    // A panel's agent started or finished working.
    virtual void panel_busy_changed(bool busy) = 0;
    // The terminal kind's own context.
    virtual TerminalContext& terminal_context() = 0;
    // Hands a job to Claude Code in one of the project's terminals; `reply` hears how it went.
    virtual void ask_claude(const QString& prompt, AskReply reply = {}) = 0;
    // Shows a file or folder of the project (a panel's open request), a file at `line` (from 1;
    // 0: wherever its caret was); true when opened.
    virtual bool open_path(const QString& path, int line = 0) = 0;
    // A group's session scope: the chat sessions it has had, and those any group has had.
    virtual std::pair<QSet<QString>, QSet<QString>> session_scope(const DockArea* group) const = 0;
    // Hands text (and an image) to a chat of the shown group, opening one when it has none.
    virtual ChatPanel* send_to_chat(const QString& text, const QString& image_path) = 0;
    // Something appended to the project's todo file (the board reads it again).
    virtual void todos_changed() = 0;
    // A terminal in a new column whose shell runs `command` (with Enter) first.
    virtual void open_terminal(const QString& title, const QString& command) = 0;
    // A new panel of a kind from the keys it starts from, in a new column of the shown group,
    // scrolled to and given the keyboard; none for a kind not registered.
    virtual DockPanel* open_new_panel(const QString& kind, const Json& entry) = 0;
    // The project's first panel of a kind kept to one per project, read again and brought into
    // view; a new one when there is none.
    virtual DockPanel* show_one_panel(const QString& kind) = 0;
    // The parent of a dialog a kind asks with before it opens a panel.
    virtual QWidget* dialog_parent() = 0;
    // The page a browser opened with no address shows: the dev server a terminal of the project
    // found, unless the shown group's browser shows it already; "" for the home page.
    virtual QString page_for_new_browser() = 0;

  protected:
    ~PanelContext() = default;
};

} // namespace hd
