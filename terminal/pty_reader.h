#pragma once
// Reads the master side of a pseudo-terminal on a thread of its own and hands every read to a
// sink on that thread, so that a flood of output is read and parsed while the UI thread paints.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <thread>

namespace hd {

class PtyOutputSink {
  public:
    virtual ~PtyOutputSink() = default;
    // One read, on the reader thread. `stopping` turns true once the reader is asked to stop: a
    // sink that has to wait for something (a lock) gives up then.
    virtual void take_output(const char* data, qsizetype size, const std::atomic<bool>& stopping) = 0;
    // Asked before every read: false leaves the output in the terminal (whose program then waits)
    // until PtyReader::wake() is called and the answer is true again.
    virtual bool wants_output() { return true; }
};

class PtyReader {
  public:
    // Starts reading `fd` (non-blocking) at once. `ended` is called on the reader thread, once,
    // when the output ends (end of file or a read error); no read follows it.
    PtyReader(int fd, PtyOutputSink* sink, std::function<void()> ended);
    // Stops and joins the thread; the sink gets no call after it returns.
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    // Makes the reader ask the sink again whether it wants output (from any thread).
    void wake();
    // Ends the thread and waits for it (not from the reader thread itself).
    void stop();

  private:
    void run();

    int fd_;
    int wake_fd_ = -1;
    PtyOutputSink* sink_;
    std::function<void()> ended_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace hd
