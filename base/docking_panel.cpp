/*
 * Draws a panel's title strip above its content and turns mouse events on the strip into docking
 * moves. The strip's events arrive through an event filter and go to strip_event, which keeps the
 * drag state and calls update_drag and finish_drag on the DockArea found among the parents. The
 * panel does not move itself: the area reparents it. Colours are set in restyle(), which
 * set_active runs again when the active state changes.
 */
#include "base/docking_panel.h"

#include "base/docking.h"
#include "base/palette.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {

DockPanel::DockPanel(const QString& title_text, const QString& accent_color, QWidget* parent)
    : QFrame(parent), accent_(accent_color) {
    setObjectName(QStringLiteral("panel"));

    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("strip"));
    strip_->setFixedHeight(TITLE_H);
    strip_->setCursor(Qt::OpenHandCursor);
    strip_->setToolTip(tr("Drag to dock elsewhere"));
    strip_->installEventFilter(this);

    icon_ = new QLabel(strip_);
    icon_->setObjectName(QStringLiteral("panelIcon"));
    // Icon and title let the mouse through, so a press on them reaches the strip and can start a
    // drag.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setAttribute(Qt::WA_TranslucentBackground);
    icon_->setStyleSheet(QStringLiteral("background: transparent;"));

    title_ = new QLabel(strip_);
    title_->setObjectName(QStringLiteral("panelTitle"));
    title_->setTextFormat(Qt::PlainText); // titles carry folder and program names from outside
    title_->setText(title_text);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    base_title_ = title_text;

    close_btn_ = new QToolButton(strip_);
    close_btn_->setObjectName(QStringLiteral("panelClose"));
    close_btn_->setText(QStringLiteral("✕"));
    close_btn_->setAutoRaise(true);
    close_btn_->setFixedSize(18, 18);
    close_btn_->setCursor(Qt::PointingHandCursor);
    close_btn_->setFocusPolicy(Qt::NoFocus); // the panel's content keeps the keyboard
    connect(close_btn_, &QToolButton::clicked, this, [this] { emit closeRequested(this); });

    strip_row_ = new QHBoxLayout(strip_);
    strip_row_->setContentsMargins(8, 0, 4, 0);
    strip_row_->setSpacing(6);
    strip_row_->addWidget(icon_);
    // The title takes all spare width, which keeps the buttons at the right end.
    strip_row_->addWidget(title_, 1);
    strip_row_->addWidget(close_btn_);

    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    body_->addWidget(strip_);
}

void DockPanel::focus_content() {
    if (content_)
        content_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// The panel takes over the widget, as the layout makes it a child. The former content is deleted
// on a later turn of the event loop, so it may still be running code of its own during this call.
// Null leaves just the strip.
void DockPanel::set_content(QWidget* widget) {
    if (content_) {
        body_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = widget;
    if (widget) body_->addWidget(widget, 1);
}

void DockPanel::add_to_strip(QWidget* widget) {
    widget->setParent(strip_);
    // Inserting at the close button's current index puts widgets in the order they were added,
    // from left to right.
    strip_row_->insertWidget(strip_row_->indexOf(close_btn_), widget);
}

void DockPanel::set_title(const QString& text) {
    base_title_ = text;
    title_->setText(text);
}

void DockPanel::set_active(bool flag) {
    // Setting the same state again would only rebuild the style sheets.
    if (flag == active_) return;
    active_ = flag;
    restyle();
}

void DockPanel::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border: none; }").arg(c.SURFACE_TERM));
    // The active panel shows the accent as the strip's bottom line, along with a brighter, bolder
    // title.
    strip_->setStyleSheet(QStringLiteral("QFrame#strip { background: %1; border: none;"
                                         " border-bottom: 1px solid %2; }")
                              .arg(c.SURFACE_CHROME, active_ ? accent_ : c.BORDER));
    title_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: %2; background: transparent;")
            .arg(active_ ? c.TEXT : c.TEXT_DIM, active_ ? QStringLiteral("600") : QStringLiteral("400")));
    close_btn_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 11px;"
                                             " background: transparent; }"
                                             "QToolButton:hover { color: %2; background: %3;"
                                             " border-radius: 3px; }")
                                  .arg(c.TEXT_MUTED, c.TEXT, c.SURFACE_HOVER));
}

Json DockPanel::serialize() const {
    Json entry = Json::object();
    entry["kind"] = kind().toStdString();
    return entry;
}

// Looks the area up on each call, as the panel's parents change when it is docked elsewhere. A
// detached panel still finds its area, since it is parked under the area's host.
DockArea* DockPanel::dock_area() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<DockArea*>(w)) return area;
    }
    return nullptr;
}

// Also receives presses that a child widget ignored, such as a right click on the strip, so these
// activate the panel too.
void DockPanel::mousePressEvent(QMouseEvent* event) {
    emit activated(this);
    QFrame::mousePressEvent(event);
}

bool DockPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip_ && strip_event(event)) return true;
    return QFrame::eventFilter(watched, event);
}

// Returns true when the event is used up. Only a left press starts a drag, and moves and releases
// without one are passed on.
bool DockPanel::strip_event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        emit activated(this);
        dragging_ = true;
        press_global_ = e->globalPosition().toPoint();
        strip_->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_) return false;
        DockArea* area = dock_area();
        if (!area) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint now = e->globalPosition().toPoint();
        // A move of (4, 2) has distance 6 and picks no target yet; (4, 3) does. Coming back within
        // that distance later leaves the last target in place.
        if (past_drag_start(press_global_, now)) area->update_drag(this, now);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!dragging_) return false;
        // Cleared before finish_drag, whose layoutChanged signal may lead listeners to ask
        // is_dragging().
        dragging_ = false;
        strip_->setCursor(Qt::OpenHandCursor);
        if (DockArea* area = dock_area()) {
            // Called after a plain click as well; the area then has no target stored and leaves
            // the layout as it is.
            area->finish_drag(this, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace hd
