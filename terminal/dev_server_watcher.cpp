#include "terminal/dev_server_watcher.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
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

} // namespace

DevServerWatcher::DevServerWatcher(QObject* parent, DevServerTimings timings)
    : QObject(parent), timings_(timings) {}

void DevServerWatcher::feed(const QString& chunk) {
    if (chunk.isEmpty() || !dev_server_offers_enabled()) return;
    const QString raw = tail_ + chunk;
    // Most output names no address at all: then only the end of it is worth cleaning, for the
    // tail. (Stripping escapes from every chunk would cost about as much as the terminal itself.)
    if (!raw.contains(QStringLiteral("//"))) {
        tail_ = strip_escapes(raw.right(dev_server::TAIL_LENGTH * 4)).right(dev_server::TAIL_LENGTH);
        return;
    }
    const QString text = strip_escapes(raw);
    const qsizetype previous_tail = tail_.size();
    tail_ = text.right(dev_server::TAIL_LENGTH);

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
