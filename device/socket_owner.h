#pragma once
// Who owns the other end of a loopback TCP connection: the kernel's socket table names the user
// of every socket on the machine, so a local server can tell its own user's callers from others.
#include <QByteArray>
#include <QHostAddress>
#include <optional>

namespace hd {

// The user id of the IPv4 socket whose own end is `local` and whose peer is `remote`, looked up
// in `table` (the text of /proc/net/tcp). None when no such socket is listed, and when the
// listed socket no longer belongs to a process (closed and waiting out its last packets: the
// kernel shows those as root's).
std::optional<unsigned> tcp_socket_owner(const QByteArray& table, const QHostAddress& local,
                                         quint16 local_port, const QHostAddress& remote, quint16 remote_port);
// The same against the live table of this machine.
std::optional<unsigned> tcp_socket_owner(const QHostAddress& local, quint16 local_port,
                                         const QHostAddress& remote, quint16 remote_port);

// The user of the process at the other end of the accepted loopback connection `fd`, or none
// when that cannot be told (the caller has closed its end already, or the table is unreadable).
std::optional<unsigned> peer_owner(int fd);

} // namespace hd
