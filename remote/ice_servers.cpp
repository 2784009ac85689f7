/*
 * Fetches the relay's server list on a worker thread and shares one result among all callers.
 * get() either answers from the kept list or queues the callback, and starts a fetch only when
 * none is running. The worker touches no member: fetch() works on copies of the address and
 * session, and its result goes to finish(), which stores it and then calls everybody who waited.
 */
#include "remote/ice_servers.h"

#include "base/background_work.h"
#include "base/capped_request.h"
#include "base/remote_settings.h"

#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace hd::remote {

// Brings the entries into one shape: "urls" is always an array, and "username" and "credential"
// are a string or null. A single "urls" of "stun:a" becomes ["stun:a"]. An entry whose "urls" is
// missing or of another type is dropped, while the others are still kept.
Json parse_ice_servers(const QByteArray& body) {
    Json out = Json::array();
    const std::optional<Json> answer =
        try_parse_json(std::string_view(body.constData(), std::size_t(body.size())));
    if (!answer || !answer->is_object()) return out;
    const auto list = answer->find("iceServers");
    if (list == answer->end() || !list->is_array()) return out;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        Json server = Json::object();
        const auto urls = entry.find("urls");
        if (urls != entry.end() && urls->is_string()) {
            server["urls"] = Json::array({*urls});
        } else if (urls != entry.end() && urls->is_array()) {
            Json kept = Json::array();
            for (const Json& u : *urls)
                if (u.is_string()) kept.push_back(u);
            server["urls"] = kept;
        } else {
            continue;
        }
        server["username"] = entry.value("username", Json()).is_string() ? entry["username"] : Json();
        server["credential"] = entry.value("credential", Json()).is_string() ? entry["credential"] : Json();
        out.push_back(std::move(server));
    }
    return out;
}

namespace {

// One fetch, on a worker thread: the list, or none on any failure.
std::optional<Json> fetch(const QUrl& url, const QString& session) {
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    CappedRequest ask;
    ask.request.setUrl(url);
    // The sign-in token never goes out unencrypted, except to a relay on this computer.
    const bool private_road = url.scheme() == QLatin1String("https") ||
                              (url.scheme() == QLatin1String("http") && is_loopback_host(url.host()));
    if (!session.isEmpty() && private_road)
        ask.request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
    ask.max_bytes = IceServers::MAX_BYTES;
    ask.timeout_s = IceServers::TIMEOUT_MS / 1000;
    const CappedAnswer answer = send_capped(manager, ask);
    // An empty optional means failure, which is kept for less time than a good answer. A 200 whose
    // body does not parse still counts as success here, with an empty list.
    if (!answer.answered() || answer.status != 200 || !answer.error.isEmpty()) return std::nullopt;
    return parse_ice_servers(answer.body);
}

// The pool is never deleted: QThreadPool's destructor waits for running work, so a static object
// could hold up the program's exit.
QThreadPool& fetch_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

IceServers::IceServers(QObject* parent) : QObject(parent) {}

void IceServers::get(std::function<void(const Json&)> then) {
    const QString session = session_token();
    const QString address = relay_http() + QStringLiteral("/api/turn");
    // The session is part of the key, so signing in or out makes the kept list stale at once.
    const QString key = address + QLatin1Char('\n') + session;
    if (kept_at_.isValid() && kept_for_ == key &&
        kept_at_.elapsed() < (kept_ok_ ? KEEP_MS : KEEP_FAILED_MS)) {
        // Queued even though the list is at hand, so `then` never runs inside get(); with `this`
        // as context it is dropped if this object goes first.
        QTimer::singleShot(0, this, [then = std::move(then), list = kept_] { then(list); });
        return;
    }
    waiting_.push_back(std::move(then));
    if (fetching_) return;
    fetching_ = true;
    ++fetches_;
    kept_for_ = key;
    const QUrl url(address);
    run_in_background(
        this, [url, session] { return fetch(url, session); },
        [this](const std::optional<Json>& list) {
            if (list)
                finish(*list, true);
            else
                finish(Json::array(), false);
        },
        &fetch_pool());
}

void IceServers::finish(const Json& servers, bool ok) {
    fetching_ = false;
    kept_ = servers;
    kept_ok_ = ok;
    kept_at_.start();
    // The state above is already final and the callbacks are moved out first, because one of them
    // may call get() again and add to `waiting_` during the loop.
    std::vector<std::function<void(const Json&)>> waiting;
    waiting.swap(waiting_);
    for (auto& then : waiting)
        then(kept_);
}

} // namespace hd::remote
