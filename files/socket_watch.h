#pragma once
// A deadline on the socket of one SSH connection. libssh waits for a host's answer for ever once
// logged in (a host that stopped answering, a remote FIFO that never opens), so one watchdog
// thread shuts the socket down when an operation has heard nothing for its time: libssh then
// sees the connection end and every call on it returns. Quitting shuts down every watched socket
// at once, so no thread is left waiting on a host. The socket is only shut down, never closed
// here: its number stays the connection's until the watch is gone.
#include <atomic>
#include <chrono>

namespace hd::ssh {

class SocketWatch {
  public:
    explicit SocketWatch(int fd);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Gives the host `seconds` to answer from now; an operation calls it when it begins and
    // again whenever it hears something (progress moves the deadline on).
    void arm(int seconds);
    void touch();
    void disarm();
    // Whether the socket was shut down because the deadline passed, or because of cancel_all.
    bool expired() const { return expired_.load(); }
    bool cancelled() const { return cancelled_.load(); }

  private:
    friend class Watchdog;
    using Clock = std::chrono::steady_clock;
    int fd_;
    std::atomic<int> seconds_{0};
    std::atomic<Clock::rep> deadline_{0}; // 0: not armed
    std::atomic<bool> expired_{false}, cancelled_{false};
};

// Shuts down every watched socket and refuses new connections from then on (at quit).
void cancel_all();
bool cancelling();
// Lets connections be made again (tests that quit and then go on).
void reset_cancel();

} // namespace hd::ssh
