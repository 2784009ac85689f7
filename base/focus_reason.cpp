/*
 * Keeps the reason of the latest focus-in, caught by an event filter on the application object
 * that the first query installs.
 */
#include "base/focus_reason.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QObject>

namespace hd {

namespace {

class FocusReasonWatch : public QObject {
  public:
    using QObject::QObject;
    Qt::FocusReason last = Qt::OtherFocusReason;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) last = static_cast<QFocusEvent*>(event)->reason();
        return QObject::eventFilter(watched, event);
    }
};

FocusReasonWatch* watch() {
    static FocusReasonWatch* w = nullptr;
    // With no application object yet, nothing is created and a later call tries again.
    if (!w && QCoreApplication::instance()) {
        w = new FocusReasonWatch(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(w);
        // The watcher is a child of the application and dies with it; resetting the pointer keeps
        // later calls from using a deleted object.
        QObject::connect(w, &QObject::destroyed, [] { w = nullptr; });
    }
    return w;
}

} // namespace

Qt::FocusReason last_focus_reason() {
    const FocusReasonWatch* w = watch();
    return w ? w->last : Qt::OtherFocusReason;
}

bool focus_moved_by_user() {
    switch (last_focus_reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    // Window activation, popups and plain setFocus() calls end up here.
    default:
        return false;
    }
}

} // namespace hd
