#include "remote/ice_servers.h"

#include "base/remote_settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace hd::remote {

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

IceServers::IceServers(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void IceServers::get(std::function<void(const Json&)> then) {
    const QString session = session_token();
    const QString address = relay_http() + QStringLiteral("/api/turn");
    const QString key = address + QLatin1Char('\n') + session;
    if (kept_at_.isValid() && kept_for_ == key &&
        kept_at_.elapsed() < (kept_ok_ ? KEEP_MS : KEEP_FAILED_MS)) {
        QTimer::singleShot(0, this, [then = std::move(then), list = kept_] { then(list); });
        return;
    }
    waiting_.push_back(std::move(then));
    if (fetching_) return;
    fetching_ = true;
    ++fetches_;
    kept_for_ = key;
    const QUrl url(address);
    QNetworkRequest request{url};
    // The sign-in token never goes out unencrypted, except to a relay on this computer.
    const bool private_road = url.scheme() == QLatin1String("https") ||
                              (url.scheme() == QLatin1String("http") && is_loopback_host(url.host()));
    if (!session.isEmpty() && private_road)
        request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
    request.setTransferTimeout(TIMEOUT_MS);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            finish(Json::array(), false);
            return;
        }
        finish(parse_ice_servers(reply->readAll()), true);
    });
}

void IceServers::finish(const Json& servers, bool ok) {
    fetching_ = false;
    kept_ = servers;
    kept_ok_ = ok;
    kept_at_.start();
    std::vector<std::function<void(const Json&)>> waiting;
    waiting.swap(waiting_);
    for (auto& then : waiting)
        then(kept_);
}

} // namespace hd::remote
