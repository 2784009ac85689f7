#include "device/socket_owner.h"

#include <QFile>
#include <QList>
#include <QtEndian>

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
        if (cols.size() < 8 || cols[1].toUpper() != want_local || cols[2].toUpper() != want_remote) continue;
        bool ok = false;
        const unsigned uid = cols[7].toUInt(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

std::optional<unsigned> tcp_socket_owner(const QHostAddress& local, quint16 local_port,
                                         const QHostAddress& remote, quint16 remote_port) {
    // /proc files report a size of 0: read until the end, not by size.
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return tcp_socket_owner(file.readAll(), local, local_port, remote, remote_port);
}

} // namespace hd
