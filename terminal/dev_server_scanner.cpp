#include "terminal/dev_server_scanner.h"

#include "terminal/dev_server.h"

#include <algorithm>
#include <cstring>

namespace hd {

namespace {

// Raw output looked at for the tail when a chunk holds no address.
constexpr qsizetype RAW_TAIL = dev_server::TAIL_LENGTH * 4;

// Whether "//" occurs: memchr's vector search for the slash, which most output has none of, is
// many times faster than a general substring search.
bool has_double_slash(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '/', std::size_t(end - p)));
        if (!p) return false;
        if (p + 1 < end && p[1] == '/') return true;
        p += 2;
    }
    return false;
}

} // namespace

QStringList DevServerScanner::feed(const QString& chunk) {
    if (chunk.isEmpty()) return {};
    // Most output names no address at all: then only the end of it is worth keeping, for the
    // tail, and the chunk is never copied whole.
    const bool candidate = tail_has_slashes_ || chunk.contains(QStringLiteral("//")) ||
                           (chunk.startsWith(QLatin1Char('/')) && tail_.endsWith(QLatin1Char('/')));
    if (!candidate) {
        keep_tail(chunk.size() > RAW_TAIL ? chunk.right(RAW_TAIL) : chunk);
        return {};
    }
    return scan(tail_ + chunk);
}

QStringList DevServerScanner::feed_bytes(QByteArrayView bytes) {
    if (bytes.isEmpty()) return {};
    const bool candidate = tail_has_slashes_ || has_double_slash(bytes) ||
                           (bytes.front() == '/' && tail_.endsWith(QLatin1Char('/')));
    if (!candidate) {
        // Only the last few hundred bytes are decoded, from a character's first byte on.
        qsizetype from = std::max<qsizetype>(0, bytes.size() - RAW_TAIL);
        while (from > 0 && from < bytes.size() && (uchar(bytes[from]) & 0xc0) == 0x80)
            ++from;
        keep_tail(QString::fromUtf8(bytes.sliced(from)));
        return {};
    }
    return scan(tail_ + QString::fromUtf8(bytes));
}

void DevServerScanner::keep_tail(const QString& recent) {
    const QString raw = recent.size() >= RAW_TAIL ? recent : tail_ + recent;
    tail_ = strip_escapes(raw.right(RAW_TAIL)).right(dev_server::TAIL_LENGTH);
    tail_has_slashes_ = tail_.contains(QStringLiteral("//"));
}

QStringList DevServerScanner::scan(const QString& raw) {
    // Stripping escapes from every chunk would cost about as much as the terminal itself: only
    // chunks that may hold an address get here.
    const QString text = strip_escapes(raw);
    const qsizetype previous_tail = tail_.size();
    tail_ = text.right(dev_server::TAIL_LENGTH);
    tail_has_slashes_ = tail_.contains(QStringLiteral("//"));

    QStringList urls;
    for (const AddressMatch& match : find_addresses(text))
        if (match.end > previous_tail) urls.append(strip_trailing(match.url)); // else seen already
    return urls;
}

} // namespace hd
