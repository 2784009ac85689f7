/*
 * Downloads the update feed in one blocking call and parses it. The address is checked first, then
 * the request gets its limits and send_capped runs it; the outcome, the HTTP status and the JSON
 * are tested in that order. The first test that fails returns without a feed, so a feed in the
 * result is a JSON object.
 */
#include "shell/feed_fetch.h"

#include "base/app_info.h"
#include "base/capped_request.h"
#include "shell/updates.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>

namespace hd {

FeedFetch fetch_feed(const QString& url_text, int timeout_s, const std::atomic<bool>* cancel) {
    const QUrl url(url_text.isEmpty() ? feed_url() : url_text);
    // This covers only the first address. Later ones are judged by redirect_allowed, which is
    // handed over as follow_redirect below.
    if (!feed_address_allowed(url)) return {std::nullopt, QStringLiteral("not an https address")};

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    CappedRequest ask;
    ask.request.setUrl(url);
    ask.request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QStringLiteral("%1/%2 (%3)").arg(QLatin1String(APP_NAME), QLatin1String(APP_VERSION), arch()));
    ask.request.setMaximumRedirectsAllowed(5);
    // Goes past any cache, so a stored copy cannot hide a newer feed.
    ask.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ask.request.setSslConfiguration(tls);
    ask.max_bytes = FEED_READ_LIMIT;
    ask.timeout_s = timeout_s;
    ask.cancel = cancel;
    ask.follow_redirect = redirect_allowed;
    const CappedAnswer answer = send_capped(manager, ask);

    using Ended = CappedAnswer::Outcome;
    switch (answer.outcome) {
    case Ended::TooBig:
        return {std::nullopt, QStringLiteral("the feed is larger than %1 bytes").arg(FEED_READ_LIMIT)};
    case Ended::TimedOut:
        return {std::nullopt, QStringLiteral("timed out")};
    case Ended::Cancelled:
        return {std::nullopt, QStringLiteral("cancelled")};
    case Ended::RedirectRefused:
        return {std::nullopt,
                QStringLiteral("refused a redirect to %1").arg(answer.redirect_to.toDisplayString())};
    case Ended::Unreachable:
        return {std::nullopt, answer.error};
    case Ended::Answered:
        break;
    }
    // An answer can arrive and still carry an error text, which is reported ahead of the status.
    if (!answer.error.isEmpty()) return {std::nullopt, answer.error};
    const int status = answer.status;
    // Only 200 to 299 pass; a 304 or a 404 ends here, before its body is parsed.
    if (status < 200 || status >= 300) return {std::nullopt, QStringLiteral("HTTP status %1").arg(status)};
    const QByteArray& body = answer.body;
    Json feed = parse_json(QString::fromUtf8(body).toStdString());
    if (!feed.is_object()) return {std::nullopt, QStringLiteral("the feed is not a JSON object")};
    return {std::move(feed), QString()};
}

} // namespace hd
