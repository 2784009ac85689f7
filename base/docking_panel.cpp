#include "base/docking_panel.h"

#include "base/docking.h"
#include "base/palette.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {

DockPanel::DockPanel(const QString& title_text, const QString& accent_color, QWidget* parent)
    : QFrame(parent), accent(accent_color) {
    setObjectName(QStringLiteral("panel"));

    strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setFixedHeight(TITLE_H);
    strip->setCursor(Qt::OpenHandCursor);
    strip->setToolTip(tr("Drag to dock elsewhere"));
    strip->installEventFilter(this);

    icon = new QLabel(strip);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setAttribute(Qt::WA_TranslucentBackground);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));

    title = new QLabel(strip);
    title->setTextFormat(Qt::PlainText); // titles carry folder and program names from outside
    title->setText(title_text);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    base_title_ = title_text;

    close_btn = new QToolButton(strip);
    close_btn->setText(QStringLiteral("✕"));
    close_btn->setAutoRaise(true);
    close_btn->setFixedSize(18, 18);
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setFocusPolicy(Qt::NoFocus); // the panel's content keeps the keyboard
    connect(close_btn, &QToolButton::clicked, this, [this] { emit closeRequested(this); });

    strip_row_ = new QHBoxLayout(strip);
    strip_row_->setContentsMargins(8, 0, 4, 0);
    strip_row_->setSpacing(6);
    strip_row_->addWidget(icon);
    strip_row_->addWidget(title, 1);
    strip_row_->addWidget(close_btn);

    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    body_->addWidget(strip);
}

void DockPanel::focus_content() {
    if (content_)
        content_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void DockPanel::set_content(QWidget* widget) {
    if (content_) {
        body_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = widget;
    if (widget) body_->addWidget(widget, 1);
}

void DockPanel::add_to_strip(QWidget* widget) {
    widget->setParent(strip);
    strip_row_->insertWidget(strip_row_->indexOf(close_btn), widget);
}

void DockPanel::set_title(const QString& text) {
    base_title_ = text;
    title->setText(text);
}

void DockPanel::set_active(bool flag) {
    if (flag == active_) return;
    active_ = flag;
    restyle();
}

void DockPanel::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border: none; }").arg(c.SURFACE_TERM));
    strip->setStyleSheet(QStringLiteral("QFrame#strip { background: %1; border: none;"
                                        " border-bottom: 1px solid %2; }")
                             .arg(c.SURFACE_CHROME, active_ ? accent : c.BORDER));
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: %2; background: transparent;")
            .arg(active_ ? c.TEXT : c.TEXT_DIM, active_ ? QStringLiteral("600") : QStringLiteral("400")));
    close_btn->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 11px;"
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

DockArea* DockPanel::dock_area() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<DockArea*>(w)) return area;
    }
    return nullptr;
}

void DockPanel::mousePressEvent(QMouseEvent* event) {
    emit activated(this);
    QFrame::mousePressEvent(event);
}

bool DockPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip && strip_event(event)) return true;
    return QFrame::eventFilter(watched, event);
}

bool DockPanel::strip_event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        emit activated(this);
        dragging_ = true;
        press_global_ = e->globalPosition().toPoint();
        strip->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_) return false;
        DockArea* area = dock_area();
        if (!area) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint now = e->globalPosition().toPoint();
        if (past_drag_start(press_global_, now)) area->update_drag(this, now);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!dragging_) return false;
        dragging_ = false;
        strip->setCursor(Qt::OpenHandCursor);
        if (DockArea* area = dock_area()) {
            area->finish_drag(this, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        }
        return true;
    }
    default:
        return false;
    }
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::RichText);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

} // namespace hd
