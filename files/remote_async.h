#pragma once
// Runs one blocking SSH operation on the remote pool and hands its outcome to the UI
// thread: the result, a failure sentence, or a request for a secret (kind, label). An outcome
// whose receiver was destroyed meanwhile is dropped without a word.
#include "base/background_work.h"
#include "files/remote_fs.h"

#include <functional>
#include <memory>

namespace hd {

template <class T>
void run_async(QObject* receiver, std::function<RemoteResult<T>()> operation,
               std::function<void(const T&)> on_done, std::function<void(const QString&)> on_failed = {},
               std::function<void(const QString& kind, const QString& label)> on_secret = {}) {
    run_in_background(
        receiver,
        [operation = std::move(operation)] { return std::make_shared<RemoteResult<T>>(operation()); },
        [on_done = std::move(on_done), on_failed = std::move(on_failed),
         on_secret = std::move(on_secret)](const std::shared_ptr<RemoteResult<T>>& result) {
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
        remote_pool());
}

} // namespace hd
