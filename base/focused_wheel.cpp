#include "base/focused_wheel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace hd {
namespace {

bool takes_wheel_for_its_value(const QObject* o) {
    return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o);
}

bool has_focus_within(const QWidget* w) {
    const QWidget* focus = QApplication::focusWidget();
    return w->hasFocus() || (focus && w->isAncestorOf(focus));
}

class FocusedWheelFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !takes_wheel_for_its_value(watched)) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // A wheel would otherwise give them the focus first, and then their value.
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || has_focus_within(w)) return false;
        // Ignored and kept from the widget: the application hands it on to the parent.
        event->ignore();
        return true;
    }
};

} // namespace

void install_focused_wheel() {
    static QPointer<FocusedWheelFilter> installed;
    if (installed || !qApp) return;
    installed = new FocusedWheelFilter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace hd
