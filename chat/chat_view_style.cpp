// The chat view's look, taken from the palette as it is now (a theme switch calls restyle).
#include "base/line_icons.h"
#include "base/palette.h"
#include "chat/chat_chip.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/feed_drawer.h"
#include "chat/history_view.h"
#include "chat/live_answer.h"
#include "chat/screenshot_bar.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace hd {

// The colour is stored before restyle() runs because restyle() reads accent_ for the selection,
// the focus border and the child parts. There is no check for an unchanged colour, so setting the
// same accent again repeats the whole pass.
void ChatView::set_accent(const QString& accent) {
    accent_ = accent;
    restyle();
}

// Can be called any number of times, since each setStyleSheet replaces the widget's previous
// sheet. The parts must already be built: all but the snapshot bar are used without a null check.
void ChatView::restyle() {
    const Colors& c = colors();
    // The object name in the selector keeps the background on the view itself; a bare rule would
    // cascade to its child widgets.
    setStyleSheet(QStringLiteral("QWidget#chatView { background: %1; }").arg(c.SURFACE_TERM));
    feed_->setStyleSheet(
        QStringLiteral("QTextBrowser#chatFeed { background: transparent; color: %1; border: none;"
                       " padding: 6px; selection-background-color: %2; selection-color: %3; }")
            .arg(c.TEXT, accent_, c.SURFACE_TERM));
    feed_->set_colors(QColor(c.SURFACE_HOVER), QColor(c.BORDER), QColor(c.SURFACE_TERM));
    status_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; background: transparent;"
                                          " padding: 0px 10px 4px 10px; }")
                               .arg(c.TEXT_MUTED));
    meter_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 10px; background: transparent;"
                                         " padding: 0px 10px 4px 0px; }")
                              .arg(c.TEXT_MUTED));
    input_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 6px; padding: 6px 8px; font-size: 12px;"
                                         " selection-background-color: %4; }"
                                         "QPlainTextEdit:focus { border-color: %5; }")
                              .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, accent_));
    // The disabled rule stands last because equally specific rules are settled by order, so it
    // wins over the hover rule.
    send_btn_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 5px; background: %1; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { background: transparent; }")
            .arg(c.SURFACE_CHROME, c.SURFACE_HOVER));
    // Checked shares the hover colour, so a checked button stays lit once the pointer leaves it.
    const QString round = QStringLiteral("QPushButton { border: none; border-radius: 5px; background: %1; }"
                                         "QPushButton:hover, QPushButton:checked { background: %2; }")
                              .arg(c.SURFACE_CHROME, c.SURFACE_HOVER);
    for (QPushButton* button : {history_btn_, attach_btn_, shot_btn_})
        button->setStyleSheet(round);
    completer_->popup()->setStyleSheet(
        QStringLiteral(
            "QAbstractItemView { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
            " padding: 3px; font-size: 12px; outline: none; }"
            "QAbstractItemView::item { padding: 4px 8px; border-radius: 3px; }"
            "QAbstractItemView::item:selected { background: %4; color: %5; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, accent_));
    attach_bar_->setStyleSheet(QStringLiteral("QWidget#chatAttachBar { background: transparent; }"));

    // A style sheet can't recolour an icon that is already drawn, so each one is made again in the
    // current text colour.
    const QList<std::pair<QPushButton*, const char*>> icons{
        {history_btn_, "history"}, {attach_btn_, "attach"}, {shot_btn_, "camera"}, {send_btn_, "send"}};
    for (const auto& [button, name] : icons) {
        button->setIcon(QIcon(line_icon(QString::fromLatin1(name), 12, c.TEXT)));
        button->setIconSize(QSize(12, 12));
    }
    // Layout items without a widget, such as a stretch, give null here and the cast passes null
    // on, so only chips are touched.
    for (int i = 0; i < attach_row_->count(); ++i)
        if (auto* chip = qobject_cast<Chip*>(attach_row_->itemAt(i)->widget())) {
            chip->set_accent(accent_);
        }
    history_->set_accent(accent_);
    // Besides redrawing the setting chips with the new accent, this closes a tools dialog still
    // open under Codex.
    sync_chips();
    drawer_->set_accent(accent_);
    live_->set_accent(accent_);
    live_->restyle();
    // Redrawn only after the drawer has its accent and the feed its colours, so both are current
    // by then.
    drawer_->redraw();
    // Null until the camera button first makes the bar, and again if the bar is destroyed.
    if (shotbar_) shotbar_->restyle(accent_);
}

} // namespace hd
