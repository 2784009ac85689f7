/*
 * Draws a captured frame scaled into the widget and turns pointer positions into elements of the
 * capture's node tree. fit() derives scale_ and origin_, which painting, outline() and
 * device_point() share, so drawing and hit testing agree. A move updates hovered_; a press only
 * emits the chain it found, and selected_ waits for set_selected().
 */
#include "device/shot_view.h"

#include "base/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace hd {
namespace {

constexpr double CROP_PAD_FRACTION = 0.12;
constexpr int CROP_MIN_PAD = 24;
constexpr int CROP_MIN_EDGE = 160;

} // namespace

// A node at 300..400 by 500..540 gets a pad of 24, since 12% of 100 is only 12: 276..424 by
// 476..564. Both sides fall short of 160, so each end moves out by 6 and 36, to 270..430 by
// 440..600. Clipping comes last and does not shift the rectangle, so a crop at the frame's border
// may be smaller.
QRect crop_rect(const Node& node, QSize frame) {
    if (frame.isEmpty()) return {};
    const int pad = std::max(CROP_MIN_PAD, int(CROP_PAD_FRACTION * std::max(node.width(), node.height())));
    int l = node.left - pad, t = node.top - pad, r = node.right + pad, b = node.bottom + pad;
    const int dx = std::max(0, (CROP_MIN_EDGE - (r - l)) / 2);
    const int dy = std::max(0, (CROP_MIN_EDGE - (b - t)) / 2);
    l -= dx;
    r += dx;
    t -= dy;
    b += dy;
    const QRect rect = QRect(QPoint(l, t), QPoint(r - 1, b - 1)).intersected(QRect(QPoint(0, 0), frame));
    return rect.isValid() ? rect : QRect();
}

ShotView::ShotView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ShotView::set_capture(const QImage& frame, std::shared_ptr<Node> root) {
    frame_ = frame;
    root_ = std::move(root);
    // Both are plain pointers that may lead into the tree just let go, so they are cleared with
    // it; no hovered signal is sent.
    hovered_ = nullptr;
    selected_ = nullptr;
    fit();
    update();
}

void ShotView::set_selected(const Node* node) {
    selected_ = node;
    update();
}

void ShotView::set_accent(const QString& accent) {
    accent_ = accent;
    update();
}

QImage ShotView::crop(const Node& node) const {
    const QRect r = crop_rect(node, frame_.size());
    // QImage::copy() takes a null rectangle as the whole image, so an empty crop is caught first.
    return r.isEmpty() ? QImage() : frame_.copy(r);
}

void ShotView::fit() {
    if (frame_.isNull()) return;
    // The smaller ratio keeps the whole frame visible: 1000 x 2000 in a 600 x 1000 widget gives
    // scale 0.5 and origin (50, 0).
    scale_ = std::min(double(width()) / frame_.width(), double(height()) / frame_.height());
    origin_ =
        QPoint(int((width() - frame_.width() * scale_) / 2), int((height() - frame_.height() * scale_) / 2));
}

std::optional<QPoint> ShotView::device_point(QPoint view) const {
    if (frame_.isNull() || scale_ <= 0) return std::nullopt;
    const int x = int((view.x() - origin_.x()) / scale_);
    const int y = int((view.y() - origin_.y()) / scale_);
    // Checked in view coordinates because int() rounds toward zero: at scale 2, one pixel left of
    // the frame is -0.5 and would become column 0.
    if (view.x() < origin_.x() || view.y() < origin_.y()) return std::nullopt;
    if (x < 0 || y < 0 || x >= frame_.width() || y >= frame_.height()) return std::nullopt;
    return QPoint(x, y);
}

QRect ShotView::outline(const Node& n) const {
    return QRect(origin_.x() + int(n.left * scale_), origin_.y() + int(n.top * scale_),
                 std::max(1, int(n.width() * scale_)), std::max(1, int(n.height() * scale_)));
}

NodeChain ShotView::chain_for(QPoint view) const {
    const auto p = device_point(view);
    if (!p || !root_) return {};
    return chain_at(root_.get(), p->x(), p->y());
}

void ShotView::set_hovered(const Node* node) {
    // Moves within one element end here, without a signal or a repaint.
    if (node == hovered_) return;
    hovered_ = node;
    emit hovered(node);
    update();
}

void ShotView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void ShotView::paintEvent(QPaintEvent*) {
    fit();
    const Colors& c = colors();
    QPainter p(this);
    p.fillRect(rect(), QColor(c.SURFACE_TERM));
    if (frame_.isNull()) {
        p.setPen(QColor(c.TEXT_MUTED));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Capture the screen, then click an element."));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(origin_, QSize(int(frame_.width() * scale_), int(frame_.height() * scale_))), frame_);
    QColor accent(accent_);
    if (hovered_) {
        accent.setAlpha(150);
        p.setPen(QPen(accent, 1));
        p.drawRect(outline(*hovered_));
    }
    // Drawn last, so the selection's opaque outline lies over the fainter hover one.
    if (selected_) {
        accent.setAlpha(255);
        p.setPen(QPen(accent, 2));
        p.drawRect(outline(*selected_));
    }
}

void ShotView::mouseMoveEvent(QMouseEvent* event) {
    const NodeChain chain = chain_for(event->position().toPoint());
    const int i = best_index(chain);
    set_hovered(i < 0 ? nullptr : chain[size_t(i)]);
}

void ShotView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    set_hovered(nullptr);
}

void ShotView::mousePressEvent(QMouseEvent* event) {
    const NodeChain chain = chain_for(event->position().toPoint());
    if (!chain.empty()) emit picked(chain);
}

} // namespace hd
