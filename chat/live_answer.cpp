/*
 * Shows a growing answer in a text view: set_text stores the newest text and starts a single-shot
 * timer, and flush, run by that timer or by restyle, renders the tail as HTML, shows the widget,
 * sizes it and scrolls to the end. Blank text stops the timer and hides the widget at once, so no
 * late draw brings it back.
 */
#include "chat/live_answer.h"

#include "base/palette.h"
#include "chat/chat_text.h"

#include <QScrollBar>
#include <QTextDocument>

namespace hd {

LiveAnswer::LiveAnswer(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("chatLive"));
    setDocument(new InertDocument(this)); // nothing an agent writes loads a file or an address
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    draw_timer_.setSingleShot(true);
    draw_timer_.setInterval(DRAW_DELAY_MS);
    connect(&draw_timer_, &QTimer::timeout, this, &LiveAnswer::flush);
    hide();
}

QString LiveAnswer::tail_of(const QString& text) {
    if (text.size() <= TAIL_CHARS) return text;
    const qsizetype from = text.size() - TAIL_CHARS;
    // Start at a paragraph, else a line, so the Markdown drawn begins where a block begins.
    qsizetype cut = text.indexOf(QStringLiteral("\n\n"), from);
    // A break is taken only within the first half of the tail. For 10000 characters the search
    // starts at 4000 and a break past 7000 is refused, so a far one cannot leave almost nothing to
    // show.
    if (cut < 0 || cut > from + TAIL_CHARS / 2) cut = text.indexOf(QLatin1Char('\n'), from);
    if (cut < 0 || cut > from + TAIL_CHARS / 2) cut = from;
    return QString::fromUtf8("…\n\n") + text.mid(cut).trimmed();
}

void LiveAnswer::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    if (text_.trimmed().isEmpty()) {
        draw_timer_.stop();
        clear();
        hide();
        return;
    }
    // A running timer is left alone: restarting it with each piece would put the draw off for as
    // long as pieces keep coming faster than the delay.
    if (!draw_timer_.isActive()) draw_timer_.start();
}

void LiveAnswer::flush() {
    draw_timer_.stop();
    if (text_.trimmed().isEmpty()) return;
    setHtml(markdown_html(tail_of(text_), accent_));
    show();
    fit();
    // Comes after fit, because the scroll bar's maximum depends on the height set there.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LiveAnswer::fit() {
    QWidget* host = parentWidget();
    // A parent 600 high allows 240; a very low one still allows 80.
    max_height_ = std::max(80, host ? host->height() * 2 / 5 : 240);
    document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : width());
    const int wanted = int(document()->size().height()) + frameWidth() * 2 + 4;
    setFixedHeight(std::clamp(wanted, 24, max_height_));
}

QSize LiveAnswer::sizeHint() const {
    return {QTextBrowser::sizeHint().width(), height()};
}

void LiveAnswer::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QTextBrowser#chatLive { background: transparent; color: %1; border: none;"
                                 " padding: 0px 6px 4px 13px; selection-background-color: %2; }")
                      .arg(c.TEXT, accent_));
    if (isVisible()) flush();
}

} // namespace hd
