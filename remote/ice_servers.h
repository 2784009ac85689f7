#pragma once
// The relay's list of ICE servers (STUN, and TURN for networks without a direct path), asked at
// "<relay web base>/api/turn" with the sign-in token as a Bearer credential when one is stored.
// Asked without blocking and kept for a while, so a phone's "want" never waits for the network
// twice; a failed fetch (network, status, body) gives an empty list, kept for a shorter while,
// and the connection then works wherever a direct path exists.
#include "base/json_io.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QNetworkAccessManager;

namespace hd::remote {

// Each entry {"urls", "username", "credential"} of an answer's "iceServers"; empty for anything
// else.
Json parse_ice_servers(const QByteArray& body);

class IceServers : public QObject {
    Q_OBJECT
  public:
    static constexpr int TIMEOUT_MS = 5000;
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

    QNetworkAccessManager* network_ = nullptr;
    Json kept_ = Json::array();
    QString kept_for_; // the address and account the list was fetched for
    bool kept_ok_ = false;
    QElapsedTimer kept_at_;
    bool fetching_ = false;
    std::vector<std::function<void(const Json&)>> waiting_;
    int fetches_ = 0;
};

} // namespace hd::remote
