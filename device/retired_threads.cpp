#include "device/retired_threads.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace hd {
namespace {

QSet<QThread*>& retired() {
    static QSet<QThread*> threads;
    return threads;
}

// At the application's end nothing deletes them any more: each was told to stop, so they end
// soon, and the process must not go on to tear down what they still use.
void wait_for_retired() {
    for (QThread* thread : std::as_const(retired()))
        thread->wait();
}

} // namespace

void retire_thread(QThread* thread) {
    if (!thread) return;
    static const bool hooked = [] {
        qAddPostRoutine(&wait_for_retired);
        return true;
    }();
    (void)hooked;
    thread->setParent(nullptr);
    retired().insert(thread);
    QObject::connect(thread, &QObject::destroyed, [thread] { retired().remove(thread); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Ended already (or never started): the finished signal is not coming.
    if (!thread->isRunning()) thread->deleteLater();
}

int retired_threads_running() {
    int running = 0;
    for (QThread* thread : std::as_const(retired()))
        if (thread->isRunning()) ++running;
    return running;
}

} // namespace hd
