#include "terminal/pty_reader.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace hd {

namespace {
constexpr std::size_t READ_CHUNK = 65536;
} // namespace

PtyReader::PtyReader(int fd, PtyOutputSink* sink, std::function<void()> ended)
    : fd_(fd), sink_(sink), ended_(std::move(ended)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

PtyReader::~PtyReader() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PtyReader::wake() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void PtyReader::stop() {
    stopping_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
}

void PtyReader::run() {
    std::vector<char> buffer(READ_CHUNK);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (!stopping_.load(std::memory_order_relaxed)) {
        const bool wanted = sink_->wants_output();
        if (wanted) {
            // Read first: while output floods in there is always some, and a poll per read
            // would double the system calls.
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                sink_->take_output(buffer.data(), qsizetype(n), stopping_);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // End of file, or EIO once the last slave descriptor closed.
                if (!stopping_.load()) ended_();
                return;
            }
            if (errno == EINTR) continue;
        }
        // A terminal whose output is not wanted is left out of the poll: its hang-up would wake
        // the loop again and again.
        fds[0].fd = wanted ? fd_ : -1;
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            if (!stopping_.load()) ended_();
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
        }
    }
}

} // namespace hd
