/*
 * Sends one request over a plain blocking socket and reads the outcome from how the connection
 * ends: an orderly close means taken, a reset means refused, and silence or a reply means no
 * hang-up.
 */
#include "tests/support/control_request.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hd::test {

ControlReply send_control_request(quint16 port, const QByteArray& request, int wait_ms) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ControlReply::Unreachable;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return ControlReply::Unreachable;
    }
    ControlReply reply = ControlReply::NoHangUp;
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error. Without it SIGPIPE
    // could end the test process.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size())) {
        reply = errno == ECONNRESET || errno == EPIPE ? ControlReply::Refused : ControlReply::Unreachable;
    } else {
        ::shutdown(fd, SHUT_WR);
        pollfd end{fd, POLLIN, 0};
        // A timeout gives 0 and leaves the reply at NoHangUp. A close or a reset also wakes the
        // poll, and the read below tells them apart.
        if (::poll(&end, 1, wait_ms) == 1) {
            char byte;
            const ssize_t got = ::recv(fd, &byte, 1, 0);
            // Anything written back is no hang-up either: the port never answers.
            reply = got == 0 ? ControlReply::Taken : got < 0 ? ControlReply::Refused : ControlReply::NoHangUp;
        }
    }
    ::close(fd);
    return reply;
}

const char* describe(ControlReply reply) {
    switch (reply) {
    case ControlReply::Unreachable:
        return "unreachable";
    case ControlReply::Taken:
        return "taken";
    case ControlReply::Refused:
        return "refused";
    case ControlReply::NoHangUp:
        return "no hang-up";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

} // namespace hd::test
