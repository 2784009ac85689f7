#pragma once
// A TCP relay on 127.0.0.1 in front of a test server, which can be told to stop passing bytes
// while keeping every connection open: a host that stopped answering after login, as a frozen
// machine or a dead network path looks to a client.
#include <atomic>
#include <thread>

namespace hd::test {

class StallingProxy {
  public:
    explicit StallingProxy(int target_port);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    // From now on nothing more is passed either way; the connections stay open.
    void stall() { stalled_.store(true); }

  private:
    void run();
    int target_;
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stalled_{false};
    std::thread thread_;
};

} // namespace hd::test
