#pragma once
// Runs one blocking SSH operation on Qt's global thread pool and hands its outcome to the UI
// thread: the result, a failure sentence, or a request for a secret (kind, label). An outcome
// whose receiver was destroyed meanwhile is dropped without a word.
#include "files/remote_fs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <functional>

namespace hd {

template <class T>
void run_async(QObject* receiver, std::function<RemoteResult<T>()> operation,
               std::function<void(const T&)> on_done, std::function<void(const QString&)> on_failed = {},
               std::function<void(const QString& kind, const QString& label)> on_secret = {}) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, operation = std::move(operation),
                                          on_done = std::move(on_done), on_failed = std::move(on_failed),
                                          on_secret = std::move(on_secret)] {
        auto result = std::make_shared<RemoteResult<T>>(operation());
        // Delivered through the application object, which outlives every receiver; the guard is
        // only looked at on the UI thread, where receivers are destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result, on_done, on_failed, on_secret] {
                if (!guard) return;
                if (result->ok()) {
                    if (on_done) on_done(result->value());
                    return;
                }
                const RemoteError& e = result->error();
                if (e.needs_secret() && on_secret)
                    on_secret(e.secret_kind, e.secret_label);
                else if (on_failed)
                    on_failed(e.message);
            },
            Qt::QueuedConnection);
    });
}

} // namespace hd
