#pragma once
// Starts the panes' shells on a helper thread, one after another in the order they were asked
// for, so that a window of many panes is on screen at once and its shells follow. The UI thread
// only prepares each start (the program looked up, the environment and folders worked out, the
// terminal opened) and hears the outcome through the event loop.
//
// While the window is not yet on screen the starts can be held (hold()): the first shell still
// starts at once, so a window of one pane shows its prompt as soon as it can, and the rest wait
// for release(), so that fifty shells starting up do not compete with the window for the CPU
// before it is drawn.
#include "terminal/pty_spawn.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QWindow;

namespace hd {

class ShellSpawner : public QObject {
    Q_OBJECT

  public:
    // Told on the UI thread with the outcome. It must take ownership of the child (reap it):
    // the spawner does nothing more with it.
    using Done = std::function<void(const SpawnOutcome&)>;
    // Set by the asker once it no longer wants the start (its pane went): a start not begun is
    // then skipped, and its slave descriptor closed.
    using Cancelled = std::shared_ptr<std::atomic<bool>>;

    // The process-wide spawner, made on first use as a child of the application object (none
    // without one).
    static ShellSpawner* instance();

    ~ShellSpawner() override;

    // Queues a start. `slave_fd` (owned from now on) keeps the terminal open until the child has
    // opened it, and is closed after the attempt. `done` is called once on this object's thread,
    // unless the start was cancelled before it began. Returns the start's number for hurry().
    quint64 queue(SpawnPlan plan, int slave_fd, Cancelled cancelled, Done done);
    // Moves a start that still waits to the front (someone typed into its pane).
    void hurry(quint64 id);

    // Holds every start after the first one until release() (or `max_ms`, whichever comes first).
    void hold(int max_ms = 3000);
    void release();
    // For a pane about to start its shell: true when it may start now (nothing is held, or it is
    // the first while held); otherwise it waits for released().
    // Releases once `window` has been drawn on screen for the first time.
    void release_when_exposed(QWindow* window);
    bool held() const;
    bool admit();

    // Starts asked for that have not yet been told.
    int waiting() const;

  signals:
    // The hold has ended: panes that waited start now, in the order they asked.
    void released();

  private:
    explicit ShellSpawner(QObject* parent);

    struct Job {
        quint64 id = 0;
        SpawnPlan plan;
        int slave_fd = -1;
        Cancelled cancelled;
        Done done;
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    int in_flight_ = 0; // begun, outcome not yet told
    bool stopping_ = false;
    bool held_ = false;
    int begun_while_held_ = 0;
    int admitted_while_held_ = 0; // UI thread only
    quint64 next_id_ = 1;
    std::thread thread_;
};

} // namespace hd
