/*
 * Accepts loopback connections and gathers one short request from each, all in a single poll loop
 * on its own thread. run() looks up a caller's owner, collects its bytes until the request ends
 * and gives it to hand_on(), which queues it in waiting_ under lock_ and posts requestsWaiting if
 * the queue was empty. The receiver empties the queue with take_requests(). close() wakes the loop
 * through the wake_ pipe and joins the thread; listener_, wake_ and port_ are for the owning side,
 * and the loop works on copies of the descriptors.
 */
#include "device/owner_checked_listener.h"

#include "device/socket_owner.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace hd {
namespace {

// A caller heard and still writing its request.
struct Caller {
    int fd = -1;
    HeardRequest request;
    // Milliseconds on run()'s own clock, counted from the accept, so a silent caller is let go
    // too.
    qint64 deadline = 0;
};

void refuse(int fd) {
    // A reset, not an orderly close: a caller waiting for the hang-up can tell it was turned away.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

} // namespace

OwnerCheckedListener::OwnerCheckedListener(int max_request, int request_ms, QObject* parent,
                                           OwnerLookup lookup)
    : QObject(parent), max_request_(max_request), request_ms_(request_ms),
      lookup_(lookup ? std::move(lookup) : OwnerLookup(&peer_owner)) {}

OwnerCheckedListener::~OwnerCheckedListener() {
    close();
}

bool OwnerCheckedListener::listen(quint16 port) {
    if (listener_ >= 0) return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname() writes the bound address back, which is how port 0 turns into the real number
    // in port_.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, fd, wake = wake_[0]] { run(fd, wake); });
    return true;
}

// Joins before closing the descriptors, so the loop never polls a number the system has given out
// again. Must not be called on the listener's own thread, which cannot join itself.
void OwnerCheckedListener::close() {
    if (listener_ < 0) return;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listener_ = -1;
    wake_[0] = wake_[1] = -1;
    port_ = 0;
}

QList<HeardRequest> OwnerCheckedListener::take_requests() {
    QMutexLocker hold(&lock_);
    return std::exchange(waiting_, {});
}

// Signals only on the step from empty to waiting: three requests before a take_requests() bring
// one signal, and the take lets the next request signal again.
void OwnerCheckedListener::hand_on(const HeardRequest& request) {
    bool first = false;
    {
        QMutexLocker hold(&lock_);
        first = waiting_.isEmpty();
        waiting_.append(request);
    }
    if (first) QMetaObject::invokeMethod(this, &OwnerCheckedListener::requestsWaiting, Qt::QueuedConnection);
}

void OwnerCheckedListener::run(int listener, int wake) {
    QElapsedTimer clock;
    clock.start();
    std::vector<Caller> callers;
    // Handed on before the hang-up: a caller that sees its connection end knows its request
    // is already on its way to the window.
    auto finish = [this](Caller& caller) {
        hand_on(caller.request);
        ::close(caller.fd);
        caller.fd = -1;
    };
    for (;;) {
        // Slot 0 is the listener, slot 1 the wake pipe, and callers[i] sits at slot i + 2.
        std::vector<pollfd> ends{{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        qint64 next = -1;
        for (const Caller& caller : callers) {
            ends.push_back({caller.fd, POLLIN, 0});
            next = next < 0 ? caller.deadline : std::min(next, caller.deadline);
        }
        // Sleeps until the nearest deadline: with deadlines 5000 and 3000 and the clock at 2800,
        // that is 200 ms. A passed deadline gives 0; no callers gives -1, a wait without limit.
        const int timeout = next < 0 ? -1 : int(std::max<qint64>(0, next - clock.elapsed()));
        if (::poll(ends.data(), nfds_t(ends.size()), timeout) < 0 && errno != EINTR) break;
        if (ends[1].revents) break;
        for (size_t i = 0; i < callers.size(); ++i) {
            Caller& caller = callers[i];
            if (ends[i + 2].revents) {
                char chunk[4096];
                const ssize_t got = ::recv(caller.fd, chunk, sizeof chunk, 0);
                QByteArray& text = caller.request.text;
                if (got > 0) text.append(chunk, got);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) || text.contains('\n') ||
                    text.size() >= max_request_) {
                    finish(caller);
                    continue;
                }
            }
            if (clock.elapsed() >= caller.deadline) finish(caller);
        }
        // Removed only after the loop, since erasing inside it would shift callers against their
        // slots in ends.
        std::erase_if(callers, [](const Caller& caller) { return caller.fd < 0; });
        if (!(ends[0].revents & POLLIN)) continue;
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            // Looked up before anything is read: the caller may hang up any moment now.
            const std::optional<unsigned> owner = lookup_(fd);
            if (owner && *owner != unsigned(::geteuid())) {
                refuse(fd);
                continue;
            }
            callers.push_back({fd, {{}, owner.has_value()}, clock.elapsed() + request_ms_});
        }
    }
    // Callers still writing when the loop ends are hung up on without their requests being handed
    // on.
    for (Caller& caller : callers)
        ::close(caller.fd);
}

} // namespace hd
