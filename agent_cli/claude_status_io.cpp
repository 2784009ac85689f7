/*
 * File access and number reading for the Claude Code readers. stamp_of tells whether a file has
 * changed and what kind it is; scan_lines hands complete lines to a callback from a given offset
 * on and reports how far it got, so a caller can go on from there once more is appended. The
 * json_whole functions turn a JSON value of any kind into a bounded whole number, with 0 for what
 * is not a number.
 */
#include "agent_cli/claude_status_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hd {

std::optional<CliFileStamp> stamp_of(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    struct statx sx {};
    // Without flags statx follows symbolic links, so the stamp describes the file a link leads to.
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    CliFileStamp s;
    s.mtime_ns = qint64(sx.stx_mtime.tv_sec) * 1000000000LL + sx.stx_mtime.tv_nsec;
    s.size = qint64(sx.stx_size);
    s.inode = sx.stx_ino;
    s.ctime_s = qint64(sx.stx_ctime.tv_sec);
    // Not every file system records a birth time; the mask says whether this one did, and 0 marks
    // its absence.
    s.birth_s = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) : 0;
    s.regular = S_ISREG(sx.stx_mode);
    s.directory = S_ISDIR(sx.stx_mode);
    return s;
}

ScanResult scan_lines(const QString& path, qint64 offset,
                      const std::function<bool(std::string_view)>& on_line) {
    ScanResult r;
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return r;
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the check holds for the very file that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return r;
    }
    constexpr size_t CHUNK = 1 << 20;
    std::vector<char> buf(CHUNK);
    std::string carry;     // start of a line that began in an earlier chunk
    bool overlong = false; // the current line passed MAX_LINE_BYTES: skip to its end
    qint64 pos = offset;
    r.consumed = offset;
    bool stopped = false;
    while (!stopped) {
        const ssize_t n = ::pread(fd, buf.data(), CHUNK, pos);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            // `consumed` still covers the lines handed over before the read error, but `ok` is not
            // set.
            return r;
        }
        if (n == 0) break;
        const char* p = buf.data();
        const char* end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl) {
                if (!overlong) {
                    // Checked before appending, so `carry` never grows past the limit however long
                    // the line is.
                    if (carry.size() + size_t(end - p) > size_t(MAX_LINE_BYTES)) {
                        overlong = true;
                        carry.clear();
                        // clear() alone usually keeps the memory; this asks for it back while the
                        // rest of the line is skipped.
                        carry.shrink_to_fit();
                    } else {
                        carry.append(p, size_t(end - p));
                    }
                }
                break;
            }
            // The file offset just past the line feed: with the chunk read at 100 and the line
            // feed at index 9, it is 110.
            const qint64 line_end = pos + (nl - buf.data()) + 1;
            if (!overlong) {
                bool go;
                if (carry.empty()) {
                    // The line lies wholly in this chunk and is passed without a copy. The view
                    // points into the buffer, which the next read overwrites, so the callback must
                    // not keep it.
                    go = on_line(std::string_view(p, size_t(nl - p)));
                } else if (carry.size() + size_t(nl - p) > size_t(MAX_LINE_BYTES)) {
                    // The line passes the limit only with its last piece: it is skipped, yet
                    // counted as consumed below.
                    go = true;
                    carry.clear();
                } else {
                    carry.append(p, size_t(nl - p));
                    go = on_line(carry);
                    carry.clear();
                }
                if (!go) {
                    // The line that made the callback stop counts as consumed, so a scan from here
                    // starts with the one after it.
                    r.consumed = line_end;
                    stopped = true;
                    break;
                }
            } else {
                overlong = false;
                carry.clear();
            }
            r.consumed = line_end;
            p = nl + 1;
        }
        pos += n;
    }
    ::close(fd);
    r.ok = true;
    if (!stopped) {
        // The unfinished last line is returned apart and not counted in `consumed`; a later scan
        // from there reads it again from its start.
        r.tail = std::move(carry);
        r.tail_overlong = overlong;
    }
    return r;
}

long long json_whole(const Json& obj, const char* key) {
    if (!obj.is_object()) return 0;
    const auto it = obj.find(key);
    if (it == obj.end()) return 0;
    return json_whole_value(*it);
}

long long json_whole_value(const Json& value) {
    // Unsigned first: nlohmann counts an unsigned number as an integer too, and a huge one read
    // as signed turns negative.
    if (value.is_number_unsigned())
        return (long long)std::min<unsigned long long>(value.get<unsigned long long>(), MAX_WHOLE);
    if (value.is_number_integer())
        return std::clamp<long long>(value.get<long long>(), -MAX_WHOLE, MAX_WHOLE);
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Must come before the cast, since converting a double outside the range of long long is
        // undefined. NaN fails both comparisons and gives 0.
        if (!(d > -4e18 && d < 4e18)) return 0; // NaN and the infinite too
        // The cast cuts towards zero: 12.9 gives 12 and -12.9 gives -12.
        return std::clamp<long long>((long long)d, -MAX_WHOLE, MAX_WHOLE);
    }
    return 0;
}

} // namespace hd
