/*
 * Turns addresses found in terminal output into probes, and emits found for a server that accepts
 * a TCP connection. Text reaches consider() directly through feed() and feed_bytes(), or from the
 * output tap as a call queued to the watcher's thread. consider() drops origins that are being
 * probed or answered recently, and probe() dials the rest, retrying until its attempts run out.
 * The probe bookkeeping is touched on the watcher's thread alone; the lock guards only what the
 * tap shares.
 */
#include "terminal/dev_server_watcher.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>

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

// The output tap's side: its own scanner (the reader's output is not the text feed() gets) and the
// watcher to tell, cleared under the lock when the watcher goes.
struct DevServerWatcher::Tap {
    std::mutex mutex;
    DevServerScanner scanner;
    DevServerWatcher* watcher = nullptr;
};

DevServerWatcher::DevServerWatcher(QObject* parent, DevServerTimings timings)
    : QObject(parent), timings_(timings), tap_(std::make_shared<Tap>()) {
    tap_->watcher = this;
}

DevServerWatcher::~DevServerWatcher() {
    // Waits for a tap call in progress. The callable shares ownership of the Tap and may outlive
    // the watcher; from here on it finds null and posts nothing.
    std::lock_guard<std::mutex> lock(tap_->mutex);
    tap_->watcher = nullptr;
}

void DevServerWatcher::feed(const QString& chunk) {
    if (chunk.isEmpty() || !dev_server_offers_enabled()) return;
    consider(scanner_.feed(chunk));
}

void DevServerWatcher::feed_bytes(QByteArrayView bytes) {
    if (bytes.isEmpty() || !dev_server_offers_enabled()) return;
    consider(scanner_.feed_bytes(bytes));
}

std::function<void(std::string_view)> DevServerWatcher::output_tap() {
    return [tap = tap_](std::string_view bytes) {
        std::lock_guard<std::mutex> lock(tap->mutex);
        QStringList urls = tap->scanner.feed_bytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (urls.isEmpty() || !tap->watcher) return;
        // Posted while the lock keeps the watcher alive; a watcher deleted later drops the call.
        DevServerWatcher* watcher = tap->watcher;
        QMetaObject::invokeMethod(
            watcher,
            [watcher, urls = std::move(urls)] {
                // The setting is read here, on the watcher's thread, and may have been switched
                // off since the call was posted.
                if (dev_server_offers_enabled()) watcher->consider(urls);
            },
            Qt::QueuedConnection);
    };
}

void DevServerWatcher::consider(const QStringList& urls) {
    for (const QString& url : urls) {
        const QString origin = url_origin(url);
        if (probing_.contains(origin)) continue;
        // With a cool-down of 30000 ms, an origin that answered at 5000 is skipped until the clock
        // reads 35000.
        auto answered = answered_at_.find(origin);
        if (answered != answered_at_.end() && monotonic_ms() - answered->second < timings_.cool_down_ms)
            continue;
        // Marked before probing, because probe() removes the mark at once when the address has no
        // valid target; the other order would leave the origin blocked for good.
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
    // Shared by the copies of settle in the three connections, so the first outcome wins and later
    // signals are ignored.
    auto settled = std::make_shared<bool>(false);

    auto settle = [this, socket, timer, settled, url, origin, attempts_left](bool connected) {
        if (*settled) return;
        *settled = true;
        timer->stop();
        socket->abort();
        socket->deleteLater();
        timer->deleteLater();
        if (connected) {
            // Recorded before the signals go out, so a slot that leads back to consider() already
            // meets the cool-down.
            answered_at_[origin] = monotonic_ms();
            probing_.remove(origin);
            emit found(url);
            emit probeFinished(url, true);
        } else if (attempts_left > 1) {
            // The origin stays in probing_ during the wait, so new mentions start no second probe.
            // With 3 attempts, a 1200 ms timeout and a 1500 ms delay, a silent server is given up
            // after about 6600 ms.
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
