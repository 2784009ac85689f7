#pragma once
// Work done off the UI thread, with its result handed back to the UI thread while the object that
// asked for it still lives. A result whose receiver was destroyed meanwhile is dropped without a
// word. Results travel through the application object, which outlives every receiver; the guard
// is only looked at on the UI thread, where receivers are destroyed, so there is no race with it.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace hd {

// Calls fn() on the UI thread, later, if receiver still exists then. Safe from any thread.
template <class T, class Fn> void deliver_to(const QPointer<T>& receiver, Fn fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, fn = std::move(fn)]() mutable {
            if (receiver) fn();
        },
        Qt::QueuedConnection);
}

namespace detail {
// Runs work and hands done its result (or nothing, for work without one) through deliver_to.
template <class Work, class Done> auto background_job(QObject* receiver, Work work, Done done) {
    return [guard = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            deliver_to(guard, std::move(done));
        } else {
            deliver_to(guard,
                       [done = std::move(done), result = work()]() mutable { done(std::move(result)); });
        }
    };
}
} // namespace detail

// Runs work() on a thread pool (Qt's global one unless given) and then done(result) on the UI
// thread while receiver lives. For work that ends in bounded time: a job that may hang on the
// outside world (a device, a server) belongs on a pool of its own or a thread of its own, so it
// cannot starve everybody else's jobs.
template <class Work, class Done>
void run_in_background(QObject* receiver, Work work, Done done, QThreadPool* pool = nullptr) {
    (pool ? pool : QThreadPool::globalInstance())
        ->start(detail::background_job(receiver, std::move(work), std::move(done)));
}

// The same on a thread of its own, which deletes itself when it ends; the thread is returned so a
// caller can wait for it at shutdown.
template <class Work, class Done> QThread* run_on_own_thread(QObject* receiver, Work work, Done done) {
    QThread* thread = QThread::create(detail::background_job(receiver, std::move(work), std::move(done)));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

} // namespace hd
