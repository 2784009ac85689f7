#pragma once
// Watches one terminal's output for a development server's loopback address and reports it once
// something answers on its port. The check matters: the shell echoes what the user types, so an
// address still being typed looks exactly like one a server printed.
#include "terminal/dev_server.h"
#include "terminal/dev_server_scanner.h"

#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace hd {

struct DevServerTimings {
    int probe_timeout_ms = dev_server::PROBE_TIMEOUT_MS;
    int retry_delay_ms = dev_server::RETRY_DELAY_MS;
    int attempts = dev_server::ATTEMPTS;
    int cool_down_ms = dev_server::COOL_DOWN_MS;
};

class DevServerWatcher : public QObject {
    Q_OBJECT
  public:
    explicit DevServerWatcher(QObject* parent = nullptr, DevServerTimings timings = {});
    ~DevServerWatcher() override;

    // One chunk of terminal output.
    void feed(const QString& chunk);
    // The same as raw bytes (UTF-8), as the pty delivers them: output that cannot hold an
    // address is neither decoded nor copied, only its last few hundred bytes.
    void feed_bytes(QByteArrayView bytes);
    // A function that watches output on whichever thread parses it (a terminal's reader), so the
    // output never waits for this thread: only the addresses it finds come here. It may outlive
    // the watcher (it then does nothing); one thread at a time calls it, apart from feed().
    std::function<void(std::string_view)> output_tap();

    // Origins with a probe under way.
    QSet<QString> probing() const { return probing_; }

  signals:
    // Something answered on the port of `url` (the printed address, trailing punctuation removed).
    void found(const QString& url);
    // A probe ended: `answered` false after its last failed attempt or an undialable port.
    void probeFinished(const QString& url, bool answered);

  private:
    struct Tap;

    // Addresses printed: each one not probed or answered lately is probed.
    void consider(const QStringList& urls);
    void probe(const QString& url, const QString& origin, int attempts_left);

    DevServerTimings timings_;
    DevServerScanner scanner_;
    std::shared_ptr<Tap> tap_;
    QSet<QString> probing_;
    std::map<QString, qint64> answered_at_; // origin -> monotonic ms of its last answer
};

} // namespace hd
