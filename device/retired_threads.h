#pragma once
// Worker threads a view is done with. A view that switches device, closes or quits tells its
// worker to stop and hands it here: the thread is kept until it has really ended and only then
// deleted, so no QThread is ever destroyed while it runs, whatever the device is doing.
class QThread;

namespace hd {

// Takes `thread` (already told to stop) from its parent and deletes it once it has finished.
void retire_thread(QThread* thread);
// Threads retired and not yet ended.
int retired_threads_running();

} // namespace hd
