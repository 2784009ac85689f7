#pragma once
// Blocking device queries (facts, clipboard, display size, process ids, log clearing) run on a
// small pool of their own, so a slow or unplugged device never freezes the window; the answer
// comes back on the UI thread, and only while the asking object still lives.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace hd {

// The pool the device queries share.
QThreadPool& device_pool();

template <class Work, class Done> void run_device_job(QObject* receiver, Work work, Done done) {
    QPointer<QObject> guard(receiver);
    device_pool().start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace hd
