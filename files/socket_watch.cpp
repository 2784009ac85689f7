#include "files/socket_watch.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace hd::ssh {

// The one thread that watches every armed socket. Never destroyed: pool threads may still hold
// watches while the process exits.
class Watchdog {
  public:
    static Watchdog& instance() {
        static auto* w = new Watchdog;
        return *w;
    }
    void add(SocketWatch* w) {
        std::lock_guard<std::mutex> lock(mutex_);
        watches_.insert(w);
        if (cancelling_) shut(w, true);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
    }
    void remove(SocketWatch* w) {
        std::lock_guard<std::mutex> lock(mutex_);
        watches_.erase(w);
    }
    void wake() { wake_.notify_all(); }
    void cancel_all() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelling_ = true;
        for (SocketWatch* w : watches_)
            shut(w, true);
    }
    bool cancelling() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelling_;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelling_ = false;
    }

  private:
    using Clock = SocketWatch::Clock;
    // Under mutex_, so the socket is shut while its number still belongs to the connection.
    static void shut(SocketWatch* w, bool cancelled) {
        (cancelled ? w->cancelled_ : w->expired_).store(true);
        ::shutdown(w->fd_, SHUT_RDWR);
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const Clock::rep now = Clock::now().time_since_epoch().count();
            Clock::rep next = 0;
            for (SocketWatch* w : watches_) {
                const Clock::rep due = w->deadline_.load();
                if (due == 0 || w->expired_.load()) continue;
                if (due <= now)
                    shut(w, false);
                else if (next == 0 || due < next)
                    next = due;
            }
            // A touch only moves deadlines later, so waking at the earliest one seen is enough;
            // a new arm wakes the thread.
            if (next == 0)
                wake_.wait(lock);
            else
                wake_.wait_until(lock, Clock::time_point(Clock::duration(next)));
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<SocketWatch*> watches_;
    bool started_ = false;
    bool cancelling_ = false;
};

SocketWatch::SocketWatch(int fd) : fd_(fd) {
    Watchdog::instance().add(this);
}

SocketWatch::~SocketWatch() {
    Watchdog::instance().remove(this);
}

void SocketWatch::arm(int seconds) {
    seconds_.store(seconds);
    touch();
    Watchdog::instance().wake();
}

void SocketWatch::touch() {
    const int s = seconds_.load();
    if (s <= 0) return;
    deadline_.store((Clock::now() + std::chrono::seconds(s)).time_since_epoch().count());
}

void SocketWatch::disarm() {
    seconds_.store(0);
    deadline_.store(0);
}

void cancel_all() {
    Watchdog::instance().cancel_all();
}

bool cancelling() {
    return Watchdog::instance().cancelling();
}

void reset_cancel() {
    Watchdog::instance().reset();
}

} // namespace hd::ssh
