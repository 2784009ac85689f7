#pragma once
// Reads the master side of a pseudo-terminal on a thread of its own and hands the output to a
// sink on a second thread, so that a flood of output is read as fast as the program writes it,
// parsed meanwhile, and painted by the UI thread. Up to MAX_AHEAD bytes are read ahead of the
// sink; beyond that the program waits, as it would for a slow terminal.
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hd {

class PtyOutputSink {
  public:
    virtual ~PtyOutputSink() = default;
    // A piece of output, in order, on the sink's thread. `stopping` turns true once the reader is asked to
    // stop: a sink that has to wait for something (a lock) gives up then.
    virtual void take_output(const char* data, qsizetype size, const std::atomic<bool>& stopping) = 0;
    // Asked before every piece: false keeps the output back (and, once MAX_AHEAD is read, in the
    // terminal, whose program then waits) until PtyReader::wake() is called and the answer is true.
    virtual bool wants_output() { return true; }
};

class PtyReader {
  public:
    static constexpr std::size_t MAX_AHEAD = 1 << 20;

    // Starts reading `fd` (non-blocking) at once. `ended` is called on the sink's thread, once,
    // after the last piece, when the output ends (end of file or a read error).
    PtyReader(int fd, PtyOutputSink* sink, std::function<void()> ended);
    // Stops and joins the thread; the sink gets no call after it returns.
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    // Makes the reader ask the sink again whether it wants output (from any thread).
    void wake();
    // Ends both threads and waits for them (not from either of them).
    void stop();

  private:
    void read_loop();
    void parse_loop();

    int fd_;
    int wake_fd_ = -1; // ends the reader's wait for the terminal
    PtyOutputSink* sink_;
    std::function<void()> ended_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_; // guards what follows
    // Read ahead: size_ bytes from head_, wrapping. Left uninitialised and started again at its
    // front whenever it empties, so an idle or interactive terminal touches only its first pages
    // of the megabyte.
    std::unique_ptr<char[]> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool output_ended_ = false;
    bool woken_ = false;
    std::condition_variable can_parse_;
    std::condition_variable can_read_;
    std::thread reader_;
    std::thread parser_;
};

} // namespace hd
