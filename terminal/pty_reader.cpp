#include "terminal/pty_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hd {

namespace {
constexpr std::size_t READ_CHUNK = 65536;
// What one call to the sink gets at most: a flood is parsed in pieces this big, so the UI thread
// never waits long for the screen.
constexpr std::size_t FEED_CHUNK = 65536;
// Room for a whole read is kept beyond MAX_AHEAD.
constexpr std::size_t RING_BYTES = PtyReader::MAX_AHEAD + READ_CHUNK;
} // namespace

PtyReader::PtyReader(int fd, PtyOutputSink* sink, std::function<void()> ended)
    : fd_(fd), sink_(sink), ended_(std::move(ended)), ring_(new char[RING_BYTES]) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader_ = std::thread([this] { read_loop(); });
    parser_ = std::thread([this] { parse_loop(); });
}

PtyReader::~PtyReader() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PtyReader::wake() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        woken_ = true;
    }
    can_parse_.notify_one();
}

void PtyReader::stop() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stopping_.store(true);
    }
    can_parse_.notify_all();
    can_read_.notify_all();
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    if (reader_.joinable()) reader_.join();
    if (parser_.joinable()) parser_.join();
}

void PtyReader::read_loop() {
    const std::unique_ptr<char[]> buffer(new char[READ_CHUNK]);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
        {
            // Read ahead at most MAX_AHEAD: beyond it the program waits for the parser.
            std::unique_lock<std::mutex> l(mutex_);
            can_read_.wait(l, [&] { return stopping_.load() || size_ < MAX_AHEAD; });
            if (stopping_.load()) return;
        }
        // Read first: while output floods in there is always some, and a poll per read would
        // double the system calls.
        const ssize_t n = ::read(fd_, buffer.get(), READ_CHUNK);
        if (n > 0) {
            bool was_empty = false;
            {
                std::lock_guard<std::mutex> l(mutex_);
                was_empty = size_ == 0;
                const std::size_t at = (head_ + size_) % RING_BYTES;
                const std::size_t first = std::min(std::size_t(n), RING_BYTES - at);
                std::copy_n(buffer.get(), first, ring_.get() + at);
                std::copy_n(buffer.get() + first, std::size_t(n) - first, ring_.get());
                size_ += std::size_t(n);
            }
            if (was_empty) can_parse_.notify_one();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break; // end of file, or EIO
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
        }
    }
    {
        std::lock_guard<std::mutex> l(mutex_);
        output_ended_ = true;
    }
    can_parse_.notify_one();
}

void PtyReader::parse_loop() {
    std::vector<char> taken;
    for (;;) {
        bool ended = false;
        {
            std::unique_lock<std::mutex> l(mutex_);
            for (;;) {
                if (stopping_.load()) return;
                woken_ = false;
                const bool have = size_ > 0;
                if (!have && output_ended_) {
                    ended = true;
                    break;
                }
                if (have) {
                    // Asked without the lock would race a wake(); the sink's answer is cheap.
                    l.unlock();
                    const bool wanted = sink_->wants_output();
                    l.lock();
                    if (stopping_.load()) return;
                    if (wanted) break;
                    if (woken_) continue; // woken meanwhile: ask again
                }
                can_parse_.wait(l);
            }
            if (!ended) {
                const std::size_t n = std::min(size_, FEED_CHUNK);
                const std::size_t first = std::min(n, RING_BYTES - head_);
                taken.resize(n);
                std::copy_n(ring_.get() + head_, first, taken.data());
                std::copy_n(ring_.get(), n - first, taken.data() + first);
                size_ -= n;
                head_ = size_ == 0 ? 0 : (head_ + n) % RING_BYTES;
            }
        }
        if (ended) {
            ended_();
            return;
        }
        can_read_.notify_one();
        sink_->take_output(taken.data(), qsizetype(taken.size()), stopping_);
    }
}

} // namespace hd
