#pragma once
// Blocking device queries (facts, clipboard, display size, process ids, log clearing) run on a
// small pool of their own, so a slow or unplugged device never freezes the window; the answer
// comes back on the UI thread, and only while the asking object still lives.
#include "base/background_work.h"

namespace hd {

// The pool the device queries share.
QThreadPool& device_pool();

template <class Work, class Done> void run_device_job(QObject* receiver, Work work, Done done) {
    run_in_background(receiver, std::move(work), std::move(done), &device_pool());
}

} // namespace hd
