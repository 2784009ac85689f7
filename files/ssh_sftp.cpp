// The SFTP requests of one operation, on a channel that with_session opened.
#include "files/ssh_session.h"

#include <QRandomGenerator>
#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace hd::ssh {
namespace {

// Every path in this file goes out as UTF-8 and names come back through fromUtf8. The result is a
// temporary, so callers keep it in a local when its constData() has to outlive one statement.
QByteArray path_bytes(const QString& path) {
    return path.toUtf8();
}

// Owns one attributes record from libssh and frees it at the end of the scope. Copying is deleted
// because two owners would free the same record twice. A null record is allowed and means that the
// request failed; test it with the bool operator before touching `a`.
struct Attrs {
    sftp_attributes a = nullptr;
    explicit Attrs(sftp_attributes attrs) : a(attrs) {}
    ~Attrs() {
        if (a) ssh_api().sftp_attributes_free(a);
    }
    Attrs(const Attrs&) = delete;
    explicit operator bool() const { return a != nullptr; }
};

// The type field alone may not tell, so the file type inside the mode bits is a second source. The
// permissions field is read only when its flag says that the server sent it.
bool is_dir_type(sftp_attributes a) {
    return a->type == SSH_FILEXFER_TYPE_DIRECTORY ||
           ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISDIR(a->permissions));
}
bool is_link_type(sftp_attributes a) {
    return a->type == SSH_FILEXFER_TYPE_SYMLINK ||
           ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISLNK(a->permissions));
}

// SFTP numbers are big-endian on the wire, whatever the byte order of this machine: 300 becomes 00
// 00 01 2C.
void put_u32(QByteArray& b, quint32 v) {
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
// The length counts bytes, not characters, so `s` has to be encoded already. No terminating zero
// is sent.
void put_string(QByteArray& b, const QByteArray& s) {
    put_u32(b, quint32(s.size()));
    b.append(s);
}
// Reads through uchar, since a plain char above 127 could be sign-extended and spoil the higher
// bytes. The caller must make sure that four bytes exist from `at` on.
quint32 get_u32(const QByteArray& b, qsizetype at) {
    const uchar* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// A channel is a byte stream, so 4 wanted bytes may arrive as 3 and then 1; the loop asks for the
// rest at the matching offset. The timeout holds for each wait, not for the whole read. On false,
// part of `into` may be filled and the position in the stream is no longer at a message border.
bool read_exactly(ssh_channel channel, char* into, quint32 n) {
    quint32 got = 0;
    while (got < n) {
        const int r =
            ssh_api().ssh_channel_read_timeout(channel, into + got, n - got, 0, CONNECT_TIMEOUT * 1000);
        if (r <= 0) return false;
        got += quint32(r);
    }
    return true;
}

} // namespace

// The status belongs to the SFTP session, not to one file, and a later request can replace it.
// Read it, or error_text(), before the next call on the channel, clean-up calls included.
int Sftp::error_code() const {
    return ssh_api().sftp_get_error(sftp_);
}

// Never returns an empty text, which lets callers use an empty QString for "nothing went wrong".
// write() also compares the result with "permission denied", so that wording has to stay the same
// in both places.
QString Sftp::error_text() const {
    switch (ssh_api().sftp_get_error(sftp_)) {
    case SSH_FX_EOF:
        return QStringLiteral("end of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("permission denied");
    case SSH_FX_FAILURE: {
        // The server gives no reason with a plain failure; libssh's own text sometimes has one.
        const QString why = QString::fromUtf8(ssh_api().ssh_get_error(sftp_->session));
        return why.isEmpty() ? QStringLiteral("the server refused") : why;
    }
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("bad message");
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("the connection was lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("the server does not support this");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("it already exists");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("the file system is read-only");
    default: {
        const QString why = QString::fromUtf8(ssh_api().ssh_get_error(sftp_->session));
        return why.isEmpty() ? QStringLiteral("unknown error") : why;
    }
    }
}

RemoteResult<std::vector<Entry>> Sftp::list(const QString& path) {
    const QByteArray p = path_bytes(path);
    sftp_dir dir = ssh_api().sftp_opendir(sftp_, p.constData());
    if (!dir) {
        const int code = error_code();
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH)
            return RemoteError{QStringLiteral("No such folder on %1: %2").arg(host_, path)};
        if (code == SSH_FX_PERMISSION_DENIED)
            return RemoteError{QStringLiteral("Not allowed to read %1 on %2").arg(path, host_)};
        return RemoteError{QStringLiteral("Cannot list %1: %2").arg(path, error_text())};
    }
    std::vector<Entry> out;
    // A null entry means either the end of the folder or a failure; sftp_dir_eof tells them apart
    // after the loop.
    while (sftp_attributes a = ssh_api().sftp_readdir(sftp_, dir)) {
        Attrs attrs(a);
        heard();
        const QString name = QString::fromUtf8(a->name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        bool folder = is_dir_type(a);
        // The attributes of a listing describe the link itself, so each link costs one more
        // request, which follows it to its target.
        if (is_link_type(a)) {
            // A link is a folder when what it points at is one; a broken link is a file.
            const QByteArray full = path_bytes(join(path, name));
            Attrs target(ssh_api().sftp_stat(sftp_, full.constData()));
            folder = target && is_dir_type(target.a);
        }
        out.push_back({name, folder});
    }
    // Both answers are taken before the folder is closed: sftp_dir_eof needs the open handle, and
    // the close could replace the error. A listing that broke off is reported as an error, not
    // handed out as a shorter folder.
    const bool complete = ssh_api().sftp_dir_eof(dir);
    const QString why = complete ? QString() : error_text();
    ssh_api().sftp_closedir(dir);
    if (!complete) return RemoteError{QStringLiteral("Cannot list %1: %2").arg(path, why)};
    // Folders come first, then names without regard to case: file "A", folder "b" and folder "a2"
    // end up as a2, b, A.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

// Reads at most `max_bytes` from the start and sets `truncated` when the file goes on after that.
// A negative limit counts as 0, in which case no data is requested and only the check for more is
// made.
RemoteResult<RemoteFile> Sftp::read(const QString& path, qint64 max_bytes) {
    const QByteArray p = path_bytes(path);
    sftp_file file = ssh_api().sftp_open(sftp_, p.constData(), O_RDONLY, 0);
    if (!file) {
        const int code = error_code();
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH)
            return RemoteError{QStringLiteral("No such file: %1").arg(path)};
        if (code == SSH_FX_PERMISSION_DENIED)
            return RemoteError{QStringLiteral("Not allowed to read %1").arg(path)};
        return RemoteError{QStringLiteral("Cannot read %1: %2").arg(path, error_text())};
    }
    RemoteFile out;
    {
        // Asks about the open handle, not the path, so size and time belong to the file being read
        // even if the path is replaced meanwhile. A failed answer is no error: the size is only a
        // hint for the buffer and for the truncation check.
        Attrs st(ssh_api().sftp_fstat(file));
        if (st && (st.a->flags & SSH_FILEXFER_ATTR_SIZE)) out.size = qint64(st.a->size);
        if (st && (st.a->flags & SSH_FILEXFER_ATTR_ACMODTIME)) out.mtime = qint64(st.a->mtime);
    }
    // Read-ahead: several requests in flight, answered in order.
    constexpr quint32 CHUNK = 32768;
    constexpr int IN_FLIGHT = 16;
    const qint64 limit = std::max<qint64>(max_bytes, 0);
    QByteArray data;
    // The reservation never exceeds the limit, however large the server says the file is. Without
    // a known size it starts with one chunk.
    data.reserve(int(std::min<qint64>(out.size > 0 ? out.size : CHUNK, limit)));
    // Request id and requested length, oldest first. The length is kept because a short answer can
    // only be recognised by comparing with it.
    std::deque<std::pair<int, quint32>> pending;
    qint64 asked = 0;
    bool eof = false, failed = false;
    QByteArray buffer(int(CHUNK), Qt::Uninitialized);
    while (!failed) {
        // Keeps up to 16 requests under way and never asks past the limit: with 100000 bytes
        // allowed, the lengths are 32768 three times and then 1696. `asked` is the offset up to
        // which data has been requested, while data.size() is what has arrived.
        while (!eof && int(pending.size()) < IN_FLIGHT && asked < limit) {
            const quint32 len = quint32(std::min<qint64>(CHUNK, limit - asked));
            const int id = ssh_api().sftp_async_read_begin(file, len);
            if (id < 0) {
                failed = true;
                break;
            }
            pending.emplace_back(id, len);
            asked += len;
        }
        // Nothing is outstanding and nothing more was sent, so either the end or the limit has
        // been reached.
        if (pending.empty()) break;
        const auto [id, len] = pending.front();
        pending.pop_front();
        const int n = ssh_api().sftp_async_read(file, buffer.data(), len, quint32(id));
        if (n < 0) {
            failed = true;
            continue;
        }
        heard();
        if (eof) continue; // answers to requests past the end are only collected
        data.append(buffer.constData(), n);
        if (n == 0) {
            // The later requests were sent for offsets after the full length, so keeping their
            // answers would leave a hole. If the first answer brings 20000 of 32768 bytes, the
            // others are collected and thrown away, and both the file offset and `asked` go back
            // to 20000.
            eof = true;
        } else if (quint32(n) < len) {
            // A short answer before the end: collect what is in flight, then go on from here.
            for (const auto& [rid, rlen] : pending)
                ssh_api().sftp_async_read(file, buffer.data(), rlen, quint32(rid));
            pending.clear();
            // Sending requests has already moved the handle's offset ahead, so it must be set back
            // to the end of the data kept.
            ssh_api().sftp_seek64(file, quint64(data.size()));
            asked = data.size();
        }
    }
    // The text is fetched first because closing the handle is a request of its own.
    if (failed) {
        const QString why = error_text();
        ssh_api().sftp_close(file);
        return RemoteError{QStringLiteral("Cannot read %1: %2").arg(path, why)};
    }
    // Stopping at the limit does not show whether the file ends exactly there. With `eof` set, the
    // server has already said that nothing follows.
    if (!eof && data.size() >= limit) {
        // Is there more than the limit? The size says so, else one more byte does.
        if (out.size > limit) {
            out.truncated = true;
        } else {
            char probe;
            ssh_api().sftp_seek64(file, quint64(data.size()));
            out.truncated = ssh_api().sftp_read(file, &probe, 1) > 0;
        }
    }
    ssh_api().sftp_close(file);
    // Some files report size 0 or grow while they are read; the size given back is never smaller
    // than the data.
    if (out.size < data.size()) out.size = data.size();
    out.data = std::move(data);
    return out;
}

// Builds the request by hand: total length, type byte, request id, then the extension name and
// both paths as length-prefixed strings. With two paths of 4 bytes the body has 1 + 4 + 28 + 8 + 8
// = 49 bytes and the packet 53. On false, `*error` holds a text in the style of error_text(); the
// status never passes through libssh, so error_code() knows nothing of it.
bool Sftp::posix_rename(const QString& from, const QString& to, QString* error) {
    // libssh offers no call for the OpenSSH extension that renames over an existing file in one
    // step, so its request goes out on this operation's own channel, and its status comes back
    // before anything else is sent on it.
    QByteArray body;
    body.append(char(200)); // SSH_FXP_EXTENDED
    // Takes the number from libssh's own counter, so that the id differs from those of the
    // requests around it.
    const quint32 id = ++sftp_->id_counter;
    put_u32(body, id);
    put_string(body, "posix-rename@openssh.com");
    put_string(body, path_bytes(from));
    put_string(body, path_bytes(to));
    QByteArray packet;
    put_u32(packet, quint32(body.size()));
    packet += body;
    if (ssh_api().ssh_channel_write(sftp_->channel, packet.constData(), quint32(packet.size())) !=
        packet.size()) {
        *error = QStringLiteral("the connection was lost");
        return false;
    }
    char head[4];
    if (!read_exactly(sftp_->channel, head, 4)) {
        *error = QStringLiteral("the connection was lost");
        return false;
    }
    const quint32 len = get_u32(QByteArray(head, 4), 0);
    // A status needs at least 9 bytes: type (1), id (4) and code (4). The upper bound keeps a
    // nonsense length from turning into a huge allocation.
    if (len < 9 || len > 256 * 1024) {
        *error = QStringLiteral("bad message");
        return false;
    }
    QByteArray reply(int(len), Qt::Uninitialized);
    if (!read_exactly(sftp_->channel, reply.data(), len)) {
        *error = QStringLiteral("the connection was lost");
        return false;
    }
    // Only a status that carries this request's id is accepted as the answer; the id is at offset
    // 1, right after the type byte.
    if (uchar(reply[0]) != 101 || get_u32(reply, 1) != id) { // SSH_FXP_STATUS
        *error = QStringLiteral("bad message");
        return false;
    }
    const quint32 code = get_u32(reply, 5);
    if (code == SSH_FX_OK) return true;
    QString text;
    // The message is optional: its length is at offset 9 and its text starts at 13. The stated
    // length is checked against the bytes received before the text is cut out.
    if (reply.size() >= 13) {
        const quint32 mlen = get_u32(reply, 9);
        if (13 + qsizetype(mlen) <= reply.size()) text = QString::fromUtf8(reply.mid(13, mlen));
    }
    *error = code == SSH_FX_PERMISSION_DENIED ? QStringLiteral("permission denied")
             : text.isEmpty()                 ? QStringLiteral("the server refused")
                                              : text;
    return false;
}

namespace {

// Writes `data` in pieces the server takes; how many bytes went (fewer when a write failed).
qsizetype write_all(sftp_file file, const QByteArray& data, const std::function<void()>& heard) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ssh_api().sftp_write(file, data.constData() + done,
                                               size_t(std::min<qsizetype>(data.size() - done, 32768)));
        if (n <= 0) break;
        heard();
        done += n;
    }
    return done;
}

} // namespace

// The fallback of write() for folders that take no new file. O_TRUNC empties the file on opening,
// so the old content is gone before the first byte is sent, and the error therefore says how far
// the write came. `mode` matters only if the open creates the file.
RemoteResult<Done> Sftp::write_in_place(const QString& path, const QByteArray& data, int mode) {
    const QByteArray p = path_bytes(path);
    sftp_file file = ssh_api().sftp_open(sftp_, p.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode_t(mode));
    if (!file) {
        if (error_code() == SSH_FX_PERMISSION_DENIED)
            return RemoteError{QStringLiteral("Not allowed to write %1").arg(path)};
        return RemoteError{QStringLiteral("Cannot write %1: %2").arg(path, error_text())};
    }
    const qsizetype done = write_all(file, data, [this] { heard(); });
    // Fetched before the close, whose own answer could replace the reason.
    const QString why = done < data.size() ? error_text() : QString();
    const int closed = ssh_api().sftp_close(file);
    if (done < data.size())
        return RemoteError{QStringLiteral("Cannot write %1: only %2 of %3 bytes were written (%4)")
                               .arg(path)
                               .arg(done)
                               .arg(data.size())
                               .arg(why)};
    // A server may report a failed write only on closing, so a full count alone is not yet
    // success.
    if (closed != SSH_OK) return RemoteError{QStringLiteral("Cannot write %1: %2").arg(path, error_text())};
    return Done{};
}

// Writes a temporary file, completes it, and only then renames it to the real name, so a failure
// on the way leaves the old content in place. Only when the temporary file is refused for lack of
// permission does it fall back to write_in_place().
RemoteResult<Done> Sftp::write(const QString& path, const QByteArray& data) {
    // Write through a link to the file it names, and keep the file's permission bits.
    QString real = path;
    {
        // lstat looks at the link itself, where stat would follow it. The path is resolved because
        // a rename onto the link would replace the link and leave its target unchanged.
        Attrs link(ssh_api().sftp_lstat(sftp_, path_bytes(path).constData()));
        if (link && is_link_type(link.a)) {
            if (char* resolved = ssh_api().sftp_canonicalize_path(sftp_, path_bytes(path).constData())) {
                real = QString::fromUtf8(resolved);
                ssh_api().ssh_string_free_char(resolved);
            }
        }
    }
    int mode = 0644;
    bool exists = false;
    {
        // Any failure other than a refused permission counts as "no file yet"; the steps below
        // then meet the real error, if there is one. The mask drops the file type and keeps the
        // permission bits: 0100644 becomes 0644.
        Attrs st(ssh_api().sftp_stat(sftp_, path_bytes(real).constData()));
        if (st) {
            exists = true;
            if (st.a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) mode = int(st.a->permissions & 07777);
        } else if (error_code() == SSH_FX_PERMISSION_DENIED) {
            return RemoteError{QStringLiteral("Not allowed to write %1").arg(path)};
        }
    }
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole string.
    const QString name = real.mid(real.lastIndexOf(QLatin1Char('/')) + 1);
    const QString temp =
        join(parent(real), QStringLiteral(".%1.%2.harrowdeck.tmp")
                               .arg(name)
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    const QByteArray t = path_bytes(temp);
    // O_EXCL refuses a name that is already taken, so no other file is overwritten. With 0600 only
    // the owner can read the content until the final bits are set.
    sftp_file file = ssh_api().sftp_open(sftp_, t.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!file) {
        // A folder that takes no new files (the file itself may still be writable).
        if (error_code() == SSH_FX_PERMISSION_DENIED) return write_in_place(real, data, mode);
        return RemoteError{QStringLiteral("Cannot write %1: %2").arg(path, error_text())};
    }
    const qsizetype done = write_all(file, data, [this] { heard(); });
    QString why;
    if (done < data.size()) why = error_text();
    // Asked only of servers that announce the extension, and before the rename, so that the
    // content is stored before the real name points to it. A server without it is no error.
    if (why.isEmpty() && ssh_api().sftp_extension_supported(sftp_, "fsync@openssh.com", "1") &&
        ssh_api().sftp_fsync(file) != 0)
        why = error_text();
    if (ssh_api().sftp_close(file) != SSH_OK && why.isEmpty()) why = error_text();
    // Takes the reason as an argument because the unlink is another request and could replace the
    // session's error. Use it only once the temporary file is closed.
    auto abandon = [&](const QString& reason) -> RemoteResult<Done> {
        ssh_api().sftp_unlink(sftp_, t.constData());
        if (reason == QLatin1String("permission denied"))
            return RemoteError{QStringLiteral("Not allowed to write %1").arg(path)};
        return RemoteError{QStringLiteral("Cannot write %1: %2").arg(path, reason)};
    };
    if (!why.isEmpty()) return abandon(why);
    // The bits are set while the file still has its temporary name, so readers do not first meet
    // it under the real name with 0600.
    if (exists)
        ssh_api().sftp_chmod(sftp_, t.constData(), mode_t(mode));
    else
        ssh_api().sftp_chmod(sftp_, t.constData(), mode_t(0666 & ~022)); // what a new file would have had
    const QByteArray target = path_bytes(real);
    if (ssh_api().sftp_extension_supported(sftp_, "posix-rename@openssh.com", "1")) {
        QString error;
        if (!posix_rename(temp, real, &error)) return abandon(error);
        return Done{};
    }
    // Without the extension a rename never replaces a file: move the old one aside first, so
    // the full old content stays under one of the two names at every moment.
    if (!exists) {
        if (ssh_api().sftp_rename(sftp_, t.constData(), target.constData()) != SSH_OK)
            return abandon(error_text());
        return Done{};
    }
    // Derived from the random temporary name, so two writers of the same file do not choose the
    // same one.
    const QByteArray aside = path_bytes(temp + QStringLiteral(".old"));
    if (ssh_api().sftp_rename(sftp_, target.constData(), aside.constData()) != SSH_OK)
        return abandon(error_text());
    if (ssh_api().sftp_rename(sftp_, t.constData(), target.constData()) != SSH_OK) {
        // The first failure is the one to report, so its text is taken before the old file is
        // moved back.
        const QString reason = error_text();
        ssh_api().sftp_rename(sftp_, aside.constData(), target.constData());
        return abandon(reason);
    }
    ssh_api().sftp_unlink(sftp_, aside.constData());
    return Done{};
}

// A missing path is a valid result, not an error: the untouched RemoteStat is returned. Links are
// followed, so a link to a folder has is_dir set. Size and time are copied only if the server sent
// them.
RemoteResult<RemoteStat> Sftp::stat(const QString& path) {
    Attrs st(ssh_api().sftp_stat(sftp_, path_bytes(path).constData()));
    RemoteStat out;
    if (!st) {
        const int code = error_code();
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) return out;
        if (code == SSH_FX_PERMISSION_DENIED)
            return RemoteError{QStringLiteral("Not allowed to read %1").arg(path)};
        return RemoteError{QStringLiteral("Cannot read %1: %2").arg(path, error_text())};
    }
    out.exists = true;
    out.is_dir = is_dir_type(st.a);
    if (st.a->flags & SSH_FILEXFER_ATTR_SIZE) out.size = qint64(st.a->size);
    if (st.a->flags & SSH_FILEXFER_ATTR_ACMODTIME) out.mtime = qint64(st.a->mtime);
    return out;
}

RemoteResult<Done> Sftp::mkdir(const QString& path) {
    const QByteArray p = path_bytes(path);
    // Tries first and looks for the cause afterwards, since a plain failure does not say that the
    // name is taken. lstat makes a broken link count as existing too.
    if (ssh_api().sftp_mkdir(sftp_, p.constData(), 0755) == SSH_OK) return Done{};
    const QString why = error_text();
    Attrs st(ssh_api().sftp_lstat(sftp_, p.constData()));
    if (st) return RemoteError{QStringLiteral("Already exists: %1").arg(path)};
    return RemoteError{QStringLiteral("Cannot create %1: %2").arg(path, why)};
}

RemoteResult<Done> Sftp::create(const QString& path) {
    const QByteArray p = path_bytes(path);
    {
        Attrs st(ssh_api().sftp_lstat(sftp_, p.constData()));
        if (st) return RemoteError{QStringLiteral("Already exists: %1").arg(path)};
        const int code = error_code();
        // Only a clear "not there" lets the creation go on; any other failure leaves open whether
        // the name is taken.
        if (code != SSH_FX_NO_SUCH_FILE && code != SSH_FX_NO_SUCH_PATH)
            return RemoteError{QStringLiteral("Cannot create %1: %2").arg(path, error_text())};
    }
    // O_EXCL: a file that appeared meanwhile is never emptied.
    sftp_file file = ssh_api().sftp_open(sftp_, p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!file) {
        Attrs st(ssh_api().sftp_lstat(sftp_, p.constData()));
        if (st) return RemoteError{QStringLiteral("Already exists: %1").arg(path)};
        return RemoteError{QStringLiteral("Cannot create %1: %2").arg(path, error_text())};
    }
    ssh_api().sftp_close(file);
    return Done{};
}

// The server resolves "." to the folder the session starts in. Failure or an empty answer gives
// "/", so this returns a value in every case. The string from libssh belongs to the caller and
// goes back through libssh's own free function.
RemoteResult<QString> Sftp::home() {
    char* home = ssh_api().sftp_canonicalize_path(sftp_, ".");
    if (!home) return QStringLiteral("/");
    QString out = QString::fromUtf8(home);
    ssh_api().ssh_string_free_char(home);
    return out.isEmpty() ? QStringLiteral("/") : out;
}

// An empty path means the root, not the home folder. Absolute paths return before any request is
// made.
RemoteResult<QString> Sftp::resolve(const QString& raw) {
    const QString path = raw.isEmpty() ? QStringLiteral("/") : raw;
    if (path.startsWith(QLatin1Char('/'))) return path;
    const auto h = home();
    if (!h) return h.error();
    if (path == QLatin1String("~") || path == QLatin1String("~/")) return h.value();
    // "~/docs" loses its first two characters and is joined to the home folder. A name such as
    // "~bob" does not match and is taken below as an ordinary relative name.
    if (path.startsWith(QLatin1String("~/"))) return join(h.value(), path.mid(2));
    return join(h.value(), path);
}

} // namespace hd::ssh
