#pragma once
// A wait on "everything already under way has been handled", for tests that check that something
// does NOT follow an event: instead of a fixed pause, the event loop runs until a marker queued
// now comes back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

namespace hd::test {

// Runs the event loop until a marker queued now is delivered: every event queued before it has
// been handled by then, and the passes of the loop in between have read what pipes and sockets
// had ready (a process's last output and its exit among them). False when the marker did not
// come back within `timeout_ms`.
inline bool drain_events(int timeout_ms = 60000) {
    QObject marker; // a marker still queued when this returns is dropped with it
    bool back = false;
    QMetaObject::invokeMethod(
        &marker, [&back] { back = true; }, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    while (!back && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    return back;
}

} // namespace hd::test
