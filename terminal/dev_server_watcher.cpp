#include "terminal/dev_server_watcher.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace hd {

namespace {

qint64 monotonic_ms() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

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

DevServerWatcher::DevServerWatcher(QObject* parent, DevServerTimings timings)
    : QObject(parent), timings_(timings) {}

void DevServerWatcher::feed(const QString& chunk) {
    if (chunk.isEmpty() || !dev_server_offers_enabled()) return;
    // Most output names no address at all: then only the end of it is worth keeping, for the
    // tail, and the chunk is never copied whole.
    const bool candidate = tail_has_slashes_ || chunk.contains(QStringLiteral("//")) ||
                           (chunk.startsWith(QLatin1Char('/')) && tail_.endsWith(QLatin1Char('/')));
    if (!candidate) {
        keep_tail(chunk.size() > RAW_TAIL ? chunk.right(RAW_TAIL) : chunk);
        return;
    }
    scan(tail_ + chunk);
}

void DevServerWatcher::feed_bytes(QByteArrayView bytes) {
    if (bytes.isEmpty() || !dev_server_offers_enabled()) return;
    const bool candidate = tail_has_slashes_ || has_double_slash(bytes) ||
                           (bytes.front() == '/' && tail_.endsWith(QLatin1Char('/')));
    if (!candidate) {
        // Only the last few hundred bytes are decoded, from a character's first byte on.
        qsizetype from = std::max<qsizetype>(0, bytes.size() - RAW_TAIL);
        while (from > 0 && from < bytes.size() && (uchar(bytes[from]) & 0xc0) == 0x80)
            ++from;
        keep_tail(QString::fromUtf8(bytes.sliced(from)));
        return;
    }
    scan(tail_ + QString::fromUtf8(bytes));
}

void DevServerWatcher::keep_tail(const QString& recent) {
    const QString raw = recent.size() >= RAW_TAIL ? recent : tail_ + recent;
    tail_ = strip_escapes(raw.right(RAW_TAIL)).right(dev_server::TAIL_LENGTH);
    tail_has_slashes_ = tail_.contains(QStringLiteral("//"));
}

void DevServerWatcher::scan(const QString& raw) {
    // Stripping escapes from every chunk would cost about as much as the terminal itself: only
    // chunks that may hold an address get here.
    const QString text = strip_escapes(raw);
    const qsizetype previous_tail = tail_.size();
    tail_ = text.right(dev_server::TAIL_LENGTH);
    tail_has_slashes_ = tail_.contains(QStringLiteral("//"));

    for (const AddressMatch& match : find_addresses(text)) {
        if (match.end <= previous_tail) continue; // seen with the previous chunk
        const QString url = strip_trailing(match.url);
        const QString origin = url_origin(url);
        if (probing_.contains(origin)) continue;
        auto answered = answered_at_.find(origin);
        if (answered != answered_at_.end() && monotonic_ms() - answered->second < timings_.cool_down_ms)
            continue;
        probing_.insert(origin);
        probe(url, origin, timings_.attempts);
    }
}

void DevServerWatcher::probe(const QString& url, const QString& origin, int attempts_left) {
    const std::optional<DialTarget> target = dial_target(url);
    if (!target) {
        probing_.remove(origin);
        emit probeFinished(url, false);
        return;
    }

    auto* socket = new QTcpSocket(this);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    auto settled = std::make_shared<bool>(false);

    auto settle = [this, socket, timer, settled, url, origin, attempts_left](bool connected) {
        if (*settled) return;
        *settled = true;
        timer->stop();
        socket->abort();
        socket->deleteLater();
        timer->deleteLater();
        if (connected) {
            answered_at_[origin] = monotonic_ms();
            probing_.remove(origin);
            emit found(url);
            emit probeFinished(url, true);
        } else if (attempts_left > 1) {
            QTimer::singleShot(timings_.retry_delay_ms, this,
                               [this, url, origin, attempts_left] { probe(url, origin, attempts_left - 1); });
        } else {
            // Nothing recorded: a later mention of the address is probed afresh.
            probing_.remove(origin);
            emit probeFinished(url, false);
        }
    };

    connect(socket, &QTcpSocket::connected, this, [settle] { settle(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [settle] { settle(false); });
    connect(timer, &QTimer::timeout, this, [settle] { settle(false); });
    timer->start(timings_.probe_timeout_ms);
    socket->connectToHost(QHostAddress(target->host), target->port);
}

} // namespace hd
