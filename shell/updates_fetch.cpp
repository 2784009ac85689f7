/*
 * Fetches the feed synchronously, driving the network request with a local event loop on the
 * calling thread. The deadline, the cancel flag, an oversized body and a refused redirect all
 * abort the reply, which makes it finish and ends the loop. The checks after the loop then turn
 * the outcome into either a parsed feed or an error text.
 */
#include "shell/updates_fetch.h"

#include "base/app_info.h"
#include "shell/updates.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace hd {

FeedFetch fetch_feed(const QString& url_text, int timeout_s, const std::atomic<bool>* cancel) {
    const QUrl url(url_text.isEmpty() ? feed_url() : url_text);
    if (!feed_address_allowed(url)) return {std::nullopt, QStringLiteral("not an https address")};

    QNetworkAccessManager manager;
    // The unique_ptr below owns the reply; being declared after the manager, it is destroyed
    // first.
    manager.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QStringLiteral("%1/%2 (%3)").arg(QLatin1String(APP_NAME), QLatin1String(APP_VERSION), arch()));
    // Under this policy each redirect waits until redirectAllowed is emitted, which lets the
    // handler below judge every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(timeout_s * 1000);

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // One byte over the limit is enough to tell a feed that is too large from one that just fits:
    // 64000 bytes pass, 64001 do not.
    reply->setReadBufferSize(FEED_READ_LIMIT + 1);
    QEventLoop loop;
    QString error;
    QByteArray body;
    bool too_big = false;
    QUrl current = url;

    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
        // A redirect may be relative, so it is resolved against the last accepted hop, not the
        // first address.
        const QUrl target = current.resolved(to);
        if (!redirect_allowed(current, target)) {
            error = QStringLiteral("refused a redirect to %1").arg(target.toDisplayString());
            reply->abort();
            return;
        }
        current = target;
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [&] {
        body += reply->read(FEED_READ_LIMIT + 1 - body.size());
        if (body.size() > FEED_READ_LIMIT) {
            too_big = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // The transfer time-out restarts on every byte; this one bounds the whole request.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        error = QStringLiteral("timed out");
        reply->abort();
    });
    deadline.start(timeout_s * 1000);
    QTimer poll;
    if (cancel) {
        QObject::connect(&poll, &QTimer::timeout, reply.get(), [&] {
            if (cancel->load()) {
                error = QStringLiteral("cancelled");
                reply->abort();
            }
        });
        // The flag is set from another thread and wakes nothing here, so it is polled; a cancel
        // takes effect within about 100 ms.
        poll.start(100);
    }
    // If the reply had already finished, its signal would not come again to end the loop.
    if (!reply->isFinished()) loop.exec();
    deadline.stop();
    poll.stop();

    // Our own reasons come before the reply's error, because after an abort that error says only
    // that the operation was cancelled.
    if (too_big)
        return {std::nullopt, QStringLiteral("the feed is larger than %1 bytes").arg(FEED_READ_LIMIT)};
    if (!error.isEmpty()) return {std::nullopt, error};
    if (reply->error() != QNetworkReply::NoError) return {std::nullopt, reply->errorString()};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) return {std::nullopt, QStringLiteral("HTTP status %1").arg(status)};
    // Picks up whatever the readyRead handler had not yet taken, under the same limit.
    body += reply->read(FEED_READ_LIMIT + 1 - body.size());
    if (body.size() > FEED_READ_LIMIT || reply->bytesAvailable() > 0)
        return {std::nullopt, QStringLiteral("the feed is larger than %1 bytes").arg(FEED_READ_LIMIT)};
    Json feed = parse_json(QString::fromUtf8(body).toStdString());
    if (!feed.is_object()) return {std::nullopt, QStringLiteral("the feed is not a JSON object")};
    return {std::move(feed), QString()};
}

} // namespace hd
