/*
 * Builds one four-thread pool on first use and never deletes it, even at exit.
 */
#include "device/device_jobs.h"

namespace hd {

QThreadPool& device_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace hd
