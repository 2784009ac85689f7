#pragma once
#include "base/shell_quote.h"
// What a terminal does with things dropped or pasted on it. A dropped file becomes its
// shell-quoted path; a todo card becomes its prompt text. Nothing dropped ever runs on its own:
// multi-line text goes in as a bracketed paste when the program has asked for one, and otherwise
// has its line breaks turned into blanks. A paste reaches the program as the clipboard holds it.
#include <QByteArray>
#include <QString>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

namespace hd {

// A todo card's prompt text (UTF-8), put on every card the todo board drags.
inline constexpr const char* TODO_MIME = "application/x-harrowdeck-todo";

// Whether a terminal takes the drag: it carries a URL list or a todo.
bool accepts(const QMimeData* payload);
// The text a drop types ("" for none): the todo's text, else the local files' shell-quoted paths
// joined by blanks with one blank after the last.
QString text_for(const QMimeData* payload);

// The bytes of a paste: every character of `text` in order, its line breaks (LF, CR LF) sent as
// carriage returns, as terminals paste. With `bracketed` (the program turned on mode 2004) the
// text is wrapped in the paste brackets, any end bracket inside it removed.
QByteArray paste_bytes(const QString& text, bool bracketed);
// The bytes that put dropped `text` at the shell's prompt without running it: the bracketed paste
// when the program asked for one; without, line breaks (and the other control characters that act
// on the line, such as Ctrl+O) become blanks and empty lines drop out, so the text stays on one
// line for the user to read and run.
QByteArray prompt_bytes(const QString& text, bool bracketed);

// Drop handling shared by both terminal renderers: the widget calls enable_drops() once and
// forwards its drag and drop events.
class TerminalDropTarget {
  public:
    virtual ~TerminalDropTarget() = default;

    // The host's terminal operations.
    virtual void write(const QString& text) = 0;
    virtual void focus_terminal() = 0;
    // A paste of `text` (the clipboard, the selection). The default writes paste_bytes() of it;
    // a renderer whose emulator pastes by itself (xterm.js) overrides this.
    virtual void paste_text(const QString& text);
    // Puts dropped `text` at the prompt without running it. The default writes prompt_bytes() of
    // it; the web renderer has its page do the same.
    virtual void put_at_prompt(const QString& text);
    // Whether the program in the terminal turned on bracketed paste (mode 2004).
    virtual bool bracketed_paste_mode() const { return false; }

  protected:
    void enable_drops(QWidget* widget);
    // Each returns whether the event was accepted.
    bool handle_drag_enter(QDragEnterEvent* event);
    bool handle_drag_move(QDragMoveEvent* event);
    bool handle_drop(QDropEvent* event);
};

// Writes a drop's text: single-line text as typed, anything with line breaks or control
// characters as a paste. False when there was nothing to type.
bool deliver_drop(TerminalDropTarget& target, const QMimeData* payload);

} // namespace hd
