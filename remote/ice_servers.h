#pragma once
// The relay's list of ICE servers (STUN, and TURN for networks without a direct path), asked at
// "<relay web base>/api/turn" with the sign-in token as a Bearer credential when one is stored.
// Asked off the UI thread and kept for a while, so a phone's "want" never waits for the network
// twice. The answer is read up to MAX_BYTES within TIMEOUT_MS for the whole exchange, so a relay
// that sends without end, or a byte at a time, costs neither memory nor more than that time; a
// failed fetch (network, status, size, time, body) gives an empty list, kept for a shorter while,
// and the connection then works wherever a direct path exists.
#include "base/json_io.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace hd::remote {

// Each entry {"urls", "username", "credential"} of an answer's "iceServers"; empty for anything
// else.
Json parse_ice_servers(const QByteArray& body);

class IceServers : public QObject {
    Q_OBJECT
  public:
    static constexpr int TIMEOUT_MS = 5000;
    static constexpr qint64 MAX_BYTES = 64 * 1024;
    static constexpr qint64 KEEP_MS = 10 * 60 * 1000;
    static constexpr qint64 KEEP_FAILED_MS = 30 * 1000;

    explicit IceServers(QObject* parent = nullptr);
    // `then(list)` on this thread: at once (queued) when a fresh list is kept, else once the fetch
    // under way, or a new one, has ended.
    void get(std::function<void(const Json& servers)> then);
    // Fetches made so far (tests).
    int fetches() const { return fetches_; }

  private:
    void finish(const Json& servers, bool ok);

    Json kept_ = Json::array();
    QString kept_for_; // the address and account the list was fetched for
    bool kept_ok_ = false;
    QElapsedTimer kept_at_;
    bool fetching_ = false;
    std::vector<std::function<void(const Json&)>> waiting_;
    int fetches_ = 0;
};

} // namespace hd::remote
