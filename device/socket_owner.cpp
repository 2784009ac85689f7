#include "device/socket_owner.h"

#include <QFile>
#include <QList>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace hd {
namespace {

// "0100007F:2476": the address word as the kernel prints it (host byte order) and the port.
QByteArray proc_address(const QHostAddress& address, quint16 port) {
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (!v4) return {};
    // toIPv4Address gives the address as a number (network order read big-endian); the kernel
    // prints the in-memory word, which on a little-endian machine is the bytes reversed.
    const quint32 word = qFromBigEndian(ip);
    return QByteArray::number(word, 16).toUpper().rightJustified(8, '0') + ':' +
           QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

enum class Lookup { Found, NotListed, Unavailable };

struct Listing {
    Lookup result = Lookup::Unavailable;
    unsigned uid = 0;
    unsigned inode = 0;
};

// One exact question to the kernel's socket-diagnostics interface: unlike the text table,
// which is read in pieces while connections come and go, the answer cannot miss the socket.
Listing ask_sock_diag(const sockaddr_in& own, const sockaddr_in& peer) {
    Listing out;
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return out;
    timeval limit{1, 0};
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = own.sin_port;
    message.request.id.idiag_dport = peer.sin_port;
    message.request.id.idiag_src[0] = own.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(nl);
        return out;
    }
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(nl, buffer, sizeof buffer, 0);
    ::close(nl);
    if (got <= 0) return out;
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    int left = int(got);
    for (; NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT)
                out.result = Lookup::NotListed;
            return out;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        out.result = Lookup::Found;
        out.uid = socket->idiag_uid;
        out.inode = socket->idiag_inode;
        return out;
    }
    return out;
}

QByteArray read_proc_table() {
    // /proc files report a size of 0: read until the end, not by size.
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

std::optional<unsigned> tcp_socket_owner(const QByteArray& table, const QHostAddress& local,
                                         quint16 local_port, const QHostAddress& remote,
                                         quint16 remote_port) {
    const QByteArray want_local = proc_address(local, local_port);
    const QByteArray want_remote = proc_address(remote, remote_port);
    if (want_local.isEmpty() || want_remote.isEmpty()) return std::nullopt;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 10 || cols[1].toUpper() != want_local || cols[2].toUpper() != want_remote) continue;
        bool ok = false;
        const unsigned uid = cols[7].toUInt(&ok);
        // Inode 0: no process holds the socket any more, and its uid column reads 0 whoever
        // it was.
        if (!ok || cols[9].toULongLong() == 0) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::optional<unsigned> tcp_socket_owner(const QHostAddress& local, quint16 local_port,
                                         const QHostAddress& remote, quint16 remote_port) {
    return tcp_socket_owner(read_proc_table(), local, local_port, remote, remote_port);
}

std::optional<unsigned> peer_owner(int fd) {
    sockaddr_in own{};
    sockaddr_in peer{};
    socklen_t own_size = sizeof own;
    socklen_t peer_size = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || own.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    // The caller's socket: its own end is our peer, and its peer is us.
    const Listing listing = ask_sock_diag(peer, own);
    if (listing.result == Lookup::Found)
        return listing.inode != 0 ? std::optional<unsigned>(listing.uid) : std::nullopt;
    if (listing.result == Lookup::NotListed) return std::nullopt;
    // Without the diagnostics interface: the text table. It is read in pieces, and a row can
    // slip between two of them while other connections come and go, so a miss is read again.
    const QHostAddress peer_address(ntohl(peer.sin_addr.s_addr));
    const QHostAddress own_address(ntohl(own.sin_addr.s_addr));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray table = read_proc_table();
        if (table.isEmpty()) return std::nullopt;
        if (auto owner =
                tcp_socket_owner(table, peer_address, ntohs(peer.sin_port), own_address, ntohs(own.sin_port)))
            return owner;
    }
    return std::nullopt;
}

} // namespace hd
