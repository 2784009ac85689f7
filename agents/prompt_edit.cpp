// The prompt editor of task cards and of the front door.
#include "agents/prompt_edit.h"

#include "base/keys.h"
#include "base/palette.h"

#include <QKeyEvent>

namespace hd {

// Wraps a plain-text editor whose whole look lives in one style sheet. Construction, locking and
// font changes all end in restyle, which rebuilds that sheet from the stored lock, box and pixel
// size. Keys go on to the base editor except the run shortcut, which becomes a signal for the
// owner to act on.
PromptEdit::PromptEdit(const QString& text, int font_px, QWidget* parent, bool boxed)
    : QPlainTextEdit(parent), boxed_(boxed) {
    setPlainText(text);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setPlaceholderText(
        QStringLiteral("What should this agent do?  Use {{input}} to place what the previous task found."));
    set_font_px(font_px);
}

void PromptEdit::set_locked(bool on) {
    locked_ = on;
    setReadOnly(on);
    restyle();
}

void PromptEdit::set_font_px(int px) {
    px_ = std::max(px, PROMPT_MIN_PX);
    QFont f = font();
    f.setPixelSize(px_);
    setFont(f);
    // The style sheet names its own font-size, which wins over setFont, so it has to be rebuilt
    // with the new size.
    restyle();
}

void PromptEdit::restyle() {
    const Colors& c = colors();
    const QString bg = TERMINAL_THEME.value(QStringLiteral("background")).isEmpty()
                           ? c.SURFACE_TERM
                           : TERMINAL_THEME.value(QStringLiteral("background"));
    const QString fg_theme = TERMINAL_THEME.value(QStringLiteral("foreground"));
    // The lock comes before the theme: a locked prompt is muted even when the terminal theme sets
    // a foreground.
    const QString fg = locked_ ? c.TEXT_MUTED : (fg_theme.isEmpty() ? c.TEXT : fg_theme);
    const QString edge =
        boxed_ ? QStringLiteral("border: 1px solid %1; border-radius: 5px; padding: 4px;").arg(c.BORDER)
               : QStringLiteral("border: none;");
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; %3 font-size: %4px; "
                                 "selection-background-color: %5; }")
                      .arg(bg, fg, edge)
                      .arg(px_)
                      .arg(c.SURFACE_HOVER));
}

void PromptEdit::keyPressEvent(QKeyEvent* event) {
    // The modifier is tested as a bit, so Shift held as well still runs. The signal is raised on a
    // locked editor too; the receiver decides whether a run may start.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & CMD)) {
        emit runRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace hd
