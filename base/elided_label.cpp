#include "base/elided_label.h"

#include "base/plain_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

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
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(),
                 QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet can change the font, and with it what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
}

void ElidedLabel::refit() {
    const int room = contentsRect().width() - 2 * margin();
    const QFontMetrics fm(font());
    QString shown = room > 0 ? fm.elidedText(full_, Qt::ElideRight, room) : full_;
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
