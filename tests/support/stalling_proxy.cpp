/*
 * Relays each accepted connection to a fixed loopback port from one background thread, copying
 * bytes both ways until told to stall. The listener is bound and its port known before the thread
 * starts, so clients can connect as soon as the constructor returns. Other threads steer the loop
 * through the atomic stall flag and the stop pipe. The destructor writes to the pipe, joins the
 * thread and only then closes the descriptors it polled.
 */
#include "tests/support/stalling_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hd::test {

StallingProxy::StallingProxy(int target_port) : target_(target_port) {
    // An early return leaves port_ at 0, so ok() is false and no thread runs; the destructor still
    // closes whatever was opened.
    if (::pipe(stop_pipe_) != 0) return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so the kernel picks a free one and getsockname reads it back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

StallingProxy::~StallingProxy() {
    if (stop_pipe_[1] >= 0) (void)::write(stop_pipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0) ::close(fd);
}

void StallingProxy::run() {
    std::vector<std::pair<int, int>> pairs; // client, server
    for (;;) {
        std::vector<pollfd> fds{{stop_pipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        const bool passing = !stalled_.load();
        for (const auto& [c, s] : pairs) {
            fds.push_back({c, short(passing ? POLLIN : 0), 0});
            fds.push_back({s, short(passing ? POLLIN : 0), 0});
        }
        if (::poll(fds.data(), fds.size(), 100) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(uint16_t(target_));
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                pairs.emplace_back(client, server);
            } else {
                if (client >= 0) ::close(client);
                if (server >= 0) ::close(server);
            }
        }
        // Read again because stall() may have come during the poll: the bytes that woke it then
        // stay unread. A side that hangs up during a stall does not get its pair closed either.
        if (stalled_.load()) continue;
        std::vector<std::pair<int, int>> alive;
        for (size_t i = 0; i < pairs.size(); ++i) {
            bool open = true;
            const auto [c, s] = pairs[i];
            for (int side = 0; side < 2 && open; ++side) {
                const pollfd& p = fds[2 + 2 * i + side];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                const int other = side == 0 ? s : c;
                // A write may take only part: if 40000 of 65536 bytes go out, the next round sends
                // 25536 from offset 40000.
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::write(other, buffer + sent, size_t(n - sent));
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    sent += w;
                }
            }
            if (open) {
                alive.emplace_back(c, s);
            } else {
                ::close(c);
                ::close(s);
            }
        }
        pairs = std::move(alive);
    }
    for (const auto& [c, s] : pairs) {
        ::close(c);
        ::close(s);
    }
}

} // namespace hd::test
