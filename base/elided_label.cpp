#include "base/elided_label.h"

#include "base/plain_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace hd {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_full_text(text);
}

void ElidedLabel::set_own_tooltip(const QString& tip) {
    own_tooltip_ = tip;
    refit();
}

void ElidedLabel::set_kept_end(int characters) {
    kept_end_ = std::max(0, characters);
    refit();
}

void ElidedLabel::set_full_text(const QString& text) {
    full_ = text;
    refit();
    fit_keep();
}

void ElidedLabel::set_keep_width(int width) {
    keep_ = std::max(0, width);
    fit_keep();
}

int ElidedLabel::whole_width() const {
    // Rounded up: a label given exactly this much never cuts its own text for a fraction of a pixel.
    const QMargins m = contentsMargins();
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1 + m.left() + m.right() +
           2 * margin();
}

void ElidedLabel::fit_keep() {
    // With a keep width the label asks for up to that much and may grow to its whole text, no more.
    if (keep_ > 0) setMaximumWidth(std::max(whole_width(), 1));
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    const int keep = keep_ > 0 ? std::min(whole_width(), keep_) : 0;
    return QSize(keep, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    const int whole = whole_width();
    return QSize(keep_ > 0 ? std::min(whole, keep_) : whole, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet can change the font, and with it what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        refit();
        fit_keep(); // what it needs whole changed with the font
    }
}

void ElidedLabel::refit() {
    const int room = contentsRect().width() - 2 * margin();
    const bool fits = room <= 0 || QFontMetricsF(font()).horizontalAdvance(full_) <= room;
    const QFontMetrics fm(font());
    QString shown = fits ? full_ : fm.elidedText(full_, Qt::ElideRight, room);
    if (shown != full_ && kept_end_ > 0 && kept_end_ < full_.size()) {
        const QString tail = full_.right(kept_end_);
        const int head_room = room - fm.horizontalAdvance(tail);
        if (head_room > fm.horizontalAdvance(QStringLiteral("…")))
            shown = fm.elidedText(full_.left(full_.size() - kept_end_), Qt::ElideRight, head_room) + tail;
    }
    if (shown != text()) setText(shown);
    QString whole = shown != full_ ? full_ : QString();
    if (!own_tooltip_.isEmpty())
        whole = whole.isEmpty() ? own_tooltip_ : whole + QLatin1Char('\n') + own_tooltip_;
    const QString tip = whole.isEmpty() ? QString() : plain_tip(whole);
    if (tip != toolTip()) setToolTip(tip);
}

} // namespace hd
